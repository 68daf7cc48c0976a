// EPNeighbor: one gateway server of an rpc endpoint session. It owns the connection state, the
// idle and reconnect timers and the connect request; its peer controller builds the connection
// machinery. A lost connection is retried after 2, 4, 8, 16 and then 30 s; a certificate failure
// (9000, 9001) closes the neighbour for good. NeighborMgr keeps the neighbours by id.
//
// The timers count milliseconds, so that a delay of 2 s is 2 s and not "less than a unit left"
// after 1 s. Statuses: 0 up, 1 closed for idleness, 2 trying, 3 down (final, as the multicast status is).
// Runs on the session agent thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "comm/logging/LogTag.h"
#include "session/mcast/ConnectRequest.h"
#include "session/mcast/NeighborStatus.h"
#include "session/rpc/IEPSession.h"
#include "session/schedule/SessionTimer.h"

namespace comm::session::rpc {

using mcast::MCSDefinition;

namespace RpcConnectivity {
inline constexpr int32_t eIdle = 0;
inline constexpr int32_t eConnecting = 1;
inline constexpr int32_t eConnected = 2;
inline constexpr int32_t eWaitingToReconnect = 3;
inline constexpr int32_t eClosed = 4;
}  // namespace RpcConnectivity

namespace RpcNeighborStatus {
inline constexpr int32_t eUp = 0;
inline constexpr int32_t eIdleClosed = 1;
inline constexpr int32_t eTrying = 2;
inline constexpr int32_t eDown = 3;
}  // namespace RpcNeighborStatus

// The connection machinery of one neighbour: the network peer, the io stack with the join
// handler, and the transport stack bound to the neighbour's channels 2 to 5.
class IRpcPeerController {
 public:
  virtual ~IRpcPeerController() = default;
  virtual int32_t peerId() const = 0;
  virtual bool isConnected() const = 0;
  virtual bool isWaitingForWireUp() const = 0;
  virtual bool isIdle() const = 0;
  // 2021 while a transport stack exists.
  virtual ZTResult connect(const ConnectProperties& properties) = 0;
  virtual ZTResult wireUp() = 0;
  virtual void disconnect() = 0;
};

class EPNeighbor {
 public:
  static constexpr uint32_t kBlockBytes = 16;
  static constexpr int32_t kMaxReconnectDelay = 30;

  // Null clock: the main comm clock.
  EPNeighbor(int32_t id, int64_t sessionId, const MCSDefinition& definition,
             std::unique_ptr<IRpcPeerController> controller, AdjustedTime* clock = nullptr);
  ~EPNeighbor();
  EPNeighbor(const EPNeighbor&) = delete;
  EPNeighbor& operator=(const EPNeighbor&) = delete;

  // 2021 without an address and a port, 2022 without a controller; the timers go to the
  // scheduler (may be null in tests).
  ZTResult init(schedule::SessionScheduler* scheduler);

  int32_t getId() const { return id_; }
  int32_t getPeerId() const { return controller_ ? controller_->peerId() : 0; }
  int32_t getConnectivity() const { return connectivity_; }
  void disconnect();
  ZTResult handleDisconnect(int32_t peerId);
  const MCSDefinition& getServerDefinition() const { return definition_; }
  bool isReconnectDue() const { return timers_.expired(1); }
  ZTResult reconnect();
  ZTResult handleConnect(int32_t peerId, const ConnectProperties& properties, const ConnectResponse& response);
  bool isServing() const { return serving_; }
  void setServing() { serving_ = true; }
  void clearServing();
  const ZTString& getServiceName() const { return serviceName_; }
  int32_t getStatus(bool stable) const { return status_.get(stable); }
  int32_t getLastResult() const { return lastResult_; }
  bool isIdleEnabled() const { return !serving_ && idleTimeout_ != 0; }
  bool isIdleExpired() const { return isIdleEnabled() && timers_.expired(0); }
  int64_t getIdleRemaining() const;
  void setIdleTimeout(int32_t seconds);
  void disconnectIdle();
  ZTResult runQuantum();

  int32_t reconnectDelay() const { return reconnectDelay_; }
  // Microseconds of the clock; 0 when not armed.
  int64_t reconnectDeadline() const { return timers_.deadline(1); }
  const ZTMemBlock& connectBlock() const { return connectBlock_; }
  // Kind 2 once a connection was lost, else 1.
  ConnectProperties buildConnectProperties() const;
  const logging::ILogPrefix& logPrefix() const { return tag_; }

 private:
  ZTResult connectWith(const ConnectProperties& properties);
  ZTResult completeConnect(const ConnectResponse& response);
  void disconnectWith(int32_t status);

  int32_t id_;
  int64_t sessionId_;
  MCSDefinition definition_;
  std::unique_ptr<IRpcPeerController> controller_;
  AdjustedTime* clock_;
  ZTMemBlock connectBlock_;
  bool serving_ = false;
  ZTString serviceName_;
  int32_t connectivity_ = RpcConnectivity::eIdle;
  int32_t lastResult_ = ZTError::eNoError;
  mcast::NeighborStatus status_;
  int32_t reconnectDelay_ = 0;
  int32_t idleTimeout_ = 0;
  schedule::SessionTimer timers_;
  logging::SimpleTag tag_;
};

class NeighborMgr : public INeighbourConnectSink {
 public:
  using ControllerMaker = std::function<ZTResult(int32_t neighbourId, std::unique_ptr<IRpcPeerController>& out)>;
  using Neighbors = std::map<int32_t, std::unique_ptr<EPNeighbor>>;

  NeighborMgr(int64_t sessionId, ControllerMaker controllers, schedule::SessionScheduler* scheduler,
              AdjustedTime* clock = nullptr);
  ~NeighborMgr() override;

  // 2008 for an unknown peer id.
  ZTResult handleConnect(int32_t peerId, const ConnectProperties& request, const ConnectResponse& response) override;
  ZTResult handleDisconnect(int32_t peerId);
  // 2009 for a known id; otherwise the controller's and the neighbour's set-up.
  ZTResult createNeighbor(int32_t id, const MCSDefinition& definition, EPNeighbor*& out);
  void removeNeighbor(int32_t id) { neighbors_.erase(id); }
  EPNeighbor* findNeighbor(int32_t id) const;
  ZTResult getNeighbor(int32_t id, EPNeighbor*& out) const;
  const Neighbors& getNeighbors() const { return neighbors_; }
  // Every neighbour's quantum; the first failure.
  ZTResult runQuantum();

 private:
  EPNeighbor* findByPeer(int32_t peerId) const;

  int64_t sessionId_;
  ControllerMaker controllers_;
  schedule::SessionScheduler* scheduler_;
  AdjustedTime* clock_;
  Neighbors neighbors_;
};

}  // namespace comm::session::rpc
