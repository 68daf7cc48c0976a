/*
 * Maps task categories to schedules and drives them one iteration at a time. schedule() routes a
 * task by its category to a schedule's add(), while runOnce() settles whether to wait first and
 * then lets iterate() run the schedules over one shared set of counters. The executed count that
 * comes back sets busy_, which decides whether the next runOnce() waits.
 */
#include "comm/schedule/Scheduler.h"

#include <algorithm>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/ScheduleWaiter.h"
#include "comm/stats/PerfGuard.h"

namespace comm::schedule {

using logging::logLevel;
using logging::logResult;

Scheduler::Scheduler(std::shared_ptr<config::SchedulerConfig> config, std::shared_ptr<stats::SchedulerStats> stats,
                     ScheduleWaiter* waiter, std::shared_ptr<pal::Clock> clock)
    : config_(config ? std::move(config) : std::make_shared<config::SchedulerConfig>()),
      stats_(stats ? std::move(stats) : std::make_shared<stats::SchedulerStats>()),
      waiter_(waiter),
      clock_(clockOrProcess(std::move(clock))) {}

Scheduler::~Scheduler() = default;

bool Scheduler::containsSchedule(const ISchedule* schedule) const {
  return std::any_of(schedules_.begin(), schedules_.end(), [&](const auto& s) { return s.get() == schedule; });
}

ZTResult Scheduler::registerSchedule(int32_t category, std::shared_ptr<ISchedule> schedule) {
  if (!schedule) return ZTError::eNullPointer;
  if (hasCategory(category)) return ZTError::eExists;
  byCategory_[category] = schedule.get();
  // One schedule may serve several categories. A further registration adds a map entry but no
  // second place in the run order, so the schedule still runs once per iteration.
  if (containsSchedule(schedule.get())) return ZTError::eNoError;
  // The raw pointers kept here and in byCategory_ stay valid because schedules_ shares ownership
  // of the schedule and no method removes an entry.
  if (const auto* source = dynamic_cast<const IWakeSource*>(schedule.get())) wakeSources_.push_back(source);
  schedules_.push_back(std::move(schedule));
  return ZTError::eNoError;
}

ZTResult Scheduler::schedule(const std::shared_ptr<ITask>& task) {
  if (!task) return ZTError::eNullPointer;
  if (!task->isSchedulable()) return ZTError::eBadStatus;
  const auto it = byCategory_.find(task->category());
  if (it == byCategory_.end()) return ZTError::eNotFound;
  ZTResult result = it->second->add(task);
  if (result.isError()) return result;
  ++stats_->tasksScheduled;
  return ZTError::eNoError;
}

int32_t Scheduler::idleWait() const {
  int64_t wait = config_->idle;
  for (const auto& schedule : schedules_) {
    // With an idle time of 1000, due times of -1 and 250 give a wait of 250, and a due time of 0
    // gives no wait. The result never exceeds the configured idle time, so the narrowing below
    // loses nothing.
    const int64_t due = schedule->millisUntilDue();
    if (due >= 0 && due < wait) wait = due;
  }
  return static_cast<int32_t>(wait);
}

ZTResult Scheduler::runOnce() {
  int32_t sleep = 0;
  if (!busy_) {
    if (waiter_) {
      watch_.clear();
      for (const IWakeSource* source : wakeSources_) source->wakeDescriptors(watch_);
      ZTResult waited = waiter_->wait(idleWait(), wakeSources_.empty() ? nullptr : &watch_);
      // A failed wait is logged and the iteration runs all the same, so ready work is not held up
      // by it.
      if (waited.isError())
        logResult(waited, ZTLogLevel::eError, logging::tags::scheduler(), u"runOnce: idle wait failed");
    } else {
      sleep = config_->idle;
    }
  } else if (waiter_) {
    waiter_->passed();
  }
  const int32_t executed = iterate(sleep);
  busy_ = executed != 0;
  if (!busy_) ++stats_->idleRuns;
  return ZTError::eNoError;
}

int32_t Scheduler::iterate(int32_t sleep) {
  stats::Stopwatch watch(clock_.get());
  watch.start();
  ScheduleCounters counters;
  for (const auto& schedule : schedules_) {
    schedule->run(config_->budget, sleep, counters);
    sleep = 0;
  }
  // With 40,000 us elapsed and 10,000 slept, busy is 30,000, which is logged as 30 ms but is no
  // long run. An idle wait on the waiter ended before the stopwatch started, so it needs no
  // subtraction. The lower bound of 0 covers a slept time measured longer than the whole
  // iteration.
  const int64_t busy = std::max<int64_t>(0, watch.elapsedMicros() - counters.slept);
  stats_->runs.add(busy);
  if (busy >= stats::SchedulerStats::kLongRun)
    stats_->longRuns.add(static_cast<int64_t>(clock_->monotonicMicros() / 1000), busy);
  if (busy >= kLoggedIterationMicros)
    logLevel(ZTLogLevel::eInfo, logging::tags::scheduler(), u"ITER TIME = %I64d ms", busy / 1000);
  stats_->sleepTime += counters.slept;
  return counters.executed;
}

}  // namespace comm::schedule
