/*
 * Fills the configuration and statistics sets and hangs their records in the two trees under a
 * node named transport. Both functions create the node, attach the records in a fixed order, stop
 * at the first failure and check that the set is complete. The configuration function then writes
 * its defaults into the attached records.
 */
#include "comm/transport/TransportConfig.h"

#include <new>

#include "comm/io/bandwidth/ShapingFactory.h"

namespace comm::transport {

using io::bandwidth::BandwidthRecord;
namespace Direction = io::bandwidth::Direction;

namespace {
// Both directions get the same numbers. A demand of 20 gives a shaped layer 250 bytes per 100 ms
// until a grant arrives.
BandwidthRecord endpointRecord(int32_t direction) {
  BandwidthRecord record;
  record.direction = direction;
  record.priority = 2;
  record.minBandwidth = 20;
  record.demand = 20;
  record.isBursty = 1;
  return record;
}
}  // namespace

ZTResult attachTransportConfig(config::TreeNode& root, TransportConfigSet& set) {
  config::TreeNode* node = nullptr;
  ZTResult result = config::createConfigChild(root, u"transport", node);
  if (!result.isError())
    result = attachInOrder(*node, u"shaping", set.shaping, u"framing", set.framing, u"keepAlive", set.keepAlive,
                           u"protoMux", set.protoMux, u"retransmit", set.retransmit, u"channelMux", set.channelMux,
                           u"fragmentation", set.fragmentation);
  if (result.isError()) return result;
  // Must come before the assignments, which dereference the holders without a check of their own.
  if (!set.isComplete()) return ZTError::eVerifyFailed;
  set.framing->frameType = 0;
  set.fragmentation->maxFragSize = 2048;
  set.shaping->role = io::bandwidth::ShapingRole::eEP;
  set.shaping->factory.reset(new (std::nothrow) io::bandwidth::ShapingFactory());
  if (!set.shaping->factory) return ZTError::eNoMemory;
  set.shaping->records[Direction::eDownstream] = endpointRecord(Direction::eDownstream);
  // ShapingStack::init looks up this record for the role eEP and fails without it.
  set.shaping->records[Direction::eUpstream] = endpointRecord(Direction::eUpstream);
  return ZTError::eNoError;
}

ZTResult attachTransportStats(config::TreeNode& root, TransportStatsSet& set) {
  config::TreeNode* node = nullptr;
  ZTResult result = config::createStatsChild(root, u"transport", node);
  if (!result.isError())
    result = attachInOrder(*node, u"shaping", set.shaping, u"framing", set.framing, u"keepAlive", set.keepAlive,
                           u"retransmit", set.retransmit, u"fragmentation", set.fragmentation, u"protoMux",
                           set.protoMux, u"channelMux", set.channelMux, u"adaptor", set.adaptor);
  if (result.isError()) return result;
  return set.isComplete() ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eVerifyFailed);
}

}  // namespace comm::transport
