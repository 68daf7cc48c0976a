// mcast::TransportStack: carries the packets of a multicast endpoint session over one connection
// to a neighbour. Bottom to top: the io stack, the peer block (shaping when configured, framing,
// keep-alive, protocol multiplexer), the protocol block as protocol 0 (retransmission, channel
// multiplexer), and a channel block (fragmentation) under each channel's user.
//
// The protocol block is built once, in init, and survives reconnections: after a connection
// failed the owner attaches a new io stack and wires it in, and the retransmission layer sends
// again everything the peer did not acknowledge; the peer drops what it already has.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/transport/AbstractTransportStack.h"
#include "comm/transport/TransportConfig.h"
#include "comm/transport/blocks/ProtocolBlock.h"

namespace comm::transport::mcast {

class TransportStack : public RecordedTransportStack<TransportConfigSet, TransportStatsSet> {
 public:
  // The io stack may be empty (attach one later).
  using RecordedTransportStack::RecordedTransportStack;
  ~TransportStack() override;
  // 2022 for an incomplete configuration or statistics set, 2002 without an error-task target;
  // wires the io stack in when there is one; builds the protocol block (a failure is logged).
  ZTResult init() override;

  // The record the owner gives every channel adaptor it makes.
  const std::shared_ptr<AdaptorStats>& adaptorStats() const { return stats_.adaptor; }
  // A slot the owner may fill; the stack only releases it when destroyed.
  std::shared_ptr<void>& attachment() { return attachment_; }
  const std::shared_ptr<ProtocolBlock>& protocolBlock() const { return protocol_; }
  const char16_t* name() const override { return u"mcast::TransportStack"; }

 private:
  std::shared_ptr<ProtocolBlock> protocol_;
  std::shared_ptr<void> attachment_;
};

}  // namespace comm::transport::mcast
