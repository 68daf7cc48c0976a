// ChannelBlock: the per-channel stack above the channel multiplexer: the channel's fragmentation
// layer with the channel's user stack linked above it. Upper-link operations go to the user,
// lower-link operations to the fragmentation layer; both children get the block as owner, and
// their notifications and errors are passed on to the block's owner. The destructor unlinks the
// two, which otherwise keep each other alive.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/stack/IStack.h"
#include "comm/transport/FragmentationStack.h"

namespace comm::transport {

class ChannelBlock : public stack::IStack {
 public:
  ChannelBlock(uint32_t author, uint32_t number, std::shared_ptr<FragmentationConfig> config,
               std::shared_ptr<FragmentationStats> stats, std::shared_ptr<stack::IStack> user);
  ~ChannelBlock() override;
  // 2002 without a user stack, 2004 when the fragmentation layer cannot be made, else linking's
  // answer.
  ZTResult init();

  const stack::StackContext* context() const override { return &context_; }
  void setContext(const stack::StackContext& context) override;
  stack::StackLinkPtr getUpperLink(int64_t linkId) override;
  stack::StackLinkPtr getUpperLink() override;
  void setUpperLink(int64_t linkId, stack::StackLinkPtr link) override;
  void setUpperLink(stack::StackLinkPtr link) override;
  stack::StackLinkPtr getLowerLink() override;
  void attachLower(stack::StackLinkPtr link) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const { return u"ChannelBlock"; }

  int64_t channelId() const;
  const std::shared_ptr<FragmentationStack>& fragmentation() const { return fragmentation_; }
  const std::shared_ptr<stack::IStack>& user() const { return user_; }

 private:
  const logging::ILogPrefix& logPrefix() const;

  uint32_t author_;
  uint32_t number_;
  std::shared_ptr<FragmentationConfig> config_;
  std::shared_ptr<FragmentationStats> stats_;
  std::shared_ptr<FragmentationStack> fragmentation_;
  std::shared_ptr<stack::IStack> user_;
  stack::StackContext context_;
  mutable std::shared_ptr<logging::deprecated::MCLogTag> tag_;
};

}  // namespace comm::transport
