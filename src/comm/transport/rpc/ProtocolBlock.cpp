/*
 * Puts a flow-control layer under the base class's channel multiplexer; start events are accepted
 * without action and other inbound events are logged.
 */
#include "comm/transport/rpc/ProtocolBlock.h"

#include <new>

namespace comm::transport::rpc {

ProtocolBlock::ProtocolBlock(const ProtocolBlockRecords& records)
    : ChannelProtocolBlock(records.channelMuxConfig, records.channelMuxStats, records.fragmentationConfig,
                           records.fragmentationStats),
      config_(records.flowControlConfig),
      stats_(records.flowControlStats) {}

ZTResult ProtocolBlock::init() {
  flowControl_.reset(new (std::nothrow) FlowControlStack(config_, stats_));
  if (!flowControl_) return ZTError::eNoMemory;
  // The configuration is checked before the multiplexer is made, so after a failure here channels
  // cannot be added and addChannel answers eNotFound.
  ZTResult result = flowControl_->validate();
  return result.isError() ? result : linkChannelMux(flowControl_);
}

void ProtocolBlock::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eStart) return;
  logSpurious(u"handleInbound: spurious event: %d", event);
}

}  // namespace comm::transport::rpc
