// The launcher's timer thread and the probe schedule: slot ids, one-shot and held timers, the
// schedule's slot order and index strings, and a schedule without slots.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "launcher/plugin/NotificationThread.h"
#include "launcher/presence/ProbeManager.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"

namespace {

class Counter final : public INotificationListener {
 public:
  void notifierReadyEvent() override { ready = true; }
  void notificationEvent(int32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    fired_.push_back(id);
  }
  int32_t count(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t n = 0;
    for (int32_t f : fired_) n += f == id ? 1 : 0;
    return n;
  }
  std::atomic<bool> ready{false};

 private:
  std::mutex mutex_;
  std::vector<int32_t> fired_;
};

TEST(NotificationThreadTest, SlotsAboveTwelveAreRefusedAndOneShotTimersFireOnce) {
  Counter listener;
  NotificationThread thread(&listener);
  ASSERT_FALSE(thread.start().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener.ready.load(); }));
  EXPECT_FALSE(thread.setTimer(13, 1, false));
  EXPECT_FALSE(thread.isActive(13));
  ASSERT_TRUE(thread.setTimer(12, 1, false));
  ASSERT_TRUE(thread.setTimer(4, 1, true));
  ASSERT_TRUE(tvqtest::eventually([&] { return listener.count(12) == 1 && listener.count(4) >= 3; }));
  EXPECT_FALSE(thread.isActive(12));
  thread.killTimer(4);
  const int32_t repeats = listener.count(4);
  ZTSleep(30);
  EXPECT_EQ(listener.count(12), 1);
  EXPECT_EQ(listener.count(4), repeats);
}

// A timer that expires (more than once) while held fires once when it is released.
TEST(NotificationThreadTest, AHeldTimerFiresOnceOnRelease) {
  Counter listener;
  NotificationThread thread(&listener);
  ASSERT_FALSE(thread.start().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener.ready.load(); }));
  ASSERT_TRUE(thread.setTimer(3, 1, false));
  thread.holdTimer(3, true);
  ASSERT_TRUE(tvqtest::eventually([&] { return thread.isPending(3); }));
  ZTSleep(20);
  EXPECT_EQ(listener.count(3), 0);
  thread.holdTimer(3, false);
  ASSERT_TRUE(tvqtest::eventually([&] { return listener.count(3) == 1; }));
  ZTSleep(20);
  EXPECT_EQ(listener.count(3), 1);
  EXPECT_FALSE(thread.isActive(3));
}

TEST(ProbeScheduleTest, SaltSixOverFourEntriesStartsAtEntryThree) {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < 5; ++i) order.push_back(ProbeThread::entryIndex(6, i % 4, 4));
  EXPECT_EQ(order, (std::vector<int32_t>{3, 0, 1, 2, 3}));
  EXPECT_EQ(ProbeThread::periodMs(10), 150000);
  EXPECT_EQ(ProbeThread::periodMs(-1), 150000);
  EXPECT_EQ(ProbeThread::periodMs(15), 15000);
}

TEST(ProbeScheduleTest, EntriesNameServersUntilTheFirstBadPiece) {
  const std::vector<ZTString> servers{u"a:1", u"b:2", u"c:3"};
  struct Case {
    const char16_t* entry;
    ZTResultCode code;
    std::vector<ZTString> chosen;
  } cases[] = {{u"0,7", ZTError::eNoError, {u"a:1"}},
               {u"2,1", ZTError::eNoError, {u"c:3", u"b:2"}},
               {u"nil", ZTError::eNotFound, {}},
               {u"", ZTError::eNotFound, {}},
               {u"x,1", ZTError::eUnexpected, {}},
               {u"1,,2", ZTError::eNoError, {u"b:2"}},
               {u"3", ZTError::eUnexpected, {}},
               {u"-1", ZTError::eUnexpected, {}}};
  for (const Case& c : cases) {
    std::vector<ZTString> chosen;
    EXPECT_EQ(ProbeThread::getServersThisPeriod(c.entry, servers, chosen).getCode(), c.code)
        << std::u16string(c.entry).size();
    EXPECT_EQ(chosen, c.chosen);
  }
}

// A schedule without slots waits for its stop instead of turning in its loop, and probes nothing.
TEST(ProbeScheduleTest, AnEmptyScheduleWaitsForItsStop) {
  std::atomic<int32_t> clockReads{0}, probes{0}, draws{0};
  ProbeServices services;
  services.probe = [&](const ZTString&, const ZTString&) {
    ++probes;
    return ZTResult(ZTError::eNoError);
  };
  services.random = [&](uint32_t& v) {
    ++draws;
    v = 1;
    return ZTResult(ZTError::eNoError);
  };
  services.nowMs = [&] {
    ++clockReads;
    return int64_t(0);
  };
  ZTContainer schedule;
  schedule.setInt32(u"Period", 60);
  schedule.setStringArray(u"Servers", {ZTString(u"a:1")});
  schedule.setStringArray(u"Schedule", {});
  schedule.setInt32(u"Repeat", 1);
  ProbeThread thread(schedule, 6, services);
  ASSERT_FALSE(thread.start().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return draws.load() == 1; }));
  ZTSleep(20);
  EXPECT_EQ(thread.isRunning().getCode(), ZTStatus::eYes);
  EXPECT_LE(clockReads.load(), 1);
  EXPECT_EQ(probes.load(), 0);
}

}  // namespace
