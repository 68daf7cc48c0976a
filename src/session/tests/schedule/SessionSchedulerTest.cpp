/*
 * Drives a session scheduler, its quantum action and its slot timers on a clock that moves only
 * when a test advances it, so due times can be compared exactly. The tests begin and end quanta,
 * schedule tasks, wake the scheduler or arm a timer, and then read the due time of the task posted
 * for the next quantum. The scheduler has to be initialised first, and beginning a quantum makes
 * room for a new posted task.
 */
#include "session/schedule/SessionScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "session/schedule/SessionTimer.h"
#include "session/tests/service/TestServiceFactory.h"

namespace comm::session::schedule {
namespace {

namespace TaskState = ::comm::schedule::TaskState;

struct CountingAction : ITimedTask::IAction {
  int runs = 0;
  std::function<void()> during;
  int32_t actionType() const override { return ::comm::schedule::timed::ActionType::eSession; }
  ZTResult execute() override {
    ++runs;
    if (during) during();
    return ZTError::eNoError;
  }
};

class SessionSchedulerTest : public ::testing::Test {
 protected:
  // File times count units of 100 ns, so the wall clock starts 50 seconds after the Unix epoch.
  // The clock is declared first because the time, the factory and the scheduler below are built
  // from it.
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 500000000ull, 50000000);
  AdjustedTime time{clock};
  sessiontest::TestServiceFactory factory{clock, &time};
  SessionTaskFactory tasks;
  SessionScheduler scheduler{42, tasks, std::make_shared<stats::ScheduleStats>(), clock};

  void SetUp() override {
    ASSERT_TRUE(factory.ready);
    ASSERT_FALSE(scheduler.init().isError());
  }
  int64_t now() { return time.now(TimeUnit::eMilliseconds); }
  std::shared_ptr<ITimedTask> task(int64_t due, std::shared_ptr<CountingAction> action = nullptr) {
    std::shared_ptr<ITimedTask> made;
    ::comm::schedule::timed::createTimedTask(action ? action : std::make_shared<CountingAction>(), due, made);
    return made;
  }
};

TEST_F(SessionSchedulerTest, InitPostsAQuantumForNow) {
  ASSERT_TRUE(scheduler.postedTask());
  EXPECT_EQ(scheduler.postedTask()->dueTime(), now());
}

TEST_F(SessionSchedulerTest, AWakeMergesIntoAQuantumAtMostFiveMillisecondsLater) {
  for (int64_t ahead : {5, 6}) {
    SCOPED_TRACE(ahead);
    SessionScheduler scheduler{43, tasks, std::make_shared<stats::ScheduleStats>(), clock};
    ASSERT_FALSE(scheduler.init().isError());
    // Begins the quantum that init() posted for now; otherwise that earlier one would stand and
    // the task at t + ahead would not set the posted time.
    scheduler.beginQuantum();
    const int64_t t = now();
    ASSERT_FALSE(scheduler.schedule(task(t + ahead)).isError());
    auto before = scheduler.postedTask();
    EXPECT_EQ(before->dueTime(), t + ahead);
    ASSERT_FALSE(scheduler.wake().isError());
    if (ahead == 5) {
      EXPECT_EQ(scheduler.postedTask(), before);
    } else {
      EXPECT_NE(scheduler.postedTask(), before);
      EXPECT_EQ(scheduler.postedTask()->dueTime(), t);
      EXPECT_EQ(before->state(), TaskState::eCancelled);
    }
  }
}

TEST_F(SessionSchedulerTest, AnIdleSessionGetsAQuantumWithinThirtySeconds) {
  scheduler.beginQuantum();
  ASSERT_FALSE(scheduler.endQuantum().isError());
  EXPECT_EQ(scheduler.postedTask()->dueTime(), now() + 30000);
}

TEST_F(SessionSchedulerTest, EndQuantumStartsDueTasksOnlyWithinFiveMillisecondsAndPostsAtOnceForTheRest) {
  // The quantum begins when all three tasks are due, and each run takes 3 ms. Tasks can start 0
  // and 3 ms into the pass, but the third would start at 6 ms, beyond the limit of 5, and is left
  // for the next quantum.
  std::vector<std::shared_ptr<CountingAction>> actions;
  for (int i = 0; i < 3; ++i) {
    actions.push_back(std::make_shared<CountingAction>());
    actions.back()->during = [this] { clock->advanceMillis(3); };
    scheduler.schedule(task(now() + 1, actions.back()));
  }
  clock->advanceMillis(1);
  scheduler.beginQuantum();
  ASSERT_FALSE(scheduler.endQuantum().isError());
  EXPECT_EQ(actions[0]->runs + actions[1]->runs + actions[2]->runs, 2);
  // A due time in the past is posted for the next millisecond.
  EXPECT_LE(scheduler.postedTask()->dueTime(), now() + 1);
}

TEST_F(SessionSchedulerTest, AfterStopNothingIsScheduledOrPosted) {
  // Taken before stop(), because afterwards postedTask() is empty and the cancelled state could
  // not be read through it.
  auto posted = scheduler.postedTask();
  scheduler.stop();
  EXPECT_FALSE(scheduler.isActive());
  EXPECT_EQ(scheduler.schedule(task(now() + 10)).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(scheduler.wake().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(scheduler.beginQuantum().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(scheduler.endQuantum().getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(scheduler.postedTask());
  EXPECT_EQ(posted->state(), TaskState::eCancelled);
}

TEST_F(SessionSchedulerTest, ANotifiedTargetWakesTheSession) {
  auto target = scheduler.createNotifyTarget();
  scheduler.beginQuantum();
  scheduler.endQuantum();
  ASSERT_EQ(scheduler.postedTask()->dueTime(), now() + 30000);
  target->notify(1);
  EXPECT_EQ(scheduler.postedTask()->dueTime(), now());
}

struct QuantumSession : IBaseSession {
  int quanta = 0;
  int64_t sessionId() const override { return 42; }
  ZTResult runQuantum() override {
    ++quanta;
    return ZTError::eNoError;
  }
};

TEST_F(SessionSchedulerTest, TheQuantumActionRunsTheSessionOfTheTableOrAnswersNotFound) {
  // The same action first fails and then succeeds, so it looks the session up by its id on
  // execution and holds no session from its construction.
  QuantumAction action(42);
  EXPECT_EQ(action.execute().getCode(), ZTError::eNotFound);
  auto session = std::make_unique<QuantumSession>();
  QuantumSession* raw = session.get();
  ASSERT_FALSE(factory.table.add(std::move(session)).isError());
  ASSERT_FALSE(action.execute().isError());
  EXPECT_EQ(raw->quanta, 1);
}

TEST_F(SessionSchedulerTest, ASecondsTimerExpiresOnceLessThanASecondRemains) {
  SessionTimer timer(2, TimeUnit::eSeconds, &scheduler.clock());
  timer.attach(&scheduler);
  timer.set(0, 45);
  EXPECT_FALSE(timer.expired(0));
  // Of 45 seconds exactly one remains here, which is not yet expired; one microsecond more leaves
  // 999999 microseconds, less than the timer's unit.
  clock->advanceMicros(44000000);
  EXPECT_FALSE(timer.expired(0));
  clock->advanceMicros(1);
  EXPECT_TRUE(timer.expired(0));
  EXPECT_FALSE(timer.expired(1));
  timer.set(9, 1);
  timer.clear(0);
  EXPECT_FALSE(timer.expired(0));
}

TEST_F(SessionSchedulerTest, ATimerArmedBeforeAttachPostsItsSlotOnAttach) {
  SessionTimer timer(1, TimeUnit::eMilliseconds, &scheduler.clock());
  // There is no scheduler to post to yet, so the slot only keeps its deadline until attach().
  timer.set(0, 200);
  scheduler.beginQuantum();
  scheduler.endQuantum();
  ASSERT_EQ(scheduler.postedTask()->dueTime(), now() + 30000);
  timer.attach(&scheduler);
  // 200 ms is earlier than the idle quantum's 30 seconds, so the slot's task takes over the posted
  // time.
  EXPECT_EQ(scheduler.postedTask()->dueTime(), now() + 200);
  ASSERT_TRUE(timer.task(0));
  EXPECT_EQ(timer.task(0)->actionType(), ::comm::schedule::timed::ActionType::eGeneric) << "a timer task is of kind 0";
  EXPECT_FALSE(timer.task(1));
}

TEST_F(SessionSchedulerTest, ATimerKeepsItsDeadlinesInMicrosecondsAndClearingDropsTheTask) {
  SessionTimer timer(2, TimeUnit::eMilliseconds, &scheduler.clock());
  timer.attach(&scheduler);
  const int64_t start = scheduler.clock().now(TimeUnit::eMicroseconds);
  timer.set(1, 250);
  EXPECT_EQ(timer.deadline(1), start + 250000);
  EXPECT_EQ(timer.deadline(0), 0) << "an unarmed slot has no deadline";
  EXPECT_EQ(timer.deadline(7), 0) << "a slot past the size reads as none";
  ASSERT_TRUE(timer.task(1));
  // Of 250000 microseconds 999 remain. After 249000 a full millisecond would remain and the slot
  // would not yet count as expired.
  clock->advanceMicros(249001);
  EXPECT_TRUE(timer.expired(1)) << "less than one millisecond remains";
  timer.clear(1);
  EXPECT_EQ(timer.deadline(1), 0);
  EXPECT_FALSE(timer.task(1));
  EXPECT_FALSE(timer.expired(1));
}

}  // namespace
}  // namespace comm::session::schedule
