// The timings of the distributed state: the processing engine's pass and the packet mappers'
// receives and publishes, each in microseconds and described in milliseconds. One record is
// shared by an engine and the mappers its owner makes. DStateStats, the multicast agent's
// "dstate" statistics node, adds the composers' counters.
#pragma once

#include <cstdint>

#include "comm/stats/IStats.h"
#include "comm/stats/Moments.h"

namespace comm::session::mcast::dstate {

struct ViewProcessingStats : stats::IStats {
  stats::Moments<int64_t> collect;  // choosing the collections of a pass
  stats::Moments<int64_t> pull;
  stats::Moments<int64_t> push;
  stats::Moments<int64_t> render;
  stats::Moments<int64_t> reset;
  stats::Moments<int64_t> receive;  // one receive of a packet input mapper
  stats::Moments<int64_t> publish;  // one publish of a packet output mapper
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct ComposerStats {
  uint32_t aggregate = 0;
  uint32_t consumer = 0;
  uint32_t consensus = 0;
};

struct DStateStats : ViewProcessingStats {
  ComposerStats composer;
  // The seven timings, then "composer::aggregate", "composer::consumer", "composer::consensus".
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

}  // namespace comm::session::mcast::dstate
