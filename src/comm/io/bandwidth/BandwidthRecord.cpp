/*
 * Turns the shaping configuration into name and value pairs for display. The configuration writes
 * its role and mode, then lets each direction's record add its own values under a direction
 * prefix. Numbers without a known name are shown as numbers.
 */
#include "comm/io/bandwidth/BandwidthRecord.h"

#include "comm/io/bandwidth/ShapingFactory.h"

namespace comm::io::bandwidth {

namespace {
// With direction downstream, key demand and value 512 the pair is downstream::demand and 512.
void addKeyed(config::DescribePairs& pairs, const char16_t* direction, const char16_t* key, int32_t value) {
  ZTString name;
  name.format(u"%s::%s", direction, key);
  pairs.emplace_back(name, ZTString(value, 10));
}

void addNamed(config::DescribePairs& pairs, const char16_t* key, const char16_t* name, int32_t value) {
  pairs.emplace_back(ZTString(key), name ? ZTString(name) : ZTString(value, 10));
}
}  // namespace

void BandwidthRecord::describe(config::DescribePairs& pairs) const {
  const char16_t* name = direction == Direction::eUpstream ? u"upstream" : u"downstream";
  addKeyed(pairs, name, u"priority", priority);
  addKeyed(pairs, name, u"minBandwidth", minBandwidth);
  addKeyed(pairs, name, u"demand", demand);
  addKeyed(pairs, name, u"isBursty", isBursty);
}

namespace {
// The sign test comes before the cast, which would turn -1 into a huge index. Mode 3 gives
// eBiDirectional; mode 4 gives null, which addNamed prints as 4.
template <size_t N>
const char16_t* nameIn(const char16_t* const (&names)[N], int32_t value) {
  return value >= 0 && static_cast<size_t>(value) < N ? names[value] : nullptr;
}
}  // namespace

const char16_t* roleName(int32_t role) {
  static const char16_t* const kNames[] = {u"eUnknown", u"eEP", u"eCommSrv"};
  return nameIn(kNames, role);
}

const char16_t* modeName(int32_t mode) {
  static const char16_t* const kNames[] = {u"eAbsent", u"ePassive", u"eUpstream", u"eBiDirectional"};
  return nameIn(kNames, mode);
}

const char16_t* policyName(int32_t policy) {
  static const char16_t* const kNames[] = {u"eFixed", u"eLinear", u"eCompletePull"};
  return nameIn(kNames, policy);
}

void ShapingConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  addNamed(pairs, u"role", roleName(role), role);
  addNamed(pairs, u"mode", modeName(mode), mode);
  // The map sorts by key, so 0 comes before 1; the prefix comes from the record's own direction,
  // not from the key.
  for (const auto& [direction, record] : records) record.describe(pairs);
}

}  // namespace comm::io::bandwidth
