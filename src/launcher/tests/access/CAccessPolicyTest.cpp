// The soft lockout: five failures lock unattended access for five minutes by the clock, the
// listener hears both ends, and the count and lockout survive a restart, also past 2038.
#include "launcher/access/CAccessPolicy.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "launcher/storage/Preferences.h"
#include "pal/clock/PalClock.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

class Listener : public ISoftLockoutListener {
 public:
  void softLockoutEvent(bool locked, int32_t minutes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(locked, minutes);
  }
  std::vector<std::pair<bool, int32_t>> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<bool, int32_t>> events_;
};

// Seconds since 1970 as the wall time of the manual clock.
uint64_t fileTimeAt(int64_t unixSeconds) {
  return pal::kFileTimeUnixEpoch + static_cast<uint64_t>(unixSeconds) * 10000000ull;
}

constexpr int64_t k2026 = 1797638400;  // 2026-12-19
constexpr int64_t k2040 = 2239488000;  // 2040-12-19, past the 32-bit end of time

class CAccessPolicyTest : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<pal::ManualClock>(fileTimeAt(GetParam()));
    pal::setClock(clock_);
  }
  void TearDown() override { pal::setClock(nullptr); }
  static void fail(CAccessPolicy& policy, int times) {
    for (int i = 0; i < times; ++i) policy.reportBad();
  }
  static uint32_t storedCount() {
    uint32_t count = 99;
    Preferences::getSoftLockout(count);
    return count;
  }

  tvqtest::SysRoot root_;
  std::shared_ptr<pal::ManualClock> clock_;
  Listener listener_;
};

INSTANTIATE_TEST_SUITE_P(Years, CAccessPolicyTest, ::testing::Values(k2026, k2040),
                         [](const auto& info) { return info.param == k2026 ? "Y2026" : "Y2040"; });

TEST_P(CAccessPolicyTest, FiveFailuresLockForFiveMinutes) {
  zttest::LogCaptureScope logs;
  CAccessPolicy policy;
  policy.setListener(&listener_);
  fail(policy, 4);
  EXPECT_TRUE(policy.isNotLockedOut());
  EXPECT_EQ(policy.remainingAttempts(), 1);
  fail(policy, 1);
  EXPECT_FALSE(policy.isNotLockedOut());
  EXPECT_EQ(listener_.events(), (std::vector<std::pair<bool, int32_t>>{{true, 5}}));
  uint32_t type = 0;
  int64_t endTime = 0;
  EXPECT_FALSE(Preferences::getLockoutType(type).isError());
  EXPECT_FALSE(Preferences::getLockoutTime(endTime).isError());
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(endTime, GetParam() + 300);

  logs.capture->clear();
  fail(policy, 1);  // during the lockout: nothing changes
  EXPECT_TRUE(logs.capture->contains(u"already locked out: should not get here."));
  EXPECT_EQ(storedCount(), 5u);

  clock_->advanceMillis(299000);
  EXPECT_FALSE(policy.isNotLockedOut());
  clock_->advanceMillis(1000);
  EXPECT_TRUE(tvqtest::eventually([&] { return policy.isNotLockedOut(); }));
  EXPECT_EQ(listener_.events().back(), std::make_pair(false, 0));
}

TEST_P(CAccessPolicyTest, AGoodReportClearsTheCount) {
  CAccessPolicy policy;
  fail(policy, 4);
  policy.reportGood();
  EXPECT_TRUE(policy.isNotLockedOut());
  EXPECT_EQ(storedCount(), 0u);
  fail(policy, 4);
  EXPECT_TRUE(policy.isNotLockedOut());
}

TEST_P(CAccessPolicyTest, ARestartKeepsTheCountOfFailures) {
  {
    CAccessPolicy policy;
    fail(policy, 3);
    EXPECT_EQ(storedCount(), 3u);  // stored at once, not only at the lockout
  }
  CAccessPolicy restarted;
  EXPECT_EQ(restarted.remainingAttempts(), 2);
  fail(restarted, 2);
  EXPECT_FALSE(restarted.isNotLockedOut());
}

TEST_P(CAccessPolicyTest, ARestartDuringALockoutReArmsTheRest) {
  {
    CAccessPolicy policy;
    fail(policy, 5);
  }
  clock_->advanceMillis(120000);
  zttest::LogCaptureScope logs;
  CAccessPolicy restarted;
  restarted.setListener(&listener_);
  EXPECT_FALSE(restarted.isNotLockedOut());
  EXPECT_TRUE(logs.capture->contains(u"*** still soft locked *** [3] minutes left"));
  clock_->advanceMillis(180000);
  EXPECT_TRUE(tvqtest::eventually([&] { return restarted.isNotLockedOut(); }));
  EXPECT_EQ(listener_.events(), (std::vector<std::pair<bool, int32_t>>{{false, 0}}));
}

TEST_P(CAccessPolicyTest, AnExpiredOrUnknownStoredLockoutReadsUnlocked) {
  {
    CAccessPolicy policy;
    fail(policy, 5);
  }
  clock_->advanceMillis(301000);
  {
    CAccessPolicy restarted;
    EXPECT_TRUE(restarted.isNotLockedOut());
    EXPECT_EQ(restarted.remainingAttempts(), 5);
  }
  ASSERT_FALSE(Preferences::setLockoutType(7).isError());
  ASSERT_FALSE(Preferences::setLockoutTime(GetParam() + 100000).isError());
  CAccessPolicy unknown;
  EXPECT_TRUE(unknown.isNotLockedOut());
}

TEST_P(CAccessPolicyTest, AnEarlierTimerDoesNotEndALaterLockout) {
  CAccessPolicy policy;
  policy.setListener(&listener_);
  fail(policy, 5);
  policy.reportGood();
  clock_->advanceMillis(200000);
  fail(policy, 5);
  clock_->advanceMillis(150000);  // the first lockout's end has passed, the second's has not
  EXPECT_FALSE(policy.isNotLockedOut());
  clock_->advanceMillis(150000);
  EXPECT_TRUE(tvqtest::eventually([&] { return policy.isNotLockedOut(); }));
  EXPECT_EQ(listener_.events().size(), 3u);
}

TEST_P(CAccessPolicyTest, ClearingForgetsTheStoredState) {
  CAccessPolicy policy;
  fail(policy, 5);
  policy.clearLockout();
  EXPECT_TRUE(policy.isNotLockedOut());
  uint32_t type = 0;
  EXPECT_EQ(Preferences::getLockoutType(type).getCode(), ZTError::eNotFound);
}

}  // namespace
