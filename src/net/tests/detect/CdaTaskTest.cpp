#include "net/detect/JCdaTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/tests/detect/DetectTestSupport.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"

namespace cdatasktest {
namespace {

using namespace comm::dodiv;

using detecttest::PlainCore;

class Routes : public JDetectionSource {
 public:
  Routes(const char16_t* name, std::vector<uint16_t> ports) : name_(name), ports_(std::move(ports)) {}
  ZTString name() const override { return name_; }
  std::vector<JRouteOffer> routes() const override {
    std::vector<JRouteOffer> out;
    for (uint16_t port : ports_) {
      JRouteOffer offer{JCdaAttempt::Variant::eDirect, ConnSpec()};
      offer.base.TargetPort = port;
      out.push_back(offer);
    }
    return out;
  }

 private:
  ZTString name_;
  std::vector<uint16_t> ports_;
};

class CdaTaskTest : public ::testing::Test, public JCdaTaskOwner {
 protected:
  void onRouteVerified(JCdaTask&, const JFoundRoute& route) override { verified_.push_back(route.spec->TargetPort); }
  void onCdaTaskEnded(JCdaTask&, bool success) override { ended_ = success ? "success" : "failed"; }

  JCdaTask::DetectorMaker source(const char16_t* name, std::vector<uint16_t> ports) {
    auto routes = std::make_shared<Routes>(name, std::move(ports));
    return [this, routes] { return std::make_unique<JSourceDetector>(core_, routes); };
  }

  zttest::LogCaptureScope log_;
  PlainCore core_;
  JScheduler scheduler_;
  JCdaTask task_{dodivtest::loopback(), nullptr, this};
  std::vector<uint32_t> verified_;
  std::string ended_;
};

TEST_F(CdaTaskTest, WithoutManualOrAutomaticDetectionTheRunFailsAtOnce) {
  task_.setDetectors(nullptr, {source(u"IE", {1})}, false, false);
  task_.start(scheduler_, 60000);
  EXPECT_EQ(ended_, "failed");
  EXPECT_TRUE(log_.capture->contains(u"Running CDA to 127.0.0.1, time left = 60000ms"));
  EXPECT_TRUE(log_.capture->contains(u"CDA to 127.0.0.1, failed"));
}

TEST_F(CdaTaskTest, TheDetectorsRunInTurnUntilOneFindsARoute) {
  authtest::Server pinging(authtest::answerPings, 2);
  // Goes before the server, which waits for the verified connection to close.
  JCdaTask task(dodivtest::loopback(), nullptr, this);
  task.setDetectors(nullptr, {source(u"Empty", {}), source(u"Pinging", {pinging.port()})}, false, true);
  task.start(scheduler_, 60000);
  ASSERT_TRUE(authtest::runUntil(scheduler_, [&] { return !ended_.empty(); }));
  EXPECT_EQ(ended_, "success");
  EXPECT_EQ(verified_, std::vector<uint32_t>{pinging.port()});
  EXPECT_TRUE(log_.capture->contains(u"Detected 0 connections to 127.0.0.1, source: Empty"));
  EXPECT_TRUE(log_.capture->contains(u"CDA to 127.0.0.1, success"));
}

TEST_F(CdaTaskTest, TheRunsTimeEndsAHangingDetector) {
  const int32_t hanging = pal::net::listenTcp(dodivtest::loopback(), 0, 4);
  uint32_t bound = 0;
  uint16_t port = 0;
  pal::net::localName(hanging, bound, port);
  task_.setDetectors(nullptr, {source(u"Hanging", {port})}, false, true);
  task_.start(scheduler_, 300);
  ASSERT_TRUE(authtest::runUntil(scheduler_, [&] { return !ended_.empty(); }));
  EXPECT_EQ(ended_, "failed");
  EXPECT_TRUE(log_.capture->contains(u"CDA to 127.0.0.1, timeout"));
  pal::net::closeSocket(hanging);
}

}  // namespace
}  // namespace cdatasktest
