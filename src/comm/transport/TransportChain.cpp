/*
 * Builds one connection's layers, links them bottom to top and, as their owner, turns the
 * notifications they raise into pulls. The two layers that get a StartEvent are started only once
 * the whole chain is linked. A notification is handed to a multiplexer as the path of the layer
 * that has data, so that a later pull reaches it; errors only raise a counter.
 */
#include "comm/transport/TransportChain.h"

namespace comm::transport {

TransportChain::TransportChain(std::shared_ptr<stack::IStack> user, uint32_t author, uint32_t number,
                               AdjustedTime* clock)
    : user_(std::move(user)), author_(author), number_(number), clock_(clock), chain_(this) {}

// The chain was given this object as owner, so it is cleared while the other members still exist.
TransportChain::~TransportChain() { chain_.clear(); }

ZTResult TransportChain::init() {
  framing_ = std::make_shared<FramingStack>(nullptr, nullptr);
  keepAlive_ = std::make_shared<KeepAliveStack>(nullptr, nullptr, clock_);
  protoMux_ = std::make_shared<ProtocolMux>(nullptr, nullptr);
  retransmit_ = std::make_shared<RetransmitStack>(nullptr, nullptr, clock_);
  channelMux_ = std::make_shared<ChannelMux>(nullptr, nullptr);
  channel_ = std::make_shared<ChannelBlock>(author_, number_, nullptr, nullptr, user_);
  // Each step runs only while the result is good, so the first failure is returned and no layer is
  // started.
  ZTResult result = channel_->init();
  if (!result.isError()) result = chain_.add(framing_);
  if (!result.isError()) result = chain_.add(keepAlive_);
  if (!result.isError()) result = chain_.add(protoMux_);
  if (!result.isError()) result = chain_.add(retransmit_, 0);
  if (!result.isError()) result = chain_.add(channelMux_);
  if (!result.isError()) result = chain_.add(channel_, channel_->channelId());
  if (result.isError()) return result;
  keepAlive_->handleInbound(stack::StartEvent());
  retransmit_->handleInbound(stack::StartEvent());
  return ZTError::eNoError;
}

void TransportChain::notifyFromUser() {
  // Both multiplexers must hear of the data: the lower one has to pull protocol 0 before the upper
  // one can pull the channel.
  if (channel_) channelMux_->handleInbound(stack::NotifyEvent(&channel_->context()->path));
  if (retransmit_) protoMux_->handleInbound(stack::NotifyEvent(&retransmit_->context()->path));
}

void TransportChain::handleOutbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eError) {
    ++errors_;
    return;
  }
  if (event.type() != stack::EventType::eNotify || !retransmit_) return;
  // Whoever has data, the protocol multiplexer must pull protocol 0; the channel multiplexer
  // must pull the channel when the notification comes from it.
  const auto* path = static_cast<const stack::NotifyEvent&>(event).payload();
  if (path && path->size() >= 2) channelMux_->handleInbound(event);
  protoMux_->handleInbound(stack::NotifyEvent(&retransmit_->context()->path));
}

}  // namespace comm::transport
