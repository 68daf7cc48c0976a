/*
 * Turns a running stopwatch into one sample in the guard's unit, cut to whole units, so 1999
 * microseconds become 1 millisecond.
 */
#include "comm/stats/PerfGuard.h"

namespace comm::stats {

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
  // Stopping here makes another call return false until the stopwatch is started again.
  stopwatch_.reset();
  return true;
}

}  // namespace comm::stats
