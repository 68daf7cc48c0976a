/*
 * Turns one connection's proxy statistics into rows for the statistics writer and matching log
 * lines. The main row goes first, then one row per proxy tried, in the order of the list; an empty
 * list leaves just the main row.
 */
#include "session/mcast/DodivStatRows.h"

#include "comm/logging/CommLog.h"
#include "processes/logging/LogStatDb.h"

namespace comm::session::mcast {

namespace {

constexpr int32_t kDodivRowFormat = 1;

// The row's values are 32-bit members: unsigned fields keep their bits.
int32_t dodivValue(uint32_t value) { return static_cast<int32_t>(value); }

// The writer call is an argument, evaluated before this function runs, so a row is still written
// after an earlier one has failed.
ZTResult firstDodivFailure(const ZTResult& first, const ZTResult& next) { return first.isError() ? first : next; }

}  // namespace

ZTResult logDodivStats(const io::stats::ConnectionInfo& info, const logging::ILogPrefix& tag) {
  // The order of these values is the column order of the row and also that of the log text; change
  // all of them together.
  const uint32_t main[8] = {static_cast<uint32_t>(info.method),
                            static_cast<uint32_t>(info.proxySource),
                            static_cast<uint32_t>(info.proxySourceHistory),
                            static_cast<uint32_t>(info.detector),
                            info.proxyIP,
                            info.proxyPort,
                            info.usedWpad,
                            info.wpadFound};
  logging::logLevel(ZTLogLevel::eStatistics, tag, u"logDOdivStats[main]: m=%u, s=%u:%u, d=%u, p=%u:%u, w=%u:%u",
                    main[0], main[1], main[2], main[3], main[4], main[5], main[6], main[7]);
  int32_t values[8];
  // The log prints the unsigned values while the row holds the same bits as signed: 4294967295 is
  // logged as such and stored as -1.
  for (int i = 0; i < 8; ++i) values[i] = dodivValue(main[i]);
  ZTResult first = ::logStatDb(kDodivRowFormat, kDodivMainRowType, values, 8);
  for (const io::stats::ProxyTried& proxy : info.proxies) {
    const uint32_t proto[4] = {static_cast<uint32_t>(proxy.protocol), static_cast<uint32_t>(proxy.method),
                               proxy.proxyAddress, proxy.proxyPort};
    logging::logLevel(ZTLogLevel::eStatistics, tag, u"logDOdivStats[proto]: o=%u, m=%u, p=%u:%u", proto[0], proto[1],
                      proto[2], proto[3]);
    const int32_t row[4] = {dodivValue(proto[0]), dodivValue(proto[1]), dodivValue(proto[2]), dodivValue(proto[3])};
    first = firstDodivFailure(first, ::logStatDb(kDodivRowFormat, kDodivProtoRowType, row, 4));
  }
  return first;
}

}  // namespace comm::session::mcast
