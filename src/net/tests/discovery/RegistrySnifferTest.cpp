#include "net/discovery/JRegistrySniffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/discovery/JProxySnapshot.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "runtime/registry/ZTRegistryEntry.h"
#include "testsupport/TvqCaseNames.h"

using namespace comm::dodiv;
using discoverytest::ipv4;
using discoverytest::RecordingSink;

namespace {

class RegistrySnifferTest : public nettest::ContextTest {
 protected:
  std::vector<discoverytest::Reported> sniff() {
    RecordingSink sink;
    JRegistrySniffer sniffer(config().registry(), sink);
    sniffer.handleSniff();
    return sink.reports;
  }
};

struct NotesCase {
  const char16_t* proxy;
  const char16_t* notes;
  uint16_t port;     // 0: nothing reported
  uint32_t extra;
};

void PrintTo(const NotesCase& c, std::ostream* os) {
  *os << zttest::narrow(c.proxy) << " notes " << zttest::narrow(c.notes);
}

class RegistrySnifferNotesTest : public RegistrySnifferTest, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(RegistrySnifferNotesTest, ReadsTheHttpListPreferringTheNotes) {
  const NotesCase& c = GetParam();
  auto info = connectionInfo();
  ASSERT_TRUE(info);
  info->writeString(u"Proxy", c.proxy);
  info->writeString(u"ProxyNotes", c.notes);
  const auto reports = sniff();
  if (c.port == 0) {
    EXPECT_TRUE(reports.empty());
    return;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, ProxyKind::eHttp);
  EXPECT_EQ(reports[0].host, "10.1.2.3");
  EXPECT_EQ(reports[0].port, c.port);
  EXPECT_EQ(reports[0].sources, ProxySource::eRegistry);
  EXPECT_EQ(reports[0].extra, c.extra);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistrySnifferNotesTest,
                         ::testing::Values(NotesCase{u"10.1.2.3:80", u"10.1.2.3:80,17", 80, 17},
                                           NotesCase{u"10.1.2.3:80", u"", 80, 0},
                                           NotesCase{u"10.1.2.3:0", u"", 0, 0},
                                           NotesCase{u"10.1.2.3:70000", u"", 0, 0},
                                           NotesCase{u"", u"10.1.2.3:80,17", 0, 0}),
                         tvqtest::CaseNames());

TEST_F(RegistrySnifferTest, ReadsSocksAndLogsItsEntry) {
  zttest::LogCaptureScope scope;
  connectionInfo()->writeString(u"SOCKS", u"10.0.0.9:1080");
  const auto reports = sniff();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, ProxyKind::eSocks);
  EXPECT_EQ(reports[0].port, 1080);
  EXPECT_EQ(reports[0].sources, ProxySource::eRegistry);
  EXPECT_TRUE(scope.capture->contains(u"comm::dodiv::JRegistrySniffer::handleSniff(): enter"));
}

TEST_F(RegistrySnifferTest, ReadsTheLegacyRecordOnlyWithoutAConnectionInfoKey) {
  auto legacy = config().registry().legacyConnectionInfo();
  ASSERT_TRUE(legacy);
  legacy->writeString(u"Proxy", u"10.0.0.7:3128");
  auto root = config().registry().root();
  ASSERT_TRUE(root);
  ASSERT_NE(root->subKeyExists(u"ConnectionInfo").getCode(), ZTStatus::eYes);
  auto reports = sniff();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].host, "10.0.0.7");

  connectionInfo()->writeString(u"Proxy", u"10.0.0.8:8080");
  reports = sniff();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].host, "10.0.0.8") << "the current record wins once it exists";
}

TEST_F(RegistrySnifferTest, TheSnapshotWriterWritesWhatTheSnifferReadsBack) {
  auto info = connectionInfo();
  info->writeString(u"SOCKS", u"10.9.9.9:1080");
  JFoundProxyMap found;
  found.add({ProxyKind::eHttp, ipv4(10, 0, 0, 2), 8080}, {ProxySource::eIeSettings, 0});
  found.add({ProxyKind::eHttp, ipv4(10, 0, 0, 1), 3128}, {ProxySource::eRegistry, 16});
  found.add({ProxyKind::eHttp, ipv4(10, 0, 0, 1), 3128}, {ProxySource::eFirefoxSettings, 0});
  writeProxySnapshot(found, *info);

  ZTString proxy, notes, socks;
  ASSERT_FALSE(info->readString(u"Proxy", proxy, u"").isError());
  ASSERT_FALSE(info->readString(u"ProxyNotes", notes, u"").isError());
  ASSERT_FALSE(info->readString(u"SOCKS", socks, u"").isError());
  EXPECT_EQ(nettest::text(proxy), "10.0.0.1:3128;10.0.0.2:8080");
  EXPECT_EQ(nettest::text(notes), "10.0.0.1:3128,1044;10.0.0.2:8080,1");
  EXPECT_EQ(nettest::text(socks), "10.9.9.9:1080") << "an empty list leaves the stored value";

  const auto reports = sniff();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].host, "10.0.0.1");
  EXPECT_EQ(reports[0].port, 3128);
  EXPECT_EQ(reports[0].extra, 1044u);
  EXPECT_EQ(reports[1].host, "10.0.0.2");
  EXPECT_EQ(reports[1].extra, 1u);
  EXPECT_EQ(reports[2].kind, ProxyKind::eSocks);
  EXPECT_EQ(reports[2].host, "10.9.9.9");
}

TEST(ProxySnapshotTest, OrdersByKindThenAddressValueThenPort) {
  JFoundProxyMap found;
  found.add({ProxyKind::eSocks, ipv4(1, 0, 0, 1), 1}, {1, 0});
  found.add({ProxyKind::eHttp, ipv4(2, 0, 0, 0), 5}, {1, 0});
  found.add({ProxyKind::eHttp, ipv4(1, 0, 0, 0), 9}, {1, 0});
  found.add({ProxyKind::eHttp, ipv4(1, 0, 0, 0), 7}, {1, 0});
  std::vector<uint16_t> ports;
  for (const auto& [key, record] : found.entries()) ports.push_back(std::get<2>(key));
  // The address is ordered as the 32-bit value it is held in (network order), not as text.
  const bool twoFirst = ipv4(2, 0, 0, 0) < ipv4(1, 0, 0, 0);
  const std::vector<uint16_t> expected = twoFirst ? std::vector<uint16_t>{5, 7, 9, 1} : std::vector<uint16_t>{7, 9, 5, 1};
  EXPECT_EQ(ports, expected);
}

}  // namespace
