#include "comm/transport/mcast/TransportStack.h"

#include <new>

namespace comm::transport::mcast {

TransportStack::TransportStack(int64_t sessionId, int32_t index, TransportConfigSet config, TransportStatsSet stats,
                               ErrorTaskTarget errorTask, std::shared_ptr<io::stack::IoStack> ioStack)
    : AbstractTransportStack(sessionId, index, std::move(errorTask), std::move(ioStack)),
      config_(std::move(config)),
      stats_(std::move(stats)) {}

TransportStack::~TransportStack() { close(); }

PeerBlockRecords TransportStack::peerBlockRecords() const {
  return {config_.shaping, config_.framing, config_.keepAlive, config_.protoMux,
          stats_.shaping,  stats_.framing,  stats_.keepAlive,  stats_.protoMux};
}

ZTResult TransportStack::buildProtocolBlock() {
  ProtocolBlockRecords records{config_.fragmentation, config_.retransmit, config_.channelMux,
                               stats_.fragmentation,  stats_.retransmit,  stats_.channelMux};
  std::shared_ptr<ProtocolBlock> block(new (std::nothrow) ProtocolBlock(std::move(records)));
  if (!block) return ZTError::eNoMemory;
  ZTResult result = block->init();
  if (!result.isError()) result = addProtocol(0, block);
  if (!result.isError()) protocol_ = std::move(block);
  return result;
}

ZTResult TransportStack::init() {
  if (!config_.isComplete() || !stats_.isComplete()) return ZTError::eVerifyFailed;
  ZTResult result = baseInit();
  if (result.isError()) return result;
  return logFailure(buildProtocolBlock(), u"init: failed to initialize the protocol-block");
}

ZTResult TransportStack::addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user) {
  ZTResult result = protocol_ ? protocol_->addChannel(author, number, std::move(user)) : ZTResult(ZTError::eNotFound);
  return channelAdded(result, author, number);
}

bool TransportStack::hasChannel(uint32_t author, uint32_t number) const {
  return protocol_ && protocol_->hasChannel(author, number);
}

}  // namespace comm::transport::mcast
