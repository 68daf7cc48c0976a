/*
 * Joins a bottom layer supplied by the derived block to a channel multiplexer, and has a table
 * link the channel blocks above that multiplexer. A derived init must reach linkChannelMux before
 * channels can be added. Context changes travel through handOn to the bottom layer, the
 * multiplexer and the channel blocks.
 */
#include "comm/transport/blocks/ChannelProtocolBlock.h"

#include <new>

#include "comm/stack/StackLink.h"

namespace comm::transport {

namespace EventType = stack::EventType;

ChannelProtocolBlock::ChannelProtocolBlock(std::shared_ptr<MuxConfig> muxConfig,
                                           std::shared_ptr<stats::LayerStats> muxStats,
                                           std::shared_ptr<FragmentationConfig> fragmentationConfig,
                                           std::shared_ptr<FragmentationStats> fragmentationStats)
    : muxConfig_(std::move(muxConfig)),
      muxStats_(std::move(muxStats)),
      channels_(std::move(fragmentationConfig), std::move(fragmentationStats)) {}

ChannelProtocolBlock::~ChannelProtocolBlock() {
  // The channels go first: their links are undone against the multiplexer, which must still exist.
  // Contexts are emptied before the layers are unlinked, so no layer still names this block as
  // owner while it comes apart.
  channels_.release(channelMux_);
  if (bottom_) bottom_->setContext(stack::StackContext());
  if (channelMux_) channelMux_->setContext(stack::StackContext());
  stack::unlinkStacks(channelMux_, bottom_);
}

ZTResult ChannelProtocolBlock::linkChannelMux(std::shared_ptr<stack::IStack> bottom) {
  // Stored before the multiplexer is made, so after eNoMemory there is a bottom layer without a
  // multiplexer. That is why handOn and the destructor test the two pointers separately.
  bottom_ = std::move(bottom);
  channelMux_.reset(new (std::nothrow) ChannelMux(muxConfig_, muxStats_));
  if (!channelMux_) return ZTError::eNoMemory;
  return stack::linkStacks(true, channelMux_, bottom_);
}

ZTResult ChannelProtocolBlock::addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user) {
  if (!channelMux_) return ZTError::eNotFound;
  return channels_.add(author, number, std::move(user), childContext(), channelMux_);
}

void ChannelProtocolBlock::handOn(const stack::StackContext& child) {
  if (bottom_) bottom_->setContext(child);
  if (channelMux_) channelMux_->setContext(child);
  channels_.handOn(child);
}

void ChannelProtocolBlock::handleOutbound(const stack::IStackEvent& event) {
  switch (event.type()) {
    case EventType::eNotify:
      // Marking comes before telling the owner, so an owner that reacts at once finds the channel
      // already marked.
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
