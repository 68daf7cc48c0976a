/*
 * Puts a retransmission layer under the channel multiplexer of the base class and passes start
 * events to it; other inbound events are logged as spurious.
 */
#include "comm/transport/blocks/ProtocolBlock.h"

#include <new>

namespace comm::transport {

ProtocolBlock::ProtocolBlock(const ProtocolBlockRecords& records)
    : ChannelProtocolBlock(records.channelMuxConfig, records.channelMuxStats, records.fragmentationConfig,
                           records.fragmentationStats),
      config_(records.retransmitConfig),
      stats_(records.retransmitStats) {}

ZTResult ProtocolBlock::init() {
  retransmit_.reset(new (std::nothrow) RetransmitStack(config_, stats_));
  if (!retransmit_) return ZTError::eNoMemory;
  // Validation precedes linking: with an invalid configuration no multiplexer is made, so
  // addChannel keeps answering eNotFound, although retransmit() already returns the layer.
  ZTResult result = retransmit_->validate();
  return result.isError() ? result : linkChannelMux(retransmit_);
}

void ProtocolBlock::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eStart) {
    if (retransmit_) retransmit_->handleInbound(event);
    return;
  }
  logSpurious(u"handleInbound: spurious event: %d", event);
}

}  // namespace comm::transport
