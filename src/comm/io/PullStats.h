// The pull schedule's statistics record ("pull" under agent/scheduling/io): the schedule counters
// first, then its own.
#pragma once

#include <cstdint>

#include "comm/stats/CoreStats.h"

namespace comm::io {

struct PullStats : stats::ScheduleStats {
  PullStats() : priorities(1, 10, 1) {}
  uint64_t monitoredSessions = 0;
  uint64_t spuriousTasks = 0;
  uint64_t fullPulls = 0;
  uint64_t partialPulls = 0;
  stats::Histogram priorities;  // one sample per pull task run: its priority
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

}  // namespace comm::io
