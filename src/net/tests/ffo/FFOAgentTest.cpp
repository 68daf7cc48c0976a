#include "net/ffo/CFFOAgent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/ffo/CFFOMain.h"
#include "net/tests/ffo/FFOTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/tests/TestSupport.h"

namespace ffoagenttest {
namespace {

using namespace comm::dodiv;
using ffotest::names;

// The agent over a lower layer whose threads do not run, driven as the session drives it, on a
// manual wall clock.
class FFOAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1700000000, 1000000);
    pal::setClock(clock_);
    lower_ = std::make_shared<CFFOMain>(CFFOMain::Threads::eHeld);
  }
  void TearDown() override {
    agent_.reset();
    lower_.reset();
    pal::setClock(nullptr);
  }
  void start(const FFOParameters& parameters = FFOParameters(), size_t channels = 3) {
    agent_ = std::make_unique<CFFOAgent>(lower_);
    const std::vector<ZTString> isps = names({u"A", u"B", u"C"});
    const std::vector<ZTString> ips = names({u"10.0.0.1", u"10.0.0.2", u"10.0.0.3"});
    agent_->setServers({isps.begin(), isps.begin() + static_cast<long>(channels)},
                       {ips.begin(), ips.begin() + static_cast<long>(channels)}, {443});
    agent_->Initialize(parameters);
    agent_->schedulerTellsFFOtheCurrentIP(0);
  }
  void advance(uint64_t seconds) { clock_->advanceMicros(seconds * 1000000); }
  // A notification and, when it starts a switch, the session's reconnect for it.
  bool switchTo(int32_t channel) {
    agent_->ffoNotify(channel);
    int32_t target = -1;
    if (agent_->schedulerShouldReconnect(target).getCode() != ZTStatus::eYes) return false;
    EXPECT_EQ(target, channel);
    agent_->startReconnectSwitch();
    EXPECT_EQ(agent_->state(), FFOSwitchState::eReconnecting);
    agent_->reconnectSucceeded();
    return agent_->currentIp() == channel;
  }
  int count(const std::u16string& text) {
    int n = 0;
    for (const auto& line : log_.capture->lines()) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }

  zttest::LogCaptureScope log_;
  std::shared_ptr<pal::ManualClock> clock_;
  ffotest::LoopbackRoutes routes_{{{u"10.0.0.1", 1}, {u"10.0.0.2", 2}, {u"10.0.0.3", 3}}};
  std::shared_ptr<CFFOMain> lower_;
  std::unique_ptr<CFFOAgent> agent_;
};

TEST_F(FFOAgentTest, FourSwitchesFollowEachOtherThenOneTokenPerTenMinutes) {
  start();
  for (int32_t i = 0; i < 4; ++i) {
    advance(60);
    EXPECT_TRUE(switchTo(i % 2 == 0 ? 1 : 2)) << "switch " << i + 1;
  }
  EXPECT_EQ(agent_->tokens(), 0);
  for (uint64_t step : {60, 200, 340}) {  // 600 s after the fourth: not more than 600 yet
    advance(step);
    EXPECT_FALSE(switchTo(1)) << "refused for want of tokens";
  }
  EXPECT_EQ(count(u"CFFOAgent:decide NOT changing because no tokens. expect one in "), 1)
      << "the refusal is logged once until a change clears it";
  EXPECT_EQ(count(u"expect one in 540 sec"), 1);
  advance(1);
  EXPECT_TRUE(switchTo(1));
}

TEST_F(FFOAgentTest, ANotificationSoonAfterAChangeReportsTheRemainingBackOff) {
  start();
  advance(30);
  agent_->ffoNotify(1);
  EXPECT_EQ(agent_->state(), FFOSwitchState::eIdle);
  EXPECT_EQ(count(u"CFFOAgent:decide NOT changing due to recent connect. backoff for 30 sec"), 1);
}

TEST_F(FFOAgentTest, LeavingAChannelSoonAfterASwitchMarksItAndTwoMarksBanIt) {
  start();
  for (int mark = 1; mark <= 2; ++mark) {
    advance(60);
    ASSERT_TRUE(switchTo(1));
    advance(10);
    agent_->schedulerTellsFFOtheCurrentIP(0);
    EXPECT_EQ(agent_->channels()[1].troubleCount, mark);
  }
  advance(600);
  EXPECT_FALSE(switchTo(1)) << "a channel with two marks is never chosen again";
  EXPECT_TRUE(switchTo(2));
}

TEST_F(FFOAgentTest, NotificationsThatCannotStartASwitchLeaveNoRefusalLine) {
  start();
  advance(120);
  agent_->ffoNotify(0);   // the current channel
  agent_->ffoNotify(-1);  // out of range
  agent_->ffoNotify(3);
  EXPECT_EQ(agent_->state(), FFOSwitchState::eIdle);
  agent_->ffoNotify(1);
  ASSERT_EQ(agent_->state(), FFOSwitchState::eSwitchStarted);
  agent_->ffoNotify(2);  // a switch is under way
  EXPECT_EQ(agent_->channels()[0].notifyCount, 1);
  EXPECT_EQ(agent_->channels()[2].notifyCount, 1);
  EXPECT_EQ(agent_->channels()[2].switchStartCount, 0);
  EXPECT_EQ(count(u"NOT changing"), 0);
}

TEST_F(FFOAgentTest, AFailureWithAServerResponseSuspendsFastFailoverUntilTheSessionMoves) {
  start();
  advance(60);
  agent_->ffoNotify(1);
  int32_t target = -1;
  ASSERT_EQ(agent_->schedulerShouldReconnect(target).getCode(), ZTStatus::eYes);
  agent_->startReconnectSwitch();
  agent_->reconnectFailed(2, ZTResult(ZTError::eIOError), true);
  EXPECT_EQ(agent_->state(), FFOSwitchState::eGaveUp);
  advance(60);
  agent_->ffoNotify(2);
  EXPECT_EQ(agent_->schedulerShouldReconnect(target).getCode(), ZTStatus::eNo);
  agent_->schedulerTellsFFOtheCurrentIP(0);
  EXPECT_EQ(agent_->state(), FFOSwitchState::eIdle);
}

TEST_F(FFOAgentTest, OneChannelOrDisabledCreatesNothingAndNeverMoves) {
  FFOParameters disabled;
  disabled.enable = false;
  struct Case {
    FFOParameters parameters;
    size_t channels;
  };
  for (const Case& c : {Case{FFOParameters(), 1}, Case{disabled, 3}}) {
    start(c.parameters, c.channels);
    EXPECT_EQ(agent_->monitor(), nullptr);
    advance(700);  // without a monitor no notification arrives
    int32_t target = 0;
    EXPECT_EQ(agent_->schedulerShouldReconnect(target).getCode(), ZTStatus::eNo);
    EXPECT_EQ(target, -1);
  }
  EXPECT_EQ(lower_->groupCount(), 0u);
}

TEST_F(FFOAgentTest, InitializeTunesTheLowerLayerAndRefusedValuesKeepItsOwn) {
  ZTContainer container;
  container.setInt32(u"pingFreqSec", 3);
  container.setInt32(u"p2s_acceptThresholdMs", 1001);
  container.setInt32(u"s2s_acceptThresholdPercent", 50);
  container.setInt32(u"tokens", 0);
  container.setBool(u"enable", true);
  FFOParameters parameters;
  parameters.parse(container);
  EXPECT_TRUE(log_.capture->contains(u"FFOParameters: enable=true pingF=3 Tp2s_ms=1001 Ts2s_%=50 tokens=0"));
  start(parameters);
  ASSERT_NE(agent_->monitor(), nullptr);
  int32_t value = 0;
  agent_->monitor()->getThreshold(FFOThreshold::ePrimaryToSecondaryMs, value);
  EXPECT_EQ(value, 20) << "1001 is refused by the monitor";
  agent_->monitor()->getThreshold(FFOThreshold::eSecondaryToSecondaryPercent, value);
  EXPECT_EQ(value, 50);
  std::shared_ptr<IFFOGroup> group;
  ASSERT_FALSE(lower_->getGroup(names({u"A", u"B", u"C"}), group).isError());
  EXPECT_EQ(group->getPeriod(), 3);
  EXPECT_EQ(agent_->monitor()->getCurrentChannel(), 0);
  advance(700);
  EXPECT_FALSE(switchTo(1)) << "no tokens, and none earned";
}

TEST_F(FFOAgentTest, StatisticsRowsCarryTheUsageAndAtMostFivePerformanceReports) {
  std::vector<std::vector<int32_t>> rows;
  setFfoStatRowWriter([&rows](int32_t format, int32_t type, const int32_t* values, int32_t count) -> ZTResult {
    std::vector<int32_t> row{format, type};
    row.insert(row.end(), values, values + count);
    rows.push_back(row);
    return ZTError::eNoError;
  });
  start();
  advance(60);
  ASSERT_TRUE(switchTo(2));
  advance(5);
  agent_->logStatDB();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<int32_t>{1, 106, 1, 65, 65, 60, 0, 5, 0, 0, 0, 2}))
      << "switches, seconds best, total, active per channel, RTT, channel";

  CFFOAgentSink sink(nullptr);
  advance(9);
  for (int i = 0; i < 6; ++i)
    sink.reportPerformance(static_cast<int64_t>(pal::monotonicMicros()), 0, 2, 90, 95, 30, 31);
  setFfoStatRowWriter(nullptr);
  ASSERT_EQ(rows.size(), 6u) << "five performance rows at most";
  EXPECT_EQ(rows[1], (std::vector<int32_t>{1, 107, 0, 2, 90, 30, 95, 31, 9})) << "9 s after the sink was made";
}

}  // namespace
}  // namespace ffoagenttest
