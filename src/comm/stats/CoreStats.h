// The statistics records of the scheduling core and the record every stack layer shares. Plain
// values: copying a record copies its counts (a deep clone of a tree starts from them).
#pragma once

#include <cstdint>

#include "comm/stats/Histogram.h"
#include "comm/stats/IStats.h"
#include "comm/stats/Moments.h"

namespace comm::stats {

// The options with a divisor of 1,000: microsecond collectors described in milliseconds.
DescribeOptions inMillis(const DescribeOptions& options);

// Every timed task schedule and every io stage schedule. Run durations are microseconds.
struct ScheduleStats : IStats {
  int64_t tasksAdded = 0;
  int64_t tasksSelected = 0;
  int64_t tasksExecuted = 0;
  int64_t tasksRemaining = 0;
  int64_t overBudget = 0;
  Moments<int64_t> runs;
  Moments<int64_t> queueLength;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

// The scheduler: busy times of iterations in microseconds.
struct SchedulerStats : IStats {
  static constexpr int64_t kLongRun = 500000;
  static constexpr size_t kLongRunsKept = 50;
  SchedulerStats();
  int64_t tasksScheduled = 0;
  int64_t idleRuns = 0;
  int64_t sleepTime = 0;  // microseconds
  Histogram runs;
  RecentValues longRuns;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

// The dispatch schedule.
struct DispatchStats : IStats {
  int64_t msgsSent = 0;
  int64_t msgsReceived = 0;
  int64_t msgsDelivered = 0;
  int64_t msgsDelayed = 0;
  int64_t overBudget = 0;
  Moments<int64_t> runs;
  Moments<int64_t> msgsReady;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

// Shared by every stack layer; layers with more fields describe theirs after these.
struct LayerStats : IStats {
  Moments<int64_t> pushes;
  Moments<int64_t> pulls;
  int64_t drops = 0;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

}  // namespace comm::stats
