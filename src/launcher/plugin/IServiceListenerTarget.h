// The launcher's side of the service listener (CServiceListener.h).
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

// What the launcher does with the service's notices.
class IServiceListenerTarget {
 public:
  virtual ~IServiceListenerTarget() = default;
  virtual void unregistered() {}
  virtual void registered() {}
  virtual void windowsShutDown() {}
  virtual void consoleDisconnect(int32_t sessionId) {}
  virtual void consoleConnect(int32_t sessionId) {}
  virtual void sessionLogon(int32_t sessionId) {}
  virtual void serviceStop() {}
  virtual void logoffPending() {}
  virtual void startSupportSession(const ZTString& commandLine) {}
};
