// The operations of the system's one log, without the shape of an object that crosses processes.
// ILogLineReceiver takes lines: the comm process's logging service does, and remote logging (the
// gateway logging object, which carries them to the server) does for the service. ILoggingTarget
// is the whole log: a log forwarder delivers to it. The inter-process logging binding wraps an
// implementation for other processes and a proxy of the comm process's service for this one
// (ipc/core/LoggingTargetAdapter.h), so that this layer needs no inter-process headers.
//
// Every operation may be called from any thread.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ILogLineReceiver {
 public:
  virtual ~ILogLineReceiver() = default;
  // One line as the logging process made it; `processIndex` above 0 adds "_%02u" to the log name.
  virtual ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                       const ZTString& threadContext, const ZTString& text, int32_t processIndex) = 0;
  // Sends or writes what is still held.
  virtual ZTResult flush() = 0;
};

class ILoggingTarget : public ILogLineReceiver {
 public:
  virtual ZTResult setLogFileName(const ZTString& fileName) = 0;
};
