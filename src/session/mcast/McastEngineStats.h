// The routing engine's statistics record: peers now and in all, and streams in all.
#pragma once

#include <cstdint>

#include "comm/stats/IStats.h"

namespace comm::session::mcast {

struct McastEngineStats : public stats::IStats {
  uint32_t currentPeers = 0;
  uint32_t totalPeers = 0;
  uint32_t totalStreams = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override {
    stats::addPair(pairs, ZTString(), u"currentPeers", uint64_t{currentPeers});
    stats::addPair(pairs, ZTString(), u"totalPeers", uint64_t{totalPeers});
    stats::addPair(pairs, ZTString(), u"totalStreams", uint64_t{totalStreams});
  }
};

}  // namespace comm::session::mcast
