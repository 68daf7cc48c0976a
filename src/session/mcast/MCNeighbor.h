// MCNeighbor: the endpoint's relation to one session server. It builds the connect requests,
// connects, resumes with back-off after a loss, switches IP addresses on the failover adaptor's
// advice and keeps a debounced status for the router. The peer controller owns the connection
// machinery; the failover adaptor couples the neighbour to the failover agent.
//
// Back-off: 1 s after the first failure, then x1.3 up to 15 s, armed in whole seconds (1, 1, 1, 2,
// 2, 3, 4, 6, 8, 10, 13, 15, 15 ...). The timer counts milliseconds, so that a back-off of one second
// is one second and not "less than a unit left" at once. A refused join grows the same back-off:
// the join driver tries the server again only once joinRetryDue says so, not in every quantum.
//
// Runs on the session agent thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "session/mcast/ConnectRequest.h"
#include "session/mcast/NeighborStatus.h"
#include "session/schedule/SessionTimer.h"

namespace comm::dodiv {
struct FFOParameters;
}  // namespace comm::dodiv

namespace comm::config {
class TreeNode;
}  // namespace comm::config

namespace comm::session::mcast {

using dodiv::FFOParameters;

namespace NeighborConnectivity {
inline constexpr int32_t eIdle = 0;
inline constexpr int32_t eConnecting = 1;  // also: waiting for a failover switch to finish
inline constexpr int32_t eConnected = 2;
inline constexpr int32_t eWaitingToResume = 3;
inline constexpr int32_t eClosed = 4;
}  // namespace NeighborConnectivity

class INetworkPeer;

// The connection machinery of one neighbour (one transport stack, an io stack per attempt).
class IPeerController {
 public:
  virtual ~IPeerController() = default;
  virtual INetworkPeer* networkPeer() = 0;
  virtual int32_t peerNumber() const = 0;
  // The connected remote address as text; empty without a connection.
  virtual ZTString remoteAddress() const = 0;
  virtual bool isConnecting() const = 0;
  virtual bool isConnected() const = 0;
  virtual bool isIdle() const = 0;
  virtual bool switchPending() const = 0;
  virtual bool isClosed() const = 0;
  virtual ZTResult connect(const ConnectProperties& request) = 0;
  virtual ZTResult wireUp() = 0;
  virtual void disconnect(bool hard) = 0;
  virtual ZTResult switchIP(const ConnectProperties& request, int32_t ipIndex) = 0;
  virtual ZTResult completeSwitch() = 0;
  virtual void abortSwitch() = 0;
  // The connection-information node of the socket device under the transport stack (in the
  // agent's "dodiv" node); null without one.
  virtual config::TreeNode* connectionStatsNode() const { return nullptr; }
};

// The neighbour's view of the failover agent. Everything but start is inert without an agent.
class IFFOAdaptor {
 public:
  virtual ~IFFOAdaptor() = default;
  virtual bool active() const = 0;
  virtual bool enabled() const = 0;
  virtual bool switching() const = 0;
  virtual bool proposeSwitch(int32_t& index) = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual int32_t currentIndex() const = 0;
  virtual int32_t proposedIndex() const = 0;
  virtual ZTResult start() = 0;
  virtual ZTResult configure(const FFOParameters& parameters) = 0;
  virtual void stop() = 0;
  virtual void connected(int32_t index) = 0;
  virtual int32_t switchStarted() = 0;
  virtual void switchFailed(const ZTResult& result, bool wasGone) = 0;
  virtual void logStatistics() = 0;
};

// What a neighbour reads of its endpoint session.
class INeighborHost {
 public:
  virtual ~INeighborHost() = default;
  virtual int64_t sessionId() const = 0;
  virtual uint16_t protocolVersion() const { return ConnectProperties::kVersion; }
  virtual int32_t participantId() const = 0;
  virtual int32_t entityKind() const { return 5; }
  virtual int32_t participantRole() const = 0;
  virtual const ZTMemBlock& credential() const = 0;
  virtual const ZTMemBlock& sessionToken() const = 0;
  // The channel state's next channel number.
  virtual ZTResult nextChannelNumber(int32_t& number) = 0;
  // Null: no scheduler (the timer is still tested by expiry).
  virtual schedule::SessionScheduler* scheduler() = 0;
  // Null: the main comm clock.
  virtual AdjustedTime* clock() { return nullptr; }
};

class IMCNeighbor {
 public:
  virtual ~IMCNeighbor() = default;
  virtual int32_t serverId() const = 0;
  virtual int32_t peerNumber() const = 0;
  virtual int32_t entityType() const { return 1; }
  virtual bool acceptsResponses() const { return true; }
  // False while the back-off after a refused join runs.
  virtual bool joinRetryDue() const { return true; }
  virtual int32_t connectivity() const = 0;
  virtual void disconnect() = 0;
  virtual ZTResult handleDisconnect(int32_t peerNumber) = 0;
  virtual const MCSDefinition& serverDefinition() const = 0;
  virtual bool reconnectDue() const = 0;
  virtual ZTResult reconnect() = 0;
  virtual ZTResult handleConnect(int32_t peerNumber, const ConnectProperties& request,
                                 const ConnectResponse& response) = 0;
  virtual int32_t getStatus(bool settled) const = 0;
  virtual INetworkPeer* networkPeer() = 0;
  virtual IFFOAdaptor* ffoAdaptor() = 0;
  virtual ZTResult connect() = 0;
  virtual ZTResult runQuantum() = 0;
  virtual int32_t lastFailure() const = 0;
  virtual void close() = 0;
};

// 2006, 2025, 6000, 9000, 9001: the server is given up.
bool isFatalNeighborCode(int32_t code);

class MCNeighbor : public IMCNeighbor {
 public:
  static constexpr double kMaxBackoffSeconds = 15.0;
  static constexpr double kBackoffFactor = 1.3;
  static constexpr uint32_t kNonceBytes = 16;

  MCNeighbor(int32_t serverId, const MCSDefinition& definition, INeighborHost& host,
             std::unique_ptr<IPeerController> controller, std::unique_ptr<IFFOAdaptor> adaptor);
  ~MCNeighbor() override;
  MCNeighbor(const MCNeighbor&) = delete;
  MCNeighbor& operator=(const MCNeighbor&) = delete;

  // 2021 without an address and a port, 2022 without controller or adaptor; makes the nonce.
  ZTResult init();

  int32_t serverId() const override { return serverId_; }
  int32_t peerNumber() const override;
  int32_t connectivity() const override { return connectivity_; }
  void disconnect() override;
  ZTResult handleDisconnect(int32_t peerNumber) override;
  const MCSDefinition& serverDefinition() const override { return definition_; }
  bool reconnectDue() const override { return timer_.expired(0); }
  bool joinRetryDue() const override;
  ZTResult reconnect() override;
  ZTResult handleConnect(int32_t peerNumber, const ConnectProperties& request,
                         const ConnectResponse& response) override;
  int32_t getStatus(bool settled) const override { return status_.get(settled); }
  INetworkPeer* networkPeer() override;
  const IPeerController* controller() const { return controller_.get(); }
  IFFOAdaptor* ffoAdaptor() override { return adaptor_.get(); }
  ZTResult connect() override;
  ZTResult runQuantum() override;
  int32_t lastFailure() const override { return lastFailure_; }
  void close() override;

  double backoffSeconds() const { return backoff_; }
  const ZTMemBlock& nonce() const { return nonce_; }
  const ZTMemBlock& serverToken() const { return serverToken_; }
  // The reconnect timer's deadline (microseconds of the clock), 0 when not armed.
  int64_t reconnectDeadline() const { return timer_.deadline(0); }
  const logging::ILogPrefix& logPrefix() const { return tag_; }

 private:
  bool canConnect() const;
  ZTResult buildRequest(ConnectProperties& request);
  ZTResult connectWith(const ConnectProperties& request);
  ZTResult handleConnectAttempt(const ConnectProperties& request, const ConnectResponse& response);
  ZTResult handleConnectSuccess(const ConnectResponse& response);
  // The connection statistics of a joined server's socket, at information level.
  void logConnectionStats() const;
  ZTResult handleSwitch(const ConnectProperties& request, const ConnectResponse& response);
  void handleFailure(int32_t code, bool wasJoin);
  void scheduleReconnect();
  void growBackoff();
  void disconnectTo(int32_t connectivity, int32_t status);
  ZTResult switchIP(int32_t index);
  int32_t currentIndex() const;

  int32_t serverId_;
  INeighborHost& host_;
  std::unique_ptr<IPeerController> controller_;
  std::unique_ptr<IFFOAdaptor> adaptor_;
  MCSDefinition definition_;
  ZTMemBlock nonce_;
  ZTMemBlock serverToken_;
  int32_t connectivity_ = NeighborConnectivity::eIdle;
  NeighborStatus status_;
  int32_t lastFailure_ = ZTError::eNoError;
  double backoff_ = 0;
  AdjustedTime* clock_;
  int64_t joinRetryAt_ = 0;  // ms of the clock; 0: no refused join is backing off
  schedule::SessionTimer timer_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
