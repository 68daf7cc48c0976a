/*
 * Hangs the rpc transport's configuration and statistics records under a "transport" node and
 * checks that each set is complete. Configuration then has a number of values overwritten with the
 * ones rpc uses, so what the tree supplied for those fields does not last. Stacks should be built
 * from a set only after its attach call succeeded.
 */
#include "comm/transport/rpc/RpcTransportConfig.h"

#include <new>

#include "comm/transport/TransportConfig.h"
#include "comm/io/bandwidth/ShapingFactory.h"

namespace comm::transport::rpc {

namespace Direction = io::bandwidth::Direction;

void AdaptorConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"protoVersion", protoVersion);
}

namespace {
// Dereferences the records without testing them, so it may run only after isComplete() has
// answered true. The packet limit is 65 times the fragment limit: 65 * 4096 = 266240.
ZTResult forceRpcValues(RpcTransportConfigSet& set) {
  set.framing->frameType = 1;
  set.fragmentation->maxFragSize = kRpcMaxFragSize;
  set.fragmentation->maxPktSize = kRpcMaxPktSize;
  set.flowControl->deprecated = true;
  set.shaping->role = io::bandwidth::ShapingRole::eEP;
  // A reference into the shared record, so the assignments below change the configuration that the
  // tree and the stacks see.
  io::bandwidth::BandwidthRecord& upstream = set.shaping->records[Direction::eUpstream];
  upstream.direction = Direction::eUpstream;
  upstream.priority = 3;
  upstream.minBandwidth = 50;
  upstream.demand = 50;
  upstream.isBursty = 1;
  // Made last: on eNoMemory the values above have already been written.
  set.shaping->factory.reset(new (std::nothrow) io::bandwidth::ShapingFactory());
  return set.shaping->factory ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}
}  // namespace

ZTResult attachRpcTransportConfig(config::TreeNode& root, RpcTransportConfigSet& set) {
  config::TreeNode* node = nullptr;
  ZTResult result = config::createConfigChild(root, u"transport", node);
  if (!result.isError())
    result = attachInOrder(*node, u"shaping", set.shaping, u"framing", set.framing, u"keepAlive", set.keepAlive,
                           u"protoMux", set.protoMux, u"flowControl", set.flowControl, u"channelMux", set.channelMux,
                           u"fragmentation", set.fragmentation, u"adaptor", set.adaptor);
  // The attach error is returned ahead of the completeness check, so eVerifyFailed means that
  // attaching succeeded and a record is still empty.
  if (result.isError()) return result;
  if (!set.isComplete()) return ZTError::eVerifyFailed;
  return forceRpcValues(set);
}

// Same node name and record order as the configuration, but nothing is overwritten afterwards, so
// completeness decides the result.
ZTResult attachRpcTransportStats(config::TreeNode& root, RpcTransportStatsSet& set) {
  config::TreeNode* node = nullptr;
  ZTResult result = config::createStatsChild(root, u"transport", node);
  if (!result.isError())
    result = attachInOrder(*node, u"shaping", set.shaping, u"framing", set.framing, u"keepAlive", set.keepAlive,
                           u"protoMux", set.protoMux, u"flowControl", set.flowControl, u"channelMux", set.channelMux,
                           u"fragmentation", set.fragmentation, u"adaptor", set.adaptor);
  if (result.isError()) return result;
  return set.isComplete() ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eVerifyFailed);
}

}  // namespace comm::transport::rpc
