// The bandwidth record of one direction (kbit/s), and the shaping configuration that holds one
// per direction together with the role, mode and policy of the shaping layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "comm/config/IConfigRecord.h"

namespace comm::io::bandwidth {

class ShapingFactory;

namespace Direction {
inline constexpr int32_t eUpstream = 0;
inline constexpr int32_t eDownstream = 1;
}  // namespace Direction

struct BandwidthRecord {
  int32_t registrationId = 0;  // 0 in every configured record
  int32_t direction = Direction::eUpstream;
  int32_t priority = 0;
  int32_t minBandwidth = 0;
  int32_t demand = 0;
  int32_t isBursty = 0;
  // "upstream::priority" and so on; any direction other than 0 is "downstream".
  void describe(config::DescribePairs& pairs) const;
};

namespace ShapingRole {
inline constexpr int32_t eUnknown = 0;
inline constexpr int32_t eEP = 1;
inline constexpr int32_t eCommSrv = 2;
}  // namespace ShapingRole

namespace ShapingMode {
inline constexpr int32_t eAbsent = 0;
inline constexpr int32_t ePassive = 1;
inline constexpr int32_t eUpstream = 2;
inline constexpr int32_t eBiDirectional = 3;
}  // namespace ShapingMode

namespace ShapingPolicy {
inline constexpr int32_t eFixed = 0;
inline constexpr int32_t eLinear = 1;
inline constexpr int32_t eCompletePull = 2;
}  // namespace ShapingPolicy

const char16_t* roleName(int32_t role);
const char16_t* modeName(int32_t mode);
const char16_t* policyName(int32_t policy);

// The "shaping" configuration record.
struct ShapingConfig : config::IConfigRecord {
  int32_t role = ShapingRole::eUnknown;
  int32_t mode = ShapingMode::eAbsent;
  int32_t policy = ShapingPolicy::eFixed;
  std::map<int32_t, BandwidthRecord> records;  // by direction
  std::shared_ptr<ShapingFactory> factory;
  // "role" and "mode" by name (or number), then each record.
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

}  // namespace comm::io::bandwidth
