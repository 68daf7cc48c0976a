#include "net/connect/JConnectTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/connect/JStageBuilder.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "net/tests/tls/TlsTestSupport.h"
#include "pal/clock/PalClock.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"

using namespace comm::dodiv;

namespace {

struct FakeCore : JConnectCore {
  std::shared_ptr<tls::JSslConnectorFactory> factory;
  std::shared_ptr<JSemaphore> semaphore;
  std::shared_ptr<tls::JSslConnectorFactory> tlsFactory() const override { return factory; }
  std::shared_ptr<JSemaphore> connectSemaphore() const override { return semaphore; }
  std::shared_ptr<JAuthenticator> authenticatorFor(const ConnSpec&) const override { return nullptr; }
};

std::shared_ptr<tls::JSslConnectorFactory> tlsFactory() {
  return tlstest::clientFactory(tlstest::TestPki::instance().caPem, true);
}

std::shared_ptr<ConnSpec> specOf(int32_t method, uint32_t port) {
  auto spec = std::make_shared<ConnSpec>();
  spec->Method = method;
  spec->TargetPort = port;
  spec->proxyKind = method == ConnMethod::eProxy ? ProxyKind::eHttp
                    : method == ConnMethod::eSocks ? ProxyKind::eSocks
                                                   : ProxyKind::eNone;
  spec->proxyAddress = dodivtest::loopback();
  spec->proxyPort = 3128;
  return spec;
}

uint32_t address(const char* dotted) {
  uint32_t a = 0;
  pal::net::parseDottedQuad(dotted, a);
  return a;
}

// ---- the stages of a spec ----

struct StagesCase {
  const char* name;
  int32_t method;
  bool tls;
  bool ping;
  const char* stages;  // the names added, "|" between them; "#code" for a refusal
};
void PrintTo(const StagesCase& c, std::ostream* os) { *os << c.name; }

class SpecStagesTest : public ::testing::TestWithParam<StagesCase> {};

TEST_P(SpecStagesTest, TheMethodChoosesTheStages) {
  const StagesCase& c = GetParam();
  FakeCore core;
  core.factory = tlsFactory();
  JAttemptContext context;
  context.tlsWanted = c.tls;
  context.pingWanted = c.ping;
  context.targetAddress = dodivtest::loopback();
  context.spec = specOf(c.method, 443);
  std::string names;
  auto adder = [&](const char* mark) {
    return [&names, mark](std::shared_ptr<JStage>, const char16_t* name) {
      names += (names.empty() ? "" : "|") + zttest::narrow(name) + mark;
    };
  };
  context.addStage = adder("");
  context.addPing = adder("(timed)");
  auto socket = std::make_shared<JSocket>();
  JStageBuilder builder(core, context, socket);
  ZTResult result = addSpecStages(builder, context, nullptr, nullptr);
  if (result.isError()) names = "#" + std::to_string(result.getCode()) + " " + zttest::narrow(result.getMessage());
  EXPECT_EQ(names, c.stages);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SpecStagesTest,
    ::testing::Values(
        StagesCase{"direct never gets TLS", ConnMethod::eDirect, true, false, "TCP connect"},
        StagesCase{"ssl", ConnMethod::eSsl, true, false, "TCP connect|SSL"},
        StagesCase{"ssl without TLS wanted", ConnMethod::eSsl, false, false, "TCP connect"},
        StagesCase{"http proxy", ConnMethod::eProxy, true, false, "TCP connect|HTTP proxy|SSL"},
        StagesCase{"socks", ConnMethod::eSocks, true, false, "TCP connect|SOCKS|SSL"},
        StagesCase{"transparent", ConnMethod::eTransparent, true, false, "TCP connect|TRANSPARENT|SSL"},
        StagesCase{"ping", ConnMethod::eDirect, false, true,
                   "TCP connect|JEDI PING(timed)|JEDI PING(timed)|JEDI PING(timed)"},
        StagesCase{"unknown method", 16, true, true, "#4002 no connection to host"}),
    tvqtest::CaseNames());

TEST(SpecStagesAlone, WithoutTheTlsServiceTheAttemptGoesOnPlain) {
  zttest::LogCaptureScope log;
  FakeCore core;
  JAttemptContext context;
  context.tlsWanted = true;
  context.spec = specOf(ConnMethod::eSsl, 443);
  std::vector<std::shared_ptr<JStage>> stages;
  context.addStage = [&](std::shared_ptr<JStage> stage, const char16_t*) { stages.push_back(stage); };
  JStageBuilder builder(core, context, std::make_shared<JSocket>());
  ASSERT_FALSE(addSpecStages(builder, context, nullptr, nullptr).isError());
  EXPECT_EQ(stages.size(), 1u);
  EXPECT_TRUE(log.capture->contains(u"DOdiv: No SSL service installed!"));
}

// ---- attempts on the scheduler ----

class Outcome : public JConnectOwner {
 public:
  void onConnectSucceeded(uint32_t index, const JConnectedRecord& record) override {
    text = "connected " + std::to_string(index);
    this->record = record;
  }
  void onConnectFailed(const ZTResult& result) override {
    text = "failed " + std::to_string(result.getCode());
    failure = result;
  }
  std::string text;
  JConnectedRecord record;
  ZTResult failure;
};

class ConnectTaskTest : public ::testing::Test {
 protected:
  // Runs the scheduler until the owner heard something, at most `ms` of real time.
  void runUntilHeard(int32_t ms = 5000) {
    for (int32_t waited = 0; waited < ms && outcome.text.empty(); waited += 10) driver.scheduler().runOnce(10);
  }
  FakeCore core;
  JSchedulerDriver driver{u"connect test", 10};
  Outcome outcome;
  zttest::LogCaptureScope log;
};

TEST_F(ConnectTaskTest, OneAddressConnectsAndReportsTheSpec) {
  dodivtest::LoopbackServer server([](int32_t) {});
  JConnectTask task(core, &outcome);
  task.setSpec(specOf(ConnMethod::eDirect, server.port()));
  task.setAddresses({dodivtest::loopback()});
  task.setLog(true, u"[t] ");
  task.start(driver, 5000);
  runUntilHeard();
  ASSERT_EQ(outcome.text, "connected 0");
  EXPECT_EQ(outcome.record.method, ConnMethod::eDirect);
  ASSERT_NE(outcome.record.socket, nullptr);
  EXPECT_TRUE(outcome.record.socket->isConnected());
  const std::string port = std::to_string(server.port());
  EXPECT_TRUE(log.capture->contains(u"[t] Connected to address[0] 127.0.0.1:" + std::u16string(port.begin(), port.end())));
  EXPECT_TRUE(log.capture->contains(u"[t] Creating Direct socket"));
  EXPECT_FALSE(log.capture->contains(u"for SSL"));
}

TEST_F(ConnectTaskTest, OneRefusingAddressFailsWith4002) {
  JConnectTask task(core, &outcome);
  task.setSpec(specOf(ConnMethod::eDirect, dodivtest::freePort()));
  task.setAddresses({dodivtest::loopback()});
  task.start(driver, 5000);
  runUntilHeard();
  EXPECT_EQ(outcome.text, "failed 4002");
}

TEST_F(ConnectTaskTest, TlsIsWantedOnPort443OrWhenTheServiceIsThereButNeverWhenForcedPlain) {
  struct Case {
    bool service;
    uint32_t port;
    bool plain;
    bool tls;
  };
  for (const Case& c : {Case{false, 80, false, false}, Case{false, 443, false, true}, Case{true, 80, false, true},
                        Case{true, 443, true, false}}) {
    log.capture->clear();
    core.factory = c.service ? tlsFactory() : nullptr;
    struct Silent : JConnectionTaskListener {
      void onConnectionConnected(JConnectionTask&, const std::shared_ptr<JSocket>&) override {}
      void onConnectionFailed(JConnectionTask&, const ZTResult&) override {}
      void onConnectionTimedOut(JConnectionTask&) override {}
    } silent;
    JConnectionTask task(core, &silent);
    task.setSpec(specOf(ConnMethod::eSsl, c.port));
    task.setTarget(dodivtest::loopback(), 0);
    task.setForcePlain(c.plain);
    task.setLog(true, u"");
    task.start(driver.scheduler(), 1000);
    EXPECT_EQ(log.capture->contains(u"Creating SSL socket for SSL"), c.tls)
        << "service " << c.service << " port " << c.port << " plain " << c.plain;
    task.cancel();
  }
}

// Multi-address attempts count seconds on the manual clock.
class MultiConnectTest : public ConnectTaskTest {
 protected:
  void SetUp() override {
    clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1000000);
    pal::setClock(clock);
    ztEnableDebugLines(true);
  }
  void TearDown() override {
    ztEnableDebugLines(false);
    pal::setClock(nullptr);
  }
  // Advances the clock in steps of 100 ms up to `ms` after the start, running the scheduler.
  void advanceTo(int64_t ms) {
    while (elapsed < ms) {
      clock->advanceMillis(100);
      elapsed += 100;
      for (int i = 0; i < 3; ++i) driver.scheduler().runOnce(5);
    }
  }
  std::shared_ptr<pal::ManualClock> clock;
  int64_t elapsed = 0;
};

TEST_F(MultiConnectTest, ThreeRefusingAddressesFailAfterFiveSecondsNotSooner) {
  JMultiConnectTask task(core, &outcome);
  task.setSpec(specOf(ConnMethod::eDirect, dodivtest::freePort()));
  task.setAddresses({address("127.0.0.1"), address("127.0.0.2"), address("127.0.0.3")});
  task.start(driver, 60000);
  advanceTo(3900);
  EXPECT_EQ(task.started(), 1u);
  advanceTo(4000);
  EXPECT_EQ(task.started(), 2u) << "the second address at the fourth tick";
  advanceTo(4900);
  EXPECT_EQ(outcome.text, "");
  advanceTo(5000);
  EXPECT_EQ(task.started(), 3u) << "the third at the fifth";
  for (int i = 0; i < 100 && outcome.text.empty(); ++i) driver.scheduler().runOnce(10);
  EXPECT_EQ(outcome.text, "failed 4002");
  EXPECT_TRUE(log.capture->contains(u"Connect failed"));
}

TEST_F(MultiConnectTest, AHangingFirstAddressLetsTheOthersStartAndTheDeadlineEndsIt) {
  // Accepted by the kernel and never answered: the TLS handshake waits.
  int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 4);
  uint32_t bound = 0;
  uint16_t port = 0;
  pal::net::localName(listener, bound, port);
  core.factory = tlsFactory();
  JMultiConnectTask task(core, &outcome);
  task.setSpec(specOf(ConnMethod::eSsl, port));
  task.setAddresses({address("127.0.0.1"), address("127.0.0.2"), address("127.0.0.3")}, 10);
  task.setLog(true, u"[m] ");
  task.start(driver, 8000);
  advanceTo(5000);
  EXPECT_EQ(task.started(), 3u);
  EXPECT_TRUE(log.capture->contains(u"[m] Start connect to 127.0.0.3 (index=12)"));
  EXPECT_EQ(outcome.text, "") << "one address is still trying";
  advanceTo(8000);
  EXPECT_EQ(outcome.text, "failed 2024");
  EXPECT_TRUE(log.capture->contains(u"[m] Connect timeout"));
  pal::net::closeSocket(listener);
}

TEST_F(MultiConnectTest, AThirdAttemptWaitsForAPermitAndTimesOutAsTooManyConnects) {
  core.semaphore = std::make_shared<JSemaphore>(2);
  int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
  uint32_t bound = 0;
  uint16_t port = 0;
  pal::net::localName(listener, bound, port);
  core.factory = tlsFactory();
  Outcome first, second;
  std::vector<std::unique_ptr<JMultiConnectTask>> tasks;
  for (Outcome* owner : {&first, &second, &outcome}) {
    tasks.push_back(std::make_unique<JMultiConnectTask>(core, owner));
    tasks.back()->setSpec(specOf(ConnMethod::eSsl, port));
    tasks.back()->setAddresses({address("127.0.0.1"), address("127.0.0.1")});
    tasks.back()->setLog(true, owner == &outcome ? u"[third] " : u"[held] ");
  }
  for (auto& task : tasks) task->start(driver, 3000);
  EXPECT_EQ(core.semaphore->waiters(), 1u);
  EXPECT_EQ(tasks[2]->started(), 0u);
  advanceTo(3000);
  EXPECT_EQ(outcome.text, "failed 2024");
  EXPECT_TRUE(log.capture->contains(u"[third] Too many connects"));
  EXPECT_TRUE(log.capture->contains(u"[held] Connect timeout"));
  EXPECT_EQ(core.semaphore->freePermits(), 2) << "every permit came back";
  pal::net::closeSocket(listener);
}

TEST_F(MultiConnectTest, OneAddressNeverWaitsForAPermitNorTicks) {
  core.semaphore = std::make_shared<JSemaphore>(0);
  dodivtest::LoopbackServer server([](int32_t) {});
  JMultiConnectTask task(core, &outcome);
  task.setSpec(specOf(ConnMethod::eDirect, server.port()));
  task.setAddresses({dodivtest::loopback()});
  task.start(driver, 3000);
  for (int i = 0; i < 300 && outcome.text.empty(); ++i) driver.scheduler().runOnce(10);
  EXPECT_EQ(outcome.text, "connected 0");
  EXPECT_EQ(core.semaphore->waiters(), 0u);
}

}  // namespace
