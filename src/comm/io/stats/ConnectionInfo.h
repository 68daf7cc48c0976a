// How one connection was made: the connector's method and proxy choice, the proxies the network
// library tried, and its WPAD state. A plain value: copying it copies the proxy list.
#pragma once

#include <cstdint>
#include <vector>

#include "comm/io/stats/IoStatsNamespace.h"

namespace comm::io::stats {

struct ProxyTried {
  int32_t protocol = 0;  // the proxy source number
  int32_t method = 0;
  uint32_t proxyAddress = 0;
  uint16_t proxyPort = 0;
  bool operator==(const ProxyTried&) const = default;
};

struct ConnectionInfo : IStats {
  int32_t method = 0;
  int32_t proxySource = 0;
  int32_t proxySourceHistory = 0;
  int32_t detector = 0;
  uint32_t proxyIP = 0;
  uint16_t proxyPort = 0;
  std::vector<ProxyTried> proxies;
  uint8_t usedWpad = 0;
  uint8_t wpadFound = 0;
  // The eight fixed keys, then protocol_i, method_i, proxyAddress_i and proxyPort_i for each
  // proxy tried, i from 0. The WPAD bytes are written as flags (0 or 1).
  void describe(DescribePairs& pairs, const DescribeOptions& options) const override;
};

}  // namespace comm::io::stats
