// A histogram of samples with fixed bins, and the short list of recent outliers.
//
// Bins are stored in order: the below bin (lower = upper = lo), the range bins that tile lo..hi,
// the above bin (lower = upper = hi). A range holds the values above its lower bound up to and
// including its upper bound; the first range also holds lo.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "comm/stats/Moments.h"

namespace comm::stats {

class Histogram {
 public:
  struct Bin {
    int32_t kind = 0;  // 0 range, 1 below, 2 above
    int64_t lower = 0;
    int64_t upper = 0;
    Moments<int64_t> moments;
  };
  static constexpr int32_t kRange = 0;
  static constexpr int32_t kBelow = 1;
  static constexpr int32_t kAbove = 2;

  // Bins below lo, one range lo..hi, above hi.
  Histogram(int64_t lo, int64_t hi);
  // Bins below lo, ceil((hi - lo) / width) ranges of the width (at least one), above their end.
  Histogram(int64_t lo, int64_t hi, int64_t width);

  // Splits the range holding x at x; x outside lo..hi is ignored.
  void split(int64_t x);
  void add(int64_t v);
  // The overall moments under `name`, then every bin by its kind; detail 1 reads as 0.
  void describe(DescribePairs& pairs, const DescribeOptions& options, const ZTString& name) const;

  const Moments<int64_t>& moments() const { return moments_; }
  const std::vector<Bin>& bins() const { return bins_; }

 private:
  Moments<int64_t> moments_;
  std::vector<Bin> bins_;
  int64_t lo_;
  int64_t hi_;
  int64_t width_ = 0;
  bool uniform_ = false;
};

class RecentValues {
 public:
  struct Entry {
    int64_t time;  // milliseconds of the comm clock
    int64_t value;
  };
  explicit RecentValues(size_t capacity) : capacity_(capacity) {}
  // Keeps at most capacity entries, newest first.
  void add(int64_t time, int64_t value);
  void describe(DescribePairs& pairs, const DescribeOptions& options, const ZTString& name) const;
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  size_t capacity_;
  std::deque<Entry> entries_;
};

}  // namespace comm::stats
