// Status codes of the capture engine, carried in ZTResult beside the program-wide codes. They lie
// above eNoError, so ZTResult::isError() is true for them: compare codes, not isError().
#pragma once

#include "runtime/core/ZTResultCodes.h"

namespace ZTCaptureStatus {
inline constexpr ZTResultCode eNoChange = 10000;
inline constexpr ZTResultCode eChange = 10001;
inline constexpr ZTResultCode eDisplayChange = 10002;
inline constexpr ZTResultCode eCaptureRetry = 10003;
}  // namespace ZTCaptureStatus
