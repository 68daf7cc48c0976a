// Fast failover end to end on 127.0.0.1: three probe stand-ins behind one server definition, the
// lower layer's real threads, and an agent polled as a session polls it. The process clock runs
// twenty times faster than real time, so that the 30-second warm-up and the back-offs fit a short
// test; the stand-ins' delays are real milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/ffo/CFFOAgent.h"
#include "net/ffo/CFFOMain.h"
#include "net/tests/ffo/FFOTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"

namespace ffoendtoendtest {
namespace {

using namespace comm::dodiv;
using ffotest::names;

class FastClock : public pal::Clock {
 public:
  static constexpr uint64_t kScale = 20;
  FastClock() : mono_(pal::monotonicMicros()), wall_(pal::systemFileTime()), start_(Real::now()) {}
  uint64_t monotonicMicros() override { return mono_ + elapsed() * kScale; }
  uint64_t systemFileTime() override { return wall_ + elapsed() * kScale * 10; }

 private:
  using Real = std::chrono::steady_clock;
  uint64_t elapsed() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Real::now() - start_).count());
  }
  const uint64_t mono_;
  const uint64_t wall_;
  const Real::time_point start_;
};

class FFOEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standIn_.started()) GTEST_SKIP() << "python3 or the probe stand-in is not available";
    routes_ = std::make_unique<ffotest::LoopbackRoutes>(std::map<std::u16string, uint16_t>{
        {u"10.0.0.1", standIn_.ports()[0]}, {u"10.0.0.2", standIn_.ports()[1]}, {u"10.0.0.3", standIn_.ports()[2]}});
    pal::setClock(std::make_shared<FastClock>());
    lower_ = std::make_shared<CFFOMain>();
    agent_ = std::make_unique<CFFOAgent>(lower_);
    agent_->setServers(names({u"A", u"B", u"C"}), names({u"10.0.0.1", u"10.0.0.2", u"10.0.0.3"}), {443});
    agent_->setReporting(false);
    FFOParameters parameters;
    parameters.pingFreqSec = 1;
    parameters.backoffFromLastConnectSec = 5;
    agent_->Initialize(parameters);
    agent_->schedulerTellsFFOtheCurrentIP(0);
  }
  void TearDown() override {
    agent_.reset();
    lower_.reset();  // stops the threads before the clock goes back
    pal::setClock(nullptr);
  }
  // The session's side: reconnect when the agent says so.
  void poll() {
    int32_t channel = -1;
    if (agent_->schedulerShouldReconnect(channel).getCode() != ZTStatus::eYes) return;
    agent_->startReconnectSwitch();
    agent_->reconnectSucceeded();
  }
  // Polls for `virtualSeconds` of the fast clock.
  void pollFor(uint64_t virtualSeconds) {
    const uint64_t end = ZTClock::microseconds() + virtualSeconds * 1000000;
    tvqtest::eventually([&] {
      poll();
      return ZTClock::microseconds() >= end;
    });
  }
  bool roundsRun() {
    std::shared_ptr<IFFOGroup> group;
    return !lower_->getGroup(names({u"A", u"B", u"C"}), group).isError() && group->getState() == 3;
  }

  ffotest::StandIn standIn_{3};
  std::unique_ptr<ffotest::LoopbackRoutes> routes_;
  std::shared_ptr<CFFOMain> lower_;
  std::unique_ptr<CFFOAgent> agent_;
};

TEST_F(FFOEndToEndTest, TheSessionMovesToTheFastestChannelAndStaysWhenAllAreEquallyBad) {
  ASSERT_TRUE(tvqtest::eventually([&] { return roundsRun(); })) << "the probe connections did not come up";
  pollFor(45);
  EXPECT_EQ(agent_->currentIp(), 0) << "equal channels: no switch";

  standIn_.control(R"({"0": {"delay_ms": 15}, "1": {"delay_ms": 5}})");
  ASSERT_TRUE(tvqtest::eventually([&] {
    poll();
    return agent_->currentIp() != 0;
  })) << "the slowed primary was never left";
  EXPECT_EQ(agent_->currentIp(), 2) << "the fastest channel is chosen";
  EXPECT_EQ(lower_->groupCount(), 1u);

  standIn_.control(R"({"0": {"delay_ms": 15}, "1": {"delay_ms": 15}, "2": {"delay_ms": 15}})");
  pollFor(60);
  EXPECT_EQ(agent_->currentIp(), 2) << "no channel is better: the session stays";
  EXPECT_EQ(agent_->channels()[2].ffoSuccessCount, 1);
}

}  // namespace
}  // namespace ffoendtoendtest
