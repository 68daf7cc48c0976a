// AdjustedTime: the comm library's clock. A reading starts at the wall-clock time when the clock
// is made (microseconds since 1970-01-01 UTC) and then advances with the monotonic counter, so
// time stamps look like wall-clock times, yet never decrease: a later step of the wall clock (an
// administrator, a time service) neither holds timers back nor lets them all fire at once. A
// fixed time, once set, is every reading. The process has two: the main comm clock (schedulers,
// timers, routing, transport, epochs) and the session clock (the servers' offsets of the
// heartbeats and the session time of the multicast session API). Tests give an instance their
// own pal::ManualClock.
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

// The unit codes of every caller: 0 seconds, 1 milliseconds, 2 (and any other value)
// microseconds.
namespace TimeUnit {
inline constexpr int32_t eSeconds = 0;
inline constexpr int32_t eMilliseconds = 1;
inline constexpr int32_t eMicroseconds = 2;
}  // namespace TimeUnit

class AdjustedTime {
 public:
  explicit AdjustedTime(std::shared_ptr<pal::Clock> clock = nullptr);
  virtual ~AdjustedTime() = default;
  AdjustedTime(const AdjustedTime&) = delete;
  AdjustedTime& operator=(const AdjustedTime&) = delete;

  // The main comm clock, over the process clock; never destroyed.
  static AdjustedTime& instance();
  // The session clock, a second clock over the process clock; never destroyed.
  static AdjustedTime& sessionClock();
  // The main comm clock for the process clock, so that one process has one time base for its due
  // times; for any other clock `own`, made over it on the first call.
  static AdjustedTime& over(const std::shared_ptr<pal::Clock>& clock, std::unique_ptr<AdjustedTime>& own);

  // The fixed time when one is set, else the reading, in whole units (rounded toward zero).
  // Seconds come from the clock's coarse reading, which is enough for them and much cheaper.
  virtual int64_t now(int32_t unit);
  // Microseconds; 0 lets the clock run again.
  void setFixedTime(int64_t micros) { fixed_.store(micros, std::memory_order_relaxed); }
  int64_t fixedTime() const { return fixed_.load(std::memory_order_relaxed); }
  pal::Clock& clock() const { return *clock_; }

 private:
  int64_t readMicros(bool coarse);

  std::shared_ptr<pal::Clock> clock_;
  std::atomic<int64_t> fixed_{0};
  // A reading is offset_ + the highest counter value seen so far: the wall-clock time at the
  // making less the counter then, so the first reading is the wall-clock time. Readers raise
  // last_ with a compare-exchange and take no lock; it only ever grows, so every thread's
  // readings keep their order and no reading is below one returned before it.
  int64_t offset_ = 0;
  std::atomic<int64_t> last_{0};
};

}  // namespace comm
