// The session agent's guard and gate, the monitor task's reports and the agent thread's start.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "comm/schedule/EPThread.h"
#include "runtime/tests/TestSupport.h"
#include "session/mcapi/SessionAgent.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqEventually.h"

namespace comm::mcapi {
namespace {

class FakeMonitored : public IMonitoredSession {
 public:
  bool isDismissed() const override { return dismissed; }
  int32_t joinResult() const override { return join; }
  int32_t leaveResult() const override { return leave; }
  bool hasNeighborAtConnectivityZero() const override { return up; }
  bool dismissed = false;
  int32_t join = ZTStatus::eYes;
  int32_t leave = ZTStatus::eNo;
  bool up = true;
};

class RecordingMonitor : public IMonitorListener {
 public:
  bool isConnected() override { return connected; }
  void fatalError(int32_t code) override { calls.push_back("fatal " + std::to_string(code)); }
  void sessionEnded(int32_t value) override { calls.push_back("ended " + std::to_string(value)); }
  void connectionStatus(int32_t status) override {
    connected = status == 1;
    calls.push_back("connection " + std::to_string(status));
  }
  void endpointSecurity(int32_t participant) override { calls.push_back("security " + std::to_string(participant)); }
  bool connected = false;
  std::vector<std::string> calls;
};

TEST(MonitorActionTest, ReportsAConnectionChangeOnceAndNothingWhileItStays) {
  auto session = std::make_shared<FakeMonitored>();
  RecordingMonitor monitor;
  MonitorAction action(session, monitor);
  action.execute();
  action.execute();
  session->up = false;
  action.execute();
  EXPECT_EQ(monitor.calls, (std::vector<std::string>{"connection 1", "connection 0"}));
}

TEST(MonitorActionTest, TheEndOfTheSessionIsReportedEveryRoundFollowedByTheFatalCode) {
  auto session = std::make_shared<FakeMonitored>();
  session->leave = ZTMulticastError::eSessionHasEnded;
  RecordingMonitor monitor;
  MonitorAction action(session, monitor);
  action.execute();
  action.execute();
  EXPECT_EQ(monitor.calls, (std::vector<std::string>{"ended 1", "fatal 6018", "ended 1", "fatal 6018"}));
  monitor.calls.clear();
  session->join = 9000;
  action.execute();
  EXPECT_EQ(monitor.calls, (std::vector<std::string>{"fatal 9000"})) << "a fatal join code comes before the leave";
  monitor.calls.clear();
  session->dismissed = true;
  action.execute();
  EXPECT_TRUE(monitor.calls.empty()) << "a dismissed participant hears nothing";
}

class SessionAgentTest : public ::testing::Test {
 protected:
  std::unique_ptr<SessionAgent> makeAgent() {
    return SessionAgentFactory::create(4802, 1, ZTMemBlock(), &monitor, mcapitest::loopbackOptions().agent);
  }
  RecordingMonitor monitor;
};

TEST_F(SessionAgentTest, TheGuardBindsTheAgentAndRelockAndUnlockAnswerAsPinned) {
  auto agent = makeAgent();
  ASSERT_TRUE(agent);
  ASSERT_NE(agent->getSession(), nullptr);
  SessionGate gate(agent->services());
  {
    ServiceGuard guard(gate);
    ASSERT_TRUE(guard.held());
    EXPECT_EQ(service::currentServiceFactory(), agent->services()->factory());
    EXPECT_EQ(guard.relock().getCode(), ZTError::eInUse);
    EXPECT_EQ(guard.unlock().getCode(), ZTError::eNoError);
    EXPECT_EQ(service::currentServiceFactory(), nullptr);
    EXPECT_EQ(guard.unlock().getCode(), ZTError::eNoError) << "not held: nothing to do";
    EXPECT_EQ(guard.relock().getCode(), ZTError::eNoError);
    EXPECT_TRUE(guard.held());
  }
  EXPECT_EQ(service::currentServiceFactory(), nullptr);
  EXPECT_EQ(agent->scheduleMonitor().getCode(), ZTError::eNotInitialized) << "outside the guard there is no agent";
  gate.enterCritical();
  agent->stop();
  gate.detach();
  gate.leaveCritical();
  EXPECT_EQ(agent->getSession(), nullptr);
  ServiceGuard after(gate);
  EXPECT_FALSE(after.held());
  EXPECT_EQ(after.relock().getCode(), ZTError::eBadStatus);
  EXPECT_EQ(gate.leave().getCode(), ZTError::ePreconditionFailed) << "leaving a detached gate";
  EXPECT_EQ(agent->scheduleMonitor().getCode(), ZTError::eBadStatus) << "the monitor task went with stop";
}

TEST_F(SessionAgentTest, OnlyTheThreadThatEnteredTheGateLeavesIt) {
  auto agent = makeAgent();
  ASSERT_TRUE(agent);
  SessionGate gate(agent->services());
  ASSERT_EQ(gate.enter().getCode(), ZTError::eNoError);
  ZTResultCode other = ZTError::eNoError;
  std::thread([&] { other = gate.leave().getCode(); }).join();
  EXPECT_EQ(other, ZTError::ePreconditionFailed) << "the locks are not the other thread's to release";
  EXPECT_EQ(service::currentServiceFactory(), agent->services()->factory());
  EXPECT_EQ(gate.leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(gate.leave().getCode(), ZTError::ePreconditionFailed) << "left once already";
}

TEST_F(SessionAgentTest, TheMonitorRunsOnTheAgentThreadOnceScheduled) {
  auto agent = makeAgent();
  ASSERT_TRUE(agent);
  SessionGate gate(agent->services());
  {
    ServiceGuard guard(gate);
    ASSERT_TRUE(guard.held());
    ASSERT_EQ(agent->scheduleMonitor().getCode(), ZTError::eNoError);
  }
  // A session that never joined has no neighbour up; the monitor stays quiet about it. The
  // listener's view flips to connected: the next round reports the difference.
  {
    ServiceGuard guard(gate);
    monitor.connected = true;
  }
  ASSERT_TRUE(tvqtest::eventually([&] {
    ServiceGuard guard(gate);
    return !monitor.calls.empty();
  }));
  ServiceGuard guard(gate);
  EXPECT_EQ(monitor.calls.front(), "connection 0");
}

TEST(SessionAgentInitTest, UnboundRecordsAre2022AndAFailedIoFactoryLogsItsOwnLine) {
  RecordingMonitor monitor;
  const SessionAgentOptions options = mcapitest::loopbackOptions().agent;
  SessionAgent none(4803, 1, ZTMemBlock(), nullptr, &monitor, options);
  EXPECT_EQ(none.init().getCode(), ZTError::eNullPointer);

  auto unbound = std::make_unique<AgentServices>(options.providers, options.secure, u"mcapi");
  SessionAgent refused(4803, 1, ZTMemBlock(), std::move(unbound), &monitor, options);
  EXPECT_EQ(refused.init().getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(refused.getSession(), nullptr);

  // Trees bound, but no service factory for the io factory to run on.
  auto partial = std::make_unique<AgentServices>(options.providers, options.secure, u"mcapi");
  ASSERT_FALSE(partial->initConfiguration().isError());
  ASSERT_FALSE(partial->initStatistics().isError());
  ASSERT_TRUE(partial->recordsBound());
  zttest::LogCaptureScope log;
  SessionAgent failing(4803, 1, ZTMemBlock(), std::move(partial), &monitor, options);
  EXPECT_TRUE(failing.init().isError());
  EXPECT_TRUE(log.capture->contains(u"_initIo: failed to initialize io factory"));
  EXPECT_FALSE(log.capture->contains(u"_initSession"));
}

TEST(AgentThreadTest, AThreadWithoutAgentEndsAtOnceWith2021) {
  schedule::EPThread thread(u"mc-session-agent", nullptr);
  ASSERT_EQ(thread.start().getCode(), ZTError::eNoError);
  thread.join(kZTInfinite, false, false);
  EXPECT_EQ(thread.getResult().getCode(), ZTError::ePreconditionFailed);
}

}  // namespace
}  // namespace comm::mcapi
