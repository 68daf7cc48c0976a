#include "comm/schedule/timed/TimedTaskSchedule.h"

#include <algorithm>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/stats/PerfGuard.h"

namespace comm::schedule::timed {

using logging::logLevel;
using logging::logResult;

namespace {
// std::push_heap keeps the largest first: "later" entries compare greater. A function object, so
// that the heap operations inline it.
struct RunsLater {
  bool operator()(const TimedTaskEntry& a, const TimedTaskEntry& b) const {
    // The order of adding stands for the insertion time: it never runs against it.
    if (a.due != b.due) return a.due > b.due;
    return a.sequence > b.sequence;
  }
};
constexpr RunsLater runsLater;
}  // namespace

TimedTaskSchedule::TimedTaskSchedule(std::shared_ptr<stats::ScheduleStats> stats, std::shared_ptr<pal::Clock> clock)
    : stats_(stats ? std::move(stats) : std::make_shared<stats::ScheduleStats>()),
      clock_(clockOrProcess(std::move(clock))),
      time_(&AdjustedTime::over(clock_, ownTime_)) {}

int64_t TimedTaskSchedule::nowMillis() const { return time_->now(TimeUnit::eMilliseconds); }

ZTResult TimedTaskSchedule::add(const std::shared_ptr<ITask>& task) {
  if (!task) return ZTError::eNullPointer;
  if (task->category() != TaskCategory::eTimed) return ZTError::eVerifyFailed;
  auto* timed = dynamic_cast<ITimedTask*>(task.get());
  if (!timed) return ZTError::eVerifyFailed;
  // Shares the caller's ownership: one reference more, no second cast.
  return addTimed(std::shared_ptr<ITimedTask>(task, timed));
}

ZTResult TimedTaskSchedule::addTimed(std::shared_ptr<ITimedTask> task) {
  if (!task->isSchedulable()) return ZTError::eBadStatus;
  ZTResult result = task->setState(TaskState::eScheduled);
  if (result.isError()) return result;
  const int64_t now = nowMillis();
  if (task->dueTime() < now) task->setDueTime(now + 1);
  const int64_t due = task->dueTime();
  heap_.push_back(TimedTaskEntry{std::move(task), due, now, sequence_++});
  std::push_heap(heap_.begin(), heap_.end(), runsLater);
  ++stats_->tasksAdded;
  return ZTError::eNoError;
}

void TimedTaskSchedule::select(int64_t now) {
  while (!heap_.empty() && heap_.front().due <= now) {
    std::pop_heap(heap_.begin(), heap_.end(), runsLater);
    std::shared_ptr<ITimedTask> task = std::move(heap_.back().task);
    heap_.pop_back();
    // A cancelled task is dropped here and never runs.
    if (task->state() == TaskState::eScheduled) {
      ready_.push_back(std::move(task));
    }
  }
  stats_->tasksSelected += static_cast<int64_t>(ready_.size());
}

bool TimedTaskSchedule::earliestDue(int64_t& due) const {
  if (!ready_.empty()) {
    due = ready_.front()->dueTime();
    return true;
  }
  if (heap_.empty()) return false;
  due = heap_.front().due;
  return true;
}

ZTResult TimedTaskSchedule::run(int32_t budget, int32_t, ScheduleCounters& counters) {
  if (size() == 0) return ZTError::eNoError;
  stats::PerfGuard<stats::Moments<int64_t>> guard(stats_->runs, TimeUnit::eMicroseconds, clock_.get());
  stats_->queueLength.add(static_cast<int64_t>(size()));
  select(nowMillis());
  size_t walked = 0;
  for (; walked < ready_.size(); ++walked) {
    if (budget != 0 && guard.stopwatch().elapsedMillis() >= budget) {
      ++stats_->overBudget;
      break;
    }
    // Stays valid: running a task adds only to the heap, and the list grows only at its end.
    const std::shared_ptr<ITimedTask>& task = ready_[walked];
    if (task->state() != TaskState::eScheduled) continue;
    executeTask(task);
    ++counters.executed;
    ++stats_->tasksExecuted;
  }
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(walked));
  counters.delayed += static_cast<int32_t>(ready_.size());
  counters.pending += static_cast<int32_t>(heap_.size());
  stats_->tasksRemaining += static_cast<int64_t>(ready_.size());
  return ZTError::eNoError;
}

void TimedTaskSchedule::executeTask(const std::shared_ptr<ITimedTask>& task) {
  const auto& tag = logging::tags::timedTaskSchedule();
  task->setState(TaskState::eRunning);
  ZTResult result = task->execute();
  if (result.isError())
    logResult(result, ZTLogLevel::eError, tag, u"_executeTask: error executing %s task", task->name());
  result = task->setState(TaskState::eFinished);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, tag, u"_executeTask: %s task in bad state after execution: %d", task->name(),
              task->state());
  if (task->isRecurring() && task->isSchedulable()) reschedule(task);
}

void TimedTaskSchedule::reschedule(const std::shared_ptr<ITimedTask>& task) {
  const int64_t now = nowMillis();
  const int64_t period = task->period();
  int64_t next;
  if (task->mode() == kFixedRate) {
    next = task->dueTime() + period;
    // The first multiple of the period after now, without walking every missed period.
    if (next <= now) next += ((now - next) / period + 1) * period;
  } else {
    next = now + period;
  }
  task->setDueTime(next);
  ZTResult result = addTimed(task);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logging::tags::timedTaskSchedule(),
              u"_executeTask: failed to reschedule periodic %s task", task->name());
}

}  // namespace comm::schedule::timed
