// TimedTaskSchedule: the timed tasks of one action type, ordered by due time, of which each run
// executes the due ones within a time budget.
//
// Represented as a binary heap of entries (earliest due time first; equal due times in the order
// they were added, first in first out) and a ready list of entries that became due but were left
// by an exhausted budget; they run in the next run, ahead of tasks selected later. Adding and
// selecting cost O(log n) per task.
//
// Due times are milliseconds of the comm clock (AdjustedTime) over the injected clock, the clock
// every caller takes its due times from: a step of the wall clock neither stalls the schedule nor
// fires a burst of tasks. The budget is measured with the injected clock's monotonic reading.
// Used only by its scheduling thread; not locked.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/ISchedule.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/stats/CoreStats.h"
#include "pal/clock/PalClock.h"

namespace comm::schedule::timed {

struct TimedTaskEntry {
  std::shared_ptr<ITimedTask> task;
  int64_t due = 0;        // due time at insertion
  int64_t inserted = 0;   // clock reading when added
  uint64_t sequence = 0;  // order of adding, for equal due times
};

class TimedTaskSchedule : public ISchedule {
 public:
  // Null clock: the process clock.
  explicit TimedTaskSchedule(std::shared_ptr<stats::ScheduleStats> stats, std::shared_ptr<pal::Clock> clock = nullptr);

  size_t size() const override { return heap_.size() + ready_.size(); }
  ZTResult init() override { return ZTError::eNoError; }
  // 2002 null, 2022 not a timed task, 2019 not schedulable. A due time in the past (0 included)
  // becomes now + 1.
  ZTResult add(const std::shared_ptr<ITask>& task) override;
  // `sleep` is ignored.
  ZTResult run(int32_t budget, int32_t sleep, ScheduleCounters& counters) override;

  int64_t nowMillis() const;
  // The due time to wake for: the first ready task's (left by a budget, so already due), else the
  // earliest waiting one's; false when the schedule is empty.
  bool earliestDue(int64_t& due) const;
  const stats::ScheduleStats& stats() const { return *stats_; }

 private:
  ZTResult addTimed(std::shared_ptr<ITimedTask> task);
  void select(int64_t now);
  void executeTask(const std::shared_ptr<ITimedTask>& task);
  void reschedule(const std::shared_ptr<ITimedTask>& task);

  std::shared_ptr<stats::ScheduleStats> stats_;
  std::shared_ptr<pal::Clock> clock_;
  std::unique_ptr<AdjustedTime> ownTime_;
  AdjustedTime* time_;
  std::vector<TimedTaskEntry> heap_;
  std::deque<std::shared_ptr<ITimedTask>> ready_;
  uint64_t sequence_ = 0;
};

}  // namespace comm::schedule::timed
