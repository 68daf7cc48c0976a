#include "comm/schedule/DispatchSchedule.h"

#include "comm/mcapi/AdjustedTime.h"

namespace comm::schedule {

DispatchSchedule::DispatchSchedule(std::shared_ptr<queue::QueueDispatcher> dispatcher,
                                   std::shared_ptr<stats::DispatchStats> stats, std::shared_ptr<pal::Clock> clock)
    : dispatcher_(std::move(dispatcher)),
      stats_(stats ? std::move(stats) : std::make_shared<stats::DispatchStats>()),
      clock_(clockOrProcess(std::move(clock))) {}

ZTResult DispatchSchedule::run(int32_t budget, int32_t, ScheduleCounters& counters) {
  if (!dispatcher_) return ZTError::eNoError;
  stats::PerfGuard<stats::Moments<int64_t>> guard(stats_->runs, TimeUnit::eMicroseconds, clock_.get());
  _push(counters);
  if (dispatcher_->queueId() == 0) return ZTError::eNoError;
  stats::Stopwatch stopwatch(clock_.get());
  stopwatch.start();
  if (size() == 0) _pull(counters);
  stats_->msgsReady.add(static_cast<int64_t>(size()));
  _deliver(budget, stopwatch, counters);
  return ZTError::eNoError;
}

void DispatchSchedule::_push(ScheduleCounters& counters) {
  int32_t count = 0;
  ZTResult result = dispatcher_->push(count);
  stats_->msgsSent += count;
  counters.executed += count;
  if (result.getCode() == ZTStatus::eInProgress) ++counters.executed;
}

void DispatchSchedule::_pull(ScheduleCounters& counters) {
  int32_t count = 0;
  ZTResult result = dispatcher_->pull(count);
  stats_->msgsReceived += count;
  counters.executed += count;
  if (result.getCode() == ZTStatus::eInProgress) ++counters.executed;
}

void DispatchSchedule::_deliver(int32_t budget, const stats::Stopwatch& stopwatch, ScheduleCounters& counters) {
  const int32_t own = dispatcher_->queueId();
  queue::MessageQueueRecord& inbox = dispatcher_->outbox(own);
  while (!inbox.isEmpty() && (budget == 0 || stopwatch.elapsedMillis() < budget)) {
    std::shared_ptr<queue::IQueueMessage> message;
    inbox.pop(message);
    dispatcher_->deliver(own, message);
    ++counters.executed;
    ++stats_->msgsDelivered;
  }
  if (!inbox.isEmpty()) {
    counters.delayed += static_cast<int32_t>(inbox.size());
    stats_->msgsDelayed += static_cast<int64_t>(inbox.size());
    ++stats_->overBudget;
  }
}

}  // namespace comm::schedule
