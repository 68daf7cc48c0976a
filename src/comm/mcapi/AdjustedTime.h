// AdjustedTime: the comm library's main clock. Due times, enqueue times and round-trip times are
// read from it, so it runs on the monotonic clock: a step of the wall clock (an administrator, a
// time service) neither holds timers back nor lets them all fire at once. Its reading never
// decreases. Tests give an instance their own pal::ManualClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pal/clock/PalClock.h"

namespace comm {

// Reads the process clock of pal (which tests may replace with pal::setClock).
class ProcessClock : public pal::Clock {
 public:
  uint64_t monotonicMicros() override { return pal::monotonicMicros(); }
  uint64_t coarseMonotonicMicros() override { return pal::coarseMonotonicMicros(); }
  uint64_t systemFileTime() override { return pal::systemFileTime(); }
  static std::shared_ptr<pal::Clock> shared();
  // The same clock without a counted reference, for the many short-lived users (it lives as long
  // as the process).
  static pal::Clock* instance();
};

// The clock to use: the given one, or the process clock.
inline std::shared_ptr<pal::Clock> clockOrProcess(std::shared_ptr<pal::Clock> clock) {
  return clock ? std::move(clock) : ProcessClock::shared();
}

namespace TimeUnit {
inline constexpr int32_t eSeconds = 0;
inline constexpr int32_t eMilliseconds = 1;
inline constexpr int32_t eMicroseconds = 2;
}  // namespace TimeUnit

class AdjustedTime {
 public:
  explicit AdjustedTime(std::shared_ptr<pal::Clock> clock = nullptr) : clock_(clockOrProcess(std::move(clock))) {}
  // The process-wide instance over the process clock; never destroyed.
  static AdjustedTime& instance();
  // Whole units since the clock's start; any other unit reads as milliseconds. Seconds come from
  // the clock's coarse reading, which is enough for them and much cheaper.
  int64_t now(int32_t unit);
  pal::Clock& clock() const { return *clock_; }

 private:
  std::shared_ptr<pal::Clock> clock_;
  std::atomic<int64_t> lastMicros_{0};
};

}  // namespace comm
