#include "comm/io/bandwidth/BandwidthRecord.h"

#include "comm/io/bandwidth/ShapingFactory.h"

namespace comm::io::bandwidth {

namespace {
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

const char16_t* roleName(int32_t role) {
  switch (role) {
    case ShapingRole::eUnknown: return u"eUnknown";
    case ShapingRole::eEP: return u"eEP";
    case ShapingRole::eCommSrv: return u"eCommSrv";
    default: return nullptr;
  }
}

const char16_t* modeName(int32_t mode) {
  switch (mode) {
    case ShapingMode::eAbsent: return u"eAbsent";
    case ShapingMode::ePassive: return u"ePassive";
    case ShapingMode::eUpstream: return u"eUpstream";
    case ShapingMode::eBiDirectional: return u"eBiDirectional";
    default: return nullptr;
  }
}

const char16_t* policyName(int32_t policy) {
  switch (policy) {
    case ShapingPolicy::eFixed: return u"eFixed";
    case ShapingPolicy::eLinear: return u"eLinear";
    case ShapingPolicy::eCompletePull: return u"eCompletePull";
    default: return nullptr;
  }
}

void ShapingConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  addNamed(pairs, u"role", roleName(role), role);
  addNamed(pairs, u"mode", modeName(mode), mode);
  for (const auto& [direction, record] : records) record.describe(pairs);
}

}  // namespace comm::io::bandwidth
