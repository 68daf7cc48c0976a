// rpc::TransportStack: carries rpc messages between an rpc endpoint session and its neighbour
// over one connection. Bottom to top: the io stack, the peer block (shaping when configured,
// framing with long frames, keep-alive, protocol multiplexer), the rpc protocol block as
// protocol 1 (flow control, channel multiplexer), and a channel block (fragmentation) under each
// rpc channel. There is no retransmission: a failed connection ends the stack's use.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/transport/AbstractTransportStack.h"
#include "comm/transport/rpc/ProtocolBlock.h"
#include "comm/transport/rpc/RpcTransportConfig.h"

namespace comm::transport::rpc {

inline constexpr int64_t kRpcProtocolId = 1;

class TransportStack : public RecordedTransportStack<RpcTransportConfigSet, RpcTransportStatsSet> {
 public:
  // The io stack may be empty (attach one later).
  using RecordedTransportStack::RecordedTransportStack;
  ~TransportStack() override;
  // 2022 for an incomplete configuration or statistics set, 2002 without an error-task target;
  // wires the io stack in when there is one; builds the rpc protocol block (a failure is logged).
  ZTResult init() override;

  const std::shared_ptr<RpcAdaptorStats>& adaptorStats() const { return stats_.adaptor; }
  const std::shared_ptr<ProtocolBlock>& protocolBlock() const { return protocol_; }
  const char16_t* name() const override { return u"rpc::TransportStack"; }

 private:
  std::shared_ptr<ProtocolBlock> protocol_;
};

}  // namespace comm::transport::rpc
