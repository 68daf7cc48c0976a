#include "comm/stats/PerfGuard.h"

namespace comm::stats {

int64_t Stopwatch::elapsedMicros() const {
  if (!started_) return 0;
  const int64_t now = static_cast<int64_t>(clock_->monotonicMicros());
  return now <= start_ ? 0 : now - start_;
}

AbstractPerfGuard::AbstractPerfGuard(int32_t unit, pal::Clock* clock) : stopwatch_(clock), unit_(unit) {}

bool AbstractPerfGuard::takeSample(int64_t& sample) {
  if (!stopwatch_.isStarted()) return false;
  const int64_t micros = stopwatch_.elapsedMicros();
  switch (unit_) {
    case TimeUnit::eSeconds:
      sample = micros / 1000000;
      break;
    case TimeUnit::eMilliseconds:
      sample = micros / 1000;
      break;
    default:
      sample = micros;
      break;
  }
  sample += extra_;
  stopwatch_.reset();
  return true;
}

}  // namespace comm::stats
