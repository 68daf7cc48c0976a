// A microsecond stopwatch over an injectable clock, and the scoped guard that times a block of
// code into a moments record.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/mcapi/AdjustedTime.h"
#include "comm/stats/Moments.h"

namespace comm::stats {

// The clock itself, or the process clock for null.
inline pal::Clock* clockOrProcess(pal::Clock* clock) { return clock ? clock : ProcessClock::instance(); }

class Stopwatch {
 public:
  // Null: the process clock. The clock must outlive the stopwatch.
  explicit Stopwatch(pal::Clock* clock = nullptr) : clock_(clockOrProcess(clock)) {}
  void start() { startAt(read()); }
  // Starts at a reading of this stopwatch's clock taken before.
  void startAt(int64_t micros) {
    start_ = micros;
    started_ = true;
  }
  void reset() { started_ = false; }
  bool isStarted() const { return started_; }
  pal::Clock* clock() const { return clock_; }
  // One reading of the clock.
  int64_t read() const { return static_cast<int64_t>(clock_->monotonicMicros()); }
  // 0 when never started or when the clock stands at or before the start.
  int64_t elapsedMicros() const { return started_ ? elapsedTo(read()) : 0; }
  // The same up to a reading taken before.
  int64_t elapsedTo(int64_t now) const {
    if (!started_) return 0;
    return now <= start_ ? 0 : now - start_;
  }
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
