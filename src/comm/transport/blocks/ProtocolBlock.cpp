#include "comm/transport/blocks/ProtocolBlock.h"

#include <new>

#include "comm/stack/StackLink.h"

namespace comm::transport {

namespace EventType = stack::EventType;

ProtocolBlock::ProtocolBlock(ProtocolBlockRecords records)
    : records_(std::move(records)), channels_(records_.fragmentationConfig, records_.fragmentationStats) {}

ProtocolBlock::~ProtocolBlock() {
  channels_.release(channelMux_);
  handOn(stack::StackContext());
  stack::unlinkStacks(channelMux_, retransmit_);
}

ZTResult ProtocolBlock::init() {
  retransmit_.reset(new (std::nothrow) RetransmitStack(records_.retransmitConfig, records_.retransmitStats));
  if (!retransmit_) return ZTError::eNoMemory;
  ZTResult result = retransmit_->validate();
  if (result.isError()) return result;
  channelMux_.reset(new (std::nothrow) ChannelMux(records_.channelMuxConfig, records_.channelMuxStats));
  if (!channelMux_) return ZTError::eNoMemory;
  return stack::linkStacks(true, channelMux_, retransmit_);
}

ZTResult ProtocolBlock::addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user) {
  if (!channelMux_) return ZTError::ePreconditionFailed;
  return channels_.add(author, number, std::move(user), childContext(), channelMux_);
}

void ProtocolBlock::handOn(const stack::StackContext& child) {
  if (retransmit_) retransmit_->setContext(child);
  if (channelMux_) channelMux_->setContext(child);
  channels_.handOn(child);
}

void ProtocolBlock::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == EventType::eStart) {
    if (retransmit_) retransmit_->handleInbound(event);
    return;
  }
  logSpurious(u"handleInbound: spurious event: %d", event);
}

void ProtocolBlock::handleOutbound(const stack::IStackEvent& event) {
  switch (event.type()) {
    case EventType::eNotify:
      if (channelMux_) channelMux_->handleInbound(event);
      stack::sendToOwner(*context(), event);
      return;
    case EventType::eError:
      stack::sendToOwner(*context(), event);
      return;
    default:
      logSpurious(u"handleOutbound: spurious event: %d", event);
  }
}

}  // namespace comm::transport
