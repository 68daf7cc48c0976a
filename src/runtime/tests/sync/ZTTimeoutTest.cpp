#include "runtime/sync/ZTTimeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "pal/clock/PalClock.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace {

class TimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override { pal::setClock(clock_); }
  void TearDown() override { pal::setClock(nullptr); }
  std::shared_ptr<pal::ManualClock> clock_ = std::make_shared<pal::ManualClock>();
};

TEST_F(TimeoutTest, KindsAndLimits) {
  const ZTTimeout immediate(0);
  EXPECT_TRUE(immediate.isExpired());
  EXPECT_EQ(immediate.waitTime(), 0);
  EXPECT_EQ(immediate.limit(300), 0);

  const ZTTimeout infinite(-5);
  EXPECT_FALSE(infinite.isExpired());
  EXPECT_EQ(infinite.waitTime(), -1);
  EXPECT_EQ(infinite.limit(300), 300);
  EXPECT_EQ(infinite.limit(-1), -1);

  ZTTimeout t(1000);
  EXPECT_EQ(t.limit(200), 200);
  EXPECT_EQ(t.limit(-1), -1) << "compared as signed values, an infinite slice stays infinite";
  clock_->advanceMillis(900);
  EXPECT_EQ(t.remaining(), 100);
  EXPECT_EQ(t.limit(200), 100);
  clock_->advanceMillis(600);
  EXPECT_EQ(t.remaining(), 0);
  EXPECT_TRUE(t.isExpired());
  t.reset(50);
  EXPECT_FALSE(t.isExpired());
  EXPECT_EQ(ZTTimeout().kind(), ZTTimeout::eImmediate);
}

TEST_F(TimeoutTest, SurvivesTheTickWrap) {
  // Just before the 32-bit tick count wraps.
  clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch, (0xFFFFFFFFull - 100) * 1000);
  pal::setClock(clock_);
  ZTTimeout t(500);
  clock_->advanceMillis(300);
  EXPECT_LT(pal::tickCount(), 1000u) << "the tick count has wrapped";
  EXPECT_EQ(t.remaining(), 200);
  EXPECT_FALSE(t.isExpired());
  clock_->advanceMillis(250);
  EXPECT_TRUE(t.isExpired());
}

TEST(CriticalSectionTest, RecursiveAndGuarded) {
  ZTCriticalSection cs;
  EXPECT_EQ(cs.enter(), ZTError::eNoError);
  EXPECT_EQ(cs.tryEnter(), ZTStatus::eYes) << "the owner may enter again";
  std::atomic<int32_t> otherHolds{-1};
  std::atomic<ZTResultCode> otherTry{0};
  std::thread([&] {
    otherTry = cs.tryEnter();
    ZTGuard<ZTCriticalSection> g(&cs, false);
    otherHolds = g.holdCount();
  }).join();
  EXPECT_EQ(otherTry.load(), ZTStatus::eNo);
  EXPECT_EQ(otherHolds.load(), 0) << "a guard that did not get the lock does not leave it";
  cs.leave();
  cs.leave();
  {
    ZTGuard<ZTCriticalSection> g(&cs);
    EXPECT_EQ(g.holdCount(), 1);
    EXPECT_EQ(g.unlock(), ZTError::eNoError);
    EXPECT_EQ(g.unlock(), ZTError::eSomeError);
    g.lock();
  }
  std::thread([&] { otherTry = cs.tryEnter(); if (otherTry == ZTStatus::eYes) cs.leave(); }).join();
  EXPECT_EQ(otherTry.load(), ZTStatus::eYes) << "the guard left the section";
}

}  // namespace
