// rpc::ProtocolBlock: protocol 1 of an rpc transport stack's peer block: the flow-control layer,
// the channel multiplexer above it, and one channel block per rpc channel above that.
#pragma once

#include <memory>

#include "comm/transport/FlowControlStack.h"
#include "comm/transport/blocks/ChannelProtocolBlock.h"

namespace comm::transport::rpc {

struct ProtocolBlockRecords {
  std::shared_ptr<FlowControlConfig> flowControlConfig;
  std::shared_ptr<MuxConfig> channelMuxConfig;
  std::shared_ptr<FragmentationConfig> fragmentationConfig;
  std::shared_ptr<stats::LayerStats> flowControlStats;
  std::shared_ptr<stats::LayerStats> channelMuxStats;
  std::shared_ptr<FragmentationStats> fragmentationStats;
};

class ProtocolBlock : public ChannelProtocolBlock {
 public:
  explicit ProtocolBlock(const ProtocolBlockRecords& records);
  // 2022 for a flow-control window of 0, 2004 when a layer cannot be made, else linking's answer.
  ZTResult init() override;
  // The StartEvent of every wire-up is expected (flow control has nothing to restart); any other
  // event is spurious.
  void handleInbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"rpc::ProtocolBlock"; }
  const std::shared_ptr<FlowControlStack>& flowControl() const { return flowControl_; }

 private:
  std::shared_ptr<FlowControlConfig> config_;
  std::shared_ptr<stats::LayerStats> stats_;
  std::shared_ptr<FlowControlStack> flowControl_;
};

}  // namespace comm::transport::rpc
