/*
 * Lists the inherited schedule counters first, then this record's own counters, and last the
 * priority histogram, described under priorities::.
 */
#include "comm/io/PullStats.h"

namespace comm::io {

void PullStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  ScheduleStats::describe(pairs, options);
  const ZTString none;
  stats::addPair(pairs, none, u"monitoredSessions", monitoredSessions);
  stats::addPair(pairs, none, u"spuriousTasks", spuriousTasks);
  stats::addPair(pairs, none, u"fullPulls", fullPulls);
  stats::addPair(pairs, none, u"partialPulls", partialPulls);
  priorities.describe(pairs, options, u"priorities::");
}

}  // namespace comm::io
