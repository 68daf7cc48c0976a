// AbstractBlock: the common form of the blocks a transport stack is built from. A block is a
// stack made of layers: to the outside one stack, inside its layers linked and its events routed.
// Upper-link operations go to the top layer, lower-link operations to the bottom layer; each
// layer gets a copy of the block's context with the block as owner, so what the layers raise
// with sendToOwner reaches the block's handleOutbound.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/stack/IStack.h"

namespace comm::transport {

class AbstractBlock : public stack::IStack {
 public:
  const stack::StackContext* context() const override { return &context_; }
  // Stores the context and hands each layer its copy (handOn).
  void setContext(const stack::StackContext& context) override;
  stack::StackLinkPtr getUpperLink(int64_t linkId) override;
  stack::StackLinkPtr getUpperLink() override;
  void setUpperLink(int64_t linkId, stack::StackLinkPtr link) override;
  void setUpperLink(stack::StackLinkPtr link) override;
  stack::StackLinkPtr getLowerLink() override;
  void attachLower(stack::StackLinkPtr link) override;

  virtual const char16_t* name() const = 0;
  // "Session <id> <name>[<index>]::" or "<name>::".
  const logging::ILogPrefix& logPrefix() const;

 protected:
  // Null until init has built them.
  virtual stack::IStack* top() const = 0;
  virtual stack::IStack* bottom() const = 0;
  // Gives each layer `child` (the block's context with the block as owner).
  virtual void handOn(const stack::StackContext& child) = 0;
  // The block's context with the block as owner.
  stack::StackContext childContext() const;
  void logSpurious(const char16_t* format, const stack::IStackEvent& event) const;

 private:
  stack::StackContext context_;
  mutable std::shared_ptr<logging::deprecated::MCLogTag> tag_;
};

// Links `upper` above `lower` (guarded), keeping the first failure in `result`.
void linkInto(ZTResult& result, const std::shared_ptr<stack::IStack>& upper,
              const std::shared_ptr<stack::IStack>& lower);

}  // namespace comm::transport
