// TimedSchedule: the scheduler's category 1, four timed task schedules in the order generic,
// cleanup, session, recording; a task's action type is its schedule's position.
#pragma once

#include <array>
#include <memory>

#include "comm/schedule/ISchedule.h"
#include "comm/schedule/timed/TimedTaskSchedule.h"

namespace comm::schedule {

class TimedSchedule : public ISchedule {
 public:
  // Statistics in the order generic, cleanup, session, recording.
  TimedSchedule(std::array<std::shared_ptr<stats::ScheduleStats>, 4> stats,
                std::shared_ptr<pal::Clock> clock = nullptr);
  size_t size() const override;
  // Builds the four schedules; 2022 when a statistics record is missing.
  ZTResult init() override;
  // 2002 null, 2005 not a timed task, 2008 an action type above 3; else the schedule's answer.
  ZTResult add(const std::shared_ptr<ITask>& task) override;
  ZTResult run(int32_t budget, int32_t sleep, ScheduleCounters& counters) override;
  int64_t millisUntilDue() const override;
  timed::TimedTaskSchedule* schedule(int32_t actionType) const;

 private:
  std::array<std::shared_ptr<stats::ScheduleStats>, 4> stats_;
  std::shared_ptr<pal::Clock> clock_;
  std::array<std::unique_ptr<timed::TimedTaskSchedule>, 4> schedules_;
};

}  // namespace comm::schedule
