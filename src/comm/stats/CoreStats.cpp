/*
 * Writes scheduling, dispatch and layer counters as key and value text pairs in a fixed order.
 * Plain counters go through addPair, where the cast to uint64_t selects the integer overload; a
 * bare int64_t would be ambiguous between that one and the double one. Sample series go through
 * describeMoments or a histogram, and those held in microseconds are passed inMillis options.
 */
#include "comm/stats/CoreStats.h"

namespace comm::stats {

namespace {
const ZTString kNoName;
}  // namespace

DescribeOptions inMillis(const DescribeOptions& options) {
  DescribeOptions copy = options;
  // Replaces the caller's divisor instead of multiplying it; depth, detail and style pass through
  // unchanged.
  copy.divisor = 1000;
  return copy;
}

void ScheduleStats::describe(DescribePairs& pairs, const DescribeOptions& options) const {
  addPair(pairs, kNoName, u"tasksAdded", static_cast<uint64_t>(tasksAdded));
  addPair(pairs, kNoName, u"tasksSelected", static_cast<uint64_t>(tasksSelected));
  addPair(pairs, kNoName, u"tasksExecuted", static_cast<uint64_t>(tasksExecuted));
  addPair(pairs, kNoName, u"tasksRemaining", static_cast<uint64_t>(tasksRemaining));
  addPair(pairs, kNoName, u"overBudget", static_cast<uint64_t>(overBudget));
  describeMoments(pairs, inMillis(options), u"runs::", runs);
  // A queue length is a count, not a time, so it keeps the caller's divisor.
  describeMoments(pairs, options, u"queueLength::", queueLength);
}

SchedulerStats::SchedulerStats() : runs(0, kLongRun), longRuns(kLongRunsKept) {
  // Ascending cuts always split the last range, giving ten ranges from 0..10000 to 200000..500000.
  // A run of 10000 falls in the first, one of 500001 in the above bin.
  for (int64_t at : {10000, 20000, 30000, 40000, 50000, 60000, 80000, 100000, 200000}) runs.split(at);
}

void SchedulerStats::describe(DescribePairs& pairs, const DescribeOptions& options) const {
  addPair(pairs, kNoName, u"tasksScheduled", static_cast<uint64_t>(tasksScheduled));
  addPair(pairs, kNoName, u"idleRuns", static_cast<uint64_t>(idleRuns));
  // addPair applies no divisor, so the conversion happens here: 2500 microseconds print as 2.
  addPair(pairs, kNoName, u"sleepTime", static_cast<uint64_t>(sleepTime / 1000));
  runs.describe(pairs, inMillis(options), u"runs::");
  longRuns.describe(pairs, inMillis(options), u"longRuns::");
}

void DispatchStats::describe(DescribePairs& pairs, const DescribeOptions& options) const {
  addPair(pairs, kNoName, u"msgsSent", static_cast<uint64_t>(msgsSent));
  addPair(pairs, kNoName, u"msgsReceived", static_cast<uint64_t>(msgsReceived));
  addPair(pairs, kNoName, u"msgsDelivered", static_cast<uint64_t>(msgsDelivered));
  addPair(pairs, kNoName, u"msgsDelayed", static_cast<uint64_t>(msgsDelayed));
  addPair(pairs, kNoName, u"overBudget", static_cast<uint64_t>(overBudget));
  describeMoments(pairs, inMillis(options), u"runs::", runs);
  describeMoments(pairs, options, u"msgsReady::", msgsReady);
}

void LayerStats::describe(DescribePairs& pairs, const DescribeOptions& options) const {
  describeMoments(pairs, options, u"pushes::", pushes);
  describeMoments(pairs, options, u"pulls::", pulls);
  addPair(pairs, kNoName, u"drops", static_cast<uint64_t>(drops));
}

}  // namespace comm::stats
