// AbstractAtomicStack: the base of every single-layer stack. It is its own link target, keeps a
// weak reference to itself (so attachLower can hand the link a strong one), its context, and a
// link manager for its upper and lower links (a SimpleLinkMgr unless a layer brings a keyed one).
// Either manager lies inside the layer's own object: every push and pull goes through it, and a
// separate object would be one more page each call touches.
// push and pull are each layer's own; events are ignored here.
//
// Layers are made with std::make_shared (or another shared pointer): attachLower needs one.
#pragma once

#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/stack/IStack.h"
#include "comm/stack/StackLink.h"

namespace comm::stack {

// The record a layer was given, or one with the defaults: layers never run without their records.
template <class T>
std::shared_ptr<T> recordOrDefault(std::shared_ptr<T> record) {
  return record ? std::move(record) : std::make_shared<T>();
}

// The link-target facet comes first: links deliver through it on every push and pull, and as
// the primary base it is reached without an adjusting thunk (one more code page per layer).
class AbstractAtomicStack : public ILinkTarget,
                            public IStack,
                            public std::enable_shared_from_this<AbstractAtomicStack> {
 public:
  AbstractAtomicStack() : links_(&simple_) {}
  ~AbstractAtomicStack() override = default;

  const StackContext* context() const override { return &context_; }
  void setContext(const StackContext& context) override;
  StackLinkPtr getUpperLink(int64_t linkId) override { return links_->getUpperLink(linkId); }
  StackLinkPtr getUpperLink() override { return links_->getUpperLink(); }
  void setUpperLink(int64_t linkId, StackLinkPtr link) override { links_->setUpperLink(linkId, std::move(link)); }
  void setUpperLink(StackLinkPtr link) override { links_->setUpperLink(std::move(link)); }
  StackLinkPtr getLowerLink() override { return links_->getLowerLink(); }
  void attachLower(StackLinkPtr link) override;
  void handleInbound(const IStackEvent&) override {}
  void handleOutbound(const IStackEvent&) override {}

  virtual const char16_t* name() const { return u"AbstractAtomicStack"; }
  // "Session <id> <name>[<index>]::" or "<name>::", made on first use after each context change.
  const logging::ILogPrefix& logPrefix() const;

 protected:
  // A layer with a keyed manager of its own, a member of it: only its address is kept here.
  explicit AbstractAtomicStack(ILinkMgr& links) : links_(&links) {}
  ILinkMgr& links() { return *links_; }
  // A train up or down through the upper link; the simple manager is called without the virtual.
  ZTResultCode pushTrainUp(PacketTrain& train) {
    return links_ == &simple_ ? simple_.pushTrainCode(train) : links_->pushTrainCode(train);
  }
  ZTResultCode pullTrainUp(PacketTrain& train) {
    return links_ == &simple_ ? simple_.pullTrainCode(train) : links_->pullTrainCode(train);
  }
  const StackContext& stackContext() const { return context_; }
  // The spurious-event line every layer writes in its own wording and level.
  void logSpurious(int32_t level, const char16_t* format, const IStackEvent& event) const;

 private:
  SimpleLinkMgr simple_;
  ILinkMgr* links_;
  StackContext context_;
  mutable std::shared_ptr<logging::deprecated::MCLogTag> tag_;
};

}  // namespace comm::stack
