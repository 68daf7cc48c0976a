// ZTHardwareUtils: the machine's identifiers joined into comma-separated texts.
#pragma once

#include "runtime/core/ZTString.h"

class ZTHardwareUtils {
 public:
  // hardwareIds: the volume serial ("00000000" when unreadable; "0000-0000" formatted), then
  // every MAC ("00-11-22-33-44-55" formatted). ipAddresses: every IPv4 address. False, with the
  // reason logged, when either list ends up empty.
  static bool getMachineIDs(ZTString& ipAddresses, ZTString& hardwareIds, bool formatted);
};
