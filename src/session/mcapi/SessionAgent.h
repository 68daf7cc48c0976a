// The session agent of a multicast session and the guard its operations run under.
//
// The endpoint session is driven in quanta on the agent thread "mc-session-agent", which runs
// the agent's scheduling service. The session API's operations run on the callers' threads: each
// holds the session's ServiceGuard, which enters the SessionGate's critical section, makes the
// agent's services the thread's current ones and takes the scheduling service's mutex (the one
// every quantum runs under), so operations and quanta never overlap. Long waits release the
// guard while they sleep.
//
// SessionAgentFactory builds the agent's services (service factory, io factory, "mcapi" trees),
// the agent with its endpoint session, the thread and the 50 ms monitor task, which reports
// connection changes, the end of the session and fatal errors to the session's IMonitorListener.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "comm/io/JSocketAdapter.h"
#include "comm/logging/LogTag.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "session/mcapi/IMonitorListener.h"
#include "session/mcast/EPSessionCore.h"
#include "session/rpc/RpcAgentServices.h"

namespace comm::schedule {
class EPThread;
}

namespace comm::mcapi {

namespace mcast = session::mcast;
namespace service = session::service;
using AgentServices = session::rpc::AgentServices;

class SessionGate {
 public:
  explicit SessionGate(AgentServices* services) : services_(services) {}
  // 2000 with the critical section, the services bound and the mutex held; the mutex's code when
  // it cannot be taken; 2019 once detached (nothing held).
  ZTResult enter();
  // 2021 once detached (the critical section is left when this thread entered the gate); else the
  // mutex is released, the thread's services restored and the critical section left. A thread
  // that does not hold the gate gets 2021 and releases nothing.
  ZTResult leave();
  void enterCritical() { critical_.enter(); }
  void leaveCritical() { critical_.leave(); }
  void detach() { services_ = nullptr; }
  AgentServices* services() const { return services_; }

 private:
  AgentServices* services_;
  ZTCriticalSection critical_;
  // The thread holding the gate through enter, and how often; the count is its own.
  std::atomic<std::thread::id> owner_{};
  int32_t entries_ = 0;
  service::IServiceFactory* previousFactory_ = nullptr;
  ::comm::ISessionAgent* previousAgent_ = nullptr;
};

class ServiceGuard {
 public:
  explicit ServiceGuard(SessionGate& gate) : gate_(gate) { held_ = gate_.enter().getCode() <= ZTError::eNoError; }
  ~ServiceGuard() {
    if (held_) gate_.leave();
  }
  ServiceGuard(const ServiceGuard&) = delete;
  ServiceGuard& operator=(const ServiceGuard&) = delete;
  bool held() const { return held_; }
  // 2029 when held already.
  ZTResult relock();
  // 2000 when not held.
  ZTResult unlock();

 private:
  SessionGate& gate_;
  bool held_ = false;
};

// What the monitor task reads of the endpoint session.
class IMonitoredSession {
 public:
  virtual ~IMonitoredSession() = default;
  virtual bool isDismissed() const = 0;
  virtual int32_t joinResult() const = 0;
  virtual int32_t leaveResult() const = 0;
  virtual bool hasNeighborAtConnectivityZero() const = 0;
};

class MonitorAction : public schedule::timed::ITimedTask::IAction {
 public:
  MonitorAction(std::shared_ptr<IMonitoredSession> session, IMonitorListener& listener)
      : session_(std::move(session)), listener_(listener) {}
  int32_t actionType() const override { return schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override;

 private:
  std::shared_ptr<IMonitoredSession> session_;
  IMonitorListener& listener_;
};

struct SessionAgentOptions {
  // Null: the network layer's socket providers.
  io::SocketProviderFactory providers;
  // Connections whose connect request asks for it run TLS (init then needs the trusted roots).
  bool secure = true;
};

class SessionAgent {
 public:
  static constexpr int64_t kMonitorPeriodMs = 50;

  SessionAgent(int64_t sessionId, int32_t joinValue, const ZTMemBlock& joinBlock, std::unique_ptr<AgentServices> services,
               IMonitorListener* monitor, const SessionAgentOptions& options);
  virtual mcast::EPSession* getSession() { return session_; }
  virtual ~SessionAgent();
  // Cancels the monitor, stops and joins the thread (which takes the services with it), forgets
  // the endpoint session.
  virtual ZTResult stop();
  // 2019 without a monitor task; posts it to the calling thread's scheduling service.
  virtual ZTResult scheduleMonitor();
  virtual void cancelMonitor();

  // 2002 without services, 2022 when their trees left a record unbound; then the io factory, the
  // endpoint session, the thread, the monitor task, each failure logged by its own step; the
  // first failure.
  ZTResult init();
  // The agent's services while they run (null once stopped).
  AgentServices* services() const { return servicesView_; }

 private:
  ZTResult initSession();
  ZTResult initThread();
  ZTResult initTasks();

  int64_t sessionId_;
  int32_t joinValue_;
  ZTMemBlock joinBlock_;
  SessionAgentOptions options_;
  IMonitorListener* monitor_;
  // Declared before what uses it: the endpoint session keeps a reference to it.
  std::unique_ptr<mcast::EPSessionCoreFactory> cores_;
  // Owned here until the thread takes it.
  std::unique_ptr<AgentServices> services_;
  AgentServices* servicesView_ = nullptr;
  mcast::EPSession* session_ = nullptr;
  std::unique_ptr<schedule::EPThread> thread_;
  std::shared_ptr<schedule::timed::ITimedTask> monitorTask_;
  logging::SessionTag tag_;
};

class SessionAgentFactory {
 public:
  // Null on any failure (logged).
  static std::unique_ptr<SessionAgent> create(int64_t sessionId, int32_t joinValue, const ZTMemBlock& joinBlock,
                                              IMonitorListener* monitor, const SessionAgentOptions& options);
};

}  // namespace comm::mcapi
