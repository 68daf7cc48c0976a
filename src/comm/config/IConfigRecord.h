// The configuration record interface: a record appends its (key, value) text pairs in a fixed
// order; numbers in decimal, flags as "1" or "0".
#pragma once

#include "comm/stats/IStats.h"

namespace comm::config {

using stats::DescribeOptions;
using stats::DescribePairs;

class IConfigRecord {
 public:
  virtual ~IConfigRecord() = default;
  virtual void describe(DescribePairs& pairs, const DescribeOptions& options) const = 0;
};

// Appends key with a signed decimal value, or a flag as "1"/"0".
void addConfigPair(DescribePairs& pairs, const char16_t* key, int64_t value);
void addConfigFlag(DescribePairs& pairs, const char16_t* key, bool value);

}  // namespace comm::config
