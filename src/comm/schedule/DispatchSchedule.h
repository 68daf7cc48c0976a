// DispatchSchedule: each run pushes the messages the agent's handlers produced to their queues,
// pulls the messages waiting in the agent's own queue when none are left over, and delivers them
// to their handlers while the budget lasts. A busy queue counts as work, so the next iteration
// comes at once and retries.
#pragma once

#include <memory>

#include "comm/queue/QueueDispatcher.h"
#include "comm/schedule/ISchedule.h"
#include "comm/stats/CoreStats.h"
#include "comm/stats/PerfGuard.h"
#include "pal/clock/PalClock.h"

namespace comm::schedule {

class DispatchSchedule : public ISchedule {
 public:
  DispatchSchedule(std::shared_ptr<queue::QueueDispatcher> dispatcher, std::shared_ptr<stats::DispatchStats> stats,
                   std::shared_ptr<pal::Clock> clock = nullptr);
  // Received messages waiting for delivery.
  size_t size() const override { return dispatcher_ ? dispatcher_->size() : 0; }
  ZTResult init() override { return ZTError::eNoError; }
  // 2018: messages come through the queues, not as tasks.
  ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNotImplemented; }
  ZTResult run(int32_t budget, int32_t sleep, ScheduleCounters& counters) override;

 private:
  void _push(ScheduleCounters& counters);
  void _pull(ScheduleCounters& counters);
  void _deliver(int32_t budget, const stats::Stopwatch& stopwatch, ScheduleCounters& counters);

  std::shared_ptr<queue::QueueDispatcher> dispatcher_;
  std::shared_ptr<stats::DispatchStats> stats_;
  std::shared_ptr<pal::Clock> clock_;
};

}  // namespace comm::schedule
