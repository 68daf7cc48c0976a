#include "session/rpc/RpcPeerController.h"

#include <new>

#include "comm/config/TreeBuilder.h"
#include "comm/logging/CommLog.h"
#include "comm/transport/rpc/RpcTransportConfig.h"
#include "session/rpc/RpcEPSession.h"
#include "session/service/SessionTable.h"

namespace comm::session::rpc {

ZTResult RpcPeerErrorAction::execute() {
  service::IServiceFactory* factory = service::currentServiceFactory();
  service::ISessionTable* table = factory ? factory->sessionTable() : nullptr;
  IBaseSession* found = nullptr;
  if (!table || table->find(sessionId_, found).isError()) return ZTError::eNotFound;
  auto* session = dynamic_cast<EPSession*>(found);
  if (auto* entry = dynamic_cast<EPSessionEntry*>(found)) session = &entry->session();
  return session ? session->handleDisconnect(peerId_) : ZTResult(ZTError::eNotFound);
}

RpcPeerController::RpcPeerController(int32_t neighbourId, routing::rpc::RpcEngine& engine,
                                     routing::rpc::EngineFactory& factory, RpcPeerControllerContext context)
    : binding_(neighbourId, engine, factory),
      context_(std::move(context)),
      tag_(ZTString::formatFromString(u"Session %I64d rpc::PeerController::", context_.sessionId)) {}

RpcPeerController::~RpcPeerController() {
  disconnect();
  if (transport_) transport_->close();
  transport_.reset();
  binding_.release();
}

ZTResult RpcPeerController::init() {
  ZTResult result = binding_.init();
  if (result.isError()) return result;
  auto error = std::make_shared<RpcPeerErrorAction>(context_.sessionId, binding_.peerId());
  auto configRoot = config::createConfigRoot(u"rpcapi");
  auto statsRoot = config::createStatsRoot(u"rpcapi");
  transport::rpc::RpcTransportConfigSet configs;
  transport::rpc::RpcTransportStatsSet stats;
  result = transport::rpc::attachRpcTransportConfig(*configRoot, configs);
  if (!result.isError()) result = transport::rpc::attachRpcTransportStats(*statsRoot, stats);
  if (result.isError()) return result;
  transport_.reset(new (std::nothrow) transport::rpc::TransportStack(context_.sessionId, binding_.peerId(), configs,
                                                                     stats, error, nullptr));
  if (!transport_) return ZTError::eNoMemory;
  result = transport_->init();
  if (result.isError()) transport_.reset();
  return result;
}

ZTResult RpcPeerController::connect(const ConnectProperties& properties) {
  if (!transport_ || handler_ || transport_->hasPeerBlock()) return ZTError::ePreconditionFailed;
  if (properties.server.ips.empty() || properties.server.ports.empty()) return ZTError::eVerifyFailed;
  if (properties.kind == 0) return ZTError::ePreconditionFailed;
  auto handler =
      std::make_shared<JoinHandler>(binding_.peerId(), properties, properties.wantsSignature(), true, context_.clock);
  std::shared_ptr<io::stack::IoStack> io;
  ZTResult result = context_.ioStacks ? context_.ioStacks(properties.server, 0,
                                                          context_.secure && properties.connectionOption != 0, io)
                                      : ZTResult(ZTError::eNullPointer);
  if (!result.isError() && !io) result = ZTError::eNoMemory;
  if (!result.isError()) {
    stack::StackContext stackContext;
    stackContext.sessionId = context_.sessionId;
    stackContext.index = binding_.peerId();
    io->setContext(stackContext);
    result = io->addLayer(handler);
  }
  if (!result.isError()) result = handler->init();
  if (!result.isError()) result = transport_->attachIoStack(io);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"connect: failed to initiate connect to peer %d",
                       binding_.peerId());
    handler->markClosed();
    if (io) io->close();
    return result;
  }
  handler_ = std::move(handler);
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"connect: successfully inititated connect to peer %d", binding_.peerId());
  return ZTError::eNoError;
}

ZTResult RpcPeerController::wireUp() {
  if (!transport_ || !handler_) return ZTError::ePreconditionFailed;
  handler_.reset();
  ZTResult result = transport_->wireup();
  for (int32_t number = kServiceChannel; number <= kLastClientChannel && !result.isError(); ++number) {
    std::shared_ptr<routing::rpc::CarryState> carry = binding_.carry(number);
    if (!carry) {
      result = ZTError::eNotFound;
      break;
    }
    const auto author = static_cast<uint32_t>(binding_.neighbourId());
    if (!transport_->hasChannel(author, static_cast<uint32_t>(number))) {
      auto adaptor = std::make_shared<routing::rpc::PeerChannelAdaptor>(carry, transport_->adaptorStats());
      result = transport_->addChannel(author, static_cast<uint32_t>(number), adaptor);
    }
    if (!result.isError()) result = carry->open();
  }
  if (result.isError()) disconnect();
  return result;
}

void RpcPeerController::disconnect() {
  if (handler_) handler_->markClosed();
  handler_.reset();
  // The stack stays for the next attempt; messages pushed meanwhile wait in the closed carries.
  if (transport_) transport_->close();
  binding_.closeAll();
}

}  // namespace comm::session::rpc
