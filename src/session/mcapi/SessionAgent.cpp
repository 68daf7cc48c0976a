/*
 * Brings up a multicast session with its services and thread, and lets callers on other threads
 * enter it. SessionAgentFactory::create builds the services, then SessionAgent::init sets up io,
 * session, thread and monitor task in that order. The services move from the agent into the
 * thread, while servicesView_ and session_ stay behind as plain pointers that stop clears.
 * SessionGate keeps callers apart with its critical section and holds off the agent thread with
 * the scheduling mutex; ServiceGuard remembers whether its own entry is open. The monitor task
 * polls the session and passes what it finds to the listener.
 */
#include "session/mcapi/SessionAgent.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "comm/schedule/EPThread.h"
#include "comm/schedule/SchedulingService.h"
#include "session/mcapi/SessionLogTags.h"
#include "session/service/SessionTable.h"

namespace comm::mcapi {

using logging::logResult;

namespace {

// The agent thread: the comm core's scheduling thread, with the agent's service factory made the
// thread's current one as well, so that the session quanta find their session table.
class AgentThread : public schedule::EPThread {
 public:
  explicit AgentThread(std::unique_ptr<AgentServices> services)
      : EPThread(u"mc-session-agent", std::move(services)) {}

 protected:
  ZTResult _initialize() override {
    // The cast relies on the thread's session agent being the AgentServices handed to the
    // constructor.
    auto* services = static_cast<AgentServices*>(getThreadSessionAgent());
    if (services) service::setCurrentServiceFactory(services->factory());
    return EPThread::_initialize();
  }
};

// Adapts the endpoint session to the monitor's interface. It refers to a session that the session
// table owns, so it must not be used once the services are gone.
class EPSessionMonitored : public IMonitoredSession {
 public:
  explicit EPSessionMonitored(mcast::EPSession& session) : session_(session) {}
  bool isDismissed() const override { return session_.isDismissed(); }
  int32_t joinResult() const override { return session_.getJoinResult(); }
  int32_t leaveResult() const override { return session_.getLeaveResult(); }
  bool hasNeighborAtConnectivityZero() const override { return session_.hasNeighborAtConnectivityZero(); }

 private:
  mcast::EPSession& session_;
};

}  // namespace

ZTResult SessionGate::enter() {
  // Taken before services_ is read, and the thread's factory and agent are switched only after the
  // mutex is locked, so a failure has nothing but the critical section to undo.
  critical_.enter();
  if (!services_) {
    critical_.leave();
    return ZTError::eBadStatus;
  }
  schedule::SchedulingService* scheduling = services_->schedulingService();
  const ZTResultCode locked = scheduling ? scheduling->mutex().lock() : ZTError::eNullPointer;
  // eWaitAbandoned also means that the mutex was obtained; returning here on that code would leave
  // it locked.
  if (locked != ZTError::eNoError && locked != ZTThreadError::eWaitAbandoned) {
    critical_.leave();
    return locked;
  }
  previousFactory_ = service::currentServiceFactory();
  previousAgent_ = ::comm::getThreadSessionAgent();
  service::setCurrentServiceFactory(services_->factory());
  ::comm::setThreadSessionAgent(services_);
  // Nested entries by the same thread just raise the count; the first one records the owner and
  // holds the notifies.
  if (entries_++ == 0) {
    owner_ = std::this_thread::get_id();
    // Quanta this call posts wake the agent once the call lets the session go, not while the agent
    // would still have to wait for it.
    scheduling->waiter().holdNotifies();
  }
  return ZTError::eNoError;
}

ZTResult SessionGate::leave() {
  // Only the thread that entered may leave: a recursive lock it does not hold is not its to release.
  if (owner_.load() != std::this_thread::get_id()) return ZTError::ePreconditionFailed;
  // detach may have cleared services_ since enter. There is then no scheduling service through
  // which to unlock the mutex, but the count and the critical section are still unwound.
  const bool detached = !services_;
  schedule::SchedulingService* scheduling = detached ? nullptr : services_->schedulingService();
  if (scheduling) {
    service::setCurrentServiceFactory(previousFactory_);
    ::comm::setThreadSessionAgent(previousAgent_);
    scheduling->mutex().unlock();
  }
  if (--entries_ == 0) {
    owner_ = std::thread::id();
    // Comes after the mutex is unlocked, so a woken agent thread can take it, and before the
    // critical section is left, so it cannot fall after the next caller's holdNotifies.
    if (scheduling) scheduling->waiter().releaseNotifies();
  }
  critical_.leave();
  return detached ? ZTResult(ZTError::ePreconditionFailed) : ZTResult(ZTError::eNoError);
}

ZTResult ServiceGuard::relock() {
  // A second entry would need a second leave, and the destructor makes just one.
  if (held_) return ZTError::eInUse;
  const ZTResult r = gate_.enter();
  // Codes up to eNoError count as success, so held_ stays false when the gate could not be
  // entered.
  held_ = r.getCode() <= ZTError::eNoError;
  return r;
}

ZTResult ServiceGuard::unlock() {
  if (!held_) return ZTError::eNoError;
  const ZTResult r = gate_.leave();
  if (r.getCode() <= ZTError::eNoError) held_ = false;
  return r;
}

ZTResult MonitorAction::execute() {
  if (session_->isDismissed()) return ZTError::eNoError;
  int32_t code = session_->joinResult();
  // Read only when the join result shows no failure, so a join failure takes precedence over a
  // leave failure.
  if (code <= ZTError::eNoError) code = session_->leaveResult();
  if (code <= ZTError::eNoError) {
    const bool connected = session_->hasNeighborAtConnectivityZero();
    // Compared with the listener's own state, so a run that finds no change stays silent.
    if (connected != listener_.isConnected()) listener_.connectionStatus(connected ? 1 : 0);
    return ZTError::eNoError;
  }
  // An ended session is reported first as ended and then as a fatal error with the same code.
  // Nothing is remembered here, so a later run that still finds the code reports it again.
  if (code == ZTMulticastError::eSessionHasEnded) listener_.sessionEnded(1);
  listener_.fatalError(code);
  return ZTError::eNoError;
}

// servicesView_ is read from the member, not from the moved-from parameter, and depends on
// services_ being declared first. It keeps pointing at the services after initThread passes their
// ownership on.
SessionAgent::SessionAgent(int64_t sessionId, int32_t joinValue, const ZTMemBlock& joinBlock,
                           std::unique_ptr<AgentServices> services, IMonitorListener* monitor,
                           const SessionAgentOptions& options)
    : sessionId_(sessionId),
      joinValue_(joinValue),
      joinBlock_(joinBlock),
      options_(options),
      monitor_(monitor),
      services_(std::move(services)),
      servicesView_(services_.get()),
      tag_(sessionId, u"mcapi::SessionAgent::") {}

// Inside a destructor the virtual call resolves to this class's stop, so an override in a derived
// class does not run. A repeated stop finds the pointers null and does nothing more.
SessionAgent::~SessionAgent() { stop(); }

ZTResult SessionAgent::init() {
  if (!services_) return ZTError::eNullPointer;
  if (!services_->recordsBound()) return ZTError::eVerifyFailed;
  ZTResult r = services_->initIo();
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag_, u"_initIo: failed to initialize io factory");
    return r;
  }
  // Has to precede initThread, which moves services_ away while initSession still reads it.
  r = initSession();
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag_, u"_initSession: failed to initialize session");
    return r;
  }
  r = initThread();
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag_, u"_initThread: failed to initialize agent thread");
    return r;
  }
  r = initTasks();
  if (r.isError()) logResult(r, ZTLogLevel::eError, tag_, u"_initTasks: failed to initialize the monitor task");
  return r;
}

ZTResult SessionAgent::initSession() {
  AgentServices* services = services_.get();
  mcast::PeerControllerContext context;
  // Captures the plain pointer and not the agent's services_, which is empty once the thread owns
  // the services; the object itself does not move.
  context.ioStacks = [services](const mcast::MCSDefinition& definition, int32_t index, bool secure,
                                std::shared_ptr<io::stack::IoStack>& out) {
    return services->makeIoStack(definition, index, secure, out);
  };
  context.secure = options_.secure;
  cores_.reset(new (std::nothrow) mcast::EPSessionCoreFactory(context));
  if (!cores_) return ZTError::eNoMemory;
  mcast::EPSessionInfo info;
  info.sessionId = sessionId_;
  // The participant's join value is its role in the connect request.
  info.role = joinValue_;
  std::unique_ptr<mcast::EPSession> session(new (std::nothrow) mcast::EPSession(joinValue_, joinBlock_, info, *cores_));
  if (!session) return ZTError::eNoMemory;
  const session::rpc::AgentServicesScope scope(services);
  ZTResult r = session->init();
  if (r.isError()) return r;
  // Taken before ownership goes to the session table. session_ is set only after the table
  // accepted the session, so a failure leaves it null.
  mcast::EPSession* raw = session.get();
  r = services->factory()->sessionTable()->add(std::move(session));
  if (r.isError()) return r;
  session_ = raw;
  return r;
}

ZTResult SessionAgent::initThread() {
  std::unique_ptr<schedule::EPThread> thread(new (std::nothrow) AgentThread(std::move(services_)));
  if (!thread) return ZTError::eNoMemory;
  // Stored before the state check, so that stop also disposes of a thread that could not be
  // started, along with the services it took.
  thread_ = std::move(thread);
  if (thread_->getState() != ZTThreadState::eCreated) return ZTError::eUnexpected;
  return thread_->start();
}

ZTResult SessionAgent::initTasks() {
  if (!monitor_ || !session_) return ZTError::eNullPointer;
  auto monitored = std::shared_ptr<IMonitoredSession>(new (std::nothrow) EPSessionMonitored(*session_));
  // The action keeps a reference to the listener, which must therefore outlive the task.
  auto action = monitored ? std::shared_ptr<MonitorAction>(new (std::nothrow) MonitorAction(monitored, *monitor_))
                          : nullptr;
  if (!action) return ZTError::eNoMemory;
  const int64_t now = AdjustedTime::instance().now(TimeUnit::eMilliseconds);
  return schedule::timed::createTimedTask(action, now, kMonitorPeriodMs, monitorTask_);
}

ZTResult SessionAgent::scheduleMonitor() {
  if (!monitorTask_) return ZTError::eBadStatus;
  // Uses the calling thread's factory, not the agent's own. A caller that has entered the
  // SessionGate has the agent's factory current, so the task goes to the agent's scheduling
  // service; a thread without a factory gets eNotInitialized.
  service::IServiceFactory* factory = service::currentServiceFactory();
  schedule::SchedulingService* scheduling = factory ? factory->schedulingService() : nullptr;
  const ZTResult r = scheduling ? scheduling->schedule(monitorTask_) : ZTResult(ZTError::eNotInitialized);
  if (r.isError()) logResult(r, ZTLogLevel::eError, tag_, u"scheduleMonitor: failed to schedule the monitor task");
  return r;
}

void SessionAgent::cancelMonitor() {
  if (!monitorTask_) return;
  monitorTask_->cancel();
  monitorTask_.reset();
}

ZTResult SessionAgent::stop() {
  // Cancelled before the thread and its services go, since the task's action reads the endpoint
  // session.
  cancelMonitor();
  if (thread_) {
    thread_->stop();
    // Waits without a time limit, so the thread object is destroyed only after the join returns.
    thread_->join(kZTInfinite, false, false);
    thread_.reset();
  }
  // Without a thread the services are still here: the session goes with them.
  services_.reset();
  servicesView_ = nullptr;
  session_ = nullptr;
  return ZTError::eNoError;
}

std::unique_ptr<SessionAgent> SessionAgentFactory::create(int64_t sessionId, int32_t joinValue,
                                                          const ZTMemBlock& joinBlock, IMonitorListener* monitor,
                                                          const SessionAgentOptions& options) {
  const auto& tag = tags::sessionAgentFactory();
  std::unique_ptr<AgentServices> services(new (std::nothrow) AgentServices(options.providers, options.secure, u"mcapi"));
  if (!services) return nullptr;
  ZTResult r = services->initConfiguration();
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag, u"_initConfiguration: failed to build configuration tree");
    return nullptr;
  }
  r = services->initStatistics();
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag, u"_initStatistics: failed to build statistics tree");
    return nullptr;
  }
  r = services->initServices();
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag, u"_initServices: failed to initialize service factory");
    return nullptr;
  }
  std::unique_ptr<SessionAgent> agent(
      new (std::nothrow) SessionAgent(sessionId, joinValue, joinBlock, std::move(services), monitor, options));
  if (!agent) return nullptr;
  // init logs its own failures. Returning null destroys the agent, whose destructor stops whatever
  // init had already started.
  r = agent->init();
  if (r.isError()) return nullptr;
  return agent;
}

}  // namespace comm::mcapi
