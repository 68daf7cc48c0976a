// TransportChain: the layers of one multicast connection linked straight from the bottom up with
// one channel on top: framing, keep-alive, protocol multiplexer, retransmission (protocol 0),
// channel multiplexer, and the channel's block (fragmentation under the user stack). It is the
// owner of every layer: notifications go to the multiplexer they concern, errors are counted.
// The transport stacks assemble the same layers through peer and protocol blocks; this chain
// serves fuzzing, measurements and tests that need the whole road of a packet in memory.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/stack/LayerChain.h"
#include "comm/transport/ChannelBlock.h"
#include "comm/transport/ChannelMux.h"
#include "comm/transport/FramingStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/ProtocolMux.h"
#include "comm/transport/RetransmitStack.h"

namespace comm::transport {

class TransportChain : public stack::LayerChainOwner {
 public:
  // Null clock: the comm clock.
  TransportChain(std::shared_ptr<stack::IStack> user, uint32_t author, uint32_t number, AdjustedTime* clock = nullptr);
  ~TransportChain() override;
  // Builds and links the layers and sends them the StartEvent.
  ZTResult init();
  // Received bytes, up through every layer.
  void push(stack::PacketList& chunks) { chain_.push(chunks); }
  // The frames ready to send (the user is pulled when it told the chain it has data).
  void pull(stack::PacketList& frames) { chain_.pull(frames); }
  // What the user does when it has data.
  void notifyFromUser();

  void handleOutbound(const stack::IStackEvent& event) override;

  uint64_t errors() const { return errors_; }
  const std::shared_ptr<RetransmitStack>& retransmit() const { return retransmit_; }
  const std::shared_ptr<FramingStack>& framing() const { return framing_; }
  const std::shared_ptr<KeepAliveStack>& keepAlive() const { return keepAlive_; }

 private:
  std::shared_ptr<stack::IStack> user_;
  uint32_t author_;
  uint32_t number_;
  AdjustedTime* clock_;
  stack::LayerChain chain_;
  std::shared_ptr<FramingStack> framing_;
  std::shared_ptr<KeepAliveStack> keepAlive_;
  std::shared_ptr<ProtocolMux> protoMux_;
  std::shared_ptr<RetransmitStack> retransmit_;
  std::shared_ptr<ChannelMux> channelMux_;
  std::shared_ptr<ChannelBlock> channel_;
  uint64_t errors_ = 0;
};

}  // namespace comm::transport
