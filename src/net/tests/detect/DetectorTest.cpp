#include "net/detect/JDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/tests/detect/DetectTestSupport.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/clock/PalClock.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"

namespace detectortest {
namespace {

using namespace comm::dodiv;

using detecttest::PlainCore;

class OfferedRoutes : public JDetectionSource {
 public:
  ZTString name() const override { return u"Test source"; }
  std::vector<JRouteOffer> routes() const override { return offers; }
  std::vector<ConnSpec> proxies() const override { return found; }
  std::vector<JRouteOffer> offers;
  std::vector<ConnSpec> found;
};

// Seconds count on the manual clock: the scheduler's timers follow it.
class DetectorTest : public ::testing::Test, public JDetectorListener {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1000000);
    pal::setClock(clock_);
    hanging_ = pal::net::listenTcp(dodivtest::loopback(), 0,
                                   16);  // connects, never answers a ping
    uint32_t bound = 0;
    pal::net::localName(hanging_, bound, hangingPort_);
  }
  void TearDown() override {
    detector_.reset();
    pal::net::closeSocket(hanging_);
    pal::setClock(nullptr);
  }
  void onDetectorDone(JDetector&) override { done_ = true; }
  void onRouteVerified(JDetector&, const JFoundRoute& route) override { verified_.push_back(route.spec->TargetPort); }

  JRouteOffer directTo(uint16_t port) {
    JRouteOffer offer{JCdaAttempt::Variant::eDirect, ConnSpec()};
    offer.base.TargetPort = port;
    return offer;
  }
  void start() {
    detector_ = std::make_unique<JSourceDetector>(core_, source_);
    detector_->configure(dodivtest::loopback(), nullptr, this);
    detector_->start(scheduler_, 60000);
  }
  // Runs the scheduler while the clock moves on in steps of 100 ms, to `ms` after the start.
  void advanceTo(int64_t ms) {
    while (elapsed_ < ms) {
      clock_->advanceMillis(100);
      elapsed_ += 100;
      for (int i = 0; i < 3; ++i) scheduler_.runOnce(2);
    }
  }

  zttest::LogCaptureScope log_;
  std::shared_ptr<pal::ManualClock> clock_;
  int64_t elapsed_ = 0;
  PlainCore core_;
  JScheduler scheduler_;
  std::shared_ptr<OfferedRoutes> source_ = std::make_shared<OfferedRoutes>();
  std::unique_ptr<JSourceDetector> detector_;
  std::vector<uint32_t> verified_;
  bool done_ = false;
  int32_t hanging_ = -1;
  uint16_t hangingPort_ = 0;
};

TEST_F(DetectorTest, NineAttemptsRunTogetherAndTheTenthWaits) {
  for (int i = 0; i < 10; ++i) source_->offers.push_back(directTo(hangingPort_));
  start();
  EXPECT_EQ(detector_->runningAttempts(), 9u);
  advanceTo(10100);  // each attempt's 10 s end frees a place
  EXPECT_FALSE(done_) << "the tenth runs after the first nine";
  advanceTo(20500);
  EXPECT_TRUE(done_);
  EXPECT_EQ(detector_->foundCount(), 0u);
  EXPECT_TRUE(log_.capture->contains(u"Detected 0 connections to 127.0.0.1, source: Test source"));
}

TEST_F(DetectorTest, EightSecondsAfterTheFirstFindTheOthersStopAndTheFoundRouteIsVerified) {
  authtest::Server pinging(authtest::answerPings,
                           2);  // the attempt, then the verification
  source_->offers = {directTo(hangingPort_), directTo(pinging.port()), directTo(hangingPort_)};
  start();
  ASSERT_TRUE(authtest::runUntil(scheduler_, [&] { return detector_->foundCount() == 1; }));
  EXPECT_EQ(detector_->runningAttempts(), 2u);
  advanceTo(7900);
  EXPECT_EQ(detector_->runningAttempts(), 2u) << "still waiting for the others";
  advanceTo(8100);
  EXPECT_EQ(detector_->runningAttempts(), 0u);
  ASSERT_TRUE(authtest::runUntil(scheduler_, [&] { return done_; })) << "the verification connects";
  EXPECT_EQ(verified_, std::vector<uint32_t>{pinging.port()});
  EXPECT_TRUE(log_.capture->contains(u"Detected 1 connections to 127.0.0.1, source: Test source"));
  detector_.reset();  // closes the verified connection, which the server waits on
}

TEST_F(DetectorTest, DiscoveredProxiesAddAttemptsButNotThroughTheTargetItself) {
  ConnSpec proxy;
  proxy.proxyKind = ProxyKind::eHttp;
  proxy.proxyAddress = dodivtest::loopback();
  proxy.proxyPort = 443;  // the server's own port: left out
  ConnSpec none;
  source_->found = {proxy, none};
  start();
  EXPECT_TRUE(done_) << "no attempt at all";
  EXPECT_FALSE(log_.capture->contains(u"Trying"));

  proxy.proxyPort = 3128;  // another port of the server's machine
  source_->found = {proxy};
  done_ = false;
  start();
  EXPECT_TRUE(log_.capture->contains(u"Trying 127.0.0.1:443 (proxy: HTTP=127.0.0.1:3128)"));
}

TEST(ManualDetectorTest, ManualEntriesBecomeRoutesOnceTheirProxyResolves) {
  zttest::LogCaptureScope log;
  PlainCore core;
  JScheduler scheduler;
  const int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
  uint32_t bound = 0;
  uint16_t port = 0;
  pal::net::localName(listener, bound, port);
  ConnSpec direct;
  direct.Method = ConnMethod::eDirect;
  direct.TargetPort = port;
  ConnSpec proxy;
  proxy.Method = ConnMethod::eProxy;
  proxy.TargetPort = 443;
  proxy.proxyKind = ProxyKind::eHttp;
  proxy.proxyHost = u"localhost";
  proxy.proxyPort = 3128;
  ConnSpec unknown;
  unknown.Method = 64;  // no route for it
  struct Listener : JDetectorListener {
    void onDetectorDone(JDetector&) override { done = true; }
    void onRouteVerified(JDetector&, const JFoundRoute& route) override { verified = route.spec->Method; }
    bool done = false;
    int32_t verified = 0;
  } heard;
  JManualDetector detector(core, {proxy, direct, unknown});
  detector.configure(dodivtest::loopback(), nullptr, &heard);
  detector.start(scheduler, 20000);
  ASSERT_TRUE(authtest::runUntil(scheduler, [&] { return heard.done; }));
  ASSERT_EQ(detector.foundCount(), 2u);
  EXPECT_EQ(detector.found()[1].spec->proxyAddress, dodivtest::loopback()) << "the proxy host resolved";
  EXPECT_EQ(heard.verified, ConnMethod::eDirect) << "the direct entry ranks first and connects";
  EXPECT_TRUE(log.capture->contains(u"Resolving proxy address localhost"));
  EXPECT_TRUE(log.capture->contains(u"Detected 2 connections to 127.0.0.1, source: Manual"));
  pal::net::closeSocket(listener);
}

}  // namespace
}  // namespace detectortest
