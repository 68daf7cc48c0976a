/*
 * Queues outbound tasks per session and runs them in passes bounded by a time budget. A drive task
 * joins its session's queue by priority; monitor and unmonitor tasks change the session list as
 * they are added, then wait in a control list. A pass runs the control list first, has the policy
 * draw a batch from the sessions, runs it until the budget is spent and keeps the rest for the
 * next pass. init must come before the first add, since it creates session 0, the fallback for
 * unknown ids.
 */
#include "comm/io/schedule/PullSchedule.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"
#include "comm/stats/PerfGuard.h"

namespace comm::io::schedule {

using comm::schedule::ScheduleCounters;
namespace TaskCategory = comm::schedule::TaskCategory;
namespace TaskState = comm::schedule::TaskState;
using logging::logLevel;
using logging::logResult;

// Priority 10 goes to index 0 and priority 1 to index 9. A queue that was empty may be missing
// from the rotation, so filling it makes advance rebuild the order.
TVQ_HOT_PATH ZTResult SessionPullQueue::append(std::shared_ptr<IPullTask> task, int32_t priority) {
  if (priority < 1 || priority > kQueues) return ZTError::eVerifyFailed;
  auto& queue = queues_[static_cast<size_t>(kQueues - priority)];
  if (queue.empty()) orderBuilt_ = false;
  queue.push_back(std::move(task));
  ++total_;
  return ZTError::eNoError;
}

// A turn is current_ with its quantum_, and both outlive the call, so a turn cut short by n
// resumes on the next one. With 30 tasks each at priorities 10 and 9 and n = 25, a fresh queue
// gives 10, then 9, then 6 from the first again; the next call begins with the 4 left of that
// turn.
TVQ_HOT_PATH int32_t SessionPullQueue::take(int32_t n, PullTaskList& ready) {
  if (n == 0) n = total_;
  int32_t taken = 0;
  while (taken < n && total_ > 0) {
    auto& queue = queues_[static_cast<size_t>(current_)];
    const bool wasEmpty = queue.empty();
    const int32_t k = std::min({n - taken, quantum_, static_cast<int32_t>(queue.size())});
    for (int32_t i = 0; i < k; ++i) {
      ready.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    taken += k;
    quantum_ -= k;
    total_ -= k;
    // A queue drained mid-turn is left on the next iteration, when it is found empty, and the rest
    // of its quantum is dropped.
    if (wasEmpty || quantum_ == 0) advance();
  }
  return taken;
}

TVQ_HOT_PATH void SessionPullQueue::advance() {
  if (total_ == 0) {
    current_ = (current_ + 1) % kQueues;
  } else {
    // The order lists every non-empty queue but the current one; rebuilt after a queue fills
    // from empty.
    if (!orderBuilt_ || order_.empty()) {
      order_.clear();
      for (int32_t step = 1; step < kQueues; ++step) {
        const int32_t index = (current_ + step) % kQueues;
        if (!queues_[static_cast<size_t>(index)].empty()) order_.push_back(index);
      }
      orderBuilt_ = true;
    }
    // The current queue goes to the back if it still has tasks, otherwise it drops out. As total_
    // is above 0 here, the order has at least one entry and front() is valid.
    if (!queues_[static_cast<size_t>(current_)].empty()) order_.push_back(current_);
    current_ = order_.front();
    order_.pop_front();
  }
  // Index i holds priority 10 - i, so the quantum equals the priority: index 3 gets 7 tasks a
  // turn.
  quantum_ = kQueues - current_;
}

TVQ_HOT_PATH
ZTResult PullPolicy::select(const std::vector<std::unique_ptr<SessionPullQueue>>& sessions, PullTaskList& ready) {
  for (const auto& session : sessions) {
    if (session->take(kSessionBudget, ready) == 0) continue;
    if (!stats_) continue;
    if (session->total() > 0)
      ++stats_->partialPulls;
    else
      ++stats_->fullPulls;
  }
  return ZTError::eNoError;
}

PullSchedule::PullSchedule(std::unique_ptr<PullPolicy> policy, std::shared_ptr<PullStats> stats, pal::Clock* clock)
    : policy_(std::move(policy)), stats_(stats ? std::move(stats) : std::make_shared<PullStats>()), clock_(clock) {}

ZTResult PullSchedule::init() {
  if (!policy_) return ZTError::eNullPointer;
  return monitorSession(0);
}

const SessionPullQueue* PullSchedule::session(int64_t id) const { return find(id); }

// ids_ and sessions_ share indexes, so both must grow and shrink together.
SessionPullQueue* PullSchedule::find(int64_t id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? nullptr : sessions_[static_cast<size_t>(it - ids_.begin())].get();
}

ZTResult PullSchedule::monitorSession(int64_t id) {
  if (find(id)) return ZTError::eExists;
  std::unique_ptr<SessionPullQueue> record(new (std::nothrow) SessionPullQueue(id));
  if (!record) return ZTError::eNoMemory;
  ids_.push_back(id);
  sessions_.push_back(std::move(record));
  return ZTError::eNoError;
}

ZTResult PullSchedule::unmonitorSession(int64_t id) {
  // Session 0 has to stay: appendDrive falls back to it without a null check.
  if (id == 0) return ZTError::eBadParameter;
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return ZTError::eNotFound;
  const auto index = it - ids_.begin();
  // Tasks still in the session's queue go with it and leave the count here; those already drawn
  // into ready_ stay counted until a pass handles them.
  queued_ -= sessions_[static_cast<size_t>(index)]->total();
  sessions_.erase(sessions_.begin() + index);
  ids_.erase(it);
  return ZTError::eNoError;
}

// A failure inside addTask, such as a session that is already monitored, reaches the caller as
// eIOError whatever its own code.
TVQ_HOT_PATH ZTResult PullSchedule::add(const std::shared_ptr<comm::schedule::ITask>& task) {
  if (!task) return ZTError::eNullPointer;
  if (!task->isSchedulable()) return ZTError::eBadStatus;
  IPullTask* raw = asPullTask(*task);
  if (task->category() != TaskCategory::eIo || !raw || raw->stage() != IoStage::ePull) return ZTError::eVerifyFailed;
  // Shares the task's count: the one reference made is the one the queue keeps.
  if (addTask(std::shared_ptr<IPullTask>(task, raw)).isError()) return ZTError::eIOError;
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult PullSchedule::addTask(std::shared_ptr<IPullTask> task) {
  const auto& tag = logging::tags::pullSchedule();
  // The reference is moved into the queue it joins.
  IPullTask* raw = task.get();
  const int64_t id = task->sessionId();
  if (task->mode() == IoMode::eMonitor) {
    // The session exists from the add, not from the task's run, so drive tasks added right after
    // it find their own queue.
    ZTResult result = monitorSession(id);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, tag, u"_add: error monitoring session %I64d", id);
      return result;
    }
    ++stats_->monitoredSessions;
    control_.push_back(std::move(task));
  } else if (task->mode() == IoMode::eUnmonitor) {
    ZTResult result = unmonitorSession(id);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, tag, u"_add: error unmonitoring session %I64d", id);
      return result;
    }
    --stats_->monitoredSessions;
    control_.push_back(std::move(task));
  } else {
    const int32_t priority = task->priority();
    const ZTResultCode code = appendDrive(std::move(task), id, priority);
    if (code > ZTError::eNoError) return code;
  }
  // Set only once the task is queued: a refused task keeps its state, and the run loops skip a
  // task in any other state.
  raw->setState(TaskState::eScheduled);
  ++stats_->tasksAdded;
  ++queued_;
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PullSchedule::appendDrive(std::shared_ptr<IPullTask> task, int64_t id, int32_t priority) {
  SessionPullQueue* record = find(id);
  if (!record) {
    // Logged once per schedule however many strays come; the counter still takes each one.
    if (!spuriousLogged_)
      logLevel(ZTLogLevel::eError, logging::tags::pullSchedule(), u"_add: spurious task for unmonitored session %I64d",
               id);
    spuriousLogged_ = true;
    ++stats_->spuriousTasks;
    record = find(0);
  }
  return record->append(std::move(task), priority).getCode();
}

TVQ_HOT_PATH ZTResult PullSchedule::addOwn(const std::shared_ptr<comm::schedule::ITask>& task) {
  PullTask* own = task && isExactly<PullTask>(*task) ? static_cast<PullTask*>(task.get()) : nullptr;
  if (!own || !own->isSchedulable() || own->mode() != IoMode::eDrive) return add(task);
  return addOwnPull(*own, task, own->sessionId(), own->priority());
}

TVQ_HOT_PATH ZTResultCode PullSchedule::addOwnPull(PullTask& task, const std::shared_ptr<comm::schedule::ITask>& any,
                                                   int64_t sessionId, int32_t priority) {
  if (task.mode() != IoMode::eDrive) return asNoError(add(any)).getCode();
  // Shares the task's count, as add does.
  if (appendDrive(std::shared_ptr<IPullTask>(any, &task), sessionId, priority) > ZTError::eNoError)
    return ZTError::eIOError;
  task.enter(TaskState::eScheduled);
  ++stats_->tasksAdded;
  ++queued_;
  return ZTError::eNoError;
}

TVQ_HOT_PATH void PullSchedule::runTask(const std::shared_ptr<IPullTask>& task, bool drive) {
  // A pull task of exactly its type is run through direct calls; one that goes round again is
  // added anew.
  const logging::ILogPrefix& tag = logging::tags::pullSchedule();
  const bool again = isExactly<PullTask>(*task) ? runIoTask(static_cast<PullTask&>(*task), tag, false)
                                                : runIoTask(*task, tag, false);
  // Only drive tasks go round again: a control task added twice would monitor its session twice.
  if (drive && again) addTask(task);
}

pal::Clock* PullSchedule::stageClock() const { return stats::clockOrProcess(clock_); }

ZTResult PullSchedule::run(int32_t budget, int32_t sleep, ScheduleCounters& counters) {
  return runAlone(*this, budget, sleep, counters);
}

// `now` gives the start of the timing and returns the time read at the end. The sleep argument is
// not used.
TVQ_HOT_PATH ZTResultCode PullSchedule::runFrom(int64_t& now, int32_t budget, int32_t, ScheduleCounters& counters) {
  const StageTimer timer(clock_, now);
  runPass(budget, timer, counters);
  // The whole run is timed, as a guard over it would.
  now = timer.read();
  stats_->runs.add(timer.elapsedTo(now));
  return ZTError::eNoError;
}

void PullSchedule::runControl(ScheduleCounters& counters) {
  const auto controls = static_cast<int64_t>(control_.size());
  stats_->tasksSelected += controls;
  stats_->tasksExecuted += controls;
  counters.executed += static_cast<int32_t>(controls);
  PullTaskList control;
  // Swapped out first, so a control task added while these run waits for a later pass instead of
  // growing the list being walked.
  control.swap(control_);
  for (const auto& task : control) {
    if (task->state() == TaskState::eScheduled) runTask(task, false);
    --queued_;
  }
}

// For example, 40 drive tasks wait in one session and ready_ is empty. The policy draws 25, so
// pending grows by 15. If the budget ends after 10 of them, queued_ is 30 and the other 15 go back
// to ready_ and count as delayed; the next pass runs those before it selects again.
TVQ_HOT_PATH void PullSchedule::runPass(int32_t budget, const StageTimer& timer, ScheduleCounters& counters) {
  auto overBudget = [&] { return timer.overBudget(budget); };
  stats_->queueLength.add(queued_);
  // Monitor and unmonitor tasks come only when a session starts or stops.
  if (!control_.empty()) runControl(counters);
  if (overBudget()) {
    counters.pending += static_cast<int32_t>(ready_.size());
    ++stats_->overBudget;
    return;
  }
  if (ready_.empty()) {
    ZTResult result = policy_->select(sessions_, ready_);
    if (result.isError())
      logResult(result, ZTLogLevel::eError, logging::tags::pullSchedule(), u"run: failed to select tasks from policy");
    stats_->tasksSelected += static_cast<int64_t>(ready_.size());
    counters.pending += queued_ - static_cast<int32_t>(ready_.size());
  }
  // Entries added while running (a recurring task) land in a session queue, never in this list.
  // The two lists trade places, so that both keep their capacity from pass to pass.
  PullTaskList& ready = running_;
  // The previous pass left running_ cleared, so ready_ is empty after the swap and free to take
  // this pass's remainder.
  ready.swap(ready_);
  size_t handled = 0;
  int32_t executed = 0;
  for (; handled < ready.size(); ++handled) {
    if (overBudget()) {
      ++stats_->overBudget;
      break;
    }
    const auto& task = ready[handled];
    // Lowered before the run, since a recurring task raises it again through addTask. A task no
    // longer eScheduled leaves the count without running.
    --queued_;
    if (task->state() != TaskState::eScheduled) continue;
    stats_->priorities.add(task->priority());
    ++executed;
    runTask(task, true);
  }
  if (handled < ready.size()) ready_.assign(ready.begin() + static_cast<std::ptrdiff_t>(handled), ready.end());
  ready.clear();
  stats_->tasksExecuted += executed;
  counters.executed += executed;
  stats_->tasksRemaining += static_cast<int64_t>(ready_.size());
  counters.delayed += static_cast<int32_t>(ready_.size());
}

}  // namespace comm::io::schedule
