// ProtocolBlock: the upper part of a multicast transport stack, built once and kept across
// connections: the retransmission layer (protocol 0 of the peer block's multiplexer), the
// channel multiplexer above it, and one channel block per channel above that. Because it
// survives the peer block, sequence numbers and unacknowledged packets carry over to the next
// connection. A StartEvent goes to the retransmission layer, which sends again what the peer has
// not acknowledged.
#pragma once

#include <memory>

#include "comm/transport/RetransmitStack.h"
#include "comm/transport/blocks/ChannelProtocolBlock.h"

namespace comm::transport {

struct ProtocolBlockRecords {
  std::shared_ptr<FragmentationConfig> fragmentationConfig;
  std::shared_ptr<RetransmitConfig> retransmitConfig;
  std::shared_ptr<MuxConfig> channelMuxConfig;
  std::shared_ptr<FragmentationStats> fragmentationStats;
  std::shared_ptr<RetransmitStats> retransmitStats;
  std::shared_ptr<stats::LayerStats> channelMuxStats;
};

class ProtocolBlock : public ChannelProtocolBlock {
 public:
  explicit ProtocolBlock(const ProtocolBlockRecords& records);
  // 2022 when a window capacity is invalid, 2004 when a layer cannot be made, else linking's
  // answer.
  ZTResult init() override;
  void handleInbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"ProtocolBlock"; }
  const std::shared_ptr<RetransmitStack>& retransmit() const { return retransmit_; }

 private:
  std::shared_ptr<RetransmitConfig> config_;
  std::shared_ptr<RetransmitStats> stats_;
  std::shared_ptr<RetransmitStack> retransmit_;
};

}  // namespace comm::transport
