// IdleSchedule: stands first in the run order when the agent has no io schedules. It holds
// nothing; its run sleeps the iteration's sleep time (a scheduler without a waiter hands it one)
// and counts the time slept, which is not busy time.
#pragma once

#include <memory>

#include "comm/schedule/ISchedule.h"
#include "pal/clock/PalClock.h"

namespace comm::schedule {

class IdleSchedule : public ISchedule {
 public:
  explicit IdleSchedule(std::shared_ptr<pal::Clock> clock = nullptr);
  size_t size() const override { return 0; }
  ZTResult init() override { return ZTError::eNoError; }
  // 2018: the idle schedule takes no tasks.
  ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNotImplemented; }
  ZTResult run(int32_t budget, int32_t sleep, ScheduleCounters& counters) override;

 private:
  std::shared_ptr<pal::Clock> clock_;
};

}  // namespace comm::schedule
