// The session core's timing statistics, in microseconds: the whole component quantum, the routing
// engine's maintenance, the event dispatch, and two kept for the channel and participant managers.
#pragma once

#include <cstdint>

#include "comm/stats/Moments.h"

namespace comm::session::mcast {

struct CoreComponentStats : public stats::IStats {
  stats::Moments<int64_t> core;
  stats::Moments<int64_t> engine;
  stats::Moments<int64_t> eventMgr;
  stats::Moments<int64_t> chanMgr;
  stats::Moments<int64_t> partMgr;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override {
    stats::describeMoments(pairs, options, u"core::", core);
    stats::describeMoments(pairs, options, u"engine::", engine);
    stats::describeMoments(pairs, options, u"eventMgr::", eventMgr);
    stats::describeMoments(pairs, options, u"chanMgr::", chanMgr);
    stats::describeMoments(pairs, options, u"partMgr::", partMgr);
  }
};

}  // namespace comm::session::mcast
