/*
 * Builds the rpc protocol block from the stack's records and has the base class install it under
 * kRpcProtocolId.
 */
#include "comm/transport/rpc/TransportStack.h"

#include <new>

namespace comm::transport::rpc {

TransportStack::~TransportStack() { close(); }

ZTResult TransportStack::init() {
  const ProtocolBlockRecords records{config_.flowControl, config_.channelMux, config_.fragmentation,
                                     stats_.flowControl,  stats_.channelMux,  stats_.fragmentation};
  std::shared_ptr<ProtocolBlock> block(new (std::nothrow) ProtocolBlock(records));
  ZTResult result = initWith(recordsComplete(), block, kRpcProtocolId);
  // Stored only on success, so a failed first init leaves protocolBlock() empty.
  if (!result.isError()) protocol_ = std::move(block);
  return result;
}

}  // namespace comm::transport::rpc
