/*
 * Writes the timings and the composer counters as named pairs for a statistics reader. The timings
 * are recorded in microseconds and only converted on the way out, through options derived once per
 * call.
 */
#include "session/dstate/ViewProcessingStats.h"

#include "comm/stats/CoreStats.h"

namespace comm::session::mcast::dstate {

void ViewProcessingStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  const stats::DescribeOptions millis = stats::inMillis(options);
  stats::describeMoments(pairs, millis, u"collect::", collect);
  stats::describeMoments(pairs, millis, u"pull::", pull);
  stats::describeMoments(pairs, millis, u"push::", push);
  stats::describeMoments(pairs, millis, u"render::", render);
  stats::describeMoments(pairs, millis, u"reset::", reset);
  stats::describeMoments(pairs, millis, u"receive::", receive);
  stats::describeMoments(pairs, millis, u"publish::", publish);
}

void DStateStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  // The base goes first, which puts the counters behind the timings. They are 32-bit fields, so
  // the braces below widen them without narrowing.
  ViewProcessingStats::describe(pairs, options);
  const ZTString prefix(u"composer::");
  stats::addPair(pairs, prefix, u"aggregate", uint64_t{composer.aggregate});
  stats::addPair(pairs, prefix, u"consumer", uint64_t{composer.consumer});
  stats::addPair(pairs, prefix, u"consensus", uint64_t{composer.consensus});
}

}  // namespace comm::session::mcast::dstate
