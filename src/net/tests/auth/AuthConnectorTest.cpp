// The authenticated connection through a proxy that answered with challenges: the stages in
// their passes, what ends the run (the first connection, a time-out, every stage tried), the
// prompt's retries on refused credentials, and the spec the connection completes. The proxies
// are scripted on 127.0.0.1; the security package is absent, so NTLM stages fail at once.
#include "net/auth/JAuthResolveConnector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"

namespace authconnectortest {
namespace {

using namespace comm::dodiv;
using authtest::FakePrompt;
using authtest::ScriptedProxy;

constexpr int32_t kDeadlineMs = 20000;
const char* const kBasicYes = "Basic YWxpY2U6czNjcmV0";  // alice:s3cret

FakePrompt::Answer typed(const char* user, const char* password) {
  FakePrompt::Answer answer;
  answer.user = user;
  answer.password = password;
  return answer;
}

// Lets through the right Basic value, asks every other request again.
ScriptedProxy::Answer basicGate(const std::string& challenge) {
  return [challenge](const std::string& request) {
    return proxytest::authorizationOf(request) == kBasicYes ? std::string(authtest::kEstablished)
                                                           : authtest::response407({challenge});
  };
}

class AuthConnectorTest : public ::testing::Test, public JAuthResolveListener {
 protected:
  explicit AuthConnectorTest(uint8_t flagOne = 0) : auth_(JSspiLibrary::absent(), flagOne) {}
  void SetUp() override { ztEnableDebugLines(true); }
  void TearDown() override { ztEnableDebugLines(false); }

  void onAuthResolveConnected(JAuthResolveConnector&, const std::shared_ptr<JSocket>& socket) override {
    outcome_ = "connected";
    socket_ = socket;
  }
  void onAuthResolveFailed(JAuthResolveConnector&, const ZTResult& result) override {
    outcome_ = "failed " + std::to_string(result.getCode()) + " " + zttest::narrow(result.getMessage());
  }
  void onAuthResolveTimedOut(JAuthResolveConnector&) override { outcome_ = "timed out"; }

  void start(uint16_t proxyPort, std::vector<ZTString> challenges, int32_t deadlineMs = kDeadlineMs) {
    connector_.setProxy(dodivtest::loopback(), proxyPort,
                        std::make_shared<const std::vector<ZTString>>(std::move(challenges)));
    connector_.setSpec(spec_, dodivtest::loopback(), verified_);
    connector_.start(scheduler_, deadlineMs);
  }
  std::string outcome() {
    if (!authtest::runUntil(scheduler_, [&] { return !outcome_.empty(); })) return "hung";
    return outcome_;
  }
  std::string run(uint16_t proxyPort, std::vector<ZTString> challenges) {
    start(proxyPort, std::move(challenges));
    return outcome();
  }
  void keep(const char16_t* scheme, const char16_t* realm, const char* user, const char* password) {
    JStoredCredentials stored;
    stored.credentials = authtest::credentials(user, password);
    auth_.store().storeCredentials(authtest::key(scheme, realm), JCredentialsKey(), stored);
  }
  // The stages as "scheme/kind[/prompt]".
  std::string stages() const {
    std::string text;
    for (const auto& stage : connector_.stages()) {
      const JSpecAuthChoice& c = stage->choice();
      text += (text.empty() ? "" : " ") + std::to_string(c.scheme) + "/" + std::to_string(c.kind) +
              (c.prompt ? "/prompt" : "");
    }
    return text;
  }
  int linesWith(const std::u16string& text) {
    int n = 0;
    for (const auto& line : log_.capture->lines()) n += line.find(text) != std::u16string::npos;
    return n;
  }

  zttest::LogCaptureScope log_;
  authtest::AuthContext auth_;
  JScheduler scheduler_;
  std::shared_ptr<ConnSpec> spec_ = authtest::specThrough(0);
  std::shared_ptr<bool> verified_ = std::make_shared<bool>(false);
  JAuthResolveConnector connector_{auth_.core(), this};
  std::string outcome_;
  std::shared_ptr<JSocket> socket_;
};

TEST_F(AuthConnectorTest, StoredComeFirstThenTheLogonThenThePromptAndTheFirstConnectionEndsTheRun) {
  const std::string basic = "Basic realm=\"corp\"";
  ScriptedProxy proxy(basicGate(basic), 1);
  spec_->proxyPort = proxy.port();
  keep(u"Basic", u"corp", "alice", "s3cret");
  EXPECT_EQ(run(proxy.port(), {u"NTLM", ZTString(basic.c_str())}), "connected");
  EXPECT_EQ(stages(), "1/2 2/1 2/2/prompt 1/2/prompt");
  const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_TRUE(log_.capture->contains(
      ZTString(("JAuthResolveConnector: proxy " + proxyText + " supports auth: NTLM, Basic").c_str()).c_str()));
  const std::u16string add = u"JAuthResolveConnector: add auth stage: proxy=";
  for (const char* line : {"auth=Basic, cred=user[present]", "auth=NTLM, cred=logon", "auth=NTLM, cred=user[prompt]",
                           "auth=Basic, cred=user[prompt]"})
    EXPECT_EQ(linesWith(ZTString(line).c_str()), 1) << line;
  EXPECT_EQ(linesWith(add), 4);
  EXPECT_EQ(proxy.connections(), 1) << "later stages never start";
  EXPECT_EQ(auth_.prompt->shows(), 0);
  EXPECT_TRUE(socket_ && *verified_);
  EXPECT_EQ(spec_->auth.httpStatus, 407);
  EXPECT_EQ(spec_->auth.scheme, 1);
  EXPECT_EQ(spec_->auth.state, 2);
  EXPECT_EQ(authtest::narrow(spec_->auth.challenge), basic);
  EXPECT_EQ(proxy.authorizations(), std::vector<std::string>{kBasicYes}) << "the first request carries the value";
}

TEST_F(AuthConnectorTest, NoChallengeMeansNoStageAndAFailure) {
  EXPECT_EQ(run(authtest::Server([](int32_t) {}, 0).port(), {}), "failed 4005 All authenticators failed");
  EXPECT_TRUE(log_.capture->contains(u"supports auth: (none)"));
  EXPECT_EQ(connector_.stageCount(), 0u);
}

TEST_F(AuthConnectorTest, AChallengeNoAuthenticatorAnswersMeansNoStage) {
  EXPECT_EQ(run(authtest::Server([](int32_t) {}, 0).port(), {u"Negotiate", u"  Digest realm=\"x\""}),
            "failed 4005 All authenticators failed");
  EXPECT_TRUE(log_.capture->contains(u"supports auth: Negotiate, Digest"));
}

TEST_F(AuthConnectorTest, RefusedTypedCredentialsAreAskedForFiveTimesMore) {
  const std::string basic = "Basic realm=\"corp\"";
  ScriptedProxy proxy(basicGate(basic), 6);
  spec_->proxyPort = proxy.port();
  auth_.prompt->answerWith(typed("alice", "wrong"));
  EXPECT_EQ(run(proxy.port(), {ZTString(basic.c_str())}), "failed 4005 All authenticators failed");
  for (int retry = 1; retry <= 5; ++retry)
    EXPECT_EQ(linesWith(ZTString(("Invalid proxy credentials: retry attempt " + std::to_string(retry)).c_str()).c_str()),
              1)
        << retry;
  EXPECT_EQ(linesWith(u"Invalid proxy credentials: retry attempt"), 5);
  EXPECT_EQ(linesWith(u"Invalid proxy credentials: max retry limit reached"), 1);
  EXPECT_EQ(auth_.prompt->shows(), 6);
  EXPECT_EQ(proxy.connections(), 6);
  EXPECT_FALSE(auth_.store().hasCredentials(authtest::key(u"Basic", u"corp"), JCredentialsKey()))
      << "refused credentials are not kept";
}

TEST_F(AuthConnectorTest, ACancelledPromptMovesOnToTheNextCombination) {
  const std::string basic = "Basic realm=\"corp\"";
  // The NTLM logon stage connects first and fails before its request: no security package.
  ScriptedProxy proxy(basicGate(basic), 2);
  spec_->proxyPort = proxy.port();
  FakePrompt::Answer cancelled;
  cancelled.code = ZTError::eUserCanceled;
  auth_.prompt->then(cancelled);
  auth_.prompt->then(typed("alice", "s3cret"));
  EXPECT_EQ(run(proxy.port(), {u"NTLM", ZTString(basic.c_str())}), "connected");
  EXPECT_EQ(linesWith(u"JSpecAuthStage[auth=NTLM, cred=user]: Credentials cancelled by the user"), 1);
  EXPECT_EQ(auth_.prompt->shown(),
            (std::vector<std::string>{"NTLM|127.0.0.1 : " + std::to_string(proxy.port()), "Basic|corp"}));
}

TEST_F(AuthConnectorTest, APromptLeftOpenEndsTheRunAsTimedOut) {
  struct ManualTime {
    std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>();
    ManualTime() { pal::setClock(clock); }
    ~ManualTime() { pal::setClock(nullptr); }
  } time;
  auth_.prompt->holdOpen(true);
  start(authtest::Server([](int32_t) {}, 0).port(), {u"Basic realm=\"corp\""}, 1000);
  ASSERT_TRUE(auth_.prompt->awaitShown(1));
  scheduler_.runOnce(1);
  EXPECT_EQ(outcome_, "");
  time.clock->advanceMillis(1001);
  EXPECT_EQ(outcome(), "timed out");
  // The prompt's worker reads the clock: it has ended before the real clock comes back.
  auth_.prompt->release();
  auth_.store().shutDown();
}

TEST_F(AuthConnectorTest, NoCredentialTextReachesTheLog) {
  const std::string basic = "Basic realm=\"corp\"";
  ScriptedProxy proxy(basicGate(basic), 2);
  spec_->proxyPort = proxy.port();
  auth_.prompt->then(typed("alice", "Tr0ub4dor"));
  auth_.prompt->then(typed("alice", "s3cret"));
  EXPECT_EQ(run(proxy.port(), {ZTString(basic.c_str())}), "connected");
  for (const auto& line : log_.capture->lines()) {
    for (const char16_t* secret : {u"Tr0ub4dor", u"s3cret", u"YWxpY2U6czNjcmV0", u"YWxpY2U6VHIwdWI0ZG9y"})
      EXPECT_EQ(line.find(secret), std::u16string::npos) << zttest::narrow(line);
  }
}

}  // namespace
}  // namespace authconnectortest
