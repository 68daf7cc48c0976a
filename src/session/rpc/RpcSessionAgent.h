// The layer that makes an rpc endpoint session usable from the rest of the comm process.
//
// SessionAgent owns the session, the tables that route incoming requests, responses and
// connection updates back to their adaptors, one delivery stream (a worker thread
// "DeliveryStream(%d)") per registered neighbour, service and client, and the agent thread
// "rpc-session-agent", which every 50 ms runs the connection monitor, the delivery of the
// channels on which messages wait, and a session quantum. With agent services (the session
// context's) the thread runs on them: each round starts with a pass of their scheduling service
// (the connections' io, the transport's timed tasks), rounds come every 5 ms and the monitor
// still every 50 ms, and the session is entered in their session table. AgentGate is the adaptors' door:
// every call takes the gate's critical section, then the agent's lock, so calls and the agent
// thread's work never overlap; callbacks to adaptors run only on their streams.
//
// Lock order: adaptor mutex, gate critical section, agent lock, table critical section.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "runtime/threads/ZTWorkerThread.h"
#include "session/rpc/RpcAdaptors.h"
#include "session/rpc/RpcAgentServices.h"
#include "session/rpc/RpcEPSession.h"

namespace comm::session::rpc {

class AgentThread;

// Channel class 0, 1, 2 to channel 3, 4, 5; anything else 0.
int32_t channelOfClass(int32_t channelClass);
// Tracking class 1 (20, 120), 2 untracked, else (10, 100).
TrackingPair trackingOfClass(int32_t trackingClass);

class SessionAgent : public routing::rpc::ChannelListener {
 public:
  static constexpr int32_t kMonitorPeriodMs = 50;
  static constexpr int32_t kIoRoundMs = 5;

  SessionAgent(SessionContext context, uint8_t versionFlag);
  ~SessionAgent() override;

  // The session, then the agent thread (when `startThread`; tests pump by hand).
  ZTResult init(bool startThread = true);
  void shutdown();
  ZTCriticalSection& lock() { return lock_; }
  EPSession& session() { return *session_; }
  int64_t sessionId() const { return sessionId_; }
  AgentServices* services() const { return agentServices_.get(); }
  int32_t roundPeriodMs() const { return agentServices_ ? kIoRoundMs : kMonitorPeriodMs; }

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

  // One round of the agent thread: monitor, deliveries, quantum.
  void runRound();
  ZTResult deliverPendingMessages();
  ZTResult manageConnections();
  // Joins the streams of dissociated adaptors; never under the agent's lock.
  void joinRetired();
  void notify(uint64_t channelKey, int32_t value) override;

 private:
  struct PendingCall {
    std::weak_ptr<ClientAdaptor> client;
    int32_t requestId = 0;
  };
  static uint64_t callKey(int32_t clientId, int32_t neighbourId) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(clientId)) << 32) | static_cast<uint32_t>(neighbourId);
  }
  ZTResult createStream(int32_t& id);
  void removeStream(int32_t id);
  ZTResult deliverTask(int32_t streamId, std::shared_ptr<ZTTask> task);
  ZTResult deliverRequest(const std::shared_ptr<RpcRequestMessage>& message, const routing::rpc::ChannelName& channel);
  ZTResult deliverResponse(const RpcResponseMessage& message);
  void stopStreams();

  int64_t sessionId_;
  uint8_t versionFlag_;
  // Before the session: it goes first, while the schedule its connections use is there.
  std::shared_ptr<AgentServices> agentServices_;
  bool inTable_ = false;
  int32_t roundsToMonitor_ = 0;
  std::unique_ptr<EPSession> session_;
  std::unique_ptr<AgentThread> thread_;
  ZTCriticalSection lock_;
  ZTCriticalSection tables_;
  std::map<int32_t, std::unique_ptr<ZTWorkerThread>> streams_;
  std::vector<std::unique_ptr<ZTWorkerThread>> retired_;
  int32_t streamCounter_ = 0;
  std::map<int32_t, std::weak_ptr<NeighborAdaptor>> neighbors_;
  std::map<int32_t, std::weak_ptr<ServiceAdaptor>> services_;
  std::map<uint64_t, PendingCall> calls_;
  std::map<uint64_t, int32_t> clientStreams_;
  std::map<int32_t, uint64_t> requestIndex_;
  std::set<uint64_t> pendingChannels_;
  uint32_t requestCounter_ = 0;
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
