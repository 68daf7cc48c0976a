// The inactivity monitor on a clock the test steps: the schedule of its evaluations, what its
// subjects contribute, and stopping its timer thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sessioncontrol/plugin/ZTActivityMonitorEx.h"
#include "testsupport/TvqEventually.h"

namespace {

// Each wait the test allows passes at once as a time-out, moving the clock by its length; a wait
// not allowed blocks until its event is set (or the test allows one more).
class SteppedClock : public ICoreClock {
 public:
  uint64_t tickMs() override { return ticks; }
  void yield() override {}
  ZTResult wait(ZTEvent& event, int32_t ms) override {
    std::unique_lock<std::mutex> hold(mutex);
    waits.push_back(ms);
    for (;;) {
      if (allowed > 0) {
        --allowed;
        ticks += static_cast<uint64_t>(ms);
        return ZTError::eTimeout;
      }
      if (event.isSet() == ZTStatus::eYes) {
        if (!lateTimeOut.exchange(false)) return ZTError::eNoError;
        ticks += static_cast<uint64_t>(ms);
        return ZTError::eTimeout;
      }
      wake.wait_for(hold, std::chrono::milliseconds(2));
    }
  }
  void allow(int32_t n) {
    std::lock_guard<std::mutex> hold(mutex);
    allowed += n;
    wake.notify_all();
  }
  std::vector<int32_t> waitsSoFar() {
    std::lock_guard<std::mutex> hold(mutex);
    return waits;
  }
  std::atomic<uint64_t> ticks{1000};
  // The wait ends as timed out although its stop event was just set: the race of a time-out that
  // comes as the owner stops the monitor.
  std::atomic<bool> lateTimeOut{false};

 private:
  std::mutex mutex;
  std::condition_variable wake;
  int32_t allowed = 0;
  std::vector<int32_t> waits;
};

class Events : public IActivityMonitorListener {
 public:
  void handleEvent(const ActivityMonitorEvent& event) override {
    std::lock_guard<std::mutex> hold(mutex);
    seen.emplace_back(event.code, event.text);
  }
  std::vector<std::pair<int32_t, ZTString>> all() {
    std::lock_guard<std::mutex> hold(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<std::pair<int32_t, ZTString>> seen;
};

class FixedSubject : public CRemotableObject<IActivitySubjectEx> {
 public:
  explicit FixedSubject(int32_t seconds, ZTResultCode answer = ZTError::eNoError) : seconds_(seconds), answer_(answer) {}
  ZTResult getTimeSinceActivity(int32_t& seconds) override {
    seconds = seconds_;
    return answer_;
  }

 private:
  int32_t seconds_;
  ZTResultCode answer_;
};

class ActivityMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { monitor.addListener(events); }
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::shared_ptr<Events> events = std::make_shared<Events>();
  ZTActivityMonitorEx monitor{clock};
};

// The session-control plug-in owns its monitor and listens to it: the monitor must not keep its
// owner alive, or neither is ever destroyed (and the plug-in never leaves its session).
TEST_F(ActivityMonitorTest, AListenerThatOwnsTheMonitorIsNotKeptAliveByIt) {
  struct Owner : Events {
    std::shared_ptr<ZTActivityMonitorEx> monitor;
  };
  auto owner = std::make_shared<Owner>();
  owner->monitor = std::make_shared<ZTActivityMonitorEx>(clock);
  owner->monitor->addListener(owner);
  const std::weak_ptr<Owner> watch = owner;
  owner.reset();
  EXPECT_TRUE(watch.expired()) << "the monitor and its listening owner keep each other alive";
}

TEST_F(ActivityMonitorTest, DefaultsWarnFromTheSecondCheckEveryFiveSecondsThenTimeOut) {
  ASSERT_FALSE(monitor.startMonitoring().isError());
  clock->allow(14);  // 60 s, 2 s, then twelve warnings 5 s apart
  ASSERT_TRUE(tvqtest::eventually([&] { return events->all().size() == 13; }));
  std::vector<int32_t> expected{60000, 2000};
  expected.insert(expected.end(), 12, 5000);
  expected.push_back(15000);
  ASSERT_TRUE(tvqtest::eventually([&] { return clock->waitsSoFar().size() == expected.size(); }));
  EXPECT_EQ(clock->waitsSoFar(), expected);
  auto seen = events->all();
  EXPECT_EQ(seen.front(), std::make_pair(int32_t{ActivityMonitorEvent::eInactivityWarning}, ZTString(u"58")));
  EXPECT_EQ(seen[11], std::make_pair(int32_t{ActivityMonitorEvent::eInactivityWarning}, ZTString(u"3")));
  EXPECT_EQ(seen.back().first, ActivityMonitorEvent::eInactive);
  EXPECT_GE(clock->ticks - 1000, 120000u) << "no time-out before 120 s";
  ASSERT_FALSE(monitor.stopMonitoring().isError());
}

// The customer's set-up with the shortest time-out a user's preference gives (3 minutes) and its
// warning period of 120 s: the warning starts after 62 s of idleness and comes every 5 s, the
// time-out once 180 s have passed.
TEST_F(ActivityMonitorTest, ThreeMinutesWithTheCustomersWarningPeriodWarnBeforeTheTimeOut) {
  ASSERT_FALSE(monitor.setTimeoutLength(3).isError());
  ASSERT_FALSE(monitor.setWarningPeriod(120).isError());
  ASSERT_FALSE(monitor.startMonitoring().isError());
  clock->allow(26);  // 60 s, 2 s, twenty-four warnings 5 s apart, then the time-out
  ASSERT_TRUE(tvqtest::eventually([&] { return events->all().size() == 25; }));
  std::vector<int32_t> expected{60000, 2000};
  expected.insert(expected.end(), 24, 5000);
  expected.push_back(15000);
  ASSERT_TRUE(tvqtest::eventually([&] { return clock->waitsSoFar().size() == expected.size(); }));
  EXPECT_EQ(clock->waitsSoFar(), expected);
  const auto seen = events->all();
  EXPECT_EQ(seen.front(), std::make_pair(int32_t{ActivityMonitorEvent::eInactivityWarning}, ZTString(u"118")));
  EXPECT_EQ(seen[23], std::make_pair(int32_t{ActivityMonitorEvent::eInactivityWarning}, ZTString(u"3")));
  EXPECT_EQ(seen.back().first, ActivityMonitorEvent::eInactive);
  ASSERT_FALSE(monitor.stopMonitoring().isError());
}

TEST_F(ActivityMonitorTest, ASubjectsShorterIdleTimeRebasesTheOwnClockAndUselessAnswersAreIgnored) {
  auto transfer = std::make_shared<FixedSubject>(10);
  monitor.addSubject(std::make_shared<FixedSubject>(-1), u"silent");
  monitor.addSubject(std::make_shared<FixedSubject>(1, ZTError::eUnexpected), u"broken");
  monitor.addSubject(transfer, u"transfer");
  ASSERT_FALSE(monitor.startMonitoring().isError());
  clock->ticks += 100000;  // the own clock: 100 s idle
  int32_t next = 0;
  monitor.handleTimerEvent(next);
  EXPECT_EQ(next, 50000) << "idle 10 s of 120, 60 of them warning: the next check in 50 s";
  ASSERT_FALSE(monitor.removeSubject(transfer).isError());
  monitor.handleTimerEvent(next);
  EXPECT_EQ(next, 50000) << "the own clock now says 10 s as well";
  EXPECT_TRUE(events->all().empty());
  monitor.stopMonitoring();
}

TEST_F(ActivityMonitorTest, ActivityDuringAWarningCancelsIt) {
  ASSERT_FALSE(monitor.startMonitoring().isError());
  clock->ticks += 70000;
  int32_t next = 0;
  monitor.handleTimerEvent(next);
  EXPECT_EQ(next, 5000);
  monitor.resetActivity();
  monitor.handleTimerEvent(next);
  EXPECT_EQ(next, 60000);
  auto seen = events->all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(int32_t{ActivityMonitorEvent::eInactivityWarning}, ZTString(u"50")));
  EXPECT_EQ(seen[1].first, ActivityMonitorEvent::eCancelWarning);
  monitor.stopMonitoring();
}

TEST_F(ActivityMonitorTest, AShorterTimeOutEvaluatesAtOnceALongerOneIsOnlyStored) {
  ASSERT_FALSE(monitor.startMonitoring().isError());
  ASSERT_FALSE(monitor.setTimeoutLength(5).isError());
  EXPECT_EQ(monitor.timeoutLength(), 300);
  EXPECT_TRUE(events->all().empty());
  clock->ticks += 30000;
  ASSERT_FALSE(monitor.setTimeoutLength(1).isError());
  auto seen = events->all();
  ASSERT_EQ(seen.size(), 1u) << "a minute with 30 s idle is inside the warning";
  EXPECT_EQ(seen[0].first, ActivityMonitorEvent::eInactivityWarning);
  monitor.stopMonitoring();
}

// A warning period as long as the time-out would leave the first wait at 0 and the timer loop
// would end without ever raising anything.
TEST_F(ActivityMonitorTest, AWarningLongerThanTheTimeOutStillLetsTheTimeOutFire) {
  monitor.setWarningPeriod(300);
  ASSERT_FALSE(monitor.startMonitoring().isError());
  clock->allow(40);
  ASSERT_TRUE(tvqtest::eventually([&] {
    for (const auto& event : events->all())
      if (event.first == ActivityMonitorEvent::eInactive) return true;
    return false;
  }));
  EXPECT_EQ(events->all().front().first, ActivityMonitorEvent::eInactivityWarning);
  monitor.stopMonitoring();
}

// A timer thread whose wait times out as the owner stops the monitor needs the monitor lock for
// that evaluation: stopping must let it finish rather than hold the lock while joining it (and
// then kill it).
TEST_F(ActivityMonitorTest, StoppingLetsALateEvaluationFinish) {
  ASSERT_FALSE(monitor.startMonitoring().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return clock->waitsSoFar().size() == 1; }));
  clock->lateTimeOut = true;
  ASSERT_FALSE(monitor.stopMonitoring().isError());
  EXPECT_EQ(clock->waitsSoFar(), (std::vector<int32_t>{60000, 10000}))
      << "the late evaluation found monitoring off and the thread went back to its wait";
}

TEST_F(ActivityMonitorTest, NullSubjectsAreRefusedUnknownOnesRemovedQuietly) {
  EXPECT_EQ(monitor.addSubject(nullptr, u"none").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(monitor.removeSubject(nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(monitor.removeSubject(std::make_shared<FixedSubject>(1)).isError());
}

}  // namespace
