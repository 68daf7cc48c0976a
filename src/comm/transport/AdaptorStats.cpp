/*
 * Turns the adaptor counters and timings into name and value pairs. Each describe runs its base
 * class's first, so the layer record comes out ahead of the bytes and times, and the rpc times
 * come last.
 */
#include "comm/transport/AdaptorStats.h"

namespace comm::transport {

void AdaptorStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  LayerStats::describe(pairs, options);
  stats::addPair(pairs, ZTString(), u"pushedBytes", static_cast<uint64_t>(pushedBytes));
  stats::addPair(pairs, ZTString(), u"pulledBytes", static_cast<uint64_t>(pulledBytes));
  // Only the timings use the converted options; the layer record gets the caller's own.
  const stats::DescribeOptions millis = stats::inMillis(options);
  stats::describeMoments(pairs, millis, u"pushTime::", pushTime);
  stats::describeMoments(pairs, millis, u"pullTime::", pullTime);
  stats::describeMoments(pairs, millis, u"notifyTime::", notifyTime);
}

void RpcAdaptorStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  AdaptorStats::describe(pairs, options);
  // Converted again from the caller's options, since the base call's converted copy is local to
  // it.
  const stats::DescribeOptions millis = stats::inMillis(options);
  stats::describeMoments(pairs, millis, u"serializeTime::", serializeTime);
  stats::describeMoments(pairs, millis, u"deserializeTime::", deserializeTime);
}

}  // namespace comm::transport
