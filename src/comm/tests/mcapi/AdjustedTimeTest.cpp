#include "comm/mcapi/AdjustedTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using comm::TimeUnit::eMicroseconds;
using comm::TimeUnit::eMilliseconds;
using comm::TimeUnit::eSeconds;

// A clock whose monotonic reading a test may set anywhere, backwards included.
class SettableClock : public pal::Clock {
 public:
  uint64_t monotonicMicros() override { return micros; }
  uint64_t coarseMonotonicMicros() override { return coarse ? coarse : micros; }
  uint64_t systemFileTime() override { return wall; }
  uint64_t micros = 0;
  uint64_t coarse = 0;  // 0: the fine reading
  uint64_t wall = pal::kFileTimeUnixEpoch;
};

// 2026-12-19 00:00:00 UTC in microseconds since 1970.
constexpr int64_t kWallMicros = 1797638400000000;

TEST(AdjustedTime, StartsAtTheWallTimeAndAdvancesWithTheMonotonicClockInEachUnit) {
  auto clock = std::make_shared<SettableClock>();
  clock->micros = 123456789;  // time since boot does not show
  clock->wall = pal::kFileTimeUnixEpoch + static_cast<uint64_t>(kWallMicros) * 10;
  comm::AdjustedTime time(clock);
  EXPECT_EQ(time.now(eMicroseconds), kWallMicros);
  clock->micros += 7654321;
  EXPECT_EQ(time.now(eSeconds), kWallMicros / 1000000 + 7);
  EXPECT_EQ(time.now(eMilliseconds), kWallMicros / 1000 + 7654);
  EXPECT_EQ(time.now(eMicroseconds), kWallMicros + 7654321);
  EXPECT_EQ(time.now(7), kWallMicros + 7654321) << "any other unit reads microseconds";
  EXPECT_EQ(time.now(-1), kWallMicros + 7654321);
  clock->wall -= 36000000000ull;  // an hour back on the wall clock changes nothing
  EXPECT_EQ(time.now(eMilliseconds), kWallMicros / 1000 + 7654);
}

TEST(AdjustedTime, UnitsRoundTowardZero) {
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime time(clock);
  clock->micros = 1999999;
  EXPECT_EQ(time.now(eSeconds), 1);
  EXPECT_EQ(time.now(eMilliseconds), 1999);
}

TEST(AdjustedTime, NeverGoesBack) {
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime time(clock);
  clock->micros = 5000000;
  EXPECT_EQ(time.now(eMilliseconds), 5000);
  clock->micros = 1000000;  // a replaced clock that starts lower
  EXPECT_EQ(time.now(eMilliseconds), 5000);
  clock->micros = 5001000;
  EXPECT_EQ(time.now(eMilliseconds), 5001);
}

TEST(AdjustedTime, SecondsComeFromTheCoarseReadingAndStillNeverGoBack) {
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime time(clock);
  clock->micros = 7900000;
  clock->coarse = 6996000;
  EXPECT_EQ(time.now(eSeconds), 6);
  // Once a finer reading has seen 7.9 s, a coarse one that lags behind it reads 7.
  EXPECT_EQ(time.now(eMilliseconds), 7900);
  EXPECT_EQ(time.now(eSeconds), 7);
  clock->micros = 9100000;
  clock->coarse = 9000000;
  EXPECT_EQ(time.now(eSeconds), 9);
  EXPECT_EQ(time.now(eMilliseconds), 9100);
}

TEST(AdjustedTime, AFixedTimeIsEveryReadingUntilCleared) {
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime time(clock);
  clock->micros = 4000000;
  time.setFixedTime(1999999);
  EXPECT_EQ(time.now(eSeconds), 1);
  EXPECT_EQ(time.now(eMilliseconds), 1999);
  EXPECT_EQ(time.now(eMicroseconds), 1999999);
  clock->micros = 9000000;
  EXPECT_EQ(time.now(eMilliseconds), 1999) << "whatever the counter does";
  time.setFixedTime(0);
  EXPECT_EQ(time.now(eMilliseconds), 9000);
}

// Each thread's counter runs on its own lane, so readings from several threads arrive out of order.
class LanedClock : public pal::Clock {
 public:
  static constexpr uint64_t kStart = 1000000;
  static constexpr uint64_t kLanes = 8;
  uint64_t monotonicMicros() override { return kStart + (step_++) * kLanes + lane_; }
  uint64_t coarseMonotonicMicros() override { return monotonicMicros(); }
  uint64_t systemFileTime() override { return pal::kFileTimeUnixEpoch + static_cast<uint64_t>(kWallMicros) * 10; }
  static void useLane(uint64_t lane) { lane_ = lane; }

 private:
  static thread_local uint64_t step_;
  static thread_local uint64_t lane_;
};
thread_local uint64_t LanedClock::step_ = 0;
thread_local uint64_t LanedClock::lane_ = 0;

TEST(AdjustedTime, ReadersOnManyThreadsNeverSeeTimeGoBackAndNoAdvanceIsLost) {
  auto clock = std::make_shared<LanedClock>();
  comm::AdjustedTime time(clock);
  constexpr int kThreads = 4;
  constexpr uint64_t kReadings = 20000;
  std::vector<int> backwards(kThreads, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t)
    readers.emplace_back([&, t] {
      LanedClock::useLane(static_cast<uint64_t>(t) + 1);
      int64_t previous = 0;
      for (uint64_t i = 0; i < kReadings; ++i) {
        const int64_t reading = time.now(eMicroseconds);
        if (reading < previous) ++backwards[t];
        previous = reading;
      }
    });
  for (std::thread& r : readers) r.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(backwards[t], 0) << "thread " << t << " saw the time go back";
  // The highest counter value offered: the last step of the highest lane.
  const auto highest = static_cast<int64_t>((kReadings - 1) * LanedClock::kLanes + kThreads);
  EXPECT_EQ(time.now(eMicroseconds), kWallMicros + highest) << "an advance of another thread was lost";
}

TEST(AdjustedTime, TheProcessHasAMainCommClockAndASessionClockAndOneTimeBasePerClock) {
  EXPECT_NE(&comm::AdjustedTime::instance(), &comm::AdjustedTime::sessionClock());
  std::unique_ptr<comm::AdjustedTime> own;
  EXPECT_EQ(&comm::AdjustedTime::over(comm::ProcessClock::shared(), own), &comm::AdjustedTime::instance());
  EXPECT_FALSE(own) << "the process clock's due times share the main comm clock";
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime& mine = comm::AdjustedTime::over(clock, own);
  EXPECT_EQ(own.get(), &mine);
  EXPECT_EQ(&comm::AdjustedTime::over(clock, own), &mine);
  EXPECT_EQ(&mine.clock(), clock.get());
}

}  // namespace
