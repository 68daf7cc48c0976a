#include "comm/io/CryptoConfig.h"

namespace comm::io {

void CryptoConfig::describe(stats::DescribePairs& pairs, const stats::DescribeOptions&) const {
  pairs.emplace_back(ZTString(u"secureIPs"), secureIPs);
  pairs.emplace_back(ZTString(u"secureIPsFile"), secureIPsFile);
  pairs.emplace_back(ZTString(u"identity"), identity);
  pairs.emplace_back(ZTString(u"trusted"), trusted);
  pairs.emplace_back(ZTString(u"expiration"), expiration);
  config::addConfigFlag(pairs, u"allowTestCerts", allowTestCerts);
  config::addConfigFlag(pairs, u"reconnect", reconnect);
  config::addConfigFlag(pairs, u"enableClose", enableClose);
  config::addConfigPair(pairs, u"shedThreshold", shedThreshold);
}

void CryptoStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions&) const {
  const ZTString none;
  stats::addPair(pairs, none, u"ongoing", static_cast<uint64_t>(ongoing));
  stats::addPair(pairs, none, u"rejected", static_cast<uint64_t>(rejected));
  stats::addPair(pairs, none, u"connections", static_cast<uint64_t>(connections));
}

}  // namespace comm::io
