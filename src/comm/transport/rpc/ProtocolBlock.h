// rpc::ProtocolBlock: protocol 1 of an rpc transport stack's peer block: the flow-control layer,
// the channel multiplexer above it, and one channel block per rpc channel above that. A
// notification raised inside marks the notifying channel ready and goes on to the owner.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/transport/ChannelMux.h"
#include "comm/transport/FlowControlStack.h"
#include "comm/transport/blocks/AbstractBlock.h"
#include "comm/transport/blocks/ChannelTable.h"

namespace comm::transport::rpc {

struct ProtocolBlockRecords {
  std::shared_ptr<FlowControlConfig> flowControlConfig;
  std::shared_ptr<MuxConfig> channelMuxConfig;
  std::shared_ptr<FragmentationConfig> fragmentationConfig;
  std::shared_ptr<stats::LayerStats> flowControlStats;
  std::shared_ptr<stats::LayerStats> channelMuxStats;
  std::shared_ptr<FragmentationStats> fragmentationStats;
};

class ProtocolBlock : public AbstractBlock {
 public:
  explicit ProtocolBlock(ProtocolBlockRecords records);
  ~ProtocolBlock() override;
  // 2022 for a flow-control window of 0, 2004 when a layer cannot be made, else linking's answer.
  ZTResult init();
  // See ChannelTable::add: 2009 when present; valid after init.
  ZTResult addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user);
  bool hasChannel(uint32_t author, uint32_t number) const { return channels_.has(author, number); }

  // The StartEvent of every wire-up is expected (flow control has nothing to restart); any other
  // event is spurious.
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"rpc::ProtocolBlock"; }

  const std::shared_ptr<FlowControlStack>& flowControl() const { return flowControl_; }
  const std::shared_ptr<ChannelMux>& channelMux() const { return channelMux_; }

 protected:
  stack::IStack* top() const override { return channelMux_.get(); }
  stack::IStack* bottom() const override { return flowControl_.get(); }
  void handOn(const stack::StackContext& child) override;

 private:
  ProtocolBlockRecords records_;
  std::shared_ptr<FlowControlStack> flowControl_;
  std::shared_ptr<ChannelMux> channelMux_;
  ChannelTable channels_;
};

}  // namespace comm::transport::rpc
