// The io records of a transport kind: the device record (one aggregate per kind, one per
// connection below it) and the listener record. Plain values: copying a record copies its counts
// and its recent totals.
#pragma once

#include <cstdint>

#include "comm/io/stats/IoStatsNamespace.h"
#include "comm/stats/Histogram.h"

namespace comm::io::stats {

struct DeviceStats : IStats {
  static constexpr size_t kRecentKept = 10;
  uint64_t reads = 0;
  uint64_t bytesRead = 0;
  uint64_t writes = 0;
  uint64_t bytesWritten = 0;
  RecentValues bytesIn{kRecentKept};   // the read byte total after each read, newest first
  RecentValues bytesOut{kRecentKept};  // the written byte total after each write
  // One read (write) of n bytes at `timeMs` of the comm clock; the totals wrap at 2^64.
  void onRead(uint64_t n, int64_t timeMs);
  void onWrite(uint64_t n, int64_t timeMs);
  // The four counters; the two lists only when the detail is not 0.
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

// Nothing in the io layer counts these yet; the listeners that accept connections will.
struct ListenerStats : IStats {
  uint64_t accepted = 0;
  uint64_t active = 0;
  uint64_t errors = 0;
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

}  // namespace comm::io::stats
