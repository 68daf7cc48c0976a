// Remote logging as the logging service sees it: the gateway logging object, which carries lines
// to the server. The service calls it on its own remote-writer thread, one line at a time in the
// order logged, and never with a private line or a crash dump.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IRemoteLogger {
 public:
  virtual ~IRemoteLogger() = default;
  virtual ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                       const ZTString& threadContext, const ZTString& text, int32_t processIndex) = 0;
  // Sends what is still held.
  virtual ZTResult flush() = 0;
};
