#include "runtime/core/ZTClock.h"

#include "pal/clock/PalClock.h"
#include "pal/wait/PalWait.h"
#include "runtime/sync/ZTTimeout.h"

namespace ZTSystemTime {
uint64_t microseconds() { return pal::systemFileTime() / 10 - pal::kFileTimeUnixEpoch / 10; }
uint64_t milliseconds() { return microseconds() / 1000; }
uint64_t seconds() { return microseconds() / 1000000; }
}  // namespace ZTSystemTime

namespace ZTClock {
uint64_t microseconds() { return pal::monotonicMicros(); }
}  // namespace ZTClock

uint32_t ztGetTickCount() { return pal::tickCount(); }

ZTResultCode ZTSleep(int32_t ms) {
  // A wait on an event nobody sets: sleeps without touching the system calls directly.
  // Owned by the frame: a termination request ends the wait by unwinding through here.
  struct OwnedEvent {
    pal::Handle handle = pal::makeEvent(pal::EventReset::Manual, false);
    ~OwnedEvent() {
      if (handle) pal::closeHandle(handle);
    }
  } never;
  if (never.handle) pal::waitOne(never.handle, ztPalWaitTime(ms));
  return ZTError::eNoError;
}

ZTResult ztGetCurrentThreadId(uint32_t& threadId) {
  threadId = pal::currentThreadId();
  return ZTError::eNoError;
}
