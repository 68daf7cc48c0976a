/*
 * Carries a session agent through the life of its thread. run() publishes the agent to the thread,
 * _run() initializes and then loops over the agent's scheduling service, and run() takes the agent
 * away again at the end. stop() can come from another thread, so agent_ is read and moved under
 * agentLock_, while the loop reaches the agent through the thread's own registration without that
 * lock.
 */
#include "comm/schedule/EPThread.h"

#include "comm/logging/CommLog.h"
#include "comm/queue/QueueDispatcher.h"
#include "comm/schedule/SchedulingService.h"

namespace comm::schedule {

using logging::logLevel;
using logging::logResult;

EPThread::EPThread(const char16_t* name, std::unique_ptr<ISessionAgent> agent)
    : ZTThread(name, ZTComMode::eMultiThreaded), agent_(std::move(agent)) {}

EPThread::~EPThread() {
  stop();
  join(kZTInfinite, false, false);
}

const logging::ILogPrefix& EPThread::logTag() const { return logging::tags::epThread(); }

ZTResult EPThread::run() {
  ISessionAgent* agent = nullptr;
  {
    ZTGuard<ZTCriticalSection> guard(&agentLock_);
    agent = agent_.get();
  }
  if (!agent) return ZTError::ePreconditionFailed;
  setThreadSessionAgent(agent);
  ZTResult result = _run();
  setThreadSessionAgent(nullptr);
  // Declared outside the locked block, so the agent is destroyed on return, after agentLock_ is
  // released. A stop() that comes later finds agent_ null and leaves the service alone.
  std::unique_ptr<ISessionAgent> gone;
  {
    ZTGuard<ZTCriticalSection> guard(&agentLock_);
    gone = std::move(agent_);
  }
  return result;
}

ZTResult EPThread::stop() {
  ZTResult result = ZTThread::stop();
  // Held across the service calls below, so run() cannot move the agent out and destroy it while
  // its mutex and waiter are in use. The lock order is agentLock_ first, then the service mutex.
  ZTGuard<ZTCriticalSection> guard(&agentLock_);
  SchedulingService* service = agent_ ? agent_->schedulingService() : nullptr;
  if (service) {
    // Waits for a running iteration to end; the loop then sees the stop event.
    ZTGuard<ZTMutex> serviceGuard(&service->mutex());
    service->waiter().release();
  }
  return result;
}

ZTResult EPThread::_initialize() {
  ISessionAgent* agent = getThreadSessionAgent();
  if (!agent) return ZTError::ePreconditionFailed;
  queue::QueueDispatcher* dispatcher = agent->queueDispatcher();
  if (!dispatcher) return ZTError::eNullPointer;
  queueId_ = dispatcher->queueId();
  return ZTError::eNoError;
}

ZTResult EPThread::_runScheduler() {
  ISessionAgent* agent = getThreadSessionAgent();
  SchedulingService* service = agent ? agent->schedulingService() : nullptr;
  if (!service) return ZTError::eNullPointer;
  return service->run();
}

ZTResult EPThread::_run() {
  logLevel(ZTLogLevel::eInfo, logTag(), u"_run: initializing thread");
  ZTResult result = _initialize();
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logTag(), u"_run: thread initialization failed");
    return result;
  }
  logLevel(ZTLogLevel::eInfo, logTag(), u"_run: scheduling thread id = %d, name = %s", static_cast<int32_t>(threadId()),
           threadName().c_str());
  while (!isStopping()) {
    result = _runScheduler();
    if (result.isError())
      logResult(result, ZTLogLevel::eError, logTag(), u"_runScheduler: encountered an error running the scheduler");
  }
  logLevel(ZTLogLevel::eInfo, logTag(), u"_run: ending thread");
  // Not reached when _initialize() fails, so an override must not rely on it to undo a partial
  // initialization.
  _cleanup();
  return ZTError::eNoError;
}

}  // namespace comm::schedule
