#include "session/rpc/RpcEngineBinding.h"

namespace comm::session::rpc {

using routing::rpc::CarryState;
using routing::rpc::ChannelName;
using routing::rpc::EngineChannel;
using routing::rpc::EnginePeer;

ZTResult EngineBinding::init() {
  peerId_ = factory_.nextPeerId();
  ZTResult result = engine_.addPeer(factory_.createPeer(peerId_));
  if (result.isError()) return result;
  bound_ = true;
  EnginePeer* network = peer();
  for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number) {
    const ChannelName name{neighbourId_, number};
    result = engine_.addChannel(factory_.createChannel(name));
    EngineChannel* channel = nullptr;
    if (!result.isError()) result = engine_.findChannel(name, channel);
    if (result.isError()) return result;
    std::shared_ptr<CarryState> carry;
    result = channel->joinById(network->id(), carry);
    if (result.isError()) return result;
    if (number >= kFirstClientChannel) result = carry->open();
    if (result.isError()) return result;
  }
  return ZTError::eNoError;
}

void EngineBinding::release() {
  if (!bound_) return;
  bound_ = false;
  engine_.removePeer(peerId_);
  for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number)
    engine_.removeChannel(ChannelName{neighbourId_, number});
}

EnginePeer* EngineBinding::peer() const {
  EnginePeer* found = nullptr;
  engine_.findPeer(peerId_, found);
  return found;
}

std::shared_ptr<CarryState> EngineBinding::carry(int32_t channel) const {
  EnginePeer* network = peer();
  return network ? network->findCarry(ChannelName{neighbourId_, channel}) : nullptr;
}

void EngineBinding::openAll() {
  for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number) {
    EngineChannel* channel = nullptr;
    if (!engine_.findChannel(ChannelName{neighbourId_, number}, channel).isError()) channel->resume(peerId_);
  }
}

void EngineBinding::closeAll() {
  for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number) {
    EngineChannel* channel = nullptr;
    if (!engine_.findChannel(ChannelName{neighbourId_, number}, channel).isError()) channel->pause(peerId_);
  }
}

}  // namespace comm::session::rpc
