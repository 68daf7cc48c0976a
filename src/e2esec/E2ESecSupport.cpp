#include "e2esec/E2ESecSupport.h"

#include "runtime/core/ZTClock.h"

namespace e2esec {

E2EClock E2EClock::system() {
  E2EClock clock;
  clock.seconds = [] { return static_cast<int64_t>(ZTSystemTime::seconds()); };
  clock.micros = [] { return ZTClock::microseconds(); };
  clock.sleepMs = [](int32_t ms) { ZTSleep(ms); };
  return clock;
}

}  // namespace e2esec
