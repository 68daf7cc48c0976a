#include <gtest/gtest.h>

#include <memory>

#include "net/spec/ConnSpecStore.h"
#include "net/tests/NetTestSupport.h"

namespace {

using namespace nettest;

TEST(ConnSpecText, FlagPairsPrintTheirLettersAndTheSecondWordInLowerCase) {
  EXPECT_EQ(text(ProxySourceFlags{5, 16}.toText()), "IR;pi");
  EXPECT_EQ(text(ProxySourceFlags{0, 0}.toText()), "_");
  EXPECT_EQ(text(ProxySourceFlags{0, 1024}.toText()), "_;f");
  EXPECT_EQ(text(ProxySourceFlags{8192 | 2048 | 2, 0}.toText()), "NPfPs");
  EXPECT_TRUE((ProxySourceFlags{1, 0} | ProxySourceFlags{0, 2}).isSet());
  EXPECT_FALSE(ProxySourceFlags{}.isSet());
}

TEST(ConnSpecText, HostAndPortNeedAColonAndAPortBelow65535) {
  struct Case {
    const char16_t* text;
    bool valid;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {{u"proxy.example : 8080", true, "proxy.example", 8080},
                        {u"proxy.example : 65535", false, "", 0},
                        {u"proxy.example:65534", true, "proxy.example", 65534},
                        {u"proxy.example:0", false, "", 0},
                        {u"proxy.example", false, "", 0},
                        {u"h:3128\"", true, "h", 3128}};
  for (const Case& c : cases) {
    ZTString host;
    uint16_t port = 0;
    EXPECT_EQ(parseHostAndPort(c.text, host, port), c.valid) << zttest::narrow(c.text);
    if (c.valid) {
      EXPECT_EQ(text(host), c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(ConnSpecText, ASpecLogsItsProtocolTargetProxyMethodStageAndSources) {
  ConnSpec spec;
  spec.Method = ConnMethod::eProxy;
  spec.TargetPort = 443;
  spec.proxyKind = ProxyKind::eHttp;
  spec.proxyAddress = 0x0100000A;
  spec.proxyPort = 3128;
  spec.OriginalDetector = SpecSource::eCda;
  spec.sources = {1, 0};
  EXPECT_EQ(text(specLogText(spec, u"Jedi", u"server.example")),
            "Jedi server.example:443 [10.0.0.1:3128(HTTP)], method=Proxy stage=CDA source=[I]");
  EXPECT_EQ(text(storedProxyText(u"p", 8080)), "p : 8080");
}

TEST(ConnSpecRank, LowerRanksArePreferred) {
  struct Case {
    int32_t method;
    uint32_t port;
    bool flag;
    int32_t rank;
  };
  const Case cases[] = {{32, 443, false, 10}, {32, 8200, false, 20}, {32, 80, false, 30}, {1, 443, false, 40},
                        {1, 80, false, 50},   {8, 80, false, 60},    {2, 80, false, 70},  {4, 80, true, 80},
                        {8, 80, true, 90},    {2, 80, true, 100},    {16, 80, false, -1}};
  for (const Case& c : cases) {
    ConnSpec spec;
    spec.Method = c.method;
    spec.TargetPort = c.port;
    EXPECT_EQ(specRank(&spec, true, c.flag), c.rank) << c.method << "/" << c.port;
  }
  EXPECT_EQ(specRank(nullptr, true, false), -1);
}

TEST(ConnSpecCopy, ACopyKeepsOnlyTheListedAuthValues) {
  ConnSpec spec;
  spec.auth = {403, 3, 2, u"Basic realm=\"x\""};
  const auto copy = spec.clone();
  EXPECT_EQ(copy->auth.httpStatus, 0);
  EXPECT_EQ(copy->auth.scheme, 0);
  EXPECT_EQ(copy->auth.state, 2);
  EXPECT_EQ(text(copy->auth.challenge), "Basic realm=\"x\"");
}

using ConnSpecStoreTest = ContextTest;

std::unique_ptr<ZTRegistryEntry> manualEntry(const JConnRegistry& registry, const char16_t* name) {
  return std::unique_ptr<ZTRegistryEntry>(registry.manual()->createSubEntry(name));
}

TEST_F(ConnSpecStoreTest, ManualRecordsAreReadInOrderAndProxyMethodsNeedAProxy) {
  const JConnRegistry& registry = config().registry();
  auto e0 = manualEntry(registry, u"0000");
  e0->writeDWORD(u"Proto", 1);
  e0->writeDWORD(u"Method", 2);
  e0->writeString(u"Host", u"server.example : 443");  // no Proxy: invalid
  auto e1 = manualEntry(registry, u"0001");
  e1->writeDWORD(u"Proto", 1);
  e1->writeDWORD(u"Method", 1);
  e1->writeString(u"Host", u"server.example : 8080");
  e1->writeString(u"Proxy", u"ignored : 1");
  e1->writeDWORD(u"OriginalDetector", 3);
  auto e2 = manualEntry(registry, u"0002");
  e2->writeDWORD(u"Proto", 1);
  e2->writeDWORD(u"Method", 4);
  e2->writeString(u"Host", u"server.example:80");
  e2->writeString(u"Proxy", u"socks.example : 1080");
  e2->writeDWORD(u"ProxySource", 4);
  auto e4 = manualEntry(registry, u"0004");  // after the gap: never read
  e4->writeDWORD(u"Proto", 1);
  e4->writeDWORD(u"Method", 1);
  e4->writeString(u"Host", u"h:1");

  std::vector<ConnSpec> found;
  ASSERT_TRUE(readManual(registry, 1, [&](const ConnSpec& s) { found.push_back(s); }, nullptr));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].TargetPort, 8080u);
  EXPECT_EQ(found[0].proxyKind, ProxyKind::eNone) << "a direct record's Proxy is ignored";
  EXPECT_EQ(found[0].OriginalDetector, SpecSource::eManual);
  EXPECT_EQ(found[1].proxyKind, ProxyKind::eSocks);
  EXPECT_EQ(text(found[1].proxyHost), "socks.example");
  EXPECT_EQ(found[1].proxyPort, 1080);
  EXPECT_EQ(found[1].sources.first, 4u);

  ConnSpec first;
  ASSERT_TRUE(readManual(registry, 1, nullptr, &first));
  EXPECT_EQ(first.TargetPort, 8080u);
  EXPECT_FALSE(readManual(registry, 0, nullptr, &first));
}

TEST_F(ConnSpecStoreTest, LastGoodRecordsRoundTripAndADirectSpecDropsTheOldProxy) {
  const JConnRegistry& registry = config().registry();
  ConnSpec proxied;
  proxied.Proto = 1;
  proxied.Method = ConnMethod::eProxy;
  proxied.TargetPort = 443;
  proxied.proxyHost = u"proxy.example";
  proxied.proxyPort = 3128;
  proxied.sources = {1, 4};
  proxied.OriginalDetector = SpecSource::eCda;
  writeLastGood(registry, proxied);

  ConnSpec read;
  ASSERT_TRUE(readLastGood(registry, 1, read));
  EXPECT_EQ(read.Method, ConnMethod::eProxy);
  EXPECT_EQ(read.proxyKind, ProxyKind::eHttp);
  EXPECT_EQ(text(read.proxyHost), "proxy.example");
  EXPECT_EQ(read.sources.first, 5u) << "the two words are stored as one";
  EXPECT_EQ(read.OriginalDetector, SpecSource::eCda);
  EXPECT_FALSE(readLastGood(registry, 0, read));

  ConnSpec direct;
  direct.Proto = 1;
  direct.Method = ConnMethod::eDirect;
  direct.TargetPort = 80;
  direct.OriginalDetector = SpecSource::eLastGood;
  writeLastGood(registry, direct);
  const auto entry = registry.lastGood(1);
  EXPECT_EQ(entry->valueExists(u"Proxy").getCode(), ZTStatus::eNo);
  EXPECT_EQ(entry->valueExists(u"ProxySource").getCode(), ZTStatus::eNo);
  ASSERT_TRUE(readLastGood(registry, 1, read));
  EXPECT_EQ(read.OriginalDetector, SpecSource::eCda) << "source 2 is not written over the stored one";

  entry->writeDWORD(u"OriginalDetector", 9);
  ASSERT_TRUE(readLastGood(registry, 1, read));
  EXPECT_EQ(read.OriginalDetector, SpecSource::eLastGood);
  entry->writeDWORD(u"TargetPort", 0);
  EXPECT_FALSE(readLastGood(registry, 1, read));
}

TEST_F(ConnSpecStoreTest, OldLastGoodEntriesMigrateOnlyWhereTheProtocolHasNoRecord) {
  const JConnRegistry& registry = config().registry();
  std::unique_ptr<ZTRegistryEntry> old0(registry.lastGood()->createSubEntry(u"0000"));
  old0->writeDWORD(u"Proto", 0);
  old0->writeDWORD(u"Method", 1);
  old0->writeString(u"Host", u"h : 8200");
  std::unique_ptr<ZTRegistryEntry> old1(registry.lastGood()->createSubEntry(u"0001"));
  old1->writeDWORD(u"Proto", 1);
  old1->writeDWORD(u"Method", 1);
  old1->writeString(u"Host", u"h : 80");
  ConnSpec present;
  present.Proto = 1;
  present.Method = ConnMethod::eSsl;
  present.TargetPort = 443;
  writeLastGood(registry, present);

  migrateOldLastGood(registry);
  ConnSpec read;
  ASSERT_TRUE(readLastGood(registry, 0, read));
  EXPECT_EQ(read.TargetPort, 8200u);
  ASSERT_TRUE(readLastGood(registry, 1, read));
  EXPECT_EQ(read.Method, ConnMethod::eSsl) << "an existing record stays";
  EXPECT_EQ(registry.lastGood()->subKeyExists(u"0000").getCode(), ZTStatus::eYes) << "old entries stay";
}

}  // namespace
