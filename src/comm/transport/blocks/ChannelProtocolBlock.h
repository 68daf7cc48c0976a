// ChannelProtocolBlock: the base of the protocol blocks that carry channels: one bottom layer of
// the block's own (retransmission, flow control), the channel multiplexer above it, and one
// channel block per channel above that. A notification raised inside marks the notifying channel
// ready in the multiplexer and goes on to the owner, which marks the block ready below; errors go
// on to the owner.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/transport/ChannelMux.h"
#include "comm/transport/blocks/AbstractBlock.h"
#include "comm/transport/blocks/ChannelTable.h"

namespace comm::transport {

class ChannelProtocolBlock : public AbstractBlock {
 public:
  ChannelProtocolBlock(std::shared_ptr<MuxConfig> muxConfig, std::shared_ptr<stats::LayerStats> muxStats,
                       std::shared_ptr<FragmentationConfig> fragmentationConfig,
                       std::shared_ptr<FragmentationStats> fragmentationStats);
  // Detaches and unlinks the channel blocks and the layers.
  ~ChannelProtocolBlock() override;
  // Builds and links the layers.
  virtual ZTResult init() = 0;
  // See ChannelTable::add: 2009 when present; 2008 before a successful init.
  ZTResult addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user);
  bool hasChannel(uint32_t author, uint32_t number) const { return channels_.has(author, number); }
  void handleOutbound(const stack::IStackEvent& event) override;

  const std::shared_ptr<ChannelMux>& channelMux() const { return channelMux_; }
  const ChannelTable& channels() const { return channels_; }

 protected:
  // Makes the channel multiplexer and links it above `bottom`: 2004 when it cannot be made.
  ZTResult linkChannelMux(std::shared_ptr<stack::IStack> bottom);
  stack::IStack* top() const override { return channelMux_.get(); }
  stack::IStack* bottom() const override { return bottom_.get(); }
  void handOn(const stack::StackContext& child) override;

 private:
  std::shared_ptr<MuxConfig> muxConfig_;
  std::shared_ptr<stats::LayerStats> muxStats_;
  std::shared_ptr<stack::IStack> bottom_;
  std::shared_ptr<ChannelMux> channelMux_;
  ChannelTable channels_;
};

}  // namespace comm::transport
