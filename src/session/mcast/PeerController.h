// PeerController: the connection machinery of one neighbour. One transport stack lives as long
// as the neighbour and is registered with the routing engine as a network peer; every connection
// attempt gets a new io stack with a client join handler on top, attached below the transport
// stack. The join handler takes itself out once the server answered; wireUp then builds the
// transport's peer block over that io stack. An IP switch builds a second io stack beside the
// running one and replaces it only when completeSwitch is called.
//
// The transport stack reports a failed connection through a timed error action, which finds the
// session in the calling thread's session table and tells its neighbour manager that this peer
// was lost.
//
// States: 0 before init, 1 connecting, 2 connected, 3 idle, 4 closed. Runs on the session agent
// thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "comm/io/stack/IoStack.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/transport/mcast/TransportStack.h"
#include "session/mcast/ClientJoinHandler.h"
#include "session/mcast/MCNeighbor.h"
#include "session/mcast/MCastEngine.h"
#include "session/mcast/PeerChannelAdaptor.h"

namespace comm::session::mcast {

// Makes the io stack towards one address of a server; the io stack factory of the session agent
// in production.
using IoStackMaker = std::function<ZTResult(const MCSDefinition& definition, int32_t ipIndex, bool secure,
                                            std::shared_ptr<io::stack::IoStack>& out)>;

struct PeerControllerContext {
  int64_t sessionId = 0;
  routing::mcast::MCastEngine* engine = nullptr;  // with its factory; not owned
  IoStackMaker ioStacks;
  // The connection option of a request asks for the session's transport security; whether that
  // is TLS is the session's setting.
  bool secure = false;
  AdjustedTime* clock = nullptr;  // the join handlers' time-out; null: the comm clock
  // The servers' offsets and the session time; null: the given clock, else the session clock.
  AdjustedTime* sessionClock = nullptr;
};

class INetworkPeer {
 public:
  virtual ~INetworkPeer() = default;
  // The engine peer's number; also the peer number of the neighbour's join handlers.
  virtual int32_t number() const = 0;
  // Carrying through here, not on the engine peer alone, puts the channel's routing layer into the
  // neighbour's transport stack; without it nothing of the channel crosses the link.
  virtual ZTResult carry(const types::ChannelUUId& id, std::shared_ptr<routing::mcast::PeerChannelAdaptor>& out) = 0;
  virtual ZTResult block(const types::ChannelUUId& id) = 0;
  virtual ZTResult unblock(const types::ChannelUUId& id) = 0;
};

// The routing engine's view of the neighbour: its engine peer and its transport stack.
class NetworkPeer : public INetworkPeer {
 public:
  NetworkPeer(routing::mcast::MCastPeer& peer, std::shared_ptr<transport::mcast::TransportStack> stack)
      : peer_(peer), stack_(std::move(stack)) {}
  int32_t number() const override { return peer_.number(); }
  // The engine peer carries the channel; a routing layer for it joins the transport stack unless
  // one is there. 2002 without adaptor.
  ZTResult carry(const types::ChannelUUId& id, std::shared_ptr<routing::mcast::PeerChannelAdaptor>& out) override;
  void uncarry(const types::ChannelUUId& id) { peer_.uncarry(id); }
  void uncarryAll() { peer_.uncarryAll(); }
  ZTResult block(const types::ChannelUUId& id) override { return peer_.block(id); }
  ZTResult unblock(const types::ChannelUUId& id) override { return peer_.unblock(id); }

 private:
  routing::mcast::MCastPeer& peer_;
  std::shared_ptr<transport::mcast::TransportStack> stack_;
};

// Tells the session's neighbour manager that the peer's connection failed.
class PeerErrorActionNew : public ::comm::schedule::timed::ITimedTask::IAction {
 public:
  PeerErrorActionNew(int64_t sessionId, int32_t peerNumber) : sessionId_(sessionId), peerNumber_(peerNumber) {}
  int32_t actionType() const override { return ::comm::schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override;

 private:
  int64_t sessionId_;
  int32_t peerNumber_;
};

class PeerController : public IPeerController {
 public:
  PeerController(int32_t serverId, PeerControllerContext context);
  ~PeerController() override;
  PeerController(const PeerController&) = delete;
  PeerController& operator=(const PeerController&) = delete;

  // The engine peer (2004 when none is made), the transport stack and its init.
  ZTResult init();

  INetworkPeer* networkPeer() override { return network_.get(); }
  int32_t peerNumber() const override { return peerNumber_; }
  ZTString remoteAddress() const override;
  config::TreeNode* connectionStatsNode() const override;
  bool isConnecting() const override { return state_ == 1; }
  bool isConnected() const override { return state_ == 2; }
  bool isIdle() const override { return state_ == 3; }
  bool switchPending() const override { return switchHandler_ != nullptr; }
  bool isClosed() const override { return state_ == 4; }
  // 2021 unless idle, 2022 while a switch is pending.
  ZTResult connect(const ConnectProperties& request) override;
  // 2021 unless connecting.
  ZTResult wireUp() override;
  void disconnect(bool hard) override;
  // 2021 unless connected without a pending switch, 2022 for an index outside the addresses.
  ZTResult switchIP(const ConnectProperties& request, int32_t ipIndex) override;
  ZTResult completeSwitch() override;
  void abortSwitch() override;

  const std::shared_ptr<transport::mcast::TransportStack>& transportStack() const { return transport_; }
  const std::shared_ptr<io::stack::IoStack>& currentIoStack() const { return io_; }

 private:
  using JoinHandler = handler::McastClientJoinHandler;
  ZTResult createIoStack(const ConnectProperties& request, int32_t ipIndex, std::shared_ptr<JoinHandler>& handler,
                         std::shared_ptr<io::stack::IoStack>& io);
  static void dropAttempt(std::shared_ptr<JoinHandler>& handler, std::shared_ptr<io::stack::IoStack>& io);

  int32_t serverId_;
  PeerControllerContext context_;
  int32_t peerNumber_ = 0;
  std::unique_ptr<NetworkPeer> network_;
  std::shared_ptr<JoinHandler> handler_;
  std::shared_ptr<io::stack::IoStack> io_;
  std::shared_ptr<transport::mcast::TransportStack> transport_;
  int32_t state_ = 0;
  std::shared_ptr<JoinHandler> switchHandler_;
  std::shared_ptr<io::stack::IoStack> switchIo_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
