// Wall time, a monotonic microsecond clock, the tick count, sleeping and the thread id.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace ZTSystemTime {
// Since 1970-01-01 00:00 UTC.
uint64_t microseconds();
uint64_t milliseconds();
uint64_t seconds();
}  // namespace ZTSystemTime

namespace ZTClock {
// Monotonic, from an arbitrary start.
uint64_t microseconds();
}  // namespace ZTClock

uint32_t ztGetTickCount();
// Always eNoError.
ZTResultCode ZTSleep(int32_t ms);
ZTResult ztGetCurrentThreadId(uint32_t& threadId);
