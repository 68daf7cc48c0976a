#include "comm/io/stats/DeviceStats.h"

namespace comm::io::stats {

namespace {
const ZTString kNoName;
}  // namespace

void DeviceStats::onRead(uint64_t n, int64_t timeMs) {
  ++reads;
  bytesRead += n;
  bytesIn.add(timeMs, static_cast<int64_t>(bytesRead));
}

void DeviceStats::onWrite(uint64_t n, int64_t timeMs) {
  ++writes;
  bytesWritten += n;
  bytesOut.add(timeMs, static_cast<int64_t>(bytesWritten));
}

void DeviceStats::describe(DescribePairs& pairs, const DescribeOptions& options) const {
  addPair(pairs, kNoName, u"reads", reads);
  addPair(pairs, kNoName, u"bytesRead", bytesRead);
  addPair(pairs, kNoName, u"writes", writes);
  addPair(pairs, kNoName, u"bytesWritten", bytesWritten);
  if (options.detail == 0) return;
  bytesIn.describe(pairs, options, u"bytesIn::");
  bytesOut.describe(pairs, options, u"bytesOut::");
}

void ListenerStats::describe(DescribePairs& pairs, const DescribeOptions&) const {
  addPair(pairs, kNoName, u"accepted", accepted);
  addPair(pairs, kNoName, u"active", active);
  addPair(pairs, kNoName, u"errors", errors);
}

}  // namespace comm::io::stats
