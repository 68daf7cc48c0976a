// ProtocolBlock: the upper part of a multicast transport stack, built once and kept across
// connections: the retransmission layer (protocol 0 of the peer block's multiplexer), the
// channel multiplexer above it, and one channel block per channel above that. Because it
// survives the peer block, sequence numbers and unacknowledged packets carry over to the next
// connection.
//
// A StartEvent goes to the retransmission layer (which sends again what is unacknowledged). A
// notification raised inside marks the notifying channel ready in the channel multiplexer and
// goes on to the owner, which marks this block ready on the peer block's multiplexer.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/transport/ChannelMux.h"
#include "comm/transport/RetransmitStack.h"
#include "comm/transport/blocks/AbstractBlock.h"
#include "comm/transport/blocks/ChannelTable.h"

namespace comm::transport {

struct ProtocolBlockRecords {
  std::shared_ptr<FragmentationConfig> fragmentationConfig;
  std::shared_ptr<RetransmitConfig> retransmitConfig;
  std::shared_ptr<MuxConfig> channelMuxConfig;
  std::shared_ptr<FragmentationStats> fragmentationStats;
  std::shared_ptr<RetransmitStats> retransmitStats;
  std::shared_ptr<stats::LayerStats> channelMuxStats;
};

class ProtocolBlock : public AbstractBlock {
 public:
  explicit ProtocolBlock(ProtocolBlockRecords records);
  ~ProtocolBlock() override;
  // 2022 when a window capacity is invalid, 2004 when a layer cannot be made, else linking's
  // answer.
  ZTResult init();
  // See ChannelTable::add: 2009 when present; valid after init.
  ZTResult addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user);
  bool hasChannel(uint32_t author, uint32_t number) const { return channels_.has(author, number); }

  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"ProtocolBlock"; }

  const std::shared_ptr<RetransmitStack>& retransmit() const { return retransmit_; }
  const std::shared_ptr<ChannelMux>& channelMux() const { return channelMux_; }
  const ChannelTable& channels() const { return channels_; }

 protected:
  stack::IStack* top() const override { return channelMux_.get(); }
  stack::IStack* bottom() const override { return retransmit_.get(); }
  void handOn(const stack::StackContext& child) override;

 private:
  ProtocolBlockRecords records_;
  std::shared_ptr<RetransmitStack> retransmit_;
  std::shared_ptr<ChannelMux> channelMux_;
  ChannelTable channels_;
};

}  // namespace comm::transport
