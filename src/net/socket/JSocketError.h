// The network layer's socket error results: "Socket error, err=E" (or "no error, err=0") after
// the caller's text in brackets, then " in " and the failing step's source location. E is the
// Windows Sockets error number the platform layer reports.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

ZTResult makeSocketError(const ZTResultCode& code, const char16_t* message, int32_t error, const char16_t* file,
                         int32_t line);
// With the last error of the calling thread.
ZTResult makeSocketError(const ZTResultCode& code, const char16_t* message, const char16_t* file, int32_t line);

}  // namespace comm::dodiv

#define JSOCKET_HERE u"" __FILE__, __LINE__
#define JSOCKET_ERROR(code, message) ::comm::dodiv::makeSocketError((code), (message), JSOCKET_HERE)
