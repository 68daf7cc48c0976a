// The HTTP proxy stage against scripted proxies on 127.0.0.1: the CONNECT request it writes, how
// each response ends it, and the authentication inside its exchange (with a test authenticator).
#include "net/proxy/JHttpProxyStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;

// Named, so that a unity batch keeps its cases apart from other files'.
namespace httpproxystagetest {
namespace {

constexpr uint16_t kTargetPort = 8443;  // never connected: the scripted proxy only answers
constexpr int32_t kDeadlineMs = 10000;

int32_t deadline() { return kDeadlineMs * static_cast<int32_t>(tvqtest::timeScale()); }

// ---- a test authenticator ----

enum class Answer { eToken, eAbort, eFail };

struct AuthScript {
  const char* scheme = "Basic";
  int32_t served = 407;
  const char* accepts = "Basic";  // canAnswer takes values that start with it; "" none
  const char* firstToken = "";    // produced from start when not empty
  Answer answer = Answer::eToken;
  const char* token = "Basic dGVzdDp0ZXN0";
  bool finishesAfterToken = false;
};

// What the authenticator and its sessions were asked, "|" between values.
struct AuthLog {
  std::string offered;
  std::string challenges;
};

void appendTo(std::string& list, const ZTString& value) {
  if (!list.empty()) list += "|";
  list += zttest::narrow(value.c_str());
}

class ScriptedSession : public JAuthSession {
 public:
  ScriptedSession(const AuthScript& script, AuthLog& log) : script_(script), log_(log) {}
  void start(JScheduler&, JAuthSessionListener* listener, int32_t) override {
    listener_ = listener;
    if (*script_.firstToken) listener_->onAuthToken(ZTString(script_.firstToken));
  }
  void challenge(const ZTString& value) override {
    appendTo(log_.challenges, value);
    switch (script_.answer) {
      case Answer::eToken:
        listener_->onAuthToken(ZTString(script_.token));
        if (script_.finishesAfterToken) listener_->onAuthFinished();
        break;
      case Answer::eAbort:
        listener_->onAuthAborted();
        break;
      case Answer::eFail:
        listener_->onAuthFailed(ZTResult(ZTSecurityError::eAuthFailed, u"Wrong password"));
        break;
    }
  }
  void cancel() override {}

 private:
  AuthScript script_;
  AuthLog& log_;
  JAuthSessionListener* listener_ = nullptr;
};

class ScriptedAuthenticator : public JAuthenticator {
 public:
  explicit ScriptedAuthenticator(const AuthScript& script) : script_(script) {}
  int32_t schemeId() const override { return JAuthScheme::eBasic; }
  ZTString schemeName() const override { return ZTString(script_.scheme); }
  int32_t servedStatus() const override { return script_.served; }
  uint32_t credentialKinds() const override { return JAuthCredential::eUser; }
  bool canAnswer(const ZTString& value) const override {
    appendTo(log.offered, value);
    const std::string text = zttest::narrow(value.c_str());
    return *script_.accepts && text.rfind(script_.accepts, 0) == 0;
  }
  std::shared_ptr<JAuthSession> newSession() override { return std::make_shared<ScriptedSession>(script_, log); }

  mutable AuthLog log;

 private:
  AuthScript script_;
};

// ---- responses and cases ----

const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
const std::string k407Basic =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
    "Content-Length: 0\r\n\r\n";
// Two challenges and a body that must not be taken for the next response.
const std::string k407TwoWithBody =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
    "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 10\r\n\r\nrefused!!\n";
const std::string k407Ntlm =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM TlRMTVNTUAACAAAA\r\n"
    "Content-Length: 0\r\n\r\n";

struct ConnectCase {
  const char* name;
  std::vector<std::string> responses;  // one per request, in order
  std::optional<AuthScript> auth;      // none: no authenticator
  const char* outcome;
  const char* heard;  // what the response observer heard
  // Proxy-Authorization of each request, "-" for none, "|" between requests.
  const char* authorizations;
  const char* challenges = "";  // what the session was given
  const char* behind = "";      // the target's first bytes, behind the proxy's response
};
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class JHttpProxyResponseTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(JHttpProxyResponseTest, TheResponsesDecideTheStage) {
  const ConnectCase& c = GetParam();
  proxytest::Captured requests;
  dodivtest::LoopbackServer proxy([&](int32_t fd) {
    for (const std::string& response : c.responses) {
      std::string request = proxytest::receiveHttpRequest(fd);
      if (request.find("\r\n\r\n") == std::string::npos) return;
      requests.add(std::move(request));
      if (!dodivtest::sendAll(fd, response)) return;
    }
    proxytest::awaitHangUp(fd);
  });
  std::shared_ptr<ScriptedAuthenticator> authenticator;
  if (c.auth) authenticator = std::make_shared<ScriptedAuthenticator>(*c.auth);
  auto heard = std::make_shared<proxytest::ResponseLog>();
  auto stage = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), kTargetPort, authenticator, heard);
  proxytest::ProxyAttempt attempt;
  EXPECT_EQ(attempt.run(proxy.port(), {stage}, deadline()), c.outcome);
  EXPECT_EQ(heard->text(), c.heard);
  EXPECT_EQ(attempt.scheduler().monitoredSockets(), 0u) << "every report ends the registration";
  EXPECT_EQ(attempt.socket()->stageMask(), JStageBit::eTcp | JStageBit::eConnect);
  EXPECT_GE(attempt.socket()->handle(), 0) << "the stage leaves the socket to the attempt";
  std::string authorizations;
  for (const std::string& request : requests.all())
    authorizations += (authorizations.empty() ? "" : "|") + proxytest::authorizationOf(request);
  EXPECT_EQ(authorizations, c.authorizations);
  if (authenticator) {
    EXPECT_EQ(authenticator->log.challenges, c.challenges);
  }
  const std::string behind = c.behind;
  int32_t end = 0;
  if (!behind.empty()) {
    EXPECT_EQ(tlstest::readCount(*attempt.socket(), behind.size(), end), behind);
  }
}

AuthScript refusing() {
  AuthScript script;
  script.accepts = "";
  return script;
}
AuthScript answering(Answer answer) {
  AuthScript script;
  script.answer = answer;
  return script;
}
AuthScript finishing() {
  AuthScript script;
  script.finishesAfterToken = true;
  return script;
}
AuthScript ntlm() {
  AuthScript script;
  script.scheme = "NTLM";
  script.accepts = "NTLM";
  script.firstToken = "NTLM TlRMTVNTUAABAAAA";
  script.token = "NTLM TlRMTVNTUAADAAAA";
  return script;
}
AuthScript forServer() {
  AuthScript script;
  script.served = 401;
  return script;
}

INSTANTIATE_TEST_SUITE_P(
    Responses, JHttpProxyResponseTest,
    ::testing::Values(
        ConnectCase{"200 with Content-Length 0",
                    {"HTTP/1.1 200 Connection established\r\nContent-Length: 0\r\n\r\n"}, std::nullopt, "ok",
                    "200:2000", "-"},
        ConnectCase{"200 with the target's bytes behind",
                    {"HTTP/1.0 200 Connection established\r\nProxy-agent: scripted\r\n\r\nfirst bytes of the target"},
                    std::nullopt, "ok", "200:2000", "-", "", "first bytes of the target"},
        ConnectCase{"200 with Content-Length 10", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"},
                    std::nullopt, "failed 4002 Proxy handshake error", "", "-"},
        ConnectCase{"400", {"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"}, std::nullopt,
                    "failed 2008 HTTP request failed: 400 Bad Request", "400:4004", "-"},
        ConnectCase{"502", {"HTTP/1.1 502 Bad Gateway\r\n\r\n"}, std::nullopt,
                    "failed 4004 HTTP request failed: 502 Bad Gateway", "502:4004", "-"},
        ConnectCase{"407 without authenticator", {k407Basic}, std::nullopt, "failed 4005 No authenticator",
                    "407:4005", "-"},
        ConnectCase{"407 no challenge accepted", {k407TwoWithBody}, refusing(),
                    "failed 4005 Basic authentication failed", "407:4005", "-"},
        ConnectCase{"407 answered", {k407TwoWithBody, kEstablished}, answering(Answer::eToken), "ok", "200:2000",
                    "-|Basic dGVzdDp0ZXN0", "Basic realm=\"proxy\""},
        ConnectCase{"407 again after the session finished", {k407Basic, k407Basic}, finishing(),
                    "failed 4005 Basic authentication failed", "407:4005", "-|Basic dGVzdDp0ZXN0",
                    "Basic realm=\"proxy\""},
        ConnectCase{"407 aborted", {k407Basic}, answering(Answer::eAbort), "failed 4005 Authentication aborted",
                    "407:4005", "-", "Basic realm=\"proxy\""},
        ConnectCase{"407 session fails", {k407Basic}, answering(Answer::eFail), "failed 9007 Wrong password",
                    "407:9007", "-", "Basic realm=\"proxy\""},
        ConnectCase{"first token before any challenge", {k407Ntlm, kEstablished}, ntlm(), "ok", "200:2000",
                    "NTLM TlRMTVNTUAABAAAA|NTLM TlRMTVNTUAADAAAA", "NTLM TlRMTVNTUAACAAAA"},
        ConnectCase{"407 for a server authenticator", {k407Basic}, forServer(),
                    "failed 4005 Nested authentication not supported", "407:4005", "-"}),
    tvqtest::CaseNames());

TEST(JHttpProxyOfferTest, EveryChallengeIsOfferedInTheResponsesOrder) {
  dodivtest::LoopbackServer proxy([&](int32_t fd) {
    proxytest::receiveHttpRequest(fd);
    dodivtest::sendAll(fd, k407TwoWithBody);
    proxytest::awaitHangUp(fd);
  });
  auto authenticator = std::make_shared<ScriptedAuthenticator>(refusing());
  auto stage = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), kTargetPort, authenticator, nullptr);
  proxytest::ProxyAttempt attempt;
  EXPECT_EQ(attempt.run(proxy.port(), {stage}, deadline()), "failed 4005 Basic authentication failed");
  EXPECT_EQ(authenticator->log.offered, "Negotiate|Basic realm=\"proxy\"");
}

// ---- the request ----

struct TargetCase {
  const char* name;
  const char16_t* host;
  const char* target;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class JHttpProxyRequestTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(JHttpProxyRequestTest, TheRequestAsksForATunnelToTheTarget) {
  proxytest::Captured requests;
  dodivtest::LoopbackServer proxy([&](int32_t fd) {
    requests.add(proxytest::receiveHttpRequest(fd));
    dodivtest::sendAll(fd, kEstablished);
    proxytest::awaitHangUp(fd);
  });
  auto stage = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), kTargetPort, nullptr, nullptr,
                                                 ZTString(GetParam().host));
  proxytest::ProxyAttempt attempt;
  EXPECT_EQ(attempt.run(proxy.port(), {stage}, deadline()), "ok");
  const std::string target = GetParam().target;
  ASSERT_EQ(requests.all().size(), 1u);
  EXPECT_EQ(requests.all()[0], "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                   "\r\nConnection: Keep-Alive\r\nAccept: */*\r\n"
                                   "User-Agent: Mozilla/4.0 (compatible)\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Targets, JHttpProxyRequestTest,
                         ::testing::Values(TargetCase{"dotted quad", u"", "127.0.0.1:8443"},
                                           TargetCase{"host through the proxy's DNS", u"127-0-0-1.relay.example",
                                                      "127-0-0-1.relay.example:8443"}),
                         tvqtest::CaseNames());

// ---- cancel and the stage's own time-out ----

// A listener of the stage alone, with a deadline of its own.
struct Reports : JStageListener {
  explicit Reports(int32_t ms) : ms(ms), started(std::chrono::steady_clock::now()) {}
  std::string events;
  int32_t ms;
  std::chrono::steady_clock::time_point started;
  void onStageStarted() override { events += "s"; }
  void onStageSucceeded() override { events += "S"; }
  void onStageFailed(ZTResult) override { events += "F"; }
  void onStageTimedOut() override { events += "T"; }
  int32_t remainingTime() override {
    const auto spent = std::chrono::steady_clock::now() - started;
    return std::max<int32_t>(0, ms - static_cast<int32_t>(
                                         std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
  }
};

class JHttpProxySilentTest : public ::testing::Test {
 protected:
  // A proxy that reads the request and never answers.
  dodivtest::LoopbackServer proxy_{[](int32_t fd) { proxytest::awaitHangUp(fd); }};
  JScheduler scheduler_;
  std::shared_ptr<JSocket> socket_ = dodivtest::connectTo(proxy_.port(), -1);
  std::shared_ptr<JHttpProxyStage> stage_ =
      std::make_shared<JHttpProxyStage>(dodivtest::loopback(), kTargetPort, nullptr, nullptr);
  void TearDown() override { socket_->close(); }
};

TEST_F(JHttpProxySilentTest, TheExchangesTimeOutIsTheStagesTimeOut) {
  const uint32_t scale = tvqtest::timeScale();
  Reports reports(static_cast<int32_t>(300 * scale));
  stage_->attach(socket_);
  stage_->setListener(&reports);
  stage_->start(scheduler_);
  for (int i = 0; i < 2000 && reports.events.size() < 2; ++i) scheduler_.runOnce(5);
  EXPECT_EQ(reports.events, "sT");
  EXPECT_LT(std::chrono::steady_clock::now() - reports.started, std::chrono::milliseconds(2000 * scale));
  EXPECT_EQ(scheduler_.monitoredSockets(), 0u);
}

TEST_F(JHttpProxySilentTest, ACancelledStageReportsNothingMore) {
  const auto ms = std::chrono::milliseconds(200 * tvqtest::timeScale());
  Reports reports(static_cast<int32_t>(ms.count()));
  stage_->attach(socket_);
  stage_->setListener(&reports);
  stage_->start(scheduler_);
  // The exchange gets under way with the timers held back: however slow these passes are, the
  // deadline cannot report before the cancel.
  for (int i = 0; i < 10; ++i) {
    scheduler_.pollSockets(5);
    scheduler_.runSignalledTasks();
    scheduler_.runImmediateTasks();
  }
  ASSERT_EQ(reports.events, "s");
  stage_->cancel();
  EXPECT_EQ(scheduler_.monitoredSockets(), 0u);
  // Past the deadline the stage was started with: a timer left behind would report now.
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() - reports.started < 2 * ms; ++i) scheduler_.runOnce(5);
  EXPECT_EQ(reports.events, "s");
  EXPECT_GE(socket_->handle(), 0);
}

}  // namespace
}  // namespace httpproxystagetest
