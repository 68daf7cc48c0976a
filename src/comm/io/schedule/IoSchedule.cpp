#include "comm/io/schedule/IoSchedule.h"

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "runtime/core/HotPath.h"
#include "comm/stats/PerfGuard.h"

namespace comm::io::schedule {

using comm::schedule::ScheduleCounters;
namespace TaskCategory = comm::schedule::TaskCategory;
namespace TaskState = comm::schedule::TaskState;
using logging::logLevel;
using logging::logResult;

PushSchedule::PushSchedule(std::shared_ptr<stats::ScheduleStats> stats, pal::Clock* clock)
    : stats_(stats ? std::move(stats) : std::make_shared<stats::ScheduleStats>()), clock_(clock) {}

TVQ_HOT_PATH ZTResult PushSchedule::add(const std::shared_ptr<comm::schedule::ITask>& task) {
  if (!task) return ZTError::eNullPointer;
  if (!task->isSchedulable()) return ZTError::eBadStatus;
  const IIoTask* io = task->category() == TaskCategory::eIo ? asIoTask(*task) : nullptr;
  if (!io || io->stage() != IoStage::ePush) return ZTError::eVerifyFailed;
  task->setState(TaskState::eScheduled);
  tasks_.push_back(task);
  ++stats_->tasksAdded;
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult PushSchedule::addOwn(const std::shared_ptr<comm::schedule::ITask>& task) {
  auto* own = task && isExactly<PushTask>(*task) ? static_cast<PushTask*>(task.get()) : nullptr;
  if (!own || !own->isSchedulable()) return add(task);
  return addOwnPush(*own, task);
}

pal::Clock* PushSchedule::stageClock() const { return stats::clockOrProcess(clock_); }

ZTResult PushSchedule::run(int32_t budget, int32_t sleep, ScheduleCounters& counters) {
  return runAlone(*this, budget, sleep, counters);
}

TVQ_HOT_PATH ZTResultCode PushSchedule::runFrom(int64_t& now, int32_t budget, int32_t, ScheduleCounters& counters) {
  const StageTimer timer(clock_, now);
  stats_->queueLength.add(static_cast<int64_t>(tasks_.size()));
  // Tasks that go round again join the back and wait for the next run.
  size_t turn = tasks_.size();
  stats_->tasksSelected += static_cast<int64_t>(turn);
  int32_t executed = 0;
  const logging::ILogPrefix& tag = logging::tags::pushSchedule();
  for (; turn > 0; --turn) {
    if (timer.overBudget(budget)) {
      ++stats_->overBudget;
      break;
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    if (task->state() != TaskState::eScheduled) continue;
    ++executed;
    // A push task of exactly its type is run through direct calls.
    const bool again = isExactly<PushTask>(*task) ? runIoTask(static_cast<PushTask&>(*task), tag, true)
                                                  : runIoTask(*task, tag, true);
    if (again) tasks_.push_back(std::move(task));
  }
  counters.executed += executed;
  stats_->tasksExecuted += executed;
  counters.delayed += static_cast<int32_t>(turn);
  stats_->tasksRemaining += static_cast<int64_t>(turn);
  now = timer.read();
  stats_->runs.add(timer.elapsedTo(now));
  return ZTError::eNoError;
}

IoSchedule::IoSchedule(std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages, std::shared_ptr<void> keep)
    : stages_(std::move(stages)), keep_(std::move(keep)) {
  read_ = dynamic_cast<DescriptorSchedule*>(stages_[IoStage::eRead].get());
  push_ = dynamic_cast<PushSchedule*>(stages_[IoStage::ePush].get());
  pull_ = dynamic_cast<PullSchedule*>(stages_[IoStage::ePull].get());
  write_ = dynamic_cast<DescriptorSchedule*>(stages_[IoStage::eWrite].get());
  std::array<IChainedStage*, 4> chained{};
  for (size_t i = 0; i < stages_.size(); ++i) {
    chained[i] = stages_[i] ? dynamic_cast<IChainedStage*>(stages_[i].get()) : nullptr;
    if (!chained[i] || chained[i]->stageClock() != chained[0]->stageClock()) return;
  }
  chained_ = chained;
  chainClock_ = chained[0]->stageClock();
  if (chainClock_ != comm::ProcessClock::instance()) ownChainClock_ = chainClock_;
}

size_t IoSchedule::size() const {
  size_t total = 0;
  for (const auto& s : stages_)
    if (s) total += s->size();
  return total;
}

ZTResult IoSchedule::init() {
  for (const auto& s : stages_)
    if (!s) return ZTError::eNullPointer;
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult IoSchedule::add(const std::shared_ptr<comm::schedule::ITask>& task) {
  if (!task) return ZTError::eNullPointer;
  // Only the stage is needed here: no counted reference is made for the cast.
  const IIoTask* io = task->category() == TaskCategory::eIo ? asIoTask(*task) : nullptr;
  if (!io) return ZTError::eVerifyFailed;
  return addToStage(io->stage(), task);
}

TVQ_HOT_PATH ZTResult IoSchedule::addToStage(int32_t stage, const std::shared_ptr<comm::schedule::ITask>& task) {
  if (stage < IoStage::eRead || stage > IoStage::eWrite || !stages_[static_cast<size_t>(stage)]) {
    logLevel(ZTLogLevel::eError, logging::tags::ioSchedule(), u"unknown io stage: %d", stage);
    return ZTError::eNoError;
  }
  return asNoError(stages_[static_cast<size_t>(stage)]->add(task));
}

TVQ_HOT_PATH ZTResult IoSchedule::addOwnToStage(int32_t stage, const std::shared_ptr<comm::schedule::ITask>& task) {
  switch (stage) {
    case IoStage::eRead:
      if (read_) return asNoError(read_->addOwn(task));
      break;
    case IoStage::ePush:
      if (push_) return asNoError(push_->addOwn(task));
      break;
    case IoStage::ePull:
      if (pull_) return asNoError(pull_->addOwn(task));
      break;
    case IoStage::eWrite:
      if (write_) return asNoError(write_->addOwn(task));
      break;
    default: break;
  }
  return addToStage(stage, task);
}

TVQ_HOT_PATH ZTResultCode IoSchedule::addOwnDrive(DescriptorTask& task, const std::shared_ptr<comm::schedule::ITask>& any,
                                                 int64_t id) {
  const int32_t stage = task.stage();
  DescriptorSchedule* own = stage == IoStage::eRead ? read_ : write_;
  return own ? own->addOwnDrive(task, any, id) : addToStage(stage, any).getCode();
}

TVQ_HOT_PATH ZTResultCode IoSchedule::addOwnPush(PushTask& task, const std::shared_ptr<comm::schedule::ITask>& any) {
  return push_ ? push_->addOwnPush(task, any) : addToStage(IoStage::ePush, any).getCode();
}

TVQ_HOT_PATH ZTResultCode IoSchedule::addOwnPull(PullTask& task, const std::shared_ptr<comm::schedule::ITask>& any,
                                                int64_t sessionId, int32_t priority) {
  return pull_ ? pull_->addOwnPull(task, any, sessionId, priority) : addToStage(IoStage::ePull, any).getCode();
}

void IoSchedule::wakeDescriptors(std::vector<pal::net::PollEntry>& out) const {
  if (read_) read_->wakeDescriptors(out);
}

TVQ_HOT_PATH ZTResult IoSchedule::run(int32_t budget, int32_t sleep, ScheduleCounters& counters) {
  if (chainClock_ && read_ && push_ && pull_ && write_) {
    // This module's own stages, called directly; the reading that ends one stage starts the next.
    int64_t now = readStageClock(ownChainClock_);
    read_->runFrom(now, budget, sleep, counters);
    push_->runFrom(now, budget, 0, counters);
    pull_->runFrom(now, budget, 0, counters);
    return write_->runFrom(now, budget, 0, counters);
  }
  if (chainClock_) {
    // The reading that ends one stage starts the next.
    int64_t now = readStageClock(ownChainClock_);
    ZTResultCode code = ZTError::eNoError;
    for (size_t i = 0; i < chained_.size(); ++i) code = chained_[i]->runFrom(now, budget, i == 0 ? sleep : 0, counters);
    return code;
  }
  ZTResult result = ZTError::eNoError;
  for (size_t i = 0; i < stages_.size(); ++i)
    if (stages_[i]) result = stages_[i]->run(budget, i == 0 ? sleep : 0, counters);
  return result;
}

}  // namespace comm::io::schedule
