// EPSession: the rpc endpoint session of one client towards its gateway servers. It owns the
// routing engine, the neighbours and its user peer; pushes local requests towards a neighbour
// (channels 3 to 5) and local services' responses back (channel 2); keeps tracked requests
// pending until their response arrives or their time runs out, resending them on a doubling
// interval; and drives its neighbours every quantum.
//
// A tracked request's header time-out is its resend interval: a copy still queued in the engine
// when it is resent is discarded there as touched. Single-threaded: the agent thread, or a
// thread holding the agent's lock. The timers count milliseconds (see RpcNeighbor.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "comm/logging/LogTag.h"
#include "session/rpc/RpcEngineBinding.h"
#include "session/rpc/RpcNeighbor.h"

namespace comm::session::rpc {

class AgentServices;

// A controller binds itself into the engine (EngineBinding) when it is made.
using MakePeerController =
    std::function<ZTResult(int32_t neighbourId, routing::rpc::RpcEngine& engine, routing::rpc::EngineFactory& factory,
                           std::unique_ptr<IRpcPeerController>& out)>;

struct SessionContext {
  int64_t sessionId = 0;
  // Null: the main comm clock.
  AdjustedTime* clock = nullptr;
  // Null: no quanta are posted (the owner calls runQuantum); the session agent gives its own.
  schedule::SessionScheduler* scheduler = nullptr;
  MakePeerController controllers;
  // The agent's scheduling and io (RpcAgentServices.h); null: the agent pumps the session alone
  // and `controllers` must be given. With services and no controllers, the neighbours get peer
  // controllers over the services' io factory.
  std::shared_ptr<AgentServices> services;
};

struct TrackingPair {
  int32_t initialInterval = 0;
  int32_t maxInterval = 0;
  bool tracked() const { return initialInterval != 0 || maxInterval != 0; }
};

class EPSession : public IEPSession, public INeighbourConnectSink {
 public:
  static constexpr int32_t kVersion = 14;
  static constexpr int64_t kResendCheckMs = 1000;
  static constexpr int64_t kFirstStatsMs = 300000;
  static constexpr int64_t kStatsPeriodMs = 3600000;

  explicit EPSession(SessionContext context);
  ~EPSession() override;
  EPSession(const EPSession&) = delete;
  EPSession& operator=(const EPSession&) = delete;

  ZTResult init();
  int64_t sessionId() const override { return context_.sessionId; }
  int32_t getVersion() const { return kVersion; }
  INeighbourConnectSink* neighbourMgr() override { return this; }
  ZTResult handleConnect(int32_t peerId, const ConnectProperties& request, const ConnectResponse& response) override;
  ZTResult handleDisconnect(int32_t peerId);
  ZTResult runQuantum() override;

  ZTResult disconnectNeighbors();
  ZTResult disconnectNeighbor(int32_t id);
  ZTResult shutdown();
  // 2009 for a known id.
  ZTResult addNeighbor(int32_t id, const MCSDefinition& definition);
  ZTResult reconnectNeighbor(int32_t id);
  ZTResult removeNeighbor(int32_t id);
  // The outputs stay as they were for an unknown neighbour (2008).
  ZTResult getNeighborStatus(int32_t id, bool stable, int32_t& status, int32_t& lastResult) const;
  ZTResult getNeighborServiceName(int32_t id, ZTString& out) const;
  ZTResult enableService(int32_t id);
  ZTResult disableService(int32_t id);
  // 2022 unless a request on channel 3 to 5; a failed push keeps the pending entry.
  ZTResult pushRequest(const routing::rpc::ChannelName& channel, const std::shared_ptr<RpcRequestMessage>& message,
                       TrackingPair tracking);
  void cancelRequest(int32_t requestId);
  // 2022 unless a response on channel 2.
  ZTResult pushResponse(const routing::rpc::ChannelName& channel, const routing::rpc::MessagePtr& message);
  // Requests and responses in order; a response of class 8100 is dropped and its request stays
  // pending; the pull's error comes last.
  ZTResult pullMessages(const routing::rpc::ChannelName& channel, routing::rpc::MessageList& out);
  void setIdleParameters(int32_t threshold, int32_t timeout);
  void registerListener(routing::rpc::ChannelListener* listener) { userPeer_->registerListener(listener); }
  void unregisterListener(routing::rpc::ChannelListener* listener) { userPeer_->unregisterListener(listener); }

  // The every-second check, public for the owner's own clock.
  void resendRequests();
  void logStatistics() const;
  bool isPending(int32_t requestId) const { return pending_.count(requestId) != 0; }
  size_t pendingCount() const { return pending_.size(); }
  NeighborMgr& neighbors() { return *neighbors_; }
  routing::rpc::RpcEngine& engine() { return *engine_; }
  routing::rpc::UserPeer& userPeer() { return *userPeer_; }
  int32_t idleThreshold() const { return idleThreshold_; }

 private:
  struct PendingRequest {
    routing::rpc::ChannelName channel;
    std::shared_ptr<RpcRequestMessage> message;
    TrackingPair tracking;
    int64_t expiresAt = 0;  // microseconds of the clock; 0 none
    int64_t resendAt = 0;
  };
  ZTResult push(const routing::rpc::ChannelName& channel, const routing::rpc::MessagePtr& message);
  ZTResult activateConnection(EPNeighbor& neighbor);
  int64_t nowMicros() const { return clock_->now(TimeUnit::eMicroseconds); }
  void logChannel(int32_t neighbourId, int32_t peerId, const routing::rpc::ChannelName& name,
                  const routing::rpc::CarryStats& stats) const;

  SessionContext context_;
  AdjustedTime* clock_;
  std::unique_ptr<routing::rpc::RpcEngine> engine_;
  std::unique_ptr<routing::rpc::EngineFactory> factory_;
  std::unique_ptr<NeighborMgr> neighbors_;
  std::unique_ptr<routing::rpc::UserPeer> userPeer_;
  std::map<int32_t, PendingRequest> pending_;
  int32_t idleThreshold_ = 4;
  int32_t idleTimeout_ = 0;
  schedule::SessionTimer timers_;
  logging::SimpleTag tag_;
};

// The session as the agent's session table holds it, for the join handlers, the transport's
// error action and the quantum tasks of its session scheduler, which look sessions up there;
// the agent owns the session.
class EPSessionEntry : public IEPSession {
 public:
  explicit EPSessionEntry(EPSession& session) : session_(session) {}
  int64_t sessionId() const override { return session_.sessionId(); }
  INeighbourConnectSink* neighbourMgr() override { return session_.neighbourMgr(); }
  ZTResult runQuantum() override { return session_.runQuantum(); }
  EPSession& session() { return session_; }

 private:
  EPSession& session_;
};

}  // namespace comm::session::rpc
