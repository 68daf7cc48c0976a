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

// A run on its own, not chained to another stage: it starts at a reading taken here.
inline ZTResult runAlone(IChainedStage& stage, int32_t budget, int32_t sleep,
                         comm::schedule::ScheduleCounters& counters) {
  int64_t now = static_cast<int64_t>(stage.stageClock()->monotonicMicros());
  return stage.runFrom(now, budget, sleep, counters);
}

}  // namespace comm::io::schedule
