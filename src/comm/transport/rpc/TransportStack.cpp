#include "comm/transport/rpc/TransportStack.h"

#include <new>

namespace comm::transport::rpc {

TransportStack::TransportStack(int64_t sessionId, int32_t index, RpcTransportConfigSet config,
                               RpcTransportStatsSet stats, ErrorTaskTarget errorTask,
                               std::shared_ptr<io::stack::IoStack> ioStack)
    : AbstractTransportStack(sessionId, index, std::move(errorTask), std::move(ioStack)),
      config_(std::move(config)),
      stats_(std::move(stats)) {}

TransportStack::~TransportStack() { close(); }

PeerBlockRecords TransportStack::peerBlockRecords() const {
  return {config_.shaping, config_.framing, config_.keepAlive, config_.protoMux,
          stats_.shaping,  stats_.framing,  stats_.keepAlive,  stats_.protoMux};
}

ZTResult TransportStack::init() {
  const ProtocolBlockRecords records{config_.flowControl, config_.channelMux, config_.fragmentation,
                                     stats_.flowControl,  stats_.channelMux,  stats_.fragmentation};
  std::shared_ptr<ProtocolBlock> block(new (std::nothrow) ProtocolBlock(records));
  ZTResult result = initWith(config_.isComplete() && stats_.isComplete(), block, kRpcProtocolId);
  if (!result.isError()) protocol_ = std::move(block);
  return result;
}

}  // namespace comm::transport::rpc
