// The statistics record interface and what describing a record takes and gives. A record appends
// its (key, value) text pairs in a fixed order; numbers are written in decimal, flags as "1"/"0".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/ZTString.h"

namespace comm::stats {

struct DescribeOptions {
  int32_t depth = INT32_MAX;  // tree levels still to describe; 0 describes nothing
  int32_t reserved = 0;
  int32_t detail = 1;              // 0 counts only, 1 normal, 2 full
  int32_t style = 0;               // 1: compact bin names
  int32_t divisor = 1;             // unit divisor for times and sizes
  std::set<std::u16string> names;  // kept by the tree walker
};

using DescribePairs = std::vector<std::pair<ZTString, ZTString>>;

class IStats {
 public:
  virtual ~IStats() = default;
  virtual void describe(DescribePairs& pairs, const DescribeOptions& options) const = 0;
};

// Appends name + key with the value as unsigned decimal.
void addPair(DescribePairs& pairs, const ZTString& name, const char16_t* key, uint64_t value);
// Appends name + key with the value as "%.4f".
void addPair(DescribePairs& pairs, const ZTString& name, const char16_t* key, double value);

}  // namespace comm::stats
