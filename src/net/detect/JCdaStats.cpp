#include "net/detect/JCdaStats.h"

#include "net/discovery/JProxyRecords.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JCdaStats& JCdaStats::instance() {
  static JCdaStats* stats = new JCdaStats();  // outlives the other statics' destructors
  return *stats;
}

void JCdaStats::noteProxy(int32_t kind, uint32_t sources) {
  if (kind == ProxyKind::eHttp) flags_.fetch_or(sources);
  if (kind == ProxyKind::eSocks) socks_.fetch_add(1);
}

ZTString JCdaStats::text() const {
  ZTString out;
  out.format(u"m1W0.0.0.0T0_v0.0.0V0p0.0S%uA0.0.0.0M0L0e0", flags_.load());
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"JCdaStats: %s", out.c_str());
  return out;
}

void JCdaStats::reset() {
  flags_ = 0;
  socks_ = 0;
}

}  // namespace comm::dodiv
