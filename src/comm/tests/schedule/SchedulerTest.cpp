/*
 * Checks one scheduling iteration at two levels. The plain Scheduler mostly runs over a fake
 * schedule and a manual clock, so that iteration lengths, requested sleeps and idle counts come
 * out exact. The full SchedulingService runs in real time over a queue dispatcher with io off, to
 * check which schedule a task reaches, when callbacks kept for after the iteration run, and how
 * the idle wait begins and ends. At both levels an iteration that finds no work makes the next one
 * wait, so the tests of waiting run one idle iteration first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "comm/queue/QueueMgr.h"
#include "comm/schedule/IdleSchedule.h"
#include "comm/schedule/Scheduler.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/tests/CommTestSupport.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"

namespace {

using namespace comm::schedule;

// A schedule whose run takes a given time on the manual clock and reports work when told to.
class StepSchedule : public ISchedule {
 public:
  explicit StepSchedule(pal::ManualClock& clock) : clock_(clock) {}
  size_t size() const override { return 0; }
  ZTResult init() override { return ZTError::eNoError; }
  ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNoError; }
  // The sleep is recorded and not slept, which shows what the scheduler asked for without delaying
  // the test. Advancing the clock makes the iteration appear that long, and adding to executed is
  // how the scheduler learns that work was found; with work at 0 the iteration counts as idle.
  ZTResult run(int32_t, int32_t sleep, ScheduleCounters& counters) override {
    sleeps.push_back(sleep);
    clock_.advanceMicros(takes);
    counters.executed += work;
    return ZTError::eNoError;
  }
  // In microseconds: 25000 makes an iteration of 25 ms.
  uint64_t takes = 0;
  int32_t work = 0;
  std::vector<int32_t> sleeps;

 private:
  // Has to be the clock the scheduler measures with, or the time taken would not show in its
  // statistics.
  pal::ManualClock& clock_;
};

class SchedulerTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    clock = std::make_shared<pal::ManualClock>();
    config = std::make_shared<comm::config::SchedulerConfig>();
    stats = std::make_shared<comm::stats::SchedulerStats>();
    // With no waiter given, the idle time is handed to the schedules as the sleep argument of run,
    // where the step schedule can record it.
    scheduler = std::make_unique<Scheduler>(config, stats, nullptr, clock);
    step = std::make_shared<StepSchedule>(*clock);
    ASSERT_EQ(scheduler->registerSchedule(TaskCategory::eDispatch, step).getCode(), ZTError::eNoError);
  }
  std::shared_ptr<pal::ManualClock> clock;
  std::shared_ptr<comm::config::SchedulerConfig> config;
  std::shared_ptr<comm::stats::SchedulerStats> stats;
  std::unique_ptr<Scheduler> scheduler;
  std::shared_ptr<StepSchedule> step;
};

TEST_F(SchedulerTest, ASecondScheduleForACategoryIsRefusedAndLetGo) {
  auto second = std::make_shared<StepSchedule>(*clock);
  // The test's own pointer is moved into the call below, so this expires only if the scheduler has
  // dropped its reference as well.
  std::weak_ptr<StepSchedule> watch = second;
  EXPECT_EQ(scheduler->registerSchedule(TaskCategory::eDispatch, std::move(second)).getCode(), ZTError::eExists);
  EXPECT_TRUE(watch.expired()) << "the refused schedule was kept";
  // The io category is still free here, so the refusal comes from the null pointer and not from a
  // category already taken.
  EXPECT_EQ(scheduler->registerSchedule(TaskCategory::eIo, nullptr).getCode(), ZTError::eNullPointer);
}

// The cases sit one microsecond below and exactly on each limit, so both limits are shown to be
// inclusive: 24999 us is not logged and 25000 us is, 499999 us is no long run and 500000 us is.
TEST_F(SchedulerTest, IterationsAreLoggedFrom25msAndKeptAsLongRunsFrom500ms) {
  struct Case {
    uint64_t busy;
    bool logged;
    size_t longRuns;
  };
  size_t longRuns = 0;
  for (const Case& c : {Case{24999, false, 0}, Case{25000, true, 0}, Case{499999, true, 0}, Case{500000, true, 1}}) {
    // A fresh recorder for each case, as a line logged by an earlier iteration would otherwise
    // satisfy the check.
    log = commtest::LogRecorder::install();
    step->takes = c.busy;
    step->work = 1;
    ASSERT_EQ(scheduler->runOnce().getCode(), ZTError::eNoError);
    // Long runs pile up in the shared statistics, so the expected number is a running sum over the
    // cases.
    longRuns += c.longRuns;
    EXPECT_EQ(log->contains(u"Scheduler:: ITER TIME = "), c.logged) << c.busy << " us";
    EXPECT_EQ(stats->longRuns.entries().size(), longRuns) << c.busy << " us";
  }
  // The entry keeps microseconds while the log line gives milliseconds.
  EXPECT_EQ(stats->longRuns.entries().front().value, 500000);
  EXPECT_TRUE(log->contains(u"Scheduler:: ITER TIME = 500 ms"));
  EXPECT_EQ(stats->runs.moments().count, 4);
}

TEST_F(SchedulerTest, AnIdleIterationCountsAndTheNextOneSleepsFirst) {
  step->work = 0;
  scheduler->runOnce();
  EXPECT_EQ(stats->idleRuns, 1);
  config->idle = 7;
  scheduler->runOnce();
  EXPECT_EQ(step->sleeps, (std::vector<int32_t>{0, 7})) << "the busy flag starts set; an idle iteration sleeps next";
  step->work = 1;
  // This iteration still sleeps 7, because the one before it was idle; finding work only spares
  // the next one its sleep. Hence the sleeps 0, 7, 7, 0, with just the first two iterations idle.
  scheduler->runOnce();
  scheduler->runOnce();
  EXPECT_EQ(step->sleeps, (std::vector<int32_t>{0, 7, 7, 0}));
  EXPECT_EQ(stats->idleRuns, 2);
}

TEST(SchedulerSleep, TimeSleptInTheIdleScheduleIsNotBusyTime) {
  auto config = std::make_shared<comm::config::SchedulerConfig>();
  config->idle = 30;
  auto stats = std::make_shared<comm::stats::SchedulerStats>();
  // No manual clock is passed, since IdleSchedule really sleeps. The first iteration does not
  // sleep and the second sleeps 30 ms, so the recorded maximum stays below 30000 us only if the
  // sleep is taken off the iteration's length.
  Scheduler scheduler(config, stats, nullptr);
  ASSERT_EQ(scheduler.registerSchedule(TaskCategory::eIdle, std::make_shared<IdleSchedule>()).getCode(),
            ZTError::eNoError);
  scheduler.runOnce();
  scheduler.runOnce();
  EXPECT_GE(stats->sleepTime, 30000);
  EXPECT_LT(stats->runs.moments().maximum, 30000) << "sleep counted as busy time";
}

// An agent's whole scheduling set-up over a queue manager, with io off.
class SchedulingServiceTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    config.service = std::make_shared<comm::config::SchedulingServiceConfig>();
    config.service->io = false;
    config.scheduler = std::make_shared<comm::config::SchedulerConfig>();
    stats = SchedulingStats::makeDefault();
    ASSERT_EQ(manager.createDispatcher(0, false, dispatcher).getCode(), ZTError::eNoError);
  }
  std::unique_ptr<SchedulingService> makeService() {
    auto service = std::make_unique<SchedulingService>(config, stats, dispatcher);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(service->init().getCode(), ZTError::eNoError);
    return service;
  }
  SchedulingConfig config;
  SchedulingStats stats;
  comm::queue::QueueMgr manager;
  std::shared_ptr<comm::queue::QueueDispatcher> dispatcher;
};

// A task that is nothing but a category, for testing where the service sends it; its state
// handling is left to TaskHelper.
class NamedTask : public ITask {
 public:
  explicit NamedTask(int32_t category) : category_(category) {}
  int32_t category() const override { return category_; }
  int32_t state() const override { return helper_.state(); }
  bool isRecurring() const override { return false; }
  bool isSchedulable() const override { return helper_.isSchedulable(); }
  const char16_t* name() const override { return u"NamedTask"; }
  ZTResult execute() override { return ZTError::eNoError; }
  ZTResult setState(int32_t s) override { return helper_.setState(s); }
  ZTResult cancel() override { return helper_.cancel(); }

 private:
  int32_t category_;
  TaskHelper helper_;
};

TEST_F(SchedulingServiceTest, WithIoOffTheIdleScheduleStandsFirstAndIoTasksHaveNoSchedule) {
  auto service = makeService();
  EXPECT_TRUE(service->scheduler()->hasCategory(TaskCategory::eIdle));
  EXPECT_FALSE(service->scheduler()->hasCategory(TaskCategory::eIo));
  EXPECT_EQ(service->schedule(std::make_shared<NamedTask>(TaskCategory::eIo)).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(log->contains(u"SchedulingService:: schedule: failed to schedule a task [(2008)"));
  // The different code tells the two cases apart: io has no schedule at all, while a task for the
  // dispatch category is answered with not implemented.
  EXPECT_EQ(service->schedule(std::make_shared<NamedTask>(TaskCategory::eDispatch)).getCode(),
            ZTError::eNotImplemented);
}

TEST_F(SchedulingServiceTest, InitNeedsItsRecords) {
  SchedulingStats partial = stats;
  // Only the copy loses its record; the second service below gets the complete statistics, so that
  // its init can fail on io alone.
  partial.timedSession.reset();
  SchedulingService missingStats(config, partial, dispatcher);
  EXPECT_EQ(missingStats.init().getCode(), ZTError::eVerifyFailed);
  config.service->io = true;
  SchedulingService noIo(config, stats, dispatcher);
  EXPECT_EQ(noIo.init().getCode(), ZTError::eVerifyFailed) << "io on without an io schedule";
}

// The action type is the index of the inner schedule that takes the task. Types 0 to 3 each end up
// alone in their own one.
TEST_F(SchedulingServiceTest, TimedTasksGoByActionTypeAndWrongOnesAreRefused) {
  auto service = makeService();
  class Typed : public comm::schedule::timed::ITimedTask::IAction {
   public:
    explicit Typed(int32_t type) : type_(type) {}
    int32_t actionType() const override { return type_; }
    ZTResult execute() override { return ZTError::eNoError; }

   private:
    int32_t type_;
  };
  for (int32_t type = 0; type < 4; ++type) {
    std::shared_ptr<comm::schedule::timed::ITimedTask> t;
    ASSERT_EQ(comm::schedule::timed::createTimedTask(std::make_shared<Typed>(type), t).getCode(), ZTError::eNoError);
    ASSERT_EQ(service->schedule(t).getCode(), ZTError::eNoError);
    EXPECT_EQ(service->timedSchedule()->schedule(type)->size(), 1u) << "action type " << type;
  }
  std::shared_ptr<comm::schedule::timed::ITimedTask> t;
  ASSERT_EQ(comm::schedule::timed::createTimedTask(std::make_shared<Typed>(-1), t).getCode(), ZTError::eNoError);
  // As unsigned, -1 becomes 4294967295, far past the last index, so one upper bound check refuses
  // it. The task itself can be created; only scheduling fails, and it is not counted among the 4
  // scheduled.
  EXPECT_EQ(service->schedule(t).getCode(), ZTError::eNotFound) << "negative action types compare as unsigned";
  EXPECT_EQ(stats.scheduler->tasksScheduled, 4);
}

// A wake-up handed over by a task runs once its iteration has let the mutex go, on the
// scheduling thread; off an iteration nothing is kept.
TEST_F(SchedulingServiceTest, AWakeUpHandedOverDuringAnIterationRunsAfterItReleasesTheMutex) {
  auto service = makeService();
  struct Handing : comm::schedule::timed::ITimedTask::IAction {
    explicit Handing(SchedulingService& s) : service(s) {}
    int32_t actionType() const override { return comm::schedule::timed::ActionType::eGeneric; }
    ZTResult execute() override {
      // Two callbacks are handed over in one execution, to show that more than one is kept. The
      // sum counts how many were accepted.
      for (int i = 0; i < 2; ++i)
        handed += service.afterIteration([this] {
          woken.push_back(service.mutex().isOwner() == ZTStatus::eYes);
          return true;
        });
      return ZTError::eNoError;
    }
    SchedulingService& service;
    int handed = 0;
    std::vector<bool> woken;  // whether the mutex was held at each wake-up
  };
  auto action = std::make_shared<Handing>(*service);
  std::shared_ptr<comm::schedule::timed::ITimedTask> task;
  ASSERT_EQ(comm::schedule::timed::createTimedTask(action, task).getCode(), ZTError::eNoError);
  ASSERT_EQ(service->schedule(task).getCode(), ZTError::eNoError);
  // The task need not be due in the first iteration, so up to three are run, ending with the one
  // that executes it.
  for (int i = 0; i < 3 && action->handed == 0; ++i) service->run();
  EXPECT_EQ(action->handed, 2);
  EXPECT_EQ(action->woken, (std::vector<bool>{false, false}));
  bool ran = false;
  EXPECT_FALSE(service->afterIteration([&] { return ran = true; })) << "not in an iteration";
  {
    ZTGuard<ZTMutex> guard(&service->mutex());
    EXPECT_FALSE(service->afterIteration([&] { return ran = true; })) << "holding the mutex is not iterating";
  }
  // Another full iteration shows that the refused callbacks were dropped and not kept for later.
  service->run();
  EXPECT_FALSE(ran);
}

TEST_F(SchedulingServiceTest, WaitNeedsTheMutexAndNotifyEndsAnIdleWait) {
  // The calling thread does not hold the mutex, so the wait is refused at once.
  EXPECT_EQ(makeService()->waiter().wait(1).getCode(), ZTError::eVerifyFailed);
  config.scheduler->idle = 60000;
  auto service = makeService();
  service->run();  // the first iteration never waits; it finds nothing
  std::atomic<bool> done{false};
  const uint64_t start = ZTClock::microseconds();
  std::thread runner([&] {
    service->run();
    done = true;
  });
  // The idle wait lets go of the mutex: once another thread can take it, the runner is waiting.
  ASSERT_TRUE(tvqtest::eventually([&] {
    // A free mutex alone is not enough, as it is also free before the runner has started; the
    // waiter count shows that the wait has really begun.
    if (service->mutex().tryLock() != ZTStatus::eYes) return false;
    service->mutex().unlock();
    return service->waiter().waiters() == 1;
  }));
  EXPECT_EQ(service->waiter().notify().getCode(), ZTError::eNoError);
  runner.join();
  EXPECT_TRUE(done);
  // Half of the minute's idle time leaves a slow machine ample room and still tells a notified
  // wait from one that ran out.
  EXPECT_LT(ZTClock::microseconds() - start, 30000000u) << "notify did not end the wait";
  EXPECT_EQ(stats.scheduler->idleRuns, 2);
}

TEST_F(SchedulingServiceTest, AfterReleaseNoWaitBlocks) {
  config.scheduler->idle = 60000;
  auto service = makeService();
  // Release demands the mutex, and the refused call changes nothing the test relies on; the second
  // call, made under the guard, is the one that counts.
  EXPECT_EQ(service->waiter().release().getCode(), ZTError::eVerifyFailed) << "release without the mutex";
  {
    ZTGuard<ZTMutex> guard(&service->mutex());
    ASSERT_EQ(service->waiter().release().getCode(), ZTError::eNoError);
  }
  const uint64_t start = ZTClock::microseconds();
  service->run();
  service->run();  // idle before: would wait a minute
  EXPECT_LT(ZTClock::microseconds() - start, 30000000u);
  // Both iterations ran to their end and found nothing, so the second returned early from its wait
  // and was not skipped.
  EXPECT_EQ(stats.scheduler->idleRuns, 2);
}

}  // namespace
