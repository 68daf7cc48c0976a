// Moments of a series of samples (count, sum, sum of squares, minimum, maximum, last) and the
// collector that describes them under a name.
#pragma once

#include <cstdint>

#include "comm/stats/IStats.h"

namespace comm::stats {

template <class T>
struct Moments {
  T count = 0;
  T sum = 0;
  T sumOfSquares = 0;
  T minimum = 0;
  T maximum = 0;
  T last = 0;

  void add(T v) {
    // The square wraps like the counters do (low 64 bits).
    const auto square = static_cast<T>(static_cast<uint64_t>(v) * static_cast<uint64_t>(v));
    if (count == 0) {
      minimum = v;
      maximum = v;
    } else if (v < minimum) {
      minimum = v;
    } else if (v > maximum) {
      maximum = v;
    }
    ++count;
    sum += v;
    sumOfSquares = static_cast<T>(static_cast<uint64_t>(sumOfSquares) + static_cast<uint64_t>(square));
    last = v;
  }
};

template <class Record>
class StatsCollector;

// Describes a moments record under `name` (a text ending in "::", or empty): count and sum; with
// detail 1 also last, average and max; with detail 2 also variance, stddev and min before max.
template <>
class StatsCollector<Moments<int64_t>> : public IStats {
 public:
  StatsCollector(const ZTString& name, const Moments<int64_t>* moments) : name_(name), moments_(moments) {}
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;

 private:
  ZTString name_;
  const Moments<int64_t>* moments_;
};

inline void describeMoments(DescribePairs& pairs, const DescribeOptions& options, const ZTString& name,
                            const Moments<int64_t>& moments) {
  StatsCollector<Moments<int64_t>>(name, &moments).describe(pairs, options);
}

}  // namespace comm::stats
