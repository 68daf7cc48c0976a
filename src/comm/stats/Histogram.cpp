/*
 * Sorts samples into value ranges and keeps a short list of recent values, both described as text
 * pairs. A sample enters the overall moments and one bin. Adding relies on bins_ holding the below
 * bin first, the above bin last and ascending ranges between them, an order that split preserves.
 * Splits belong before the first sample, because a split empties the range it cuts.
 */
#include "comm/stats/Histogram.h"

namespace comm::stats {

Histogram::Histogram(int64_t lo, int64_t hi) : lo_(lo), hi_(hi) {
  bins_.push_back(Bin{kBelow, lo, lo, {}});
  bins_.push_back(Bin{kRange, lo, hi, {}});
  bins_.push_back(Bin{kAbove, hi, hi, {}});
}

Histogram::Histogram(int64_t lo, int64_t hi, int64_t width) : lo_(lo), hi_(hi), width_(width), uniform_(true) {
  if (width_ <= 0) width_ = 1;
  // Rounds up so the ranges reach hi: 0..25 with width 10 gives (25 + 9) / 10 = 3 ranges.
  int64_t count = hi > lo ? (hi - lo + width_ - 1) / width_ : 1;
  if (count < 1) count = 1;
  bins_.push_back(Bin{kBelow, lo, lo, {}});
  for (int64_t i = 0; i < count; ++i) bins_.push_back(Bin{kRange, lo + i * width_, lo + (i + 1) * width_, {}});
  const int64_t end = lo + count * width_;
  bins_.push_back(Bin{kAbove, end, end, {}});
  // The bound moves to the end of the last range, 30 in that example, so 26..30 count there and
  // not as above.
  hi_ = end;
}

void Histogram::split(int64_t x) {
  if (x < lo_ || x > hi_) return;
  for (size_t i = 1; i + 1 < bins_.size(); ++i) {
    Bin& bin = bins_[i];
    if (bin.upper < x) continue;
    // Takes the old upper bound before it is overwritten. Splitting 0..100 at 40 leaves 0..40 here
    // and puts 40..100 after it.
    Bin upperPart{kRange, x, bin.upper, {}};
    bin.upper = x;
    // Moments cannot be divided between the halves, so both start empty while the overall moments
    // keep the samples.
    bin.moments = {};
    // The insert can invalidate the bin reference, so nothing may use it afterwards.
    bins_.insert(bins_.begin() + static_cast<std::ptrdiff_t>(i) + 1, upperPart);
    break;
  }
  uniform_ = false;
}

void Histogram::add(int64_t v) {
  moments_.add(v);
  if (v < lo_) {
    bins_.front().moments.add(v);
    return;
  }
  if (v > hi_) {
    bins_.back().moments.add(v);
    return;
  }
  if (uniform_) {
    const int64_t index = v == lo_ ? 1 : (v + width_ - 1) / width_;
    const size_t at = static_cast<size_t>(index);
    (at >= 1 && at + 1 < bins_.size() ? bins_[at] : bins_.back()).moments.add(v);
    return;
  }
  // The first upper bound at or over v wins, so a value equal to a split point belongs to the
  // lower range.
  for (size_t i = 1; i + 1 < bins_.size(); ++i) {
    if (bins_[i].upper >= v) {
      bins_[i].moments.add(v);
      return;
    }
  }
}

void Histogram::describe(DescribePairs& pairs, const DescribeOptions& options, const ZTString& name) const {
  DescribeOptions copy = options;
  if (copy.detail == 1) copy.detail = 0;
  const int64_t d = options.divisor > 0 ? options.divisor : 1;
  const bool compact = options.style == 1;
  describeMoments(pairs, copy, name, moments_);
  for (const Bin& bin : bins_) {
    ZTString binName;
    switch (bin.kind) {
      case kRange:
        // With divisor 1000 the range 10000..20000 reads as bins[10-20], or as 10to20 in compact
        // style.
        binName.format(compact ? u"%s%I64dto%I64d::" : u"%sbins[%I64d-%I64d]::", name.c_str(), bin.lower / d,
                       bin.upper / d);
        break;
      case kBelow:
        binName.format(compact ? u"%slt%I64d::" : u"%sbins[<%I64d]::", name.c_str(), bin.upper / d);
        break;
      case kAbove:
        binName.format(compact ? u"%sgt%I64d::" : u"%sbins[>%I64d]::", name.c_str(), bin.lower / d);
        break;
      default:
        binName.format(compact ? u"%s::" : u"%sbins[?]::", name.c_str());
        break;
    }
    describeMoments(pairs, copy, binName, bin.moments);
  }
}

void RecentValues::add(int64_t time, int64_t value) {
  while (!entries_.empty() && entries_.size() >= capacity_) entries_.pop_back();
  entries_.push_front(Entry{time, value});
}

void RecentValues::describe(DescribePairs& pairs, const DescribeOptions& options, const ZTString& name) const {
  const int64_t d = options.divisor > 0 ? options.divisor : 1;
  addPair(pairs, name, u"size", static_cast<uint64_t>(entries_.size()));
  if (options.detail > 0) addPair(pairs, name, u"capacity", static_cast<uint64_t>(capacity_));
  if (options.detail != 2) return;
  for (const Entry& e : entries_) {
    ZTString key;
    key.format(options.style == 1 ? u"%s%I64d" : u"%sentries[%I64d]", name.c_str(), e.time);
    pairs.emplace_back(key, ZTString(static_cast<uint64_t>(e.value / d), 10));
  }
}

}  // namespace comm::stats
