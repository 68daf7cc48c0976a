// A stage of the io schedule that can start its run at a clock reading the caller already took
// and hand back the reading it ended at: between two stages one reading then serves as the end
// of the one and the start of the next.
#pragma once

#include <cstdint>

#include "comm/schedule/ISchedule.h"
#include "pal/clock/PalClock.h"

namespace comm::io::schedule {

class IChainedStage {
 public:
  virtual ~IChainedStage() = default;
  // The clock the stage times its runs with (never null).
  virtual pal::Clock* stageClock() const = 0;
  // As run, answering its code; `now` is a reading of stageClock taken when the run starts, and
  // on return the reading taken when it ended.
  virtual ZTResultCode runFrom(int64_t& now, int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) = 0;
};

// One reading of a stage's clock. A null clock is the process clock, read straight through pal
// rather than through the process clock's wrapper and its virtual calls: a pass reads it five
// times.
inline int64_t readStageClock(pal::Clock* clock) {
  return static_cast<int64_t>(clock ? clock->monotonicMicros() : pal::monotonicMicros());
}

// A stage's run timed from the reading it started at, as a started stopwatch would time it.
class StageTimer {
 public:
  // Null clock: the process clock.
  StageTimer(pal::Clock* clock, int64_t start) : clock_(clock), start_(start) {}
  int64_t read() const { return readStageClock(clock_); }
  int64_t elapsedTo(int64_t now) const { return now <= start_ ? 0 : now - start_; }
  // Reads the clock only for a budget.
  bool overBudget(int32_t budget) const { return budget != 0 && elapsedTo(read()) / 1000 >= budget; }

 private:
  pal::Clock* clock_;
  int64_t start_;
};

// A run on its own, not chained to another stage: it starts at a reading taken here.
inline ZTResult runAlone(IChainedStage& stage, int32_t budget, int32_t sleep,
                         comm::schedule::ScheduleCounters& counters) {
  int64_t now = static_cast<int64_t>(stage.stageClock()->monotonicMicros());
  return stage.runFrom(now, budget, sleep, counters);
}

}  // namespace comm::io::schedule
