#include "comm/mcapi/AdjustedTime.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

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

TEST(AdjustedTime, ReadsTheMonotonicClockInEachUnit) {
  auto clock = std::make_shared<SettableClock>();
  clock->micros = 7654321;
  comm::AdjustedTime time(clock);
  EXPECT_EQ(time.now(comm::TimeUnit::eSeconds), 7);
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 7654);
  EXPECT_EQ(time.now(comm::TimeUnit::eMicroseconds), 7654321);
  clock->wall -= 36000000000ull;  // an hour back on the wall clock changes nothing
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 7654);
}

TEST(AdjustedTime, NeverGoesBack) {
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime time(clock);
  clock->micros = 5000000;
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 5000);
  clock->micros = 1000000;  // a replaced clock that starts lower
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 5000);
  clock->micros = 5001000;
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 5001);
}

TEST(AdjustedTime, SecondsComeFromTheCoarseReadingAndStillNeverGoBack) {
  auto clock = std::make_shared<SettableClock>();
  comm::AdjustedTime time(clock);
  clock->micros = 7900000;
  clock->coarse = 6996000;
  EXPECT_EQ(time.now(comm::TimeUnit::eSeconds), 6);
  // Once a finer reading has seen 7.9 s, a coarse one that lags behind it reads 7.
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 7900);
  EXPECT_EQ(time.now(comm::TimeUnit::eSeconds), 7);
  clock->micros = 9100000;
  clock->coarse = 9000000;
  EXPECT_EQ(time.now(comm::TimeUnit::eSeconds), 9);
  EXPECT_EQ(time.now(comm::TimeUnit::eMilliseconds), 9100);
}

}  // namespace
