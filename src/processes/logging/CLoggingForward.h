// CLoggingForward: installs this process's log forwarder over the system's one log, and removes
// it again. One forwarder per process; install and uninstall are serialised with each other.
#pragma once

#include <memory>

#include "processes/logging/ILoggingTarget.h"
#include "runtime/core/ZTResult.h"

class CLogForwarder;

class CLoggingForward {
 public:
  // 2005 for no service, 2019 when a forwarder is installed already (the first one stays).
  // The logger's held records are handed over and cleared.
  static ZTResult install(std::shared_ptr<ILoggingTarget> service);
  // 2007 without an installed forwarder. Waits up to 5,000 ms until no logging thread holds the
  // forwarder any more, then destroys it (its queued lines are delivered first, for up to 15,000
  // ms). A reference still held after the wait is logged and destroys the forwarder when it goes.
  static ZTResult uninstall();
  // Does nothing without an installed forwarder.
  static ZTResult setLogFilter(bool debug, bool statistics, bool statisticsDb);
  // The installed forwarder, for its owner's checks; null when none.
  static std::shared_ptr<CLogForwarder> installed();
};
