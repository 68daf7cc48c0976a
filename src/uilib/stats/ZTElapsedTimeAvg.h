// ZTElapsedTimeAvg: how long a repeated operation takes. Each run is bracketed by start and stop
// (or a ZTElapsedTimeScope); report logs, at the debug level, the number of runs, the total,
// average, shortest and longest time and the data counted. The destructor reports.
// One thread at a time.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

namespace uilib {

class ZTElapsedTimeAvg {
 public:
  using Clock = uint64_t (*)();  // monotonic microseconds
  static constexpr int64_t kNoMinimum = 0x000000FFFFFFFFFFll;

  // `clock` null: ZTClock::microseconds.
  explicit ZTElapsedTimeAvg(const ZTString& name, Clock clock = nullptr);
  virtual ~ZTElapsedTimeAvg();
  ZTElapsedTimeAvg(const ZTElapsedTimeAvg&) = delete;
  ZTElapsedTimeAvg& operator=(const ZTElapsedTimeAvg&) = delete;

  virtual void start();
  // One sample: the time since start, and the data amount of the run.
  virtual void stop(int32_t amount);
  // Data without a sample.
  virtual void addData(int64_t amount);
  // With no samples logs "no data" unless quiet.
  virtual void report();

  void setQuiet(bool quiet) { quiet_ = quiet; }
  int32_t samples() const { return samples_; }
  int64_t totalTime() const { return totalTime_; }
  int64_t totalData() const { return totalData_; }
  int64_t minimum() const { return minimum_; }
  int64_t maximum() const { return maximum_; }

 private:
  ZTString name_;
  Clock clock_;
  int64_t startTime_ = 0;
  int64_t totalTime_ = 0;
  int32_t samples_ = 0;
  int64_t totalData_ = 0;
  int64_t minimum_ = kNoMinimum;
  int64_t maximum_ = 0;
  bool quiet_ = false;
};

// Starts the timer at construction and stops it with `amount` at destruction (nothing without a
// timer).
class ZTElapsedTimeScope {
 public:
  explicit ZTElapsedTimeScope(ZTElapsedTimeAvg* timer) : timer_(timer) {
    if (timer_) timer_->start();
  }
  ~ZTElapsedTimeScope() {
    if (timer_) timer_->stop(amount);
  }
  ZTElapsedTimeScope(const ZTElapsedTimeScope&) = delete;
  ZTElapsedTimeScope& operator=(const ZTElapsedTimeScope&) = delete;

  int32_t amount = 0;

 private:
  ZTElapsedTimeAvg* timer_;
};

}  // namespace uilib
