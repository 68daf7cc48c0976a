/*
 * Checks how the fast-failover scheduler spaces the visits to its groups and orders its timed
 * tasks. The fixture installs a manual clock before it builds the scheduler, so most cases call
 * the pacing and task steps themselves and pass in the time they want. The last case goes back to
 * the real clock, starts the scheduler's thread and waits until its task list is empty. Each task
 * adds one letter to a string of the test, which then shows the order of the runs.
 */
#include "net/ffo/CFFOScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/ffo/CFFOGroup.h"
#include "net/tests/ffo/FFOTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"

namespace ffoschedulertest {
namespace {

using namespace comm::dodiv;

class OrderTask : public IFFOTimedTask {
 public:
  OrderTask(std::string* order, char name) : order_(order), name_(name) {}
  void run() override { *order_ += name_; }

 private:
  // Borrowed from the test, so the string must outlive every pass that can run the task; run()
  // appends to it without a lock.
  std::string* order_;
  char name_;
};

// The scheduler's steps driven by hand on a manual clock; its thread never runs.
class FFOSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch, 7000000000);
    pal::setClock(clock_);
    scheduler_ = std::make_unique<CFFOScheduler>();
  }
  void TearDown() override {
    // The scheduler goes while the clock it was built under is still installed; only then is the
    // manual clock taken out, so that the next test does not inherit it.
    scheduler_.reset();
    pal::setClock(nullptr);
  }
  std::shared_ptr<CFFOGroup> group(const char16_t* name) {
    // The empty weak pointer leaves the group without a CFFOMain, which the steps tested here do
    // not need.
    return std::make_shared<CFFOGroup>(std::weak_ptr<CFFOMain>(), ffotest::names({name}), 0);
  }
  // Signed, because the tests add to and subtract from it and the scheduler's times are int64_t.
  int64_t now() { return static_cast<int64_t>(ZTClock::microseconds()); }

  std::shared_ptr<pal::ManualClock> clock_;
  std::unique_ptr<CFFOScheduler> scheduler_;
};

TEST_F(FFOSchedulerTest, ThreeGroupsAreVisitedAThirdOfASecondApartAndAFourthShortensTheSpacing) {
  const auto a = group(u"a"), b = group(u"b"), c = group(u"c"), d = group(u"d");
  for (const auto& g : {a, b, c}) ASSERT_FALSE(scheduler_->scheduleGroup(g).isError());
  // The refused duplicate must not count as a fourth group, or the spacing below would already be
  // 250,000.
  EXPECT_EQ(scheduler_->scheduleGroup(a).getCode(), ZTError::eExists);
  std::vector<int64_t> spacing;
  for (int i = 0; i < 3; ++i) {
    // Each visit is made exactly at its planned time, so the difference is the spacing alone:
    // 1,000,000 / 3 = 333,333 microseconds in whole numbers.
    const int64_t at = scheduler_->nextGroupTime();
    scheduler_->paceGroups(at);
    spacing.push_back(scheduler_->nextGroupTime() - at);
  }
  EXPECT_EQ(spacing, (std::vector<int64_t>{333333, 333333, 333333}));
  const int64_t next = scheduler_->nextGroupTime();
  ASSERT_FALSE(scheduler_->scheduleGroup(d).isError());
  // A visit already planned moves earlier by the difference of the two spacings, here 333,333 -
  // 250,000 = 83,333, and does not wait for the next pass to adapt.
  EXPECT_EQ(next - scheduler_->nextGroupTime(), 83333) << "250,000 - 333,333";
  const int64_t moved = scheduler_->nextGroupTime();
  scheduler_->paceGroups(moved);
  EXPECT_EQ(scheduler_->nextGroupTime() - moved, 250000);
  EXPECT_EQ(a->getPeriod(), 1);
}

TEST_F(FFOSchedulerTest, RemovingTheNextGroupAtTheEndWrapsTheIndex) {
  const auto a = group(u"a"), b = group(u"b"), c = group(u"c");
  for (const auto& g : {a, b, c}) scheduler_->scheduleGroup(g);
  scheduler_->paceGroups(scheduler_->nextGroupTime());
  scheduler_->paceGroups(scheduler_->nextGroupTime());
  // Two visits have moved the index from 0 to 2, the last group. Removing that group leaves
  // indexes 0 and 1, so 2 would point past the end and has to become 0.
  ASSERT_EQ(scheduler_->nextGroupIndex(), 2);
  ASSERT_FALSE(scheduler_->unscheduleGroup(c.get()).isError());
  EXPECT_EQ(scheduler_->nextGroupIndex(), 0);
  EXPECT_EQ(scheduler_->unscheduleGroup(c.get()).getCode(), ZTError::eNotFound);
}

TEST_F(FFOSchedulerTest, TasksRunOnceDueAndTheLastScheduledOfEqualTimesFirst) {
  const auto g = group(u"g");
  std::string order;
  const int64_t t = now();
  scheduler_->scheduleTask(t + 100, g, std::make_shared<OrderTask>(&order, 'a'));
  scheduler_->scheduleTask(t + 100, g, std::make_shared<OrderTask>(&order, 'b'));
  scheduler_->scheduleTask(t + 50, g, std::make_shared<OrderTask>(&order, 'c'));
  scheduler_->scheduleTask(t - 10, g, std::make_shared<OrderTask>(&order, 'p'));
  scheduler_->runDueTasks(t);
  EXPECT_EQ(order, "p") << "a task scheduled for the past runs in the next pass";
  // Now c (due at t + 50) runs before the two due at t + 100, and b runs before a because it was
  // scheduled later. The p is not repeated, since a task leaves the list when it runs.
  scheduler_->runDueTasks(t + 101);
  EXPECT_EQ(order, "pcba");
  scheduler_->scheduleTask(t + 500, g, std::make_shared<OrderTask>(&order, 'x'));
  scheduler_->cancelTasks(g.get());
  EXPECT_TRUE(scheduler_->taskDueTimes().empty());
}

TEST_F(FFOSchedulerTest, TheThreadRunsTasksWithoutSocketsAndStopsPromptly) {
  pal::setClock(nullptr);  // the thread's passes wait on the real clock
  scheduler_ = std::make_unique<CFFOScheduler>();
  std::string order;
  scheduler_->scheduleTask(now(), group(u"g"), std::make_shared<OrderTask>(&order, 'r'));
  ASSERT_FALSE(scheduler_->start().isError());
  // An empty list alone does not prove that run() has returned. The string is therefore read only
  // after the reset below has joined the thread, which also keeps the read from racing the append.
  EXPECT_TRUE(tvqtest::eventually([&] { return scheduler_->taskDueTimes().empty(); }));
  scheduler_.reset();  // stops and joins
  EXPECT_EQ(order, "r");
}

}  // namespace
}  // namespace ffoschedulertest
