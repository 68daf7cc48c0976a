// ZTHardwareInfo: the machine's identity as the system reports it: the serial number of the
// system volume, the hardware addresses of the ethernet adapters and the IPv4 addresses of the
// adapters (from pal/PalMachineFacts.h, in the order the system lists the adapters).
#pragma once

#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTHardwareInfo {
 public:
  // The serial of the volume "C:\" as eight upper-case hexadecimal digits.
  static ZTResult getSystemVolumeSerial(ZTString& serial);
  // Twelve lower-case hexadecimal digits (the first six address bytes) per ethernet adapter.
  static ZTResult getMacAddresses(std::vector<ZTString>& macs);
  // Every IPv4 address of the ethernet and point-to-point adapters, "0.0.0.0" for an adapter
  // without one.
  static ZTResult getIPv4Addresses(std::vector<ZTString>& addresses);
};
