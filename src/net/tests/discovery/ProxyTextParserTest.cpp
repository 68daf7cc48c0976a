#include "net/discovery/JProxyTextParser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "testsupport/TvqCaseNames.h"

using namespace comm::dodiv;
using discoverytest::RecordingSink;
using discoverytest::Reported;

namespace {

struct AddressCase {
  const char16_t* text;
  bool valid;
  const char* host;
  uint16_t port;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << zttest::narrow(c.text); }

class ProxyAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ProxyAddressTest, ParsesHostAndPortOrRefuses) {
  const AddressCase& c = GetParam();
  ZTString host;
  uint16_t port = 0;
  ASSERT_EQ(parseProxyAddress(c.text, host, port), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(zttest::narrow(host.c_str()), c.host);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProxyAddressTest,
    ::testing::Values(AddressCase{u"h:8080", true, "h", 8080},
                      AddressCase{u"http://p.example:3128", true, "p.example", 3128},
                      AddressCase{u" \tgw \t: 81 rest", true, "gw", 81},
                      AddressCase{u"h:8080;more", true, "h", 8080},
                      AddressCase{u"h:65537", true, "h", 1},  // the low 16 bits stay
                      AddressCase{u"host", false, "", 0}, AddressCase{u"h:", false, "", 0},
                      AddressCase{u"h:abc", false, "", 0}, AddressCase{u"h:0", false, "", 0}),
    tvqtest::CaseNames());

struct IeCase {
  const char16_t* text;
  std::vector<Reported> expected;
};

void PrintTo(const IeCase& c, std::ostream* os) { *os << zttest::narrow(c.text); }

class IeProxyTextTest : public ::testing::TestWithParam<IeCase> {};

TEST_P(IeProxyTextTest, ReportsTheProxiesOfTheText) {
  const IeCase& c = GetParam();
  RecordingSink sink;
  parseIeProxyText(c.text, sink);
  ASSERT_EQ(sink.reports.size(), c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(sink.reports[i].kind, c.expected[i].kind) << i;
    EXPECT_EQ(sink.reports[i].host, c.expected[i].host) << i;
    EXPECT_EQ(sink.reports[i].port, c.expected[i].port) << i;
    EXPECT_EQ(sink.reports[i].sources, ProxySource::eIeSettings) << i;
    EXPECT_EQ(sink.reports[i].extra, 0u) << i;
  }
}

constexpr int32_t kH = ProxyKind::eHttp;
constexpr int32_t kS = ProxyKind::eSocks;

INSTANTIATE_TEST_SUITE_P(
    Texts, IeProxyTextTest,
    ::testing::Values(IeCase{u"h:8080", {{kH, "h", 8080, 1, 0}}},
                      IeCase{u"HTTP=a:1 HTTPS=b:2 SOCKS=c:3", {{kH, "a", 1, 1, 0}, {kH, "b", 2, 1, 0}, {kS, "c", 3, 1, 0}}},
                      IeCase{u"socks=c:3 http= a:1", {{kH, "a", 1, 1, 0}, {kS, "c", 3, 1, 0}}},
                      IeCase{u"http=a:1 http=z:9", {{kH, "a", 1, 1, 0}}}, IeCase{u"ftp=x:1", {}},
                      IeCase{u"http=host", {}}, IeCase{u"http://p.example:3128", {{kH, "p.example", 3128, 1, 0}}}),
    tvqtest::CaseNames());

TEST(IeProxyTextLogTest, LogsEachProxyReported) {
  zttest::LogCaptureScope scope;
  RecordingSink sink;
  parseIeProxyText(u"h:8080", sink);
  parseIeProxyText(u"https=b:2 socks=c:3", sink);
  EXPECT_TRUE(scope.capture->contains(u"JDirectSnifferIE: PROXY(all): h:8080 "));
  EXPECT_TRUE(scope.capture->contains(u"JDirectSnifferIE: PROXY https= b:2"));
  EXPECT_TRUE(scope.capture->contains(u"JDirectSnifferIE: PROXY socks= c:3"));
}

struct ListCase {
  const char16_t* text;
  std::vector<Reported> expected;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << zttest::narrow(c.text); }

class RegistryProxyListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(RegistryProxyListTest, ReportsItemsWithAUsablePort) {
  const ListCase& c = GetParam();
  RecordingSink sink;
  parseRegistryProxyList(c.text, kS, sink);
  ASSERT_EQ(sink.reports.size(), c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(sink.reports[i].kind, kS) << i;
    EXPECT_EQ(sink.reports[i].host, c.expected[i].host) << i;
    EXPECT_EQ(sink.reports[i].port, c.expected[i].port) << i;
    EXPECT_EQ(sink.reports[i].sources, ProxySource::eRegistry) << i;
    EXPECT_EQ(sink.reports[i].extra, c.expected[i].extra) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RegistryProxyListTest,
    ::testing::Values(ListCase{u"10.0.0.1:80", {{kS, "10.0.0.1", 80, 4, 0}}},
                      ListCase{u" a : 81 , 17 ;b:82,x;c;d:0;e:70000;f:65535",
                               {{kS, "a", 81, 4, 17}, {kS, "b", 82, 4, 0}, {kS, "f", 65535, 4, 0}}},
                      ListCase{u"a:zz;;", {}}),
    tvqtest::CaseNames());

}  // namespace
