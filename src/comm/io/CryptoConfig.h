// The crypto handler's configuration record ("security" in the agent's configuration tree) and
// its statistics record ("crypto"). Only the record itself lives here so far.
#pragma once

#include <cstdint>
#include <vector>

#include "comm/config/IConfigRecord.h"
#include "comm/stats/IStats.h"

namespace comm::io {

struct CryptoConfig : config::IConfigRecord {
  ZTString secureIPs;
  ZTString secureIPsFile = u"secureips.cfg";
  ZTString identity = u"IdentityTestCertificate.scf";
  ZTString trusted = u"TrustedTestCertificate.scf";
  ZTString expiration;
  bool allowTestCerts = false;
  bool reconnect = true;
  bool enableClose = true;
  uint32_t shedThreshold = 0;  // 0: no limit
  std::vector<ZTString> list;  // copied with the record
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct CryptoStats : stats::IStats {
  int64_t ongoing = 0;
  int64_t rejected = 0;
  int64_t connections = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

}  // namespace comm::io
