#include "session/schedule/SessionScheduler.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/schedule/SchedulingService.h"
#include "session/service/SessionTable.h"

namespace comm::session::schedule {

namespace TaskState = ::comm::schedule::TaskState;
using ::comm::schedule::timed::createTimedTask;

std::shared_ptr<ITimedTask> SessionTaskFactory::createQuantumTask(int64_t sessionId, int64_t due) {
  auto action = std::shared_ptr<QuantumAction>(new (std::nothrow) QuantumAction(sessionId));
  std::shared_ptr<ITimedTask> task;
  if (!action || createTimedTask(action, due, task).isError()) return nullptr;
  return task;
}

ZTResult QuantumAction::execute() {
  service::IServiceFactory* factory = service::currentServiceFactory();
  service::ISessionTable* table = factory ? factory->sessionTable() : nullptr;
  if (!table) return ZTError::eNotInitialized;
  IBaseSession* session = nullptr;
  ZTResult r = table->find(sessionId_, session);
  return r.isError() ? r : session->runQuantum();
}

SessionScheduler::SessionScheduler(int64_t sessionId, ISessionTaskFactory& factory,
                                   std::shared_ptr<stats::ScheduleStats> stats, std::shared_ptr<pal::Clock> clock)
    : sessionId_(sessionId),
      factory_(factory),
      time_(&AdjustedTime::over(clockOrProcess(clock), ownTime_)),
      tasks_(std::move(stats), clock),
      tag_(logging::SessionTag(sessionId, u"SessionScheduler::").text()) {
  net_.addListener(this);
}

SessionScheduler::~SessionScheduler() { stop(); }

ZTResult SessionScheduler::init() {
  ZTResult r = wake();
  if (r.isError()) logging::logResult(r, ZTLogLevel::eError, tag_, u"init: failed to schedule initial task");
  return r;
}

void SessionScheduler::stop() {
  if (!active_) return;
  active_ = false;
  net_.removeListener(this);
  if (posted_) posted_->cancel();
  posted_.reset();
}

ZTResult SessionScheduler::beginQuantum() {
  if (!active_) return ZTError::ePreconditionFailed;
  quantumStart_ = time_->now(TimeUnit::eMilliseconds);
  next_ = 0;
  return ZTError::eNoError;
}

ZTResult SessionScheduler::endQuantum() {
  if (!active_) return ZTError::ePreconditionFailed;
  ::comm::schedule::ScheduleCounters counters;
  ZTResult first = tasks_.run(kBudgetMillis, 0, counters);
  ZTResult posted = postSchedule();
  return first.isError() ? first : posted;
}

ZTResult SessionScheduler::schedule(const std::shared_ptr<ITimedTask>& task) {
  if (!active_) return ZTError::ePreconditionFailed;
  ZTResult r = tasks_.add(task);
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, tag_, u"schedule: failed to add task to schedule");
    return r;
  }
  return wakeAt(task->dueTime());
}

ZTResult SessionScheduler::wake() {
  if (!active_) return ZTError::ePreconditionFailed;
  return wakeAt(time_->now(TimeUnit::eMilliseconds));
}

void SessionScheduler::notify(int64_t, int32_t) {
  if (active_) wake();
}

ZTResult SessionScheduler::wakeAt(int64_t t) {
  // The quantum already due at most 5 ms after t is good enough.
  if (next_ != 0 && t + kMergeMillis >= next_) return ZTError::eNoError;
  next_ = t;
  // While the posted quantum runs, its endQuantum posts the next one.
  if (posted_ && posted_->state() == TaskState::eRunning) return ZTError::eNoError;
  return postSchedule();
}

ZTResult SessionScheduler::postSchedule() {
  const int64_t now = time_->now(TimeUnit::eMilliseconds);
  const int64_t limit = now + kLongestWaitMillis;
  int64_t due = 0;
  if (!tasks_.earliestDue(due)) due = limit;
  if (next_ == 0 || due < next_) next_ = due;
  next_ = std::min(next_, limit);
  std::shared_ptr<ITimedTask> task = factory_.createQuantumTask(sessionId_, next_);
  if (!task) return ZTError::eNoMemory;
  service::IServiceFactory* factory = service::currentServiceFactory();
  ::comm::schedule::SchedulingService* service = factory ? factory->schedulingService() : nullptr;
  ZTResult r = service ? service->schedule(task) : ZTResult(ZTError::eNotInitialized);
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, tag_, u"_postSchedule: failed to post next schedule for time %I64d",
                       next_);
    return r;
  }
  if (posted_) posted_->cancel();
  posted_ = std::move(task);
  // A quantum due at once, posted from a call thread of the session API, must not wait out the
  // agent's idle wait.
  if (next_ <= now) service->waiter().notify();
  return ZTError::eNoError;
}

}  // namespace comm::session::schedule
