#include "comm/schedule/TimedSchedule.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"

namespace comm::schedule {

using logging::logLevel;
using logging::logResult;

TimedSchedule::TimedSchedule(std::array<std::shared_ptr<stats::ScheduleStats>, 4> stats,
                             std::shared_ptr<pal::Clock> clock)
    : stats_(std::move(stats)), clock_(clockOrProcess(std::move(clock))) {}

size_t TimedSchedule::size() const {
  size_t total = 0;
  for (const auto& s : schedules_)
    if (s) total += s->size();
  return total;
}

ZTResult TimedSchedule::init() {
  for (size_t i = 0; i < schedules_.size(); ++i) {
    if (!stats_[i]) return ZTError::eVerifyFailed;
    schedules_[i].reset(new (std::nothrow) timed::TimedTaskSchedule(stats_[i], clock_));
    if (!schedules_[i]) return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

ZTResult TimedSchedule::add(const std::shared_ptr<ITask>& task) {
  const auto& tag = logging::tags::timedSchedule();
  if (!task) return ZTError::eNullPointer;
  auto timed = std::dynamic_pointer_cast<timed::ITimedTask>(task);
  if (task->category() != TaskCategory::eTimed || !timed) {
    logLevel(ZTLogLevel::eError, tag, u"add: unsupported task category %d", task->category());
    return ZTError::eBadParameter;
  }
  const int32_t type = timed->actionType();
  timed::TimedTaskSchedule* target = schedule(type);
  if (!target) return ZTError::eNotFound;
  ZTResult result = target->add(task);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, tag, u"add: failed to add task with action type %d", type);
  return result;
}

ZTResult TimedSchedule::run(int32_t budget, int32_t sleep, ScheduleCounters& counters) {
  for (const auto& s : schedules_)
    if (s) s->run(budget, sleep, counters);
  return ZTError::eNoError;
}

int64_t TimedSchedule::millisUntilDue() const {
  int64_t soonest = -1;
  for (const auto& s : schedules_) {
    int64_t due = 0;
    if (!s || !s->earliestDue(due)) continue;
    const int64_t in = std::max<int64_t>(0, due - s->nowMillis());
    if (soonest < 0 || in < soonest) soonest = in;
  }
  return soonest;
}

timed::TimedTaskSchedule* TimedSchedule::schedule(int32_t actionType) const {
  if (static_cast<uint32_t>(actionType) >= schedules_.size()) return nullptr;
  return schedules_[static_cast<size_t>(actionType)].get();
}

}  // namespace comm::schedule
