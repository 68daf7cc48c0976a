#include "comm/stack/AbstractAtomicStack.h"

#include "comm/logging/CommLog.h"

namespace comm::stack {

void AbstractAtomicStack::setContext(const StackContext& context) {
  context_ = context;
  tag_.reset();
}

void AbstractAtomicStack::attachLower(StackLinkPtr link) {
  if (link) {
    std::shared_ptr<AbstractAtomicStack> self = weak_from_this().lock();
    if (self) link->setTarget(std::shared_ptr<ILinkTarget>(self, static_cast<ILinkTarget*>(this)));
  }
  links_->setLowerLink(std::move(link));
}

const logging::ILogPrefix& AbstractAtomicStack::logPrefix() const {
  if (!tag_) tag_ = logging::makeLayerTag(context_.sessionId, name(), context_.index);
  return *tag_;
}

void AbstractAtomicStack::logSpurious(int32_t level, const char16_t* format, const IStackEvent& event) const {
  logging::logLevel(level, logPrefix(), format, event.type());
}

}  // namespace comm::stack
