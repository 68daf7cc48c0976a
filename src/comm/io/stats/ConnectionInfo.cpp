#include "comm/io/stats/ConnectionInfo.h"

#include "comm/config/IConfigRecord.h"

namespace comm::io::stats {

namespace {

void addIndexed(DescribePairs& pairs, const char16_t* key, size_t index, int64_t value) {
  ZTString name;
  name.format(u"%s%Iu", key, index);
  pairs.emplace_back(name, ZTString(value, 10));
}

}  // namespace

void ConnectionInfo::describe(DescribePairs& pairs, const DescribeOptions&) const {
  config::addConfigPair(pairs, u"method", method);
  config::addConfigPair(pairs, u"proxySource", proxySource);
  config::addConfigPair(pairs, u"proxySourceHistory", proxySourceHistory);
  config::addConfigPair(pairs, u"detector", detector);
  config::addConfigPair(pairs, u"proxyIP", proxyIP);
  config::addConfigPair(pairs, u"proxyPort", proxyPort);
  config::addConfigFlag(pairs, u"usedWpad", usedWpad != 0);
  config::addConfigFlag(pairs, u"wpadURL", wpadFound != 0);
  for (size_t i = 0; i < proxies.size(); ++i) {
    const ProxyTried& proxy = proxies[i];
    addIndexed(pairs, u"protocol_", i, proxy.protocol);
    addIndexed(pairs, u"method_", i, proxy.method);
    addIndexed(pairs, u"proxyAddress_", i, proxy.proxyAddress);
    addIndexed(pairs, u"proxyPort_", i, proxy.proxyPort);
  }
}

}  // namespace comm::io::stats
