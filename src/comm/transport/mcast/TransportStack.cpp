/*
 * Builds the multicast protocol block from the stack's records and has the base class install it
 * as protocol 0.
 */
#include "comm/transport/mcast/TransportStack.h"

#include <new>

namespace comm::transport::mcast {

TransportStack::~TransportStack() { close(); }

ZTResult TransportStack::init() {
  const ProtocolBlockRecords records{config_.fragmentation, config_.retransmit, config_.channelMux,
                                     stats_.fragmentation,  stats_.retransmit,  stats_.channelMux};
  std::shared_ptr<ProtocolBlock> block(new (std::nothrow) ProtocolBlock(records));
  ZTResult result = initWith(recordsComplete(), block, 0);
  // Stored only on success, so a failed first init leaves protocolBlock() empty.
  if (!result.isError()) protocol_ = std::move(block);
  return result;
}

}  // namespace comm::transport::mcast
