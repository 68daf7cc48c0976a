#include "net/detect/JCdaAttempt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/tests/detect/DetectTestSupport.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"

namespace cdaattempttest {
namespace {

using namespace comm::dodiv;

using detecttest::PlainCore;

class CdaAttemptTest : public ::testing::Test, public JCdaCollector, public JStageGroupListener {
 protected:
  void onRouteFound(const std::shared_ptr<ConnSpec>& spec, const std::shared_ptr<JAttemptInfo>& info) override {
    found_.push_back(std::string(zttest::narrow(connMethodName(spec->Method))) + ":" +
                     std::to_string(spec->TargetPort) + (info->ping ? " ping" : "") +
                     (info->challengeStatus ? " " + std::to_string(info->challengeStatus) : ""));
  }
  void onGroupFinished(bool) override { done_ = true; }
  void onGroupTimedOut() override { done_ = true; }

  void run(JCdaAttempt::Variant variant, const ConnSpec& base) {
    group_.queueJob(std::make_shared<JCdaAttempt>(core_, variant, base, dodivtest::loopback(), this));
    group_.start(scheduler_, 20000);
    ASSERT_TRUE(authtest::runUntil(scheduler_, [&] { return done_; }));
  }
  ConnSpec toPort(uint16_t port) {
    ConnSpec spec;
    spec.TargetPort = port;
    return spec;
  }

  zttest::LogCaptureScope log_;
  PlainCore core_;
  JScheduler scheduler_;
  JStageGroup group_{this};
  std::vector<std::string> found_;
  bool done_ = false;
};

TEST_F(CdaAttemptTest, ADirectRouteThatPingsIsFoundAndEachStageNarrated) {
  authtest::Server server(authtest::answerPings, 1);
  run(JCdaAttempt::Variant::eDirect, toPort(server.port()));
  EXPECT_EQ(found_, std::vector<std::string>{"Direct:" + std::to_string(server.port()) + " ping"})
      << "without TLS the direct route is plain";
  const std::string target = "127.0.0.1:" + std::to_string(server.port()) + " (proxy: None=0.0.0.0:0) [_]";
  const ZTString trying(("Trying " + target).c_str());
  EXPECT_TRUE(log_.capture->contains(trying.c_str()));
  const ZTString connected(("Detect: TCP connect to " + target + " stage 1/").c_str());
  EXPECT_TRUE(log_.capture->contains(connected.c_str()));
}

TEST_F(CdaAttemptTest, TheTransparentRouteNamesPort80WhereItConnects) {
  ConnSpec base;
  base.TargetPort = 5938;
  run(JCdaAttempt::Variant::eTransparent, base);
  const std::string target = "127.0.0.1:80 (proxy: None=0.0.0.0:0) [_]";
  EXPECT_TRUE(log_.capture->contains(ZTString(("Trying " + target).c_str()).c_str()));
  EXPECT_TRUE(log_.capture->contains(ZTString(("Detect: TCP connect to " + target).c_str()).c_str()))
      << "the TCP stage goes to 80; only the CONNECT asks for 443";
}

TEST_F(CdaAttemptTest, AProxyThatWantsALoginCountsAsFoundWithItsChallenge) {
  authtest::ScriptedProxy proxy([](const std::string&) { return authtest::response407({"Basic realm=\"r\""}); }, 1);
  ConnSpec base;
  base.proxyKind = ProxyKind::eHttp;
  base.proxyAddress = dodivtest::loopback();
  base.proxyPort = proxy.port();
  run(JCdaAttempt::Variant::eHttpProxy, base);
  EXPECT_EQ(found_, std::vector<std::string>{"Proxy:443 407"});
}

TEST_F(CdaAttemptTest, ARouteThatFailsFindsNothingAndStillEndsItsJob) {
  const int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 1);
  uint32_t bound = 0;
  uint16_t port = 0;
  pal::net::localName(listener, bound, port);
  pal::net::closeSocket(listener);
  run(JCdaAttempt::Variant::eDirect, toPort(port));
  EXPECT_TRUE(found_.empty());
  EXPECT_TRUE(log_.capture->contains(u">ERR<"));
}

}  // namespace
}  // namespace cdaattempttest
