/*
 * Keeps a time-out as a kind plus a wrapping 32-bit tick deadline, and works out from those how
 * long the next wait may last.
 */
#include "runtime/sync/ZTTimeout.h"

#include "pal/clock/PalClock.h"
#include "pal/wait/PalWait.h"

uint32_t ztPalWaitTime(int32_t ms) { return ms < 0 ? pal::win32::INFINITE_ : static_cast<uint32_t>(ms); }

void ZTTimeout::set(int32_t milliseconds) {
  if (milliseconds > 0) {
    kind_ = eDeadline;
    deadline_ = pal::tickCount() + static_cast<uint32_t>(milliseconds);
  } else {
    kind_ = milliseconds < 0 ? eInfinite : eImmediate;
  }
}

int32_t ZTTimeout::remaining() const {
  // Reading the unsigned difference as signed carries it over the tick wrap: deadline 5 at tick
  // 0xFFFFFFFB gives 10, and a deadline just passed gives a negative number.
  const int32_t left = static_cast<int32_t>(deadline_ - pal::tickCount());
  return left < 0 ? 0 : left;
}

bool ZTTimeout::isExpired() const {
  switch (kind_) {
    case eImmediate: return true;
    case eDeadline: return remaining() == 0;
    default: return false;
  }
}

int32_t ZTTimeout::limit(int32_t wait) const {
  switch (kind_) {
    case eInfinite: return wait;
    case eImmediate: return 0;
    default: {
      const int32_t left = remaining();
      return left < wait ? left : wait;
    }
  }
}

int32_t ZTTimeout::waitTime() const {
  switch (kind_) {
    case eInfinite: return -1;
    case eDeadline: return remaining();
    default: return 0;
  }
}
