#include "net/detect/JCdaStats.h"

#include <gtest/gtest.h>

#include "net/discovery/JBrowserSniffers.h"
#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "runtime/tests/TestSupport.h"

namespace cdastatstest {
namespace {

using namespace comm::dodiv;

class CdaStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { JCdaStats::instance().reset(); }
  void TearDown() override { JCdaStats::instance().reset(); }
};

TEST_F(CdaStatsTest, TheDirectSniffersFindingsShowInTheConnectionInformation) {
  EXPECT_EQ(zttest::narrow(JCdaStats::instance().text().c_str()), "m1W0.0.0.0T0_v0.0.0V0p0.0S0A0.0.0.0M0L0e0");
  discoverytest::RecordingSink sink;
  JSystemProxySettings settings;
  settings.httpProxy = u"http://h.example:3128";
  settings.allProxy = u"socks5://s.example:1080";
  JDirectSnifferIE(settings, sink).handleSniff();
  auto firefox = std::make_shared<CSettingsFirefox>(ZTString(u"C:\\none"));
  firefox->setText(u"user_pref(\"network.proxy.http\", \"f.example\");\nuser_pref(\"network.proxy.http_port\", 80);\n");
  JDirectSnifferBrowser(firefox, u"JDirectSnifferFirefox", ProxySource::eFirefoxSettings, sink).handleSniff();
  ASSERT_EQ(sink.reports.size(), 3u) << "the sniffers still report to their sink";

  zttest::LogCaptureScope log;
  EXPECT_EQ(JCdaStats::instance().socksCount(), 1u);
  EXPECT_EQ(zttest::narrow(JCdaStats::instance().text().c_str()), "m1W0.0.0.0T0_v0.0.0V0p0.0S1025A0.0.0.0M0L0e0")
      << "IE (1) and Firefox (1024); the SOCKS proxy is counted, not shown";
  EXPECT_TRUE(log.capture->contains(u"JCdaStats: m1W0.0.0.0T0_v0.0.0V0p0.0S1025A0.0.0.0M0L0e0"));
}

}  // namespace
}  // namespace cdastatstest
