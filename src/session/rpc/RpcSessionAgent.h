// The layer that makes an rpc endpoint session usable from the rest of the comm process.
//
// SessionAgent owns the session, its AdaptorAgent (the tables that route requests, responses and
// connection updates back to their adaptors, each over its own delivery stream) and the agent
// thread "rpc-session-agent", which runs the scheduling service of the agent's services and
// nothing else. Everything the agent does there is a task of that service: the session's quanta
// (posted by its session scheduler when its timers come due), the io of its connections, the
// connection monitor (every 50 ms) and the delivery task, scheduled whenever the session
// announces a channel with messages waiting. A post into the session wakes the scheduling
// thread at once (_notify), so an idle agent sleeps until there is work instead of polling.
//
// AgentGate is the adaptors' door: every call takes the gate's critical section, makes the
// services the thread's, then takes the scheduling service's lock, so calls and the agent
// thread's iterations never overlap; callbacks to adaptors run only on their streams.
//
// Lock order: adaptor mutex, gate critical section, scheduling-service lock, adaptor-agent
// critical section.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "session/rpc/RpcAdaptorAgent.h"
#include "session/rpc/RpcAdaptors.h"
#include "session/rpc/RpcAgentServices.h"
#include "session/rpc/RpcEPSession.h"
#include "session/schedule/SessionScheduler.h"

class ZTMutex;

namespace comm::schedule::timed {
class ITimedTask;
}

namespace comm::session::rpc {

class AgentThread;

// Channel class 0, 1, 2 to channel 3, 4, 5; anything else 0.
int32_t channelOfClass(int32_t channelClass);
// Tracking class 1 (20, 120), 2 untracked, else (10, 100).
TrackingPair trackingOfClass(int32_t trackingClass);

class SessionAgent : public routing::rpc::ChannelListener {
 public:
  static constexpr int32_t kMonitorPeriodMs = 50;

  // Without services in the context the agent makes plain ones of its own (no crypto).
  SessionAgent(SessionContext context, uint8_t versionFlag);
  ~SessionAgent() override;

  // The services, the session, the adaptor agent, the agent thread (when `startThread`; tests
  // run the services by hand) and the two tasks; stops at the first failure.
  ZTResult init(bool startThread = true);
  void shutdown();
  // The scheduling service's lock; only after a successful init.
  ZTMutex& lock();
  EPSession& session() { return *session_; }
  int64_t sessionId() const { return sessionId_; }
  AgentServices* services() const { return agentServices_.get(); }
  AdaptorAgent& adaptors() { return adaptors_; }
  // Wake-ups handed to the scheduling thread so far.
  uint64_t wakeCount() const { return wakes_.load(); }

  // The gate's operations, under the lock.
  int32_t getNeighborStatus(int32_t neighbourId, int32_t kind);
  ZTResult associateNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor);
  ZTResult associateService(const std::shared_ptr<ServiceAdaptor>& service);
  ZTResult dissociateNeighbor(int32_t neighbourId);
  ZTResult dissociateClient(int32_t neighbourId, int32_t clientId);
  ZTResult dissociateService(int32_t neighbourId);
  ZTResult connect(int32_t neighbourId);
  ZTResult disconnect(int32_t neighbourId);
  ZTResult idle(int32_t threshold, int32_t timeout);
  ZTResult postRequest(const std::shared_ptr<ClientAdaptor>& client, const std::shared_ptr<RpcCallRequest>& request);
  ZTResult cancelRequest(int32_t neighbourId, int32_t clientId);
  ZTResult postResponse(const std::shared_ptr<RpcCallResponse>& response, const RequestRef& request);

  // The delivery task's and the monitor task's work, on the agent thread.
  ZTResult deliverPendingMessages();
  ZTResult manageConnections();
  // Joins the streams of dissociated adaptors that have ended, without waiting for the others;
  // never under the lock.
  void joinRetired() { adaptors_.joinRetired(); }
  // A channel with messages waiting for the session: remembered, and the delivery task scheduled.
  void notify(uint64_t channelKey, int32_t value) override;

 private:
  ZTResult initSession();
  ZTResult initThread();
  ZTResult scheduleTasks();
  ZTResult scheduleDelivery();
  // Wakes the scheduling thread; a failure is only logged.
  void notifyScheduler();
  ZTResult deliverRequest(const std::shared_ptr<RpcRequestMessage>& message, const routing::rpc::ChannelName& channel);
  ZTResult deliverResponse(const RpcResponseMessage& message);
  ZTResult deliverChannel(const routing::rpc::ChannelName& channel);
  int64_t scheduleNow() const;

  int64_t sessionId_;
  uint8_t versionFlag_;
  // Before everything that schedules on it: it goes last.
  std::shared_ptr<AgentServices> agentServices_;
  schedule::SessionTaskFactory taskFactory_;
  std::unique_ptr<schedule::SessionScheduler> sessionScheduler_;
  std::unique_ptr<EPSession> session_;
  bool inTable_ = false;
  bool listening_ = false;
  AdaptorAgent adaptors_;
  std::unique_ptr<AgentThread> thread_;
  std::shared_ptr<::comm::schedule::timed::ITimedTask> deliveryTask_;
  std::shared_ptr<::comm::schedule::timed::ITimedTask> monitorTask_;
  std::set<uint64_t> pendingChannels_;
  uint32_t requestCounter_ = 0;
  std::atomic<uint64_t> wakes_{0};
  logging::SimpleTag tag_;
};

class AgentGate : public IAgentGate {
 public:
  explicit AgentGate(std::shared_ptr<SessionAgent> agent) : agent_(std::move(agent)) {}
  // 2014 when already detached.
  ZTResult shutdown();
  int64_t getSessionId() override;
  int32_t getNeighborStatus(int32_t neighbourId, int32_t kind) override;
  ZTResult associateNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor) override;
  ZTResult associateService(const std::shared_ptr<ServiceAdaptor>& service) override;
  ZTResult dissociateNeighbor(int32_t neighbourId) override;
  ZTResult dissociateClient(int32_t neighbourId, int32_t clientId) override;
  ZTResult dissociateService(int32_t neighbourId) override;
  ZTResult connect(int32_t neighbourId) override;
  ZTResult disconnect(int32_t neighbourId) override;
  ZTResult idle(int32_t threshold, int32_t timeout) override;
  ZTResult postRequest(const std::shared_ptr<ClientAdaptor>& client,
                       const std::shared_ptr<RpcCallRequest>& request) override;
  ZTResult cancelRequest(int32_t neighbourId, int32_t clientId) override;
  ZTResult postResponse(const std::shared_ptr<RpcCallResponse>& response, const RequestRef& request) override;

 private:
  template <class Call>
  ZTResult through(Call&& call);

  std::shared_ptr<SessionAgent> agent_;
  ZTCriticalSection gate_;
};

// One rpc session with its agent; hands out neighbour adaptors with ids 1, 2, ...
class SessionAdaptor {
 public:
  enum State : int32_t { eCreated = 0, eRunning = 1, eShutDown = 2 };

  SessionAdaptor(SessionContext context, uint8_t versionFlag = 1);
  ~SessionAdaptor();
  // 2007 when the session cannot be made.
  ZTResult init(bool startThread = true);
  int64_t getId() const { return context_.sessionId; }
  int32_t getState();
  ZTResult idle(int32_t threshold, int32_t timeout);
  size_t numNeighbors();
  ZTResult getNeighbor(int32_t id, std::shared_ptr<NeighborAdaptor>& out);
  ZTResult createNeighbor(const MCSDefinition& definition, std::shared_ptr<NeighborAdaptor>& out);
  ZTResult removeNeighbor(int32_t id);
  ZTResult shutdown();
  const std::shared_ptr<SessionAgent>& agent() const { return agent_; }

 private:
  SessionContext context_;
  uint8_t versionFlag_;
  int32_t state_ = eCreated;
  std::shared_ptr<SessionAgent> agent_;
  std::shared_ptr<AgentGate> gate_;
  std::map<int32_t, std::shared_ptr<NeighborAdaptor>> neighbors_;
  int32_t neighbourCounter_ = 0;
  int32_t idleThreshold_ = 1;
  int32_t idleTimeout_ = 300;
  ZTCriticalSection mutex_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::rpc
