// The statistics record the channel adaptors above a transport stack share: the layer record,
// the bytes moved each way, and the time spent in push, pull and notification (collected in
// microseconds, described in milliseconds). The rpc message adaptor adds its serialisation times.
#pragma once

#include <cstdint>

#include "comm/stats/CoreStats.h"

namespace comm::transport {

struct AdaptorStats : stats::LayerStats {
  int64_t pushedBytes = 0;
  int64_t pulledBytes = 0;
  stats::Moments<int64_t> pushTime;    // microseconds
  stats::Moments<int64_t> pullTime;    // microseconds
  stats::Moments<int64_t> notifyTime;  // microseconds
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
  // Clears the layer record only; byte counts and times run on.
  void reset() { static_cast<stats::LayerStats&>(*this) = stats::LayerStats(); }
};

struct RpcAdaptorStats : AdaptorStats {
  stats::Moments<int64_t> serializeTime;    // microseconds
  stats::Moments<int64_t> deserializeTime;  // microseconds
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

}  // namespace comm::transport
