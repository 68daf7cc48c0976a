/*
 * Turns numbers into text pairs and derives average, variance and standard deviation from the
 * running sums of a moments record, so no samples need to be stored. A collector with a null
 * record appends nothing.
 */
#include "comm/stats/Moments.h"

#include <cmath>

namespace comm::stats {

void addPair(DescribePairs& pairs, const ZTString& name, const char16_t* key, uint64_t value) {
  pairs.emplace_back(name + key, ZTString(value, 10));
}

void addPair(DescribePairs& pairs, const ZTString& name, const char16_t* key, double value) {
  ZTString text;
  text.format(u"%.4f", value);
  pairs.emplace_back(name + key, text);
}

void StatsCollector<Moments<int64_t>>::describe(DescribePairs& pairs, const DescribeOptions& options) const {
  if (!moments_) return;
  const Moments<int64_t>& m = *moments_;
  const int64_t d = options.divisor > 0 ? options.divisor : 1;
  addPair(pairs, name_, u"count", static_cast<uint64_t>(m.count));
  addPair(pairs, name_, u"sum", static_cast<uint64_t>(m.sum / d));
  if (options.detail == 0) return;
  addPair(pairs, name_, u"last", static_cast<uint64_t>(m.last / d));
  const double average = m.count == 0 ? 0.0 : static_cast<double>(m.sum) / static_cast<double>(m.count);
  // Divides in floating point, so the fraction survives: samples 1000 and 1500 with divisor 1000
  // give sum 2 but average 1.2500.
  addPair(pairs, name_, u"average", average / static_cast<double>(d));
  if (options.detail == 2) {
    double variance = 0.0;
    if (m.count >= 2) {
      const double n = static_cast<double>(m.count);
      const double sum = static_cast<double>(m.sum);
      // Sample variance over n - 1: samples 2 and 4 give (20 - 36 / 2) / 1 = 2.
      variance = (static_cast<double>(m.sumOfSquares) - sum * sum / n) / (n - 1);
      // Rounding can push a tiny variance below zero, and its square root would be NaN.
      if (variance < 0) variance = 0;
    }
    // Variance is in squared units, so the divisor applies twice.
    addPair(pairs, name_, u"variance", variance / static_cast<double>(d * d));
    addPair(pairs, name_, u"stddev", std::sqrt(variance) / static_cast<double>(d));
    addPair(pairs, name_, u"min", static_cast<uint64_t>(m.minimum / d));
  }
  addPair(pairs, name_, u"max", static_cast<uint64_t>(m.maximum / d));
}

}  // namespace comm::stats
