// The SOCKS stage against scripted SOCKS servers on 127.0.0.1: what it sends, and how each reply
// ends it.
#include "net/proxy/JSocksStage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "pal/security/PalSecurity.h"
#include "pal/tests/PalFakeSessions.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;

// Named, so that a unity batch keeps its cases apart from other files'.
namespace socksstagetest {
namespace {

constexpr uint16_t kTargetPort = 8443;  // never connected: the scripted server only answers
constexpr int32_t kDeadlineMs = 10000;

// A reply of the version and status; its port and address are the server's business.
std::string reply(uint8_t version, uint8_t status) {
  return std::string{static_cast<char>(version), static_cast<char>(status), '\x1f', '\x90', '\x7f', '\0', '\0', '\1'};
}

// The request the stage should send for 127.0.0.1:8443 and the user id.
std::string expectedRequest(const std::string& userId) {
  return std::string{'\x04', '\x01', '\x20', '\xfb', '\x7f', '\0', '\0', '\1'} + userId + std::string(1, '\0');
}

struct SocksCase {
  const char* name;
  std::vector<std::string> pieces;  // the server's reply, with a pause after each piece
  const char* outcome;
  const char* behind;  // bytes behind the reply, for the next stage
};
void PrintTo(const SocksCase& c, std::ostream* os) { *os << c.name; }

class JSocksReplyTest : public ::testing::TestWithParam<SocksCase> {
 protected:
  proxytest::OwnUserName userName_;
};

TEST_P(JSocksReplyTest, TheReplyDecidesTheStage) {
  const SocksCase& c = GetParam();
  proxytest::Captured requests;
  dodivtest::LoopbackServer server([&](int32_t fd) {
    requests.add(proxytest::receiveSocksRequest(fd));
    for (const std::string& piece : c.pieces) {
      if (!dodivtest::sendAll(fd, piece)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    proxytest::awaitHangUp(fd);
  });
  proxytest::ProxyAttempt attempt;
  auto stage = std::make_shared<JSocksStage>(dodivtest::loopback(), kTargetPort);
  const std::string outcome =
      attempt.run(server.port(), {stage}, kDeadlineMs * static_cast<int32_t>(tvqtest::timeScale()));
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(attempt.scheduler().monitoredSockets(), 0u) << "every report ends the registration";
  EXPECT_EQ(attempt.socket()->stageMask(), JStageBit::eTcp | JStageBit::eSocks);
  EXPECT_GE(attempt.socket()->handle(), 0) << "the stage leaves the socket to the attempt";
  const std::string behind = c.behind;
  int32_t end = 0;
  if (!behind.empty()) {
    EXPECT_EQ(tlstest::readCount(*attempt.socket(), behind.size(), end), behind);
  }
  ASSERT_EQ(requests.all().size(), 1u);
  EXPECT_EQ(requests.all()[0].substr(0, 8), expectedRequest("").substr(0, 8));
}

const std::string kGranted = reply(0, 90);

INSTANTIATE_TEST_SUITE_P(
    Replies, JSocksReplyTest,
    ::testing::Values(
        SocksCase{"split 3 and 5", {kGranted.substr(0, 3), kGranted.substr(3)}, "ok", ""},
        SocksCase{"one byte at a time",
                  {kGranted.substr(0, 1), kGranted.substr(1, 1), kGranted.substr(2, 1), kGranted.substr(3, 1),
                   kGranted.substr(4, 1), kGranted.substr(5, 1), kGranted.substr(6, 1), kGranted.substr(7, 1)},
                  "ok", ""},
        SocksCase{"version 0 granted", {kGranted}, "ok", ""},
        SocksCase{"version 4 granted", {reply(4, 90)}, "ok", ""},
        SocksCase{"granted with the target's bytes behind", {kGranted + "hello from the target"}, "ok",
                  "hello from the target"},
        SocksCase{"version 5 granted", {reply(5, 90)}, "failed 4002 Malformed reply from SOCKS server", ""},
        SocksCase{"version 5 user mismatch", {reply(5, 93)}, "failed 4002 Malformed reply from SOCKS server", ""},
        SocksCase{"rejected", {reply(0, 91)}, "failed 4002 SOCKS server cannot connect to identd", ""},
        SocksCase{"no identd", {reply(0, 92)}, "failed 4002 SOCKS server cannot connect to identd", ""},
        SocksCase{"user mismatch", {reply(4, 93)}, "failed 4002 User name does not match identd name", ""},
        SocksCase{"unknown status", {reply(0, 94)}, "failed 4002 Malformed reply from SOCKS server", ""},
        SocksCase{"status 0", {reply(0, 0)}, "failed 4002 Malformed reply from SOCKS server", ""}),
    tvqtest::CaseNames());

// ---- the user id ----

// The system's answer for the user's name: the name, or a failure when null.
const char16_t* gSystemName = nullptr;
bool systemName(uint32_t, std::u16string& name) {
  if (!gSystemName) return false;
  name = gSystemName;
  return true;
}

struct UserCase {
  const char* name;
  const char16_t* systemName;  // null: the system cannot tell
  const char* userId;
};
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class JSocksUserIdTest : public ::testing::TestWithParam<UserCase> {
 protected:
  void TearDown() override { ZTPlatform::setOverridesForTesting(nullptr); }

  // The request the stage sent to a scripted server that grants it.
  static std::string sentRequest() {
    proxytest::Captured requests;
    dodivtest::LoopbackServer server([&](int32_t fd) {
      requests.add(proxytest::receiveSocksRequest(fd));
      dodivtest::sendAll(fd, kGranted);
      proxytest::awaitHangUp(fd);
    });
    proxytest::ProxyAttempt attempt;
    auto stage = std::make_shared<JSocksStage>(dodivtest::loopback(), kTargetPort);
    EXPECT_EQ(attempt.run(server.port(), {stage}, kDeadlineMs * static_cast<int32_t>(tvqtest::timeScale())), "ok");
    attempt.socket()->close();
    std::vector<std::string> all = requests.all();
    return all.empty() ? std::string() : all[0];
  }
};

TEST_P(JSocksUserIdTest, TheUserIdIsTheNameWithoutItsDomain) {
  proxytest::OwnUserName userName;
  gSystemName = GetParam().systemName;
  ZTPlatformOverrides overrides;
  overrides.userName = &systemName;
  ZTPlatform::setOverridesForTesting(&overrides);
  EXPECT_EQ(sentRequest(), expectedRequest(GetParam().userId));
}

INSTANTIATE_TEST_SUITE_P(Names, JSocksUserIdTest,
                         ::testing::Values(UserCase{"machine and login", u"HOST\\alice", "alice"},
                                           UserCase{"two backslashes", u"CORP\\EU\\carol", "carol"},
                                           UserCase{"no domain", u"bob", "bob"},
                                           UserCase{"unreadable name", nullptr, ""}),
                         tvqtest::CaseNames());

TEST_F(JSocksUserIdTest, WithoutOverridesItIsTheLoginOfTheProcess) {
  proxytest::OwnUserName userName;
  const std::optional<std::string> login = tvqtest::shellFirstLine("id -un");
  if (!login) GTEST_SKIP() << "id cannot name this process's user";
  EXPECT_EQ(sentRequest(), expectedRequest(*login));
}

TEST_F(JSocksUserIdTest, ForALocalSystemProcessItIsTheSessionUsers) {
  pal::Token self;
  ASSERT_TRUE(pal::currentProcessToken(self));
  if (!pal::isLocalSystem(self)) GTEST_SKIP() << "needs a LocalSystem process (root outside every user session)";
  const std::optional<std::string> login = tvqtest::shellFirstLine("id -un 65534");
  if (!login) GTEST_SKIP() << "no user 65534 here";
  pal::testing::FakeSessionsScope scope;
  scope.sessions->console = 1;
  scope.sessions->users[1] = 65534u;
  EXPECT_EQ(sentRequest(), expectedRequest(*login));
}

// ---- a request that cannot go out ----

struct Reports : JStageListener {
  std::string events;
  ZTResult failure;
  void onStageStarted() override { events += "s"; }
  void onStageSucceeded() override { events += "S"; }
  void onStageFailed(ZTResult result) override {
    events += "F";
    failure = result;
  }
  void onStageTimedOut() override { events += "T"; }
};

TEST(JSocksStageWriteTest, ARequestOnASocketThatIsNotConnectedFailsWithTheWritesCode) {
  proxytest::OwnUserName userName;
  JSocket probe;
  ASSERT_FALSE(probe.create(true).isError());
  uint32_t written = 0;
  const ZTResultCode writeCode = probe.write("x", 1, written).getCode();
  ASSERT_NE(writeCode, ZTError::eNoError);

  JScheduler scheduler;
  auto socket = std::make_shared<JSocket>();
  ASSERT_FALSE(socket->create(true).isError());
  socket->setOption(JSocketOption::eIoTimeout, -1);
  auto stage = std::make_shared<JSocksStage>(dodivtest::loopback(), kTargetPort);
  stage->attach(socket);
  Reports reports;
  stage->setListener(&reports);
  stage->start(scheduler);
  for (int i = 0; i < 2000 && reports.events.size() < 2; ++i) scheduler.runOnce(5);
  EXPECT_EQ(reports.events, "sF");
  EXPECT_EQ(reports.failure.getCode(), writeCode) << "the write's own code";
  const std::string text = zttest::narrow(reports.failure.getMessage());
  EXPECT_NE(text.find("Failed to send out the SOCKS HELLO message"), std::string::npos) << text;
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
}

TEST(JSocksStageCancelTest, ACancelWhileTheUserNameIsAskedForSendsNothing) {
  // The user name takes its time here: the lookup waits for a console session.
  pal::testing::FakeSessionsScope noConsole;
  proxytest::Captured requests;
  dodivtest::LoopbackServer server([&](int32_t fd) { requests.add(proxytest::receiveSocksRequest(fd)); });
  JScheduler scheduler;
  auto socket = dodivtest::connectTo(server.port(), -1);
  auto stage = std::make_shared<JSocksStage>(dodivtest::loopback(), kTargetPort);
  stage->attach(socket);
  Reports reports;
  stage->setListener(&reports);
  stage->start(scheduler);
  stage->cancel();
  // Longer than the lookup: a task left behind would send the request now.
  for (int i = 0; i < 700; ++i) scheduler.runOnce(5);
  EXPECT_EQ(reports.events, "s");
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
  socket->close();
  ASSERT_TRUE(tvqtest::eventually([&] { return !requests.all().empty(); }));
  EXPECT_EQ(requests.all()[0], "") << "the server heard nothing before the hang-up";
}

}  // namespace
}  // namespace socksstagetest
