/*
 * Runs the read or write tasks of one io stage, at most one drive task per monitored descriptor.
 * Added tasks go either to the control list (monitor and unmonitor) or to the drive list; a run
 * executes the control tasks first, then lets the policy pick the drive tasks that are ready and
 * runs those within the budget. Tasks the budget cuts off stay in ready_ and are run by the next
 * pass before the policy is asked again. A descriptor must be monitored before a drive task for it
 * is accepted.
 */
#include "comm/io/schedule/DescriptorSchedule.h"

#include <algorithm>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"
#include "comm/stats/PerfGuard.h"

namespace comm::io::schedule {

using comm::schedule::ScheduleCounters;
namespace TaskCategory = comm::schedule::TaskCategory;
namespace TaskState = comm::schedule::TaskState;
using logging::logLevel;
using logging::logResult;

// Without statistics from the caller the schedule counts into its own, so the other methods use
// stats_ without a test. A null clock means the process clock, as StageTimer reads it.
DescriptorSchedule::DescriptorSchedule(int32_t stage, std::unique_ptr<IDescriptorPolicy> policy,
                                       std::shared_ptr<stats::ScheduleStats> stats, pal::Clock* clock)
    : stage_(stage),
      policy_(std::move(policy)),
      stats_(stats ? std::move(stats) : std::make_shared<stats::ScheduleStats>()),
      clock_(clock) {}

const logging::ILogPrefix& DescriptorSchedule::tag() const {
  return isRead() ? logging::tags::readSchedule() : logging::tags::writeSchedule();
}

TVQ_HOT_PATH ZTResult DescriptorSchedule::add(const std::shared_ptr<comm::schedule::ITask>& task) {
  if (!task) return ZTError::eNullPointer;
  if (!task->isSchedulable()) return ZTError::eBadStatus;
  IDescriptorTask* raw = asDescriptorTask(*task);
  if (task->category() != TaskCategory::eIo || !raw || raw->stage() != stage_) return ZTError::eVerifyFailed;
  // Shares the task's count: the one reference made is the one the schedule keeps.
  std::shared_ptr<IDescriptorTask> io(task, raw);
  const int32_t mode = raw->mode();
  // Any mode other than monitor and unmonitor is taken as drive.
  ZTResult result = mode == IoMode::eMonitor     ? addMonitor(std::move(io))
                    : mode == IoMode::eUnmonitor ? addUnmonitor(std::move(io))
                                                 : addDrive(std::move(io));
  if (!result.isError()) ++stats_->tasksAdded;
  return result;
}

// A shortcut for drive tasks of the schedule's own type; everything else, null included, falls
// back to add, which does the full checks and picks the error.
TVQ_HOT_PATH ZTResult DescriptorSchedule::addOwn(const std::shared_ptr<comm::schedule::ITask>& task) {
  DescriptorTask* own = task ? ownDescriptorTask(*task) : nullptr;
  if (!own || !own->isSchedulable() || own->stage() != stage_ || own->mode() != IoMode::eDrive) return add(task);
  return addOwnDrive(*own, task, own->descriptorId());
}

// `id` becomes the key in drive_, so it must be the task's own descriptor id.
TVQ_HOT_PATH ZTResultCode DescriptorSchedule::addOwnDrive(DescriptorTask& task,
                                                          const std::shared_ptr<comm::schedule::ITask>& any, int64_t id) {
  if (task.stage() != stage_ || task.mode() != IoMode::eDrive) return asNoError(add(any)).getCode();
  if (hasDriveTask(id)) return ZTError::eExists;
  if (!isMonitored(id)) return ZTError::eNotFound;
  task.enter(TaskState::eScheduled);
  // Shares the task's count, as add does.
  drive_.emplace_back(id, std::shared_ptr<IDescriptorTask>(any, &task));
  ++stats_->tasksAdded;
  return ZTError::eNoError;
}

// The policy is asked first, so its failure leaves the schedule unchanged. A duplicate only logs a
// warning: the first task stays in monitored_, and the new one is still queued and run.
ZTResult DescriptorSchedule::addMonitor(std::shared_ptr<IDescriptorTask> task) {
  const int64_t id = task->descriptorId();
  if (!isMonitored(id)) {
    ZTResult result = policy_->monitor(id);
    if (result.isError()) return result;
    monitored_.emplace_back(id, task);
  } else {
    logLevel(ZTLogLevel::eWarning, tag(), u"_addMonitor: tried to monitor duplicate descriptor");
  }
  task->setState(TaskState::eScheduled);
  control_.push_back(std::move(task));
  return ZTError::eNoError;
}

// A policy failure returns early and leaves both the monitoring and the drive task in place. An
// unknown descriptor still has its drive task dropped and the unmonitor task queued.
ZTResult DescriptorSchedule::addUnmonitor(std::shared_ptr<IDescriptorTask> task) {
  const int64_t id = task->descriptorId();
  auto monitored = findDescriptor(monitored_, id);
  if (monitored != monitored_.end()) {
    ZTResult result = policy_->unmonitor(id);
    if (result.isError()) return result;
    monitored_.erase(monitored);
  } else {
    logLevel(ZTLogLevel::eWarning, tag(), u"_addUnmonitor: tried to unmonitor unknown descriptor");
  }
  auto drive = findDescriptor(drive_, id);
  if (drive != drive_.end()) {
    // The task may also sit in ready_ or running_, which the erase does not touch; runReady checks
    // each task's state before running it.
    drive->second->cancel();
    drive_.erase(drive);
  }
  task->setState(TaskState::eScheduled);
  control_.push_back(std::move(task));
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult DescriptorSchedule::addDrive(std::shared_ptr<IDescriptorTask> task) {
  const int64_t id = task->descriptorId();
  if (hasDriveTask(id)) return ZTError::eExists;
  if (!isMonitored(id)) return ZTError::eNotFound;
  task->setState(TaskState::eScheduled);
  drive_.emplace_back(id, std::move(task));
  return ZTError::eNoError;
}

// False only when the write stage's policy fails, which skips runReady for this pass. A failure in
// the read stage is logged and the pass goes on.
TVQ_HOT_PATH bool DescriptorSchedule::applyPolicy(int32_t sleep, ScheduleCounters& counters, int64_t& waited) {
  // The write stage never waits, and with nothing to drive it has nothing to ask.
  if (!isRead() && drive_.empty()) return true;
  ZTResult result = policy_->select(drive_, isRead() ? sleep : 0, ready_, waited);
  if (isRead()) counters.slept += waited;
  if (result.isError()) {
    if (!isRead()) {
      logResult(result, ZTLogLevel::eError, tag(), u"run: could not apply policy");
      return false;
    }
    logResult(result, ZTLogLevel::eError, tag(), u"_applyPolicy: failed to apply the policy");
    return true;
  }
  stats_->tasksSelected += static_cast<int64_t>(ready_.size());
  // Drive tasks not selected: 5 with 2 ready adds 3. The min keeps the unsigned difference from
  // wrapping when there are fewer drive tasks than ready ones.
  counters.pending += static_cast<int32_t>(drive_.size() - std::min(drive_.size(), ready_.size()));
  return true;
}

// Returns true when the budget ran out before the list did. The budget is in milliseconds and
// tested before each task, so a task that has started is never cut short: with a budget of 2, a
// task may still start at 1999 microseconds but not at 2000. Time the policy spent waiting counts
// too.
TVQ_HOT_PATH bool DescriptorSchedule::runReady(int32_t budget, const StageTimer& timer, int32_t& executed) {
  // Running a task may add or drop drive tasks, never entries of this list. The two lists trade
  // places, so that both keep their capacity from pass to pass.
  DescriptorTaskList& ready = running_;
  ready.swap(ready_);
  size_t handled = 0;
  bool stopped = false;
  const logging::ILogPrefix& log = tag();
  for (; handled < ready.size(); ++handled) {
    const auto& task = ready[handled];
    if (task->state() != TaskState::eScheduled) continue;
    if (timer.overBudget(budget)) {
      stopped = true;
      break;
    }
    ++executed;
    // A read or write task of exactly its type is run through direct calls.
    DescriptorTask* own = ownDescriptorTask(*task);
    if (own ? runIoTask(*own, log, true) : runIoTask(*task, log, true)) continue;
    // False from runIoTask ends the drive task. Running it may have replaced the entry for this
    // descriptor, so only an entry that still holds this very task is erased.
    auto it = findDescriptor(drive_, own ? own->descriptorId() : task->descriptorId());
    if (it != drive_.end() && it->second == task) drive_.erase(it);
  }
  // Stopped at index 2 of 5, tasks 2, 3 and 4 go back to ready_ for the next run.
  if (handled < ready.size()) ready_.assign(ready.begin() + static_cast<std::ptrdiff_t>(handled), ready.end());
  ready.clear();
  return stopped;
}

void DescriptorSchedule::runControl(ScheduleCounters& counters) {
  DescriptorTaskList control;
  // Swapped out first, so a control task added while these execute waits for the next run instead
  // of changing the list being walked.
  control.swap(control_);
  stats_->tasksSelected += static_cast<int64_t>(control.size());
  int32_t completed = 0;
  for (const auto& task : control) {
    if (task->state() != TaskState::eScheduled) continue;
    task->setState(TaskState::eRunning);
    task->execute();
    task->setState(TaskState::eFinished);
    ++completed;
  }
  counters.executed += completed;
  stats_->tasksExecuted += completed;
}

ZTResult DescriptorSchedule::run(int32_t budget, int32_t sleep, ScheduleCounters& counters) {
  return runAlone(*this, budget, sleep, counters);
}

TVQ_HOT_PATH
ZTResultCode DescriptorSchedule::runFrom(int64_t& now, int32_t budget, int32_t sleep, ScheduleCounters& counters) {
  const StageTimer timer(clock_, now);
  stats_->queueLength.add(static_cast<int64_t>(size()));
  // Monitor and unmonitor tasks come only when a device starts or stops.
  if (!control_.empty()) runControl(counters);
  int64_t waited = 0;
  int32_t executed = 0;
  // Control tasks run whatever the budget; if they, or a late start, have used it up, the policy
  // is not asked and all drive tasks count as pending.
  if (timer.overBudget(budget)) {
    counters.pending += static_cast<int32_t>(drive_.size());
    ++stats_->overBudget;
  } else if (!ready_.empty() || applyPolicy(sleep, counters, waited)) {
    if (runReady(budget, timer, executed)) ++stats_->overBudget;
  }
  counters.executed += executed;
  stats_->tasksExecuted += executed;
  counters.delayed += static_cast<int32_t>(ready_.size());
  stats_->tasksRemaining += static_cast<int64_t>(ready_.size());
  // The end reading goes back to the caller, as the start of the next stage.
  now = timer.read();
  // Only working time is recorded: a run from 1000 to 6000 that waited 4200 counts as 800. The
  // wait is timed by a separate stopwatch, so the difference is held at zero or above.
  stats_->runs.add(std::max<int64_t>(0, timer.elapsedTo(now) - waited));
  return ZTError::eNoError;
}

}  // namespace comm::io::schedule
