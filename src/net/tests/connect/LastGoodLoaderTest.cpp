#include "net/connect/JLastGoodLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/spec/ConnSpecStore.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "testsupport/TvqCaseNames.h"

namespace {

using namespace nettest;

struct Heard : JLastGoodListener {
  void onLastGood(const std::shared_ptr<ConnSpec>& spec) override {
    ++reports;
    this->spec = spec;
  }
  int reports = 0;
  std::shared_ptr<ConnSpec> spec;
};

class LastGoodLoaderTest : public ContextTest {
 protected:
  void store(int32_t method, uint32_t port, const char16_t* proxyHost = u"") {
    ConnSpec spec;
    spec.Proto = 1;
    spec.Method = method;
    spec.TargetPort = port;
    if (*proxyHost) {
      spec.proxyKind = method == ConnMethod::eProxy ? ProxyKind::eHttp : ProxyKind::eSocks;
      spec.proxyHost = proxyHost;
      spec.proxyPort = 3128;
    }
    spec.OriginalDetector = SpecSource::eCda;
    writeLastGood(config().registry(), spec);
  }
  void load(std::vector<uint32_t> ports) {
    loader = std::make_unique<JLastGoodLoader>(config().registry(), 1, std::move(ports), &heard);
    loader->start(scheduler, 5000);
    for (int i = 0; i < 500 && heard.reports == 0; ++i) scheduler.runOnce(10);
  }
  void SetUp() override {
    ContextTest::SetUp();
    ztEnableDebugLines(true);
  }
  void TearDown() override { ztEnableDebugLines(false); }
  JScheduler scheduler;
  Heard heard;
  std::unique_ptr<JLastGoodLoader> loader;
  zttest::LogCaptureScope log;
};

TEST_F(LastGoodLoaderTest, NoStoredSpecReportsNothing) {
  load({80, 443});
  EXPECT_EQ(heard.reports, 1);
  EXPECT_EQ(heard.spec, nullptr);
}

TEST_F(LastGoodLoaderTest, ASpecForAPortNoLongerAcceptedIsIgnored) {
  store(ConnMethod::eDirect, 443);
  load({80});
  EXPECT_EQ(heard.reports, 1);
  EXPECT_EQ(heard.spec, nullptr);
  EXPECT_TRUE(log.capture->contains(u"Ignoring LastGood settings due to port mismatch"));
}

TEST_F(LastGoodLoaderTest, ADirectSpecComesAtOnceAndAProxysNameIsResolved) {
  store(ConnMethod::eDirect, 443);
  load({80, 443});
  ASSERT_NE(heard.spec, nullptr);
  EXPECT_EQ(heard.spec->Method, ConnMethod::eDirect);
  EXPECT_EQ(heard.spec->OriginalDetector, SpecSource::eCda);

  heard = Heard();
  store(ConnMethod::eProxy, 443, u"localhost");
  load({443});
  EXPECT_EQ(heard.reports, 1);
  ASSERT_NE(heard.spec, nullptr);
  EXPECT_EQ(heard.spec->proxyAddress, dodivtest::loopback());
  EXPECT_EQ(heard.spec->proxyPort, 3128);
  EXPECT_TRUE(log.capture->contains(u"Resolving proxy address localhost"));
}

TEST_F(LastGoodLoaderTest, AProxyNameThatDoesNotResolveReportsNothing) {
  store(ConnMethod::eSocks, 443, u"no-such-host.invalid");
  load({443});
  EXPECT_EQ(heard.reports, 1);
  EXPECT_EQ(heard.spec, nullptr);
}

// A loader cancelled while its proxy's name is being resolved never reports.
TEST_F(LastGoodLoaderTest, ACancelledLoaderReportsNothing) {
  store(ConnMethod::eProxy, 443, u"localhost");
  loader = std::make_unique<JLastGoodLoader>(config().registry(), 1, std::vector<uint32_t>{443}, &heard);
  loader->start(scheduler, 5000);
  EXPECT_TRUE(log.capture->contains(u"Resolving proxy address localhost"));
  loader->cancel();
  for (int i = 0; i < 100; ++i) scheduler.runOnce(10);
  EXPECT_EQ(heard.reports, 0);
}

struct SwitchCase {
  const char* name;
  int64_t enabled;  // -1: absent
  int64_t use;
  bool manual;
  bool automatic;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ManualSwitchTest : public ContextTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ManualSwitchTest, TheTwoSwitches) {
  const SwitchCase& c = GetParam();
  auto key = config().registry().manual();
  ASSERT_NE(key, nullptr);
  if (c.enabled >= 0) key->writeDWORD(ZTString(u"Enabled"), static_cast<uint32_t>(c.enabled));
  if (c.use >= 0) key->writeDWORD(ZTString(u"Use"), static_cast<uint32_t>(c.use));
  JManualSettings settings(key);
  settings.read();
  EXPECT_EQ(settings.manualEnabled(), c.manual);
  EXPECT_EQ(settings.useAutomatic(), c.automatic);
}

INSTANTIATE_TEST_SUITE_P(Switches, ManualSwitchTest,
                         ::testing::Values(SwitchCase{"nothing stored", -1, -1, false, true},
                                           SwitchCase{"disabled", 0, 2, false, true},
                                           SwitchCase{"enabled", 1, -1, true, true},
                                           SwitchCase{"enabled and alone", 1, 2, true, false},
                                           SwitchCase{"enabled with both", 1, 1, true, true}),
                         tvqtest::CaseNames());

}  // namespace
