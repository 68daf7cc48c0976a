// ChannelBlock: the per-channel stack above the channel multiplexer: the channel's fragmentation
// layer with the channel's user stack linked above it. Upper-link operations go to the user,
// lower-link operations to the fragmentation layer; both children get the block as owner, and
// their notifications and errors are passed on to the block's owner. The destructor unlinks the
// two, which otherwise keep each other alive.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/transport/FragmentationStack.h"
#include "comm/transport/blocks/AbstractBlock.h"

namespace comm::transport {

class ChannelBlock : public AbstractBlock {
 public:
  ChannelBlock(uint32_t author, uint32_t number, std::shared_ptr<FragmentationConfig> config,
               std::shared_ptr<FragmentationStats> stats, std::shared_ptr<stack::IStack> user);
  ~ChannelBlock() override;
  // 2002 without a user stack, 2004 when the fragmentation layer cannot be made, else linking's
  // answer.
  ZTResult init();

  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"ChannelBlock"; }

  int64_t channelId() const;
  const std::shared_ptr<FragmentationStack>& fragmentation() const { return fragmentation_; }
  const std::shared_ptr<stack::IStack>& user() const { return user_; }

 protected:
  stack::IStack* top() const override { return user_.get(); }
  stack::IStack* bottom() const override { return fragmentation_.get(); }
  void handOn(const stack::StackContext& child) override;

 private:
  uint32_t author_;
  uint32_t number_;
  std::shared_ptr<FragmentationConfig> config_;
  std::shared_ptr<FragmentationStats> stats_;
  std::shared_ptr<FragmentationStack> fragmentation_;
  std::shared_ptr<stack::IStack> user_;
};

}  // namespace comm::transport
