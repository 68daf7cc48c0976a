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

class TransportStack : public AbstractTransportStack {
 public:
  TransportStack(int64_t sessionId, int32_t index, RpcTransportConfigSet config, RpcTransportStatsSet stats,
                 ErrorTaskTarget errorTask, std::shared_ptr<io::stack::IoStack> ioStack);
  ~TransportStack() override;
  // 2022 for an incomplete configuration or statistics set, 2002 without an error-task target;
  // wires the io stack in when there is one; builds the rpc protocol block (a failure is logged).
  ZTResult init() override;

  const std::shared_ptr<RpcAdaptorStats>& adaptorStats() const { return stats_.adaptor; }
  const std::shared_ptr<ProtocolBlock>& protocolBlock() const { return protocol_; }
  const char16_t* name() const override { return u"rpc::TransportStack"; }

 protected:
  PeerBlockRecords peerBlockRecords() const override;

 private:
  RpcTransportConfigSet config_;
  RpcTransportStatsSet stats_;
  std::shared_ptr<ProtocolBlock> protocol_;
};

}  // namespace comm::transport::rpc
