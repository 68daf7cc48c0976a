/*
 * Makes a group of linked layers act as one stack by forwarding link operations to its outermost
 * layers. While top and bottom are null, before a derived block has built its layers, link getters
 * return null and link setters drop the link they are given.
 */
#include "comm/transport/blocks/AbstractBlock.h"

#include "comm/logging/CommLog.h"
#include "comm/stack/StackLink.h"

namespace comm::transport {

void AbstractBlock::setContext(const stack::StackContext& context) {
  context_ = context;
  // The tag was made from the old session id and index, so it is dropped and logPrefix builds a
  // new one at its next use.
  tag_.reset();
  handOn(childContext());
}

stack::StackContext AbstractBlock::childContext() const {
  stack::StackContext child = context_;
  child.owner = const_cast<AbstractBlock*>(this);
  return child;
}

stack::StackLinkPtr AbstractBlock::getUpperLink(int64_t linkId) {
  return top() ? top()->getUpperLink(linkId) : nullptr;
}

stack::StackLinkPtr AbstractBlock::getUpperLink() { return top() ? top()->getUpperLink() : nullptr; }

void AbstractBlock::setUpperLink(int64_t linkId, stack::StackLinkPtr link) {
  if (top()) top()->setUpperLink(linkId, std::move(link));
}

void AbstractBlock::setUpperLink(stack::StackLinkPtr link) {
  if (top()) top()->setUpperLink(std::move(link));
}

stack::StackLinkPtr AbstractBlock::getLowerLink() { return bottom() ? bottom()->getLowerLink() : nullptr; }

void AbstractBlock::attachLower(stack::StackLinkPtr link) {
  if (bottom()) bottom()->attachLower(std::move(link));
}

const logging::ILogPrefix& AbstractBlock::logPrefix() const {
  if (!tag_) tag_ = logging::makeLayerTag(context_.sessionId, name(), context_.index);
  return *tag_;
}

void AbstractBlock::logSpurious(const char16_t* format, const stack::IStackEvent& event) const {
  logging::logLevel(ZTLogLevel::eWarning, logPrefix(), format, event.type());
}

void linkInto(ZTResult& result, const std::shared_ptr<stack::IStack>& upper,
              const std::shared_ptr<stack::IStack>& lower) {
  // With an error already in the result nothing is linked, so a row of calls can be checked once
  // at the end.
  if (!result.isError()) result = stack::linkStacks(true, upper, lower);
}

}  // namespace comm::transport
