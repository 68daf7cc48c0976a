// PeerController: the connection machinery of one rpc neighbour. It binds the neighbour's network
// peer and channels 2 to 5 into the routing engine; every connection attempt gets an io stack
// with a client join handler on top, attached below the neighbour's rpc transport stack; wireUp
// puts a peer channel adaptor on each of the four channels and opens the network peer's carries.
// A failed connection comes back through the transport stack's timed error action, which finds
// the session in the calling thread's session table and tells it this peer was lost.
//
// Runs on the session agent thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "comm/io/stack/IoStack.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/transport/rpc/TransportStack.h"
#include "session/mcast/ClientJoinHandler.h"
#include "session/rpc/RpcEngineBinding.h"
#include "session/rpc/RpcNeighbor.h"
#include "session/rpc/RpcPeerChannelAdaptor.h"

namespace comm::session::rpc {

// The io stack towards one address of a server; the agent's io factory in production.
using RpcIoStackMaker = std::function<ZTResult(const MCSDefinition& definition, int32_t ipIndex, bool secure,
                                               std::shared_ptr<io::stack::IoStack>& out)>;

struct RpcPeerControllerContext {
  int64_t sessionId = 0;
  RpcIoStackMaker ioStacks;
  bool secure = false;
  AdjustedTime* clock = nullptr;  // the join handlers' time-out; null: the comm clock
};

// Tells the session that the peer's connection failed.
class RpcPeerErrorAction : public ::comm::schedule::timed::ITimedTask::IAction {
 public:
  RpcPeerErrorAction(int64_t sessionId, int32_t peerId) : sessionId_(sessionId), peerId_(peerId) {}
  int32_t actionType() const override { return ::comm::schedule::timed::ActionType::eGeneric; }
  // 2008 when the session is not in the current factory's table.
  ZTResult execute() override;

 private:
  int64_t sessionId_;
  int32_t peerId_;
};

class RpcPeerController : public IRpcPeerController {
 public:
  RpcPeerController(int32_t neighbourId, routing::rpc::RpcEngine& engine, routing::rpc::EngineFactory& factory,
                    RpcPeerControllerContext context);
  ~RpcPeerController() override;

  // The engine binding, then the transport stack and its init.
  ZTResult init();
  int32_t peerId() const override { return binding_.peerId(); }
  bool isConnected() const override { return transport_ && transport_->hasPeerBlock(); }
  bool isWaitingForWireUp() const override { return handler_ != nullptr; }
  bool isIdle() const override { return !isConnected() && !isWaitingForWireUp(); }
  // 2021 while an attempt runs or a connection is up.
  ZTResult connect(const ConnectProperties& properties) override;
  // 2021 without an attempt.
  ZTResult wireUp() override;
  void disconnect() override;
  const std::shared_ptr<transport::rpc::TransportStack>& transportStack() const { return transport_; }

 private:
  using JoinHandler = handler::ClientJoinHandlerNew<IEPSession>;

  EngineBinding binding_;
  RpcPeerControllerContext context_;
  std::shared_ptr<JoinHandler> handler_;
  std::shared_ptr<transport::rpc::TransportStack> transport_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::rpc
