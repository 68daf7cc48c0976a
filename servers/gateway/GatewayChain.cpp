#include "GatewayChain.h"

#include "comm/config/TreeBuilder.h"
#include "comm/transport/FramingStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/rpc/RpcTransportConfig.h"
#include "comm/transport/rpc/TransportStack.h"
#include "session/rpc/RpcEngineBinding.h"
#include "session/rpc/RpcPeerChannelAdaptor.h"

namespace standin {

namespace transport = comm::transport;
namespace stack = comm::stack;

void ChannelUser::push(stack::PacketList& packets) {
  for (const auto& packet : packets) {
    if (!packet || (packet->payloadSize() == 0 && !packet->hasContent())) continue;
    std::shared_ptr<comm::session::rpc::RpcMessage> message;
    uint32_t size = 0;
    if (comm::routing::rpc::readFrameMessage(*packet, message, size).isError() || !message) {
      ++unreadable;
      continue;
    }
    received.push_back(std::move(message));
  }
}

void ChannelUser::pull(stack::PacketList& packets) {
  for (const auto& message : outgoing_)
    if (auto frame = comm::routing::rpc::messageFrame(*message)) packets.push_back(std::move(frame));
  outgoing_.clear();
}

void ChannelUser::send(std::shared_ptr<comm::session::rpc::RpcMessage> message) {
  outgoing_.push_back(std::move(message));
  stack::notifyOwner(stackContext());
}

GatewayChain::GatewayChain() : chain_(this) {}

GatewayChain::~GatewayChain() { chain_.clear(); }

ZTResult GatewayChain::init(const std::vector<uint32_t>& authors) {
  // The client's own records, so that both ends frame and fragment alike.
  auto configRoot = comm::config::createConfigRoot(u"rpcapi");
  auto statsRoot = comm::config::createStatsRoot(u"rpcapi");
  transport::rpc::RpcTransportConfigSet config;
  transport::rpc::RpcTransportStatsSet stats;
  ZTResult result = transport::rpc::attachRpcTransportConfig(*configRoot, config);
  if (!result.isError()) result = transport::rpc::attachRpcTransportStats(*statsRoot, stats);
  if (result.isError()) return result;
  auto framing = std::make_shared<transport::FramingStack>(config.framing, stats.framing);
  auto keepAlive = std::make_shared<transport::KeepAliveStack>(config.keepAlive, stats.keepAlive);
  protoMux_ = std::make_shared<transport::ProtocolMux>(config.protoMux, stats.protoMux);
  protocol_ = std::make_shared<transport::rpc::ProtocolBlock>(
      transport::rpc::ProtocolBlockRecords{config.flowControl, config.channelMux, config.fragmentation,
                                           stats.flowControl, stats.channelMux, stats.fragmentation});
  result = protocol_->init();
  if (!result.isError()) result = chain_.add(framing);
  if (!result.isError()) result = chain_.add(keepAlive);
  if (!result.isError()) result = chain_.add(protoMux_);
  if (!result.isError()) result = chain_.add(protocol_, transport::rpc::kRpcProtocolId);
  for (uint32_t author : authors) {
    for (int32_t number = comm::session::rpc::kServiceChannel;
         number <= comm::session::rpc::kLastClientChannel && !result.isError(); ++number) {
      auto user = std::make_shared<ChannelUser>();
      result = protocol_->addChannel(author, static_cast<uint32_t>(number), user);
      users_[ChannelAddress{author, static_cast<uint32_t>(number)}] = user;
    }
  }
  if (result.isError()) return result;
  keepAlive->handleInbound(stack::StartEvent());
  protocol_->handleInbound(stack::StartEvent());
  return ZTError::eNoError;
}

void GatewayChain::handleOutbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eError || event.type() == stack::EventType::eShutdown) {
    ++errors_;
    return;
  }
  if (event.type() == stack::EventType::eNotify && protoMux_) protoMux_->handleInbound(event);
}

}  // namespace standin
