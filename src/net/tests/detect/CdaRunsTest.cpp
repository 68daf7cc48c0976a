#include "net/detect/JCdaRuns.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/config/DOdivConfig.h"
#include "net/spec/ConnSpecStore.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/detect/DetectTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/clock/PalClock.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"

namespace cdarunstest {
namespace {

using namespace comm::dodiv;

using detecttest::PlainCore;

std::string variants(const std::vector<JRouteOffer>& offers) {
  std::string out;
  for (const JRouteOffer& o : offers) {
    static const char* names[] = {"tls", "direct", "socks", "transparent", "http"};
    out += std::string(out.empty() ? "" : " ") + names[static_cast<int>(o.variant)] + ":" +
           std::to_string(o.base.TargetPort);
  }
  return out;
}

TEST(CdaSources, TheDirectRoutesFollowTheAcceptablePorts) {
  EXPECT_EQ(variants(JDirectRoutes({5938, 443, 80}).routes()), "tls:443 direct:5938 direct:80 transparent:443");
  EXPECT_EQ(variants(JDirectRoutes({5938}).routes()), "direct:5938") << "443 routes only where 443 is acceptable";
  EXPECT_EQ(variants(JDirectRoutes({0, 70000}).routes()), "");
}

TEST(CdaSources, DiscoveredProxiesGoWithTheFirstPlaceThatFoundThem) {
  JFoundProxyMap found;
  found.add({ProxyKind::eHttp, 0x0100000a, 3128}, {ProxySource::eFirefoxSettings | ProxySource::eIeSettings, 0});
  found.add({ProxyKind::eSocks, 0x0200000a, 1080}, {ProxySource::eFirefoxSettings, 0});
  found.add({ProxyKind::eHttp, 0x0300000a, 8080}, {ProxySource::eWpadScript, 0});
  const auto sources = makeDetectionSources(found, {443});
  ASSERT_EQ(sources.size(), 4u);
  std::vector<std::string> names;
  for (const auto& s : sources) names.push_back(zttest::narrow(s->name().c_str()));
  EXPECT_EQ(names, (std::vector<std::string>{"Direct", "IE", "Firefox", "WPAD script"}));
  EXPECT_TRUE(sources[0]->proxies().empty());
  ASSERT_EQ(sources[1]->proxies().size(), 1u);
  EXPECT_EQ(sources[1]->proxies()[0].proxyPort, 3128);
  EXPECT_EQ(sources[1]->proxies()[0].sources.first, ProxySource::eFirefoxSettings | ProxySource::eIeSettings);
  EXPECT_EQ(sources[2]->proxies()[0].proxyKind, ProxyKind::eSocks);
  EXPECT_EQ(makeDetectionSources(JFoundProxyMap(), {443}).size(), 1u);
}

// A source with nothing to try: every detection task fails at once.
class NothingToTry : public JDetectionSource {
 public:
  ZTString name() const override { return u"Nothing"; }
};

class Finished : public JCdaRunOwner {
 public:
  void onRunFinished() override { ++count; }
  int count = 0;
};

// Runs on a scheduler of the test's; the manual clock drives its timers.
class CdaRunsTest : public nettest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1000000);
    pal::setClock(clock_);
    ztEnableDebugLines(true);
    provider_.setConfig(context_.config());
    provider_.setTarget({static_cast<int32_t>(port_)});
  }
  void TearDown() override {
    run_.reset();
    ztEnableDebugLines(false);
    pal::setClock(nullptr);
    ContextTest::TearDown();
  }
  JCdaRunContext runContext() {
    JCdaRunContext context;
    context.provider = &provider_;
    context.owner = &finished_;
    context.core = core_;
    return context;
  }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 500) {
      clock_->advanceMillis(500);
      for (int i = 0; i < 3; ++i) scheduler_.runOnce(1);
    }
  }
  void runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) scheduler_.runOnce(10);
  }
  void storeManual(int32_t index, int32_t method, uint16_t port, const char16_t* proxy = nullptr) {
    ZTString name;
    name.format(u"%04u", static_cast<uint32_t>(index));
    std::unique_ptr<ZTRegistryEntry> entry(config().registry().manual()->createSubEntry(name));
    ASSERT_NE(entry, nullptr);
    entry->writeDWORD(u"Proto", 1);
    entry->writeDWORD(u"Method", static_cast<uint32_t>(method));
    entry->writeString(u"Host", ZTString(("127.0.0.1:" + std::to_string(port)).c_str()).c_str());
    if (proxy) entry->writeString(u"Proxy", proxy);
  }
  void storeLastGood(int32_t method, uint16_t port) {
    ConnSpec stored;
    stored.Proto = 1;
    stored.Method = method;
    stored.TargetPort = port;
    stored.OriginalDetector = SpecSource::eCda;
    writeLastGood(config().registry(), stored);
  }
  // Runs the start-up run over the stored specs against the loopback address.
  void startup() {
    provider_.addServerAddresses(std::make_shared<const JServerAddresses>(JServerAddresses{dodivtest::loopback()}));
    auto context = runContext();
    context.config = context_.config();
    run_ = std::make_unique<JCdaStartupRun>(context);
    run_->start(scheduler_, JJediSpecProvider::kAllottedMs);
    runUntil([&] { return finished_.count > 0; });
    EXPECT_EQ(finished_.count, 1);
  }
  int count(const char16_t* text) {
    int n = 0;
    for (const auto& line : log_.capture->lines()) n += line.find(text) != std::u16string::npos;
    return n;
  }

  zttest::LogCaptureScope log_;
  std::shared_ptr<pal::ManualClock> clock_;
  JScheduler scheduler_;
  std::shared_ptr<PlainCore> core_ = std::make_shared<PlainCore>();
  JJediSpecProvider provider_{jediProtocol(), std::make_shared<JJediCdaRuns>()};
  Finished finished_;
  std::unique_ptr<JCdaRun> run_;
  uint16_t port_ = 5938;
};

TEST_F(CdaRunsTest, AFullRunPausesAfterEveryAddressFailedAndEndsAtItsTime) {
  provider_.addServerAddresses(std::make_shared<const JServerAddresses>(JServerAddresses{0x0100000a, 0x0200000a}));
  provider_.addServerAddresses(std::make_shared<const JServerAddresses>(JServerAddresses{0x0300000a}));
  auto full = std::make_unique<JFullCdaRun>(runContext());
  full->setSources({std::make_shared<NothingToTry>()});
  full->start(scheduler_, JJediSpecProvider::kAllottedMs);
  EXPECT_TRUE(log_.capture->contains(u"Started FULL CDA, address count = 3, allotted time = 180000ms"));
  EXPECT_EQ(count(u", failed"), 3);
  EXPECT_TRUE(log_.capture->contains(u"CDA to 10.0.0.1, failed"));
  EXPECT_TRUE(log_.capture->contains(u"CDA to 10.0.0.3, failed"));
  EXPECT_TRUE(log_.capture->contains(u"CDA to 10.0.0.2, failed"));
  run_ = std::move(full);
  advance(29500);
  EXPECT_EQ(count(u", failed"), 3) << "pausing";
  advance(1000);
  EXPECT_TRUE(log_.capture->contains(u"FULL CDA, pause finished"));
  EXPECT_EQ(count(u", failed"), 6);
  EXPECT_EQ(finished_.count, 0);
  advance(150000);
  EXPECT_TRUE(log_.capture->contains(u"FULL CDA, timeout"));
  EXPECT_EQ(finished_.count, 1);
  advance(60000);
  EXPECT_EQ(finished_.count, 1) << "reported once";
}

TEST_F(CdaRunsTest, AFullRunWithoutAddressesReportsAtOnceWithoutALine) {
  JFullCdaRun full(runContext());
  full.start(scheduler_, 1000);
  EXPECT_EQ(finished_.count, 1);
  EXPECT_FALSE(log_.capture->contains(u"Started FULL CDA"));
}

TEST_F(CdaRunsTest, AFullRunEndsWithTheRouteItVerified) {
  authtest::Server server(authtest::answerPings,
                          2);  // the attempt, then the verification
  port_ = server.port();
  provider_.setTarget({static_cast<int32_t>(port_)});
  provider_.addServerAddresses(std::make_shared<const JServerAddresses>(JServerAddresses{dodivtest::loopback()}));
  JFullCdaRun full(runContext());
  full.setSources({std::make_shared<JDirectRoutes>(provider_.getTarget())});
  full.start(scheduler_, JJediSpecProvider::kAllottedMs);
  runUntil([&] { return finished_.count > 0; });
  EXPECT_EQ(finished_.count, 1);
  ASSERT_EQ(provider_.results().size(), 1u);
  EXPECT_EQ(provider_.results()[0].spec->Method, ConnMethod::eDirect);
  EXPECT_EQ(provider_.results()[0].spec->TargetPort, port_);
  EXPECT_TRUE(log_.capture->contains(u"Connection Detection success, ellapsed time = "));
  EXPECT_TRUE(log_.capture->contains(u"Detected 1 connections to 127.0.0.1, source: Direct"));
}

TEST_F(CdaRunsTest, StartupDropsAStoredSpecForAnotherPortAndEndsWithoutCandidates) {
  storeLastGood(ConnMethod::eSsl, 443);
  startup();
  EXPECT_TRUE(log_.capture->contains(u"Started CDA Startup, address count = 1, allotted time = 180000ms"));
  EXPECT_TRUE(log_.capture->contains(u"Ignoring LastGood settings due to port mismatch"));
  EXPECT_TRUE(provider_.results().empty());
}

TEST_F(CdaRunsTest, StartupDropsAManualSpecForAnotherPortWithTheSameLine) {
  storeManual(0, ConnMethod::eDirect, 443);
  storeManual(1, ConnMethod::eProxy, port_, u"127.0.0.1 : 9");
  startup();
  EXPECT_EQ(count(u"Ignoring LastGood settings due to port mismatch"), 1) << "only the entry for 443";
  EXPECT_TRUE(log_.capture->contains(u"Verifying: CDA Startup 127.0.0.1:5938 [127.0.0.1:9(HTTP)], method=Proxy"))
      << "the other entry is probed";
}

TEST_F(CdaRunsTest, StartupVerifiesTheStoredSpecAgainstTheServer) {
  const int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
  uint32_t bound = 0;
  pal::net::localName(listener, bound, port_);
  // With 443 acceptable a direct spec is probed on 443 and on its own port.
  provider_.setTarget({static_cast<int32_t>(port_), 443});
  storeLastGood(ConnMethod::eDirect, port_);
  startup();
  ASSERT_EQ(provider_.results().size(), 1u);
  EXPECT_EQ(provider_.results()[0].spec->TargetPort, port_);
  EXPECT_EQ(provider_.results()[0].spec->sources.first & JCdaStartupRun::kLastGoodBit, JCdaStartupRun::kLastGoodBit);
  EXPECT_TRUE(log_.capture->contains(u"Verified: CDA Startup"));
  pal::net::closeSocket(listener);
}

// The last good spec named its proxy by host name: it is resolved first and, ahead of the manual
// specs, is the candidate the run probes.
TEST_F(CdaRunsTest, StartupProbesTheLastGoodSpecFirstWithItsProxyNameResolved) {
  storeManual(0, ConnMethod::eProxy, port_, u"127.0.0.1 : 8");
  ConnSpec stored;
  stored.Proto = 1;
  stored.Method = ConnMethod::eProxy;
  stored.TargetPort = port_;
  stored.proxyKind = ProxyKind::eHttp;
  stored.proxyHost = u"localhost";
  stored.proxyPort = 9;
  stored.OriginalDetector = SpecSource::eCda;
  writeLastGood(config().registry(), stored);
  startup();
  EXPECT_TRUE(log_.capture->contains(u"Resolving proxy address localhost"));
  EXPECT_TRUE(log_.capture->contains(u"Verifying: CDA Startup 127.0.0.1:5938 [127.0.0.1:9(HTTP)], method=Proxy"))
      << "the last good spec, its proxy at the resolved address";
  EXPECT_FALSE(log_.capture->contains(u"[127.0.0.1:8(HTTP)]")) << "the manual one is not probed";
}

// A stored spec the protocol has no probe for stays unverified, so the start-up run ends without
// it even though the server is there.
struct UnprobedCase {
  const char* name;
  int32_t method;
  bool with443;
};
void PrintTo(const UnprobedCase& c, std::ostream* os) { *os << c.name; }

class CdaStartupUnprobedTest : public CdaRunsTest, public ::testing::WithParamInterface<UnprobedCase> {};

TEST_P(CdaStartupUnprobedTest, IsNotVerified) {
  const int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
  uint32_t bound = 0;
  pal::net::localName(listener, bound, port_);
  provider_.setTarget(GetParam().with443 ? JPortList{static_cast<int32_t>(port_), 443}
                                         : JPortList{static_cast<int32_t>(port_)});
  storeLastGood(GetParam().method, port_);
  startup();
  EXPECT_TRUE(provider_.results().empty());
  EXPECT_FALSE(log_.capture->contains(u"Verifying: "));
  pal::net::closeSocket(listener);
}

INSTANTIATE_TEST_SUITE_P(Methods, CdaStartupUnprobedTest,
                         ::testing::Values(UnprobedCase{"direct without 443", ConnMethod::eDirect, false},
                                           UnprobedCase{"ssl", ConnMethod::eSsl, true},
                                           UnprobedCase{"transparent", ConnMethod::eTransparent, true}),
                         tvqtest::CaseNames());

// A stored proxy spec is probed through its proxy, tinyproxy here, to the first acceptable port.
TEST_F(CdaRunsTest, StartupVerifiesAStoredProxySpecThroughTheProxy) {
  const std::string missing = proxytest::ProxyProcess::missing(proxytest::ProxyKind::eTinyproxy);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
  uint32_t bound = 0;
  pal::net::localName(listener, bound, port_);
  proxytest::ProxyProcess proxy;
  ASSERT_TRUE(proxy.startTinyproxy(port_)) << proxy.log();
  ConnSpec stored;
  stored.Proto = 1;
  stored.Method = ConnMethod::eProxy;
  stored.TargetPort = 5938;  // the probe asks for the provider's first port
  stored.proxyKind = ProxyKind::eHttp;
  stored.proxyAddress = dodivtest::loopback();
  stored.proxyPort = proxy.port();
  stored.OriginalDetector = SpecSource::eCda;
  writeLastGood(config().registry(), stored);
  provider_.setTarget({static_cast<int32_t>(port_), 5938});
  startup();
  ASSERT_EQ(provider_.results().size(), 1u) << proxy.log();
  EXPECT_EQ(provider_.results()[0].spec->TargetPort, 5938u) << "the stored spec, not the probe's copy";
  const std::string verified = "Verified: CDA Startup 127.0.0.1:" + std::to_string(port_) + " [127.0.0.1:" +
                               std::to_string(proxy.port()) + "(HTTP)], method=Proxy";
  EXPECT_TRUE(log_.capture->contains(ZTString(verified.c_str()).c_str()));
  pal::net::closeSocket(listener);
}

}  // namespace
}  // namespace cdarunstest
