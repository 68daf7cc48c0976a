/*
 * Sleeps the milliseconds it is handed and counts the measured microseconds, not the requested
 * ones. The executed count stays untouched, so an iteration that merely slept still counts as
 * idle.
 */
#include "comm/schedule/IdleSchedule.h"

#include "comm/mcapi/AdjustedTime.h"
#include "comm/stats/PerfGuard.h"
#include "runtime/core/ZTClock.h"

namespace comm::schedule {

IdleSchedule::IdleSchedule(std::shared_ptr<pal::Clock> clock) : clock_(clockOrProcess(std::move(clock))) {}

ZTResult IdleSchedule::run(int32_t, int32_t sleep, ScheduleCounters& counters) {
  if (sleep == 0) return ZTError::eNoError;
  stats::Stopwatch watch(clock_.get());
  watch.start();
  ZTSleep(sleep);
  counters.slept += watch.elapsedMicros();
  return ZTError::eNoError;
}

}  // namespace comm::schedule
