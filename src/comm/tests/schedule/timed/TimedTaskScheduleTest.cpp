/*
 * Checks the order, timing and bookkeeping of timed tasks on a manual clock that moves only when a
 * test or a task's own callback advances it. Tasks are added to a TimedTaskSchedule, the clock is
 * moved to or past their due times, and a run executes those that are due. Each execution appends
 * its id to a shared list, which the tests compare with the expected order. The last two tests
 * leave the schedule out and check the task state changes and the creation of tasks directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "comm/schedule/timed/TimedTaskSchedule.h"
#include "comm/tests/CommTestSupport.h"

namespace {

using comm::schedule::ITask;
using comm::schedule::ScheduleCounters;
namespace TaskState = comm::schedule::TaskState;
using namespace comm::schedule::timed;

// Not zero, so that due times such as 0 and 500 lie in the past when a test starts.
constexpr uint64_t kStartMs = 1000;

// Runs a callback and records its name in the shared order list.
class RecordingAction : public ITimedTask::IAction {
 public:
  RecordingAction(std::vector<int>& order, int id, std::function<void()> work = nullptr)
      : order_(order), id_(id), work_(std::move(work)) {}
  int32_t actionType() const override { return ActionType::eGeneric; }
  // The id goes in before the callback runs, so the list shows the order in which tasks started.
  ZTResult execute() override {
    order_.push_back(id_);
    if (work_) work_();
    return ZTError::eNoError;
  }

 private:
  // Held by reference: the list has to outlive every execution of the action.
  std::vector<int>& order_;
  int id_;
  std::function<void()> work_;
};

class TimedTaskScheduleTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // The comm clock starts at the wall time: kStartMs after 1970, as the monotonic counter.
    clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + kStartMs * 10000, kStartMs * 1000);
    stats = std::make_shared<comm::stats::ScheduleStats>();
    schedule = std::make_unique<TimedTaskSchedule>(stats, clock);
  }
  std::shared_ptr<ITimedTask> task(int id, int64_t due, int64_t period = 0, int32_t mode = kFixedDelay,
                                   std::function<void()> work = nullptr) {
    return std::make_shared<TimedTask>(std::make_shared<RecordingAction>(order, id, std::move(work)), due, period,
                                       mode);
  }
  // A budget of 0 means no limit. The counters are new for each call, so the result covers this
  // run alone.
  ScheduleCounters run(int32_t budget = 0) {
    ScheduleCounters counters;
    EXPECT_EQ(schedule->run(budget, 0, counters).getCode(), ZTError::eNoError);
    return counters;
  }
  // Due times are compared with the monotonic clock in milliseconds, so the tests read the same
  // one.
  int64_t now() const { return static_cast<int64_t>(clock->monotonicMicros() / 1000); }

  std::shared_ptr<pal::ManualClock> clock;
  std::shared_ptr<comm::stats::ScheduleStats> stats;
  std::unique_ptr<TimedTaskSchedule> schedule;
  std::vector<int> order;
};

// Both 0 and 500 lie before the start at 1000 and become 1001. Since they are now equal, the two
// tasks run in the order they were added.
TEST_F(TimedTaskScheduleTest, PastDueTimesBecomeTheNextMillisecond) {
  for (int64_t due : {int64_t{0}, int64_t{500}}) {
    auto t = task(static_cast<int>(due), due);
    ASSERT_EQ(schedule->add(t).getCode(), ZTError::eNoError);
    EXPECT_EQ(t->dueTime(), now() + 1) << "due " << due;
  }
  run();
  EXPECT_TRUE(order.empty()) << "a task made due now + 1 ran in the same millisecond";
  clock->advanceMillis(1);
  run();
  EXPECT_EQ(order, (std::vector<int>{0, 500}));
  EXPECT_EQ(schedule->size(), 0u);
}

TEST_F(TimedTaskScheduleTest, EqualDueTimesRunInTheOrderAdded) {
  // All added in the same millisecond, so only the order of adding separates them.
  for (int id : {5, 3, 9, 1, 7, 2}) ASSERT_EQ(schedule->add(task(id, 2000)).getCode(), ZTError::eNoError);
  // Added last but due first, which shows that the order of adding matters only between equal due
  // times. At 2000 the tasks due at exactly 2000 run too.
  ASSERT_EQ(schedule->add(task(0, 1500)).getCode(), ZTError::eNoError);
  clock->advanceMillis(1000);
  run();
  EXPECT_EQ(order, (std::vector<int>{0, 5, 3, 9, 1, 7, 2}));
}

// At a fixed rate the next due time stays on the grid 1010, 1020, 1030 and so on, and the first
// point after 1045 is 1050; the missed points are skipped, not made up for. With a fixed delay the
// period is added to the end: 1045 + 10 = 1055.
TEST_F(TimedTaskScheduleTest, FixedRateKeepsItsPhaseAndFixedDelayCountsFromCompletion) {
  struct Case {
    int32_t mode;
    int64_t expectedNext;
  };
  // Due at 1010 with period 10; the run takes 35 ms and ends at 1045.
  for (const Case& c : {Case{kFixedRate, 1050}, Case{kFixedDelay, 1055}}) {
    // The comm clock starts at the wall time: kStartMs after 1970, as the monotonic counter.
    clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + kStartMs * 10000, kStartMs * 1000);
    // The previous case has moved its clock on, so each case gets a new clock and a new schedule
    // bound to it.
    schedule = std::make_unique<TimedTaskSchedule>(stats, clock);
    auto t = task(1, 1010, 10, c.mode, [this] { clock->advanceMillis(35); });
    ASSERT_EQ(schedule->add(t).getCode(), ZTError::eNoError);
    clock->advanceMillis(10);
    run();
    EXPECT_EQ(t->dueTime(), c.expectedNext) << "mode " << c.mode;
    EXPECT_EQ(t->state(), TaskState::eScheduled);
    EXPECT_EQ(schedule->size(), 1u);
  }
}

TEST_F(TimedTaskScheduleTest, BudgetOverrunIsCountedOnceAndLeftoversRunFirst) {
  // Takes 15 ms of a 10 ms budget. The running task is not interrupted; the budget only keeps
  // tasks 2 and 3 from starting, and they are counted as delayed.
  ASSERT_EQ(schedule->add(task(1, 1001, 0, kFixedDelay, [this] { clock->advanceMillis(15); })).getCode(),
            ZTError::eNoError);
  ASSERT_EQ(schedule->add(task(2, 1001)).getCode(), ZTError::eNoError);
  ASSERT_EQ(schedule->add(task(3, 1001)).getCode(), ZTError::eNoError);
  clock->advanceMillis(1);
  ScheduleCounters first = run(10);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(stats->overBudget, 1);
  EXPECT_EQ(stats->tasksRemaining, 2);
  EXPECT_EQ(first.executed, 1);
  EXPECT_EQ(first.delayed, 2);

  // Due earlier than the leftovers' own due time, yet selected later: it runs after them.
  ASSERT_EQ(schedule->add(task(4, 0)).getCode(), ZTError::eNoError);
  clock->advanceMillis(1);
  ScheduleCounters second = run(10);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  // The leftovers take no time on the manual clock, so the second run stays within its budget and
  // the count does not move.
  EXPECT_EQ(stats->overBudget, 1);
  EXPECT_EQ(second.delayed, 0);
  EXPECT_EQ(stats->tasksExecuted, 4);
}

// Twenty tasks of 15 ms take 300 ms in all, yet a budget of 0 lets one run finish them.
TEST_F(TimedTaskScheduleTest, WithoutBudgetEveryDueTaskRuns) {
  for (int id = 0; id < 20; ++id)
    ASSERT_EQ(schedule->add(task(id, 1001, 0, kFixedDelay, [this] { clock->advanceMillis(15); })).getCode(),
              ZTError::eNoError);
  clock->advanceMillis(1);
  run(0);
  EXPECT_EQ(order.size(), 20u);
  EXPECT_EQ(stats->overBudget, 0);
}

TEST_F(TimedTaskScheduleTest, WallClockStepsNeitherStallNorBurst) {
  std::vector<std::shared_ptr<ITimedTask>> tasks;
  for (int id = 0; id < 10; ++id) {
    tasks.push_back(task(id, 1010 + 10 * id));
    ASSERT_EQ(schedule->add(tasks.back()).getCode(), ZTError::eNoError);
  }
  auto repeating = task(100, 1005, 10, kFixedRate);
  ASSERT_EQ(schedule->add(repeating).getCode(), ZTError::eNoError);

  // A day forward: nothing that is not due on the monotonic clock fires.
  clock->setFileTime(clock->systemFileTime() + 24ull * 3600 * 10000000);
  run();
  EXPECT_TRUE(order.empty());
  clock->advanceMillis(10);
  run();
  // At 1010 the repeating task, due at 1005, comes before task 0, due at 1010. Its next due time
  // is 1015.
  EXPECT_EQ(order, (std::vector<int>{100, 0}));

  // An hour back: the next tasks still come when due, and the repeating one keeps its phase.
  clock->setFileTime(clock->systemFileTime() - 3600ull * 10000000);
  clock->advanceMillis(10);
  run();
  // At 1020 the repeating task, due at 1015, again comes before task 1, due at 1020, and moves on
  // to 1025, still ten apart from its first due time.
  EXPECT_EQ(order, (std::vector<int>{100, 0, 100, 1}));
  EXPECT_EQ(repeating->dueTime(), 1025);
}

TEST_F(TimedTaskScheduleTest, CancelledTasksNeverRunAndARunningCancelFinishesQuietly) {
  auto cancelled = task(1, 1001);
  ASSERT_EQ(schedule->add(cancelled).getCode(), ZTError::eNoError);
  ASSERT_EQ(cancelled->cancel().getCode(), ZTError::eNoError);
  std::shared_ptr<ITimedTask> self;
  // The callback takes the pointer by reference, because the task does not exist yet when the
  // lambda is made; a copy would be empty. The period of 5 matters: without it the task would not
  // come back in any case.
  self = task(2, 1001, 5, kFixedDelay, [&self] { self->cancel(); });
  ASSERT_EQ(schedule->add(self).getCode(), ZTError::eNoError);
  clock->advanceMillis(1);
  run();
  EXPECT_EQ(order, (std::vector<int>{2}));
  EXPECT_EQ(self->state(), TaskState::eCancelled);
  EXPECT_EQ(schedule->size(), 0u) << "a task cancelled while it ran was rescheduled";
  EXPECT_FALSE(log->contains(u"_executeTask")) << "cancelling while running is not an error";
}

TEST_F(TimedTaskScheduleTest, AddRefusesWhatItCannotSchedule) {
  EXPECT_EQ(schedule->add(nullptr).getCode(), ZTError::eNullPointer);
  auto t = task(1, 0);
  ASSERT_EQ(schedule->add(t).getCode(), ZTError::eNoError);
  EXPECT_EQ(schedule->add(t).getCode(), ZTError::eBadStatus) << "a scheduled task was added twice";
  // Cancelling does not make the task fit to be added again, and neither refusal counts as an
  // added task.
  t->cancel();
  EXPECT_EQ(schedule->add(t).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(stats->tasksAdded, 1);
}

TEST_F(TimedTaskScheduleTest, AnEmptyRunTouchesNoStatistics) {
  run(10);
  EXPECT_EQ(stats->runs.count, 0);
  EXPECT_EQ(stats->queueLength.count, 0);
  EXPECT_EQ(stats->overBudget, 0);
}

// A failed execution still counts as executed and does not end the repetition: the task is
// scheduled again.
TEST_F(TimedTaskScheduleTest, AFailingActionIsLoggedAndTheTaskRepeats) {
  class Failing : public ITimedTask::IAction {
   public:
    int32_t actionType() const override { return ActionType::eGeneric; }
    ZTResult execute() override { return ZTError::eIOError; }
  };
  auto t = std::make_shared<TimedTask>(std::make_shared<Failing>(), 0, 10, kFixedDelay);
  ASSERT_EQ(schedule->add(t).getCode(), ZTError::eNoError);
  clock->advanceMillis(1);
  run();
  EXPECT_EQ(t->state(), TaskState::eScheduled);
  EXPECT_EQ(stats->tasksExecuted, 1);
}

// Each row gives the state to start from, the state asked for, the result code and the state
// afterwards. Code 2000 accepts and 2019 refuses, leaving the state as it was. State 4, reached by
// cancel, is final: asking for 3 is accepted but changes nothing, so a task cancelled while it
// runs can finish without an error.
TEST(TaskHelper, TransitionsFollowTheStateTable) {
  struct Case {
    int32_t from, to;
    ZTResultCode code;
    int32_t after;
  };
  const Case cases[] = {
      {0, 1, 2000, 1}, {1, 2, 2000, 2}, {2, 3, 2000, 3}, {3, 1, 2000, 1}, {2, 1, 2019, 2}, {0, 2, 2019, 0},
      {1, 3, 2019, 1}, {3, 2, 2019, 3}, {4, 3, 2000, 4}, {4, 1, 2019, 4}, {2, 4, 2000, 4}, {1, 1, 2000, 1},
  };
  const int32_t path[] = {0, 1, 2, 3};
  for (const Case& c : cases) {
    comm::schedule::TaskHelper h;
    if (c.from == 4) {
      h.cancel();
    } else {
      // The start state is reached by legal steps only, as it cannot be set directly: for 3 the
      // helper goes through 1 and 2 first.
      for (int32_t s : path) {
        if (s > c.from) break;
        if (s != 0) {
          ASSERT_EQ(h.setState(s).getCode(), ZTError::eNoError);
        }
      }
    }
    // Makes sure the preparation worked before the change under test is judged.
    ASSERT_EQ(h.state(), c.from);
    EXPECT_EQ(h.setState(c.to).getCode(), c.code) << c.from << " -> " << c.to;
    EXPECT_EQ(h.state(), c.after) << c.from << " -> " << c.to;
  }
}

TEST(CreateTimedTask, ChecksTheActionAndLeavesTheTaskUnscheduled) {
  std::shared_ptr<ITimedTask> t;
  EXPECT_EQ(createTimedTask(nullptr, t).getCode(), ZTError::eNoMemory);
  EXPECT_FALSE(t);
  std::vector<int> order;
  ASSERT_EQ(createTimedTask(std::make_shared<RecordingAction>(order, 1), 70, 50, t).getCode(), ZTError::eNoError);
  // The due time stays as given, even though it may lie in the past; raising it to the next
  // millisecond is left to the schedule's add.
  EXPECT_EQ(t->dueTime(), 70);
  EXPECT_EQ(t->period(), 50);
  EXPECT_EQ(t->mode(), kFixedDelay);
  EXPECT_TRUE(t->isRecurring());
  EXPECT_EQ(t->state(), TaskState::eCreated);
  EXPECT_EQ(t->execute().getCode(), ZTError::eBadStatus) << "execute outside state 2";
  EXPECT_TRUE(order.empty());
  // A task built directly without an action exists and reports the null pointer from validate,
  // whereas createTimedTask above hands out no task and answers with a different code.
  EXPECT_EQ(TimedTask(nullptr, 0, 0, 0).validate().getCode(), ZTError::eNullPointer);
}

}  // namespace
