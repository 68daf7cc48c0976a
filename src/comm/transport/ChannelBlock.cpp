#include "comm/transport/ChannelBlock.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/stack/StackLink.h"
#include "comm/transport/ChannelMux.h"

namespace comm::transport {

ChannelBlock::ChannelBlock(uint32_t author, uint32_t number, std::shared_ptr<FragmentationConfig> config,
                           std::shared_ptr<FragmentationStats> stats, std::shared_ptr<stack::IStack> user)
    : author_(author), number_(number), config_(std::move(config)), stats_(std::move(stats)), user_(std::move(user)) {}

ChannelBlock::~ChannelBlock() {
  if (fragmentation_ && user_) stack::unlinkStacks(user_, fragmentation_);
}

ZTResult ChannelBlock::init() {
  if (!user_) return ZTError::eNullPointer;
  fragmentation_ = std::shared_ptr<FragmentationStack>(new (std::nothrow) FragmentationStack(config_, stats_));
  if (!fragmentation_) return ZTError::eNoMemory;
  return stack::linkStacks(true, user_, fragmentation_);
}

int64_t ChannelBlock::channelId() const { return channelLinkId(author_, number_); }

void ChannelBlock::setContext(const stack::StackContext& context) {
  context_ = context;
  tag_.reset();
  stack::StackContext child = context;
  child.owner = this;
  if (fragmentation_) fragmentation_->setContext(child);
  if (user_) user_->setContext(child);
}

stack::StackLinkPtr ChannelBlock::getUpperLink(int64_t linkId) { return user_ ? user_->getUpperLink(linkId) : nullptr; }
stack::StackLinkPtr ChannelBlock::getUpperLink() { return user_ ? user_->getUpperLink() : nullptr; }

void ChannelBlock::setUpperLink(int64_t linkId, stack::StackLinkPtr link) {
  if (user_) user_->setUpperLink(linkId, std::move(link));
}

void ChannelBlock::setUpperLink(stack::StackLinkPtr link) {
  if (user_) user_->setUpperLink(std::move(link));
}

stack::StackLinkPtr ChannelBlock::getLowerLink() { return fragmentation_ ? fragmentation_->getLowerLink() : nullptr; }

void ChannelBlock::attachLower(stack::StackLinkPtr link) {
  if (fragmentation_) fragmentation_->attachLower(std::move(link));
}

const logging::ILogPrefix& ChannelBlock::logPrefix() const {
  if (!tag_) tag_ = logging::makeLayerTag(context_.sessionId, name(), context_.index);
  return *tag_;
}

void ChannelBlock::handleInbound(const stack::IStackEvent& event) {
  logging::logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleInbound: spurious event: %d", event.type());
}

void ChannelBlock::handleOutbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eNotify || event.type() == stack::EventType::eError) {
    stack::sendToOwner(context_, event);
    return;
  }
  logging::logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleOutbound: spurious event: %d", event.type());
}

}  // namespace comm::transport
