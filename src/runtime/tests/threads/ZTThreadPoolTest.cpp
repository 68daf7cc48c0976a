/*
 * Checks fixed pools, where each worker has its own queue, dynamic pools, where the workers share
 * one, and the global pool that is made by init and ended by a clean-up callback. Tasks held at a
 * Gate keep workers busy, so the choice of worker and the growth of a pool can be predicted.
 * ContextTask records the log context it ran under, which names the worker and so tells which
 * thread served it. The idle time of the dynamic pool is driven by a stepped clock instead of real
 * waiting.
 */
#include "runtime/threads/ZTThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/threads/ZTDynamicThreadPool.h"
#include "runtime/threads/ZTGlobalThreadPool.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/ThreadTestSupport.h"

using tvqtest::eventually;
using zttest::Gate;
using zttest::GateTask;
using zttest::kSoonMs;
using zttest::LogCaptureScope;

namespace {

// Notes the log context it ran under.
class ContextTask : public ZTTask {
 public:
  explicit ContextTask(int32_t id) : ZTTask(u"Context", id) {}
  // The context is written without a lock, so a test may read it only after its wait on this task
  // has succeeded.
  ZTResult run(ZTThread*) override {
    context = zttest::currentLogContext();
    return ZTError::eNoError;
  }
  std::u16string context;
};

// A missing worker gives a text that matches no pool name, so the comparison fails with a readable
// value instead of a crash.
std::u16string nameOf(ZTWorkerThread* w) { return w ? std::u16string(w->threadName().c_str()) : u"<none>"; }

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ztEnableDebugLines(true); }
  // The switch lies outside the fixture, so it has to be turned back for the tests that follow.
  void TearDown() override { ztEnableDebugLines(false); }
  LogCaptureScope log;
};

// ---- fixed pools --------------------------------------------------------------------------------

TEST_F(ThreadPoolTest, FixedPoolGrowsOnDemandThenSpreadsToTheLeastLoaded) {
  auto gate = std::make_shared<Gate>();
  // At most 10 workers, 1 of them from the start. One gate holds the tasks of both rounds, so no
  // queue shrinks while the choices are checked.
  ZTThreadPool pool(u"P", 10, 1);
  ASSERT_EQ(pool.workerCount(), 1u);
  EXPECT_EQ(pool.workerLimit(), 10u);
  EXPECT_EQ(nameOf(pool.worker(0)), u"P(0)");

  // Every worker busy: each task adds a worker until the limit.
  for (uint32_t i = 0; i < 10; ++i) {
    // The index goes both ways: a value that names a worker is kept, any other is replaced by the
    // pool's choice. 99 is beyond the limit of 10, so the pool chooses.
    uint32_t chosen = 99;
    ASSERT_EQ(pool.addTask(std::make_shared<GateTask>(gate), &chosen).getCode(), ZTError::eNoError);
    // Task 0 goes to the idle worker 0. Task 1 finds it busy and brings worker 1 into being, and
    // so on up to task 9 on worker 9.
    EXPECT_EQ(chosen, i);
  }
  ASSERT_EQ(pool.workerCount(), 10u);
  EXPECT_EQ(nameOf(pool.worker(9)), u"P(9)");

  // At the limit: fewest queued tasks, lowest index among equals.
  struct Step {
    uint32_t given;  // 99: let the pool choose
    uint32_t expected;
  };
  // Each worker starts with one task. The first two choices raise 0 and 1 to two, and the given 5
  // raises worker 5. The next choices take 2, 3 and 4, pass over 5 because it already has two, and
  // take 6. The given 42 names no worker, so the pool chooses again and takes 7.
  const Step steps[] = {{99, 0}, {99, 1}, {5, 5}, {99, 2}, {99, 3}, {99, 4}, {99, 6}, {42, 7}};
  for (const Step& s : steps) {
    uint32_t index = s.given;
    ASSERT_EQ(pool.addTask(std::make_shared<GateTask>(gate), &index).getCode(), ZTError::eNoError);
    EXPECT_EQ(index, s.expected) << "given " << s.given;
  }
  EXPECT_EQ(pool.worker(5)->getTaskCount(), 2u) << "a kept index gets the task";
  EXPECT_EQ(pool.workerCount(), 10u);

  gate->open();
  EXPECT_EQ(pool.flush(kSoonMs).getCode(), ZTError::eNoError);
  // A flush is over when its markers have run, which can be just before they leave the queues, so
  // the counts are polled.
  for (uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(eventually([&] { return pool.worker(i)->getTaskCount() == 0; }));
  uint32_t idle = 99;
  ASSERT_EQ(pool.addTask(std::make_shared<ZTEmptyTask>(0), &idle).getCode(), ZTError::eNoError);
  EXPECT_EQ(idle, 0u) << "an idle worker 0 is chosen at once";
  EXPECT_EQ(pool.stop().getCode(), ZTError::eNoError);
}

TEST_F(ThreadPoolTest, FlushWaitsForWhatWasQueuedBefore) {
  // All three workers exist from the start, and each of them has to answer the flush.
  ZTThreadPool idle(u"Idle", 3, 3);
  EXPECT_EQ(idle.flush(kSoonMs).getCode(), ZTError::eNoError) << "idle workers run the markers at once";

  auto gate = std::make_shared<Gate>();
  ZTThreadPool busy(u"Busy", 1, 1);
  auto held = std::make_shared<GateTask>(gate, 42);
  ASSERT_EQ(busy.addTask(held).getCode(), ZTError::eNoError);
  // The only worker is held at the gate, so a marker queued behind it cannot run in 10 ms.
  EXPECT_EQ(busy.flush(10).getCode(), ZTError::eTimeout);
  EXPECT_EQ(busy.waitForTask(43, 0).getCode(), ZTError::eNotFound);
  EXPECT_EQ(busy.waitForTask(42, 0).getCode(), ZTError::eTimeout);
  gate->open();
  // Once done the task leaves the queue, so waitForTask may not find it any more.
  const ZTResultCode waited = busy.waitForTask(42, kSoonMs).getCode();
  EXPECT_TRUE(waited == ZTError::eNoError || waited == ZTError::eNotFound) << waited;
  // The wait on the task itself does not go through the queue, so it succeeds whether or not the
  // lookup above still found the task.
  EXPECT_EQ(held->wait(kSoonMs).getCode(), ZTError::eNoError);
  EXPECT_EQ(busy.flush(kSoonMs).getCode(), ZTError::eNoError);
  EXPECT_EQ(held->result().getCode(), ZTError::eNoError);
}

TEST_F(ThreadPoolTest, StoppedPoolLeavesQueuedTasksUnrun) {
  auto gate = std::make_shared<Gate>();
  ZTThreadPool pool(u"S", 1, 1);
  auto held = std::make_shared<GateTask>(gate);
  auto queued = std::make_shared<ContextTask>(1);
  pool.addTask(held);
  pool.addTask(queued);
  ASSERT_TRUE(eventually([&] { return held->started.load(); }));
  // The pool lock is held while the pool stops, so the worker is looked up before.
  ZTWorkerThread* const worker = pool.worker(0);
  // The stop below blocks until the worker ends, and the worker is held at the gate, so another
  // thread has to open it. It waits for the stop request to be visible first, as otherwise the
  // worker could go on to the queued task.
  std::thread opener([&] {
    eventually([&] { return worker->isStopping(); });
    gate->open();
  });
  EXPECT_EQ(pool.stop().getCode(), ZTError::eNoError);
  opener.join();
  EXPECT_EQ(pool.worker(0)->getState(), ZTThreadState::eFinished);
  // A task dropped by the stop never signals that it is done, so whoever waits on it needs a time
  // limit.
  EXPECT_EQ(queued->wait(0).getCode(), ZTError::eTimeout);
  EXPECT_EQ(queued->result().getCode(), ZTError::eIncomplete);
  EXPECT_EQ(pool.addTask(nullptr).getCode(), ZTError::eNullPointer);
}

// ---- dynamic pools ------------------------------------------------------------------------------

TEST_F(ThreadPoolTest, DynamicPoolGrowsToItsMaximumAndShrinksAfterTheIdleTime) {
  zttest::SteppedClockScope time;
  auto gate = std::make_shared<Gate>();
  {
    // No permanent workers, at most 2, and an idle time of 30 seconds.
    ZTDynamicThreadPool pool(u"JCredentialsStorePool", 0, 2, 30);
    EXPECT_EQ(pool.liveWorkers(), 0u) << "no thread before the first task";

    std::vector<std::shared_ptr<GateTask>> held;
    for (int32_t i = 0; i < 3; ++i) {
      held.push_back(std::make_shared<GateTask>(gate, i));
      ASSERT_EQ(pool.addTask(held.back()).getCode(), ZTError::eNoError);
    }
    EXPECT_EQ(pool.liveWorkers(), 2u) << "at most the maximum";
    ASSERT_TRUE(eventually([&] { return held[0]->started && held[1]->started; }));
    EXPECT_FALSE(held[2]->started.load()) << "the third waits for a free worker";
    gate->open();
    for (const auto& t : held) ASSERT_EQ(t->wait(kSoonMs).getCode(), ZTError::eNoError);

    // Both workers must be in their idle wait before the clock moves. A worker that began waiting
    // after the step would count its 30 seconds from the later time and outlive the check below.
    ASSERT_TRUE(eventually([&] { return pool.idleWaiters() == 2; }));
    // 29 seconds are short of the 30, so both workers stay. The next step makes it 31 and both
    // end.
    time.clock->advanceMillis(29000);
    EXPECT_EQ(pool.liveWorkers(), 2u);
    time.clock->advanceMillis(2000);
    ASSERT_TRUE(eventually([&] { return pool.liveWorkers() == 0; })) << "transient workers end after the idle time";

    auto again = std::make_shared<ContextTask>(5);
    ASSERT_EQ(pool.addTask(again).getCode(), ZTError::eNoError);
    ASSERT_EQ(again->wait(kSoonMs).getCode(), ZTError::eNoError);
    // Slots are numbered from 1. Both were freed when the workers ended, so the new worker takes
    // the first one and not a third.
    EXPECT_EQ(again->context, u"JCredentialsStorePool(1)(Context)(5)") << "the first slot is used again";
    EXPECT_EQ(pool.liveWorkers(), 1u);

    EXPECT_EQ(pool.stop().getCode(), ZTError::eNoError);
    EXPECT_EQ(pool.addTask(std::make_shared<ZTEmptyTask>(0)).getCode(), ZTError::eSomeError);
  }
}

TEST_F(ThreadPoolTest, PermanentWorkersServeTheSharedQueue) {
  // Two permanent workers that exist before the first task, up to two more on demand, and an idle
  // time of 1 second.
  ZTDynamicThreadPool pool(u"D", 2, 4, 1);
  EXPECT_EQ(pool.liveWorkers(), 2u);
  std::vector<std::shared_ptr<ContextTask>> tasks;
  for (int32_t i = 0; i < 6; ++i) {
    tasks.push_back(std::make_shared<ContextTask>(i));
    ASSERT_EQ(pool.addTask(tasks.back()).getCode(), ZTError::eNoError);
  }
  for (const auto& t : tasks) {
    ASSERT_EQ(t->wait(kSoonMs).getCode(), ZTError::eNoError);
    // rfind with position 0 can match only at the start, so this asks whether the context begins
    // with the pool's name.
    EXPECT_EQ(t->context.rfind(u"D(", 0), 0u) << "ran on a pool worker";
  }
  // Only the upper bound is fixed. How many extra workers appear depends on how fast the first
  // ones take the tasks.
  EXPECT_LE(pool.liveWorkers(), 4u);
}

// ---- the global pool ------------------------------------------------------------------------------

TEST_F(ThreadPoolTest, GlobalPoolLivesFromInitToTheCleanUp) {
  // Other callbacks may share the key 3, so the count is a lower bound.
  EXPECT_GE(ZTRuntimeInit::startupCallbacks().count(3), 1u) << "init is a start-up callback";
  std::vector<ZTCleanupCallback> saved;
  // The clean-ups registered so far are set aside, so the list holds only what init adds here. The
  // swap at the end puts them back.
  saved.swap(ZTRuntimeInit::cleanupCallbacks());

  EXPECT_FALSE(ZTGlobalThreadPool::getInstance());
  ASSERT_EQ(ZTGlobalThreadPool::init().getCode(), ZTError::eNoError);
  // This reference keeps the pool object alive past the clean-up, which is what allows the addTask
  // on a stopped pool further down.
  const auto pool = ZTGlobalThreadPool::getInstance();
  ASSERT_TRUE(pool);
  EXPECT_EQ(std::u16string(pool->name().c_str()), u"ZTGlobalThreadPool");
  EXPECT_EQ(pool->liveWorkers(), 1u);
  ztLogText(ZTLogLevel::eInfo, u"second init");  // so an earlier identical line cannot fold it away
  ASSERT_EQ(ZTGlobalThreadPool::init().getCode(), ZTError::eNoError);
  EXPECT_TRUE(log.capture->contains(u"ZTGlobalThreadPool::init(): already initialized"));
  EXPECT_EQ(ZTGlobalThreadPool::getInstance(), pool) << "the first pool stays";

  auto task = std::make_shared<ContextTask>(3);
  ASSERT_EQ(pool->addTask(task).getCode(), ZTError::eNoError);
  ASSERT_EQ(task->wait(kSoonMs).getCode(), ZTError::eNoError);
  // The first worker, or a second one when the task came before the first was waiting for work.
  EXPECT_TRUE(task->context == u"ZTGlobalThreadPool(1)(Context)(3)" || task->context == u"ZTGlobalThreadPool(2)(Context)(3)")
      << zttest::narrow(task->context);

  auto& cleanups = ZTRuntimeInit::cleanupCallbacks();
  ASSERT_EQ(cleanups.size(), 1u) << "one shut-down, however often init ran";
  // The first call stops the pool and clears the instance. The second finds nothing to end and
  // says so.
  EXPECT_EQ(cleanups[0]().getCode(), ZTError::eNoError);
  EXPECT_FALSE(ZTGlobalThreadPool::getInstance());
  EXPECT_EQ(pool->addTask(std::make_shared<ZTEmptyTask>(0)).getCode(), ZTError::eSomeError) << "stopped";
  EXPECT_EQ(cleanups[0]().getCode(), ZTError::eNotInitialized);

  saved.swap(ZTRuntimeInit::cleanupCallbacks());
}

}  // namespace
