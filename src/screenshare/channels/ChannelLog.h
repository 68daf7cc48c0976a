// The log lines of the channel library: category "QELCrypto", with the source location where
// the line reports a failure.
#pragma once

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"

namespace channels {

inline constexpr const char16_t* kLogCategory = u"QELCrypto";

// `result` at `level` with the caller's location, when it is an error.
inline void logIfError(int32_t level, const ZTResult& result, const char16_t* file, int32_t line,
                       const char* function) {
  if (result.isError()) ztLogResultAt(level, result, file, line, function);
}

// A flag as the log lines write it.
inline const char16_t* trueFalse(bool on) { return on ? u"true" : u"false"; }

}  // namespace channels
