// The operations of the system's one log, without the shape of an object that crosses processes:
// the comm process's logging service implements them, and a log forwarder delivers to them. The
// inter-process logging binding wraps an implementation for other processes and a proxy of the
// comm process's service for this one (ipc/core/LoggingTargetAdapter.h), so that this layer needs
// no inter-process headers.
//
// Every operation may be called from any thread.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ILoggingTarget {
 public:
  virtual ~ILoggingTarget() = default;
  // One line as the forwarding process made it; `processIndex` above 0 adds "_%02u" to the log
  // name.
  virtual ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                       const ZTString& threadContext, const ZTString& text, int32_t processIndex) = 0;
  virtual ZTResult setLogFileName(const ZTString& fileName) = 0;
  virtual ZTResult flush() = 0;
};
