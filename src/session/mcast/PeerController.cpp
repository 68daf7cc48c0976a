#include "session/mcast/PeerController.h"

#include <new>

#include "comm/config/TreeBuilder.h"
#include "comm/io/JSocketAdapter.h"
#include "comm/io/stats/ConnectionStats.h"
#include "comm/logging/CommLog.h"
#include "comm/transport/TransportConfig.h"
#include "session/mcast/NeighborMgr.h"
#include "session/service/SessionTable.h"

namespace comm::session::mcast {

ZTResult NetworkPeer::carry(const types::ChannelUUId& id, std::shared_ptr<routing::mcast::PeerChannelAdaptor>& out) {
  std::shared_ptr<routing::mcast::CarryState> carry;
  ZTResult result = peer_.carry(id, carry);
  if (result.isError()) return result;
  if (!carry) return ZTError::eNullPointer;
  const auto author = static_cast<uint32_t>(id.author);
  const auto number = static_cast<uint32_t>(id.channel);
  if (stack_->hasChannel(author, number)) return ZTError::eNoError;
  out = std::make_shared<routing::mcast::PeerChannelAdaptor>(carry, peer_.sharedStats(), stack_->adaptorStats());
  return stack_->addChannel(author, number, out);
}

ZTResult PeerErrorActionNew::execute() {
  service::IServiceFactory* factory = service::currentServiceFactory();
  service::ISessionTable* table = factory ? factory->sessionTable() : nullptr;
  IBaseSession* found = nullptr;
  if (!table || table->find(sessionId_, found).isError()) return ZTError::eNotFound;
  auto* session = dynamic_cast<IEPSession*>(found);
  auto* manager = session ? dynamic_cast<INeighborMgr*>(session->neighbourMgr()) : nullptr;
  if (!manager) return ZTError::eNotFound;
  return manager->handlePeerLost(peerNumber_);
}

PeerController::PeerController(int32_t serverId, PeerControllerContext context)
    : serverId_(serverId), context_(std::move(context)) {
  logging::SessionTag session(context_.sessionId, u"mcast::PeerController::");
  tag_ = session;
}

PeerController::~PeerController() {
  disconnect(true);
  if (context_.engine && peerNumber_) context_.engine->removePeer(peerNumber_);
}

ZTResult PeerController::init() {
  routing::mcast::MCastEngine* engine = context_.engine;
  if (!engine || !engine->factory()) return ZTError::eNullPointer;
  const int32_t number = engine->factory()->nextNumber();
  std::unique_ptr<routing::mcast::MCastPeer> peer =
      engine->factory()->createPeer(number, routing::mcast::PeerDescriptor::network(), serverId_);
  if (!peer) return ZTError::eNoMemory;
  routing::mcast::MCastPeer* enginePeer = peer.get();
  ZTResult result = engine->addPeer(std::move(peer));
  if (result.isError()) return result;
  peerNumber_ = number;

  auto error = std::make_shared<PeerErrorActionNew>(context_.sessionId, number);
  auto configRoot = config::createConfigRoot(u"mcapi");
  auto statsRoot = config::createStatsRoot(u"mcapi");
  transport::TransportConfigSet configs;
  transport::TransportStatsSet stats;
  result = transport::attachTransportConfig(*configRoot, configs);
  if (!result.isError()) result = transport::attachTransportStats(*statsRoot, stats);
  if (result.isError()) return result;
  transport_ =
      std::make_shared<transport::mcast::TransportStack>(context_.sessionId, number, configs, stats, error, nullptr);
  result = transport_->init();
  if (result.isError()) {
    transport_.reset();
    return result;
  }
  state_ = 3;
  network_.reset(new (std::nothrow) NetworkPeer(*enginePeer, transport_));
  return network_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTString PeerController::remoteAddress() const {
  const auto& io = transport_ ? transport_->ioStack() : nullptr;
  if (!io || !io->deviceStack() || !io->deviceStack()->device() || !io->deviceStack()->device()->adaptor())
    return ZTString();
  // Read from the socket itself: the adaptor learns its key only at the first rebind.
  return io->deviceStack()->device()->adaptor()->connectedKey().remote.text;
}

config::TreeNode* PeerController::connectionStatsNode() const {
  const auto& io = transport_ ? transport_->ioStack() : nullptr;
  if (!io || !io->deviceStack() || !io->deviceStack()->device() || !io->deviceStack()->device()->adaptor())
    return nullptr;
  const auto& stats = io->deviceStack()->device()->adaptor()->connectionStats();
  if (!stats || !stats->dodiv()) return nullptr;
  return stats->dodiv()->find(io::stats::DeviceStatsNode::childName(stats->id()));
}

void PeerController::dropAttempt(std::shared_ptr<JoinHandler>& handler, std::shared_ptr<io::stack::IoStack>& io) {
  if (handler) handler->markClosed();
  if (io) io->close();
  handler.reset();
  io.reset();
}

ZTResult PeerController::createIoStack(const ConnectProperties& request, int32_t ipIndex,
                                       std::shared_ptr<JoinHandler>& handler, std::shared_ptr<io::stack::IoStack>& io) {
  if (request.server.ips.empty() || request.server.ports.empty()) return ZTError::eVerifyFailed;
  handler = std::make_shared<JoinHandler>(peerNumber_, request, request.wantsSignature(), true, context_.clock);
  if (!context_.ioStacks) return ZTError::eNullPointer;
  // The io stack factory needs an address: "any" is the first one, the primary.
  ZTResult result = context_.ioStacks(request.server, ipIndex < 0 ? 0 : ipIndex,
                                      context_.secure && request.connectionOption != 0, io);
  if (result.isError()) return result;
  if (!io) return ZTError::eNoMemory;
  stack::StackContext stackContext;
  stackContext.sessionId = context_.sessionId;
  stackContext.index = peerNumber_;
  io->setContext(stackContext);
  result = io->addLayer(handler);
  if (result.isError()) return result;
  return handler->init();
}

ZTResult PeerController::connect(const ConnectProperties& request) {
  if (state_ != 3) return ZTError::ePreconditionFailed;
  if (switchPending()) return ZTError::eVerifyFailed;
  std::shared_ptr<JoinHandler> handler;
  std::shared_ptr<io::stack::IoStack> io;
  ZTResult result = createIoStack(request, -1, handler, io);
  if (!result.isError()) result = transport_->attachIoStack(io);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"connect: failed to initiate connect to peer %d",
                       peerNumber_);
    dropAttempt(handler, io);
    return result;
  }
  handler_ = std::move(handler);
  io_ = std::move(io);
  state_ = 1;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"connect: successfully initiated connect to peer %d", peerNumber_);
  return ZTError::eNoError;
}

ZTResult PeerController::wireUp() {
  if (state_ != 1) return ZTError::ePreconditionFailed;
  handler_.reset();
  ZTResult result = transport_->wireup();
  if (result.isError()) {
    disconnect(false);
    return result;
  }
  state_ = 2;
  return ZTError::eNoError;
}

void PeerController::disconnect(bool hard) {
  if (handler_) handler_->markClosed();
  handler_.reset();
  io_.reset();
  if (!transport_) return;
  if (hard) {
    abortSwitch();
    transport_->close();
    transport_.reset();
    state_ = 4;
  } else {
    transport_->close();
    state_ = 3;
  }
}

ZTResult PeerController::switchIP(const ConnectProperties& request, int32_t ipIndex) {
  if (state_ != 2 || switchPending()) return ZTError::ePreconditionFailed;
  if (ipIndex < 0 || static_cast<size_t>(ipIndex) >= request.server.ips.size()) return ZTError::eVerifyFailed;
  const ZTString ip = request.server.ips[static_cast<size_t>(ipIndex)];
  ZTResult result = createIoStack(request, ipIndex, switchHandler_, switchIo_);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"switchIP: failed to create IO stack for peer %d(%s)",
                       peerNumber_, ip.c_str());
    dropAttempt(switchHandler_, switchIo_);
    return result;
  }
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"switchIP: initiated an ip switch for peer %d(%s)", peerNumber_,
                    ip.c_str());
  return ZTError::eNoError;
}

ZTResult PeerController::completeSwitch() {
  if (!switchPending()) return ZTError::ePreconditionFailed;
  if (state_ == 4) {
    abortSwitch();
    return ZTError::eUnexpected;
  }
  transport_->close();
  ZTResult result = transport_->attachIoStack(switchIo_);
  if (result.isError()) {
    abortSwitch();
    disconnect(false);
    return result;
  }
  handler_ = std::move(switchHandler_);
  io_ = std::move(switchIo_);
  state_ = 1;
  return ZTError::eNoError;
}

void PeerController::abortSwitch() { dropAttempt(switchHandler_, switchIo_); }

}  // namespace comm::session::mcast
