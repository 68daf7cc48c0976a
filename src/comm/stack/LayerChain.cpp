#include "comm/stack/LayerChain.h"

namespace comm::stack {

LayerChain::LayerChain(IStack* owner, int64_t sessionId, int32_t index) : bottom_(std::make_shared<StackLink>()) {
  context_.owner = owner;
  context_.sessionId = sessionId;
  context_.index = index;
}

LayerChain::~LayerChain() { clear(); }

ZTResult LayerChain::add(const std::shared_ptr<IStack>& stack, std::optional<int64_t> linkId) {
  if (!stack) return ZTError::eNullPointer;
  if (layers_.empty()) {
    stack->attachLower(bottom_);
  } else {
    ZTResult result =
        linkId ? linkStacksById(true, stack, layers_.back(), *linkId) : linkStacks(true, stack, layers_.back());
    if (result.isError()) return result;
  }
  if (linkId) context_.path.push_back(*linkId);
  stack->setContext(context_);
  layers_.push_back(stack);
  entries_.push_back({linkId});
  return ZTError::eNoError;
}

void LayerChain::broadcast(const IStackEvent& event) {
  for (const auto& layer : layers_) layer->handleInbound(event);
}

void LayerChain::clear() {
  for (size_t i = layers_.size(); i-- > 1;) {
    if (entries_[i].linkId)
      unlinkStacksById(layers_[i], layers_[i - 1], *entries_[i].linkId);
    else
      unlinkStacks(layers_[i], layers_[i - 1]);
    layers_[i]->setContext(StackContext());
  }
  if (!layers_.empty()) {
    bottom_->clearTarget();
    layers_[0]->attachLower(StackLinkPtr());
    layers_[0]->setContext(StackContext());
  }
  layers_.clear();
  entries_.clear();
}

}  // namespace comm::stack
