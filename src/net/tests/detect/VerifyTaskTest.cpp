#include "net/detect/JVerifyTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/tests/detect/DetectTestSupport.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"

namespace verifytasktest {
namespace {

using namespace comm::dodiv;

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

using detecttest::PlainCore;

struct Owner : JVerifyOwner {
  void onVerified(JVerifyTask&) override { outcome = "verified"; }
  void onVerifyFailed(JVerifyTask&, const ZTResult& result) override {
    outcome = "failed " + std::to_string(result.getCode());
  }
  void onVerifyTimedOut(JVerifyTask&) override { outcome = "timed out"; }
  std::string outcome;
};

class VerifyTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
    uint32_t bound = 0;
    pal::net::localName(listener_, bound, port_);
  }
  void TearDown() override {
    if (listener_ >= 0) pal::net::closeSocket(listener_);
  }
  std::shared_ptr<ConnSpec> direct() {
    auto spec = std::make_shared<ConnSpec>();
    spec->Method = ConnMethod::eDirect;
    spec->TargetPort = port_;
    spec->OriginalDetector = SpecSource::eCda;
    return spec;
  }
  void runUntilDone() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (owner_.outcome.empty() && std::chrono::steady_clock::now() < limit) scheduler_.runOnce(5);
  }

  zttest::LogCaptureScope log_;
  JScheduler scheduler_;
  PlainCore core_;
  Owner owner_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
};

TEST_F(VerifyTaskTest, ASpecThatConnectsIsVerifiedOnceAndThenAlreadyVerified) {
  auto verified = std::make_shared<bool>(false);
  const auto spec = direct();
  {
    JVerifyTask task(core_, &owner_);
    task.setSpec(spec, nullptr, dodivtest::loopback(), u"CDA", verified);
    task.start(scheduler_, 60000);
    EXPECT_EQ(task.armedMs(), 30000) << "a verification takes at most 30 s";
    runUntilDone();
    EXPECT_EQ(owner_.outcome, "verified");
    EXPECT_TRUE(*verified);
    const std::u16string description =
        u"CDA 127.0.0.1:" + u16(std::to_string(port_)) + u" [0.0.0.0:0(None)], method=Direct stage=CDA source=[_]";
    EXPECT_EQ(zttest::narrow(task.description().c_str()), zttest::narrow(description));
    EXPECT_TRUE(log_.capture->contains(u"Verifying: " + description));
    EXPECT_TRUE(log_.capture->contains(u"Verified: " + description));
  }
  owner_.outcome.clear();
  pal::net::closeSocket(listener_);
  listener_ = -1;
  JVerifyTask again(core_, &owner_);
  again.setSpec(spec, nullptr, dodivtest::loopback(), u"CDA", verified);
  again.start(scheduler_, 5000);
  EXPECT_EQ(owner_.outcome, "verified") << "no connection is made for a verified spec";
  EXPECT_TRUE(log_.capture->contains(u"Already verified: CDA 127.0.0.1:"));
}

TEST_F(VerifyTaskTest, AFailedConnectionIsLoggedAndReportedWithItsResult) {
  pal::net::closeSocket(listener_);
  listener_ = -1;
  JVerifyTask task(core_, &owner_);
  task.setSpec(direct(), nullptr, dodivtest::loopback(), u"CDA", nullptr);
  task.start(scheduler_, 5000);
  runUntilDone();
  EXPECT_EQ(owner_.outcome, "failed 4002");
  EXPECT_TRUE(log_.capture->contains(u"Failed: CDA 127.0.0.1:"));
}

TEST(VerifyThroughProxyTest, AProxyThatAsksIsAnsweredByOneAuthenticatedRetry) {
  zttest::LogCaptureScope log;
  authtest::AuthContext auth(JSspiLibrary::absent());
  JStoredCredentials stored;
  stored.credentials = authtest::credentials("alice", "s3cret");
  auth.store().storeCredentials(authtest::key(u"Basic", u"gate"), JCredentialsKey(), stored);
  authtest::ScriptedProxy proxy(
      [](const std::string& request) {
        return proxytest::authorizationOf(request) == "Basic YWxpY2U6czNjcmV0"
                   ? std::string(authtest::kEstablished)
                   : authtest::response407({"Basic realm=\"gate\""});
      },
      2);
  Owner owner;
  JScheduler scheduler;
  JVerifyTask task(auth.core(), &owner);
  auto info = std::make_shared<JAttemptInfo>();  // the detection attempt saw no challenge
  task.setSpec(authtest::specThrough(proxy.port()), info, dodivtest::loopback(), u"CDA", nullptr);
  task.start(scheduler, 20000);
  ASSERT_TRUE(authtest::runUntil(scheduler, [&] { return !owner.outcome.empty(); }));
  EXPECT_EQ(owner.outcome, "verified");
  EXPECT_EQ(info->challengeStatus, 407) << "the plain try recorded the proxy's challenge";
  EXPECT_EQ(proxy.connections(), 2) << "one plain connection, one authenticated";
  for (const auto& line : log.capture->lines()) EXPECT_EQ(line.find(u"s3cret"), std::u16string::npos);
}

// An inner stage the test ends, inside a listener that tells the sequence's progress.
struct EndingStage : JStage {
  void start(JScheduler&) override { notifyStarted(); }
  void cancel() override {}
};
struct ProgressListener : JStageListener {
  void onStageSucceeded() override { ends += "ok "; }
  void onStageFailed(ZTResult) override { ends += "failed "; }
  void onStageTimedOut() override { ends += "timeout "; }
  void progress(uint32_t& done, uint32_t& total) override {
    done = 1;
    total = 3;
  }
  std::string ends;
};

TEST(DetectLogStageTest, EachStageIsNarratedWithItsPlaceInTheSequence) {
  zttest::LogCaptureScope log;
  JScheduler scheduler;
  ProgressListener listener;
  for (const char16_t* outcome : {u"OK", u"ERR"}) {
    auto inner = std::make_shared<EndingStage>();
    JDetectLogStage stage(inner, u"TCP connect", u"127.0.0.1:443 (proxy: None=0.0.0.0:0) []");
    stage.setListener(&listener);
    stage.start(scheduler);
    if (std::u16string(outcome) == u"OK")
      inner->notifySucceeded();
    else
      inner->notifyFailed(ZTResult(ZTNetworkError::eConnectError));
  }
  EXPECT_EQ(listener.ends, "ok failed ");
  EXPECT_TRUE(log.capture->contains(u"Detect: TCP connect to 127.0.0.1:443 (proxy: None=0.0.0.0:0) []"));
  EXPECT_TRUE(log.capture->contains(u"Detect: TCP connect to 127.0.0.1:443 (proxy: None=0.0.0.0:0) [] stage 2/3 >OK<"));
  EXPECT_TRUE(log.capture->contains(u"Detect: TCP connect to 127.0.0.1:443 (proxy: None=0.0.0.0:0) [] stage 2/3 >ERR<"));

  auto silent = std::make_shared<EndingStage>();
  zttest::LogCaptureScope quiet;
  JDetectLogStage unnamed(silent, u"", u"x");
  unnamed.setListener(&listener);
  unnamed.start(scheduler);
  silent->notifySucceeded();
  EXPECT_TRUE(quiet.capture->lines().empty()) << "a stage without a name is passed through silently";
}

}  // namespace
}  // namespace verifytasktest
