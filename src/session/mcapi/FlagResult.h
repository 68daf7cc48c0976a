// Flagging the refusals the multicast session API reports: the result's message gains
// "Error [code:name] flagged by commlibs in file:line" and is logged once, at warning level. The
// code never changes. Call sites pass their own location (MC_FLAG_RESULT / MC_FLAG_ERROR), so one
// code can be told apart by where it was raised.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace comm::mcapi {

ZTResult flagResult(const ZTResult& result, const char16_t* sourcePath, int32_t line);
ZTResult flagError(ZTResultCode code, const char16_t* sourcePath, int32_t line);

// The file name as the flag shows it: from the path's last backslash on, backslash included; a
// path without one is taken whole.
const char16_t* flaggedFileName(const char16_t* sourcePath);

}  // namespace comm::mcapi

#define MC_FLAG_RESULT(result) ::comm::mcapi::flagResult((result), u"" __FILE__, __LINE__)
#define MC_FLAG_ERROR(code) ::comm::mcapi::flagError((code), u"" __FILE__, __LINE__)
