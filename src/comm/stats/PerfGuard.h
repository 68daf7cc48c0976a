// A microsecond stopwatch over an injectable clock, and the scoped guard that times a block of
// code into a moments record.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/mcapi/AdjustedTime.h"
#include "comm/stats/Moments.h"

namespace comm::stats {

class Stopwatch {
 public:
  // Null: the process clock. The clock must outlive the stopwatch.
  explicit Stopwatch(pal::Clock* clock = nullptr) : clock_(clock ? clock : ProcessClock::instance()) {}
  void start() {
    start_ = static_cast<int64_t>(clock_->monotonicMicros());
    started_ = true;
  }
  void reset() { started_ = false; }
  bool isStarted() const { return started_; }
  // 0 when never started or when the clock stands at or before the start.
  int64_t elapsedMicros() const;
  int64_t elapsedMillis() const { return elapsedMicros() / 1000; }

 private:
  pal::Clock* clock_;
  int64_t start_ = 0;
  bool started_ = false;
};

class AbstractPerfGuard {
 public:
  // unit: TimeUnit (0 seconds, 1 milliseconds, 2 microseconds).
  AbstractPerfGuard(int32_t unit, pal::Clock* clock);
  virtual ~AbstractPerfGuard() = default;
  AbstractPerfGuard(const AbstractPerfGuard&) = delete;
  AbstractPerfGuard& operator=(const AbstractPerfGuard&) = delete;
  const Stopwatch& stopwatch() const { return stopwatch_; }
  Stopwatch& stopwatch() { return stopwatch_; }

 protected:
  // The elapsed time in the guard's unit plus the extra amount; resets the stopwatch.
  bool takeSample(int64_t& sample);

 private:
  Stopwatch stopwatch_;
  int32_t unit_;
  int64_t extra_ = 0;
};

template <class Record>
class PerfGuard;

template <>
class PerfGuard<Moments<int64_t>> : public AbstractPerfGuard {
 public:
  PerfGuard(Moments<int64_t>& moments, int32_t unit, pal::Clock* clock = nullptr)
      : AbstractPerfGuard(unit, clock), moments_(moments) {
    stopwatch().start();
  }
  ~PerfGuard() override {
    int64_t sample = 0;
    if (takeSample(sample)) moments_.add(sample);
  }

 private:
  Moments<int64_t>& moments_;
};

}  // namespace comm::stats
