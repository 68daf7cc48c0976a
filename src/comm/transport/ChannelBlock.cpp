/*
 * Ties a channel's fragmentation layer to its user stack and stands as the owner of both. init
 * must run once before use: it makes the layer and links it under the user. Events from the
 * children then reach handleOutbound, which passes on notifications and errors and logs anything
 * else.
 */
#include "comm/transport/ChannelBlock.h"

#include <new>

#include "runtime/core/HotPath.h"
#include "comm/stack/StackLink.h"
#include "comm/transport/ChannelMux.h"

namespace comm::transport {

ChannelBlock::ChannelBlock(uint32_t author, uint32_t number, std::shared_ptr<FragmentationConfig> config,
                           std::shared_ptr<FragmentationStats> stats, std::shared_ptr<stack::IStack> user)
    : author_(author), number_(number), config_(std::move(config)), stats_(std::move(stats)), user_(std::move(user)) {}

ChannelBlock::~ChannelBlock() {
  // fragmentation_ is still null when init was not run or failed early, and then there is no link
  // to undo.
  if (fragmentation_ && user_) stack::unlinkStacks(user_, fragmentation_);
}

ZTResult ChannelBlock::init() {
  if (!user_) return ZTError::eNullPointer;
  fragmentation_ = std::shared_ptr<FragmentationStack>(new (std::nothrow) FragmentationStack(config_, stats_));
  if (!fragmentation_) return ZTError::eNoMemory;
  return stack::linkStacks(true, user_, fragmentation_);
}

// Author 2 and number 3 give 2 * 2^32 + 3 = 8589934595.
int64_t ChannelBlock::channelId() const { return channelLinkId(author_, number_); }

void ChannelBlock::handOn(const stack::StackContext& child) {
  if (fragmentation_) fragmentation_->setContext(child);
  if (user_) user_->setContext(child);
}

void ChannelBlock::handleInbound(const stack::IStackEvent& event) {
  logSpurious(u"handleInbound: spurious event: %d", event);
}

TVQ_HOT_PATH void ChannelBlock::handleOutbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eNotify || event.type() == stack::EventType::eError) {
    // The context is dereferenced unchecked, so it must be set before a child raises an event.
    stack::sendToOwner(*context(), event);
    return;
  }
  logSpurious(u"handleOutbound: spurious event: %d", event);
}

}  // namespace comm::transport
