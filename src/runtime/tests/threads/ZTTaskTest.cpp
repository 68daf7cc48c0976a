/*
 * Checks how a worker thread runs, reports and abandons queued tasks, and what the ready-made task
 * kinds do when run. The worker tests queue tasks on a ZTWorkerThread, wait on a task or on the
 * queue, and then read what a Journal recorded. Where the state of a busy queue matters, a Gate
 * holds a task inside its run until the test has looked. The callback and method kinds are run
 * directly on the test's own thread, without a worker. Journals are declared before the worker
 * that writes to them, so the worker is destroyed first.
 */
#include "runtime/threads/ZTTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/wait/PalWaitTestHooks.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTWorkerThread.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/ThreadTestSupport.h"

using tvqtest::eventually;
using zttest::Gate;
using zttest::GateTask;
using zttest::kSoonMs;
using zttest::LogCaptureScope;

namespace {

// Records the order tasks ran in, the log context each saw, and answers a given result.
struct Journal {
  // Guards both vectors while tasks write. The tests read them without it, but only after a wait
  // or join has shown that the writing is over.
  std::mutex lock;
  std::vector<int32_t> order;
  std::vector<std::u16string> contexts;
  // Both vectors grow under one lock, so index i of each describes the same run. The context is
  // that of the calling thread, so this has to be called from inside the task's run.
  void add(int32_t id) {
    const std::u16string context = zttest::currentLogContext();
    std::lock_guard g(lock);
    order.push_back(id);
    contexts.push_back(context);
  }
};

class RecordingTask : public ZTTask {
 public:
  // The journal is held by reference and must outlive the task. With the default arguments the
  // task succeeds.
  RecordingTask(Journal& journal, int32_t id, ZTResultCode answer = ZTError::eNoError, int32_t disposition = 0)
      : ZTTask(u"Recording", id), journal_(journal), answer_(answer), disposition_(disposition) {}
  ZTResult run(ZTThread*) override {
    journal_.add(id());
    return answer_;
  }
  // The base handler is called for the warning it logs and its own answer is dropped. The value
  // returned here is what tells the worker to go on or to end.
  int32_t onError(ZTResult& result) override {
    ZTTask::onError(result);
    return disposition_;
  }

 private:
  Journal& journal_;
  ZTResultCode answer_;
  int32_t disposition_;
};

class TaskTest : public ::testing::Test {
 protected:
  LogCaptureScope log;
};

// ---- worker thread ----------------------------------------------------------------------------------

TEST_F(TaskTest, WorkerRunsItsQueueInOrderUnderTheTaskContext) {
  Journal journal;
  ZTWorkerThread worker(u"W", ZTComMode::eMultiThreaded);
  ASSERT_EQ(worker.start().getCode(), ZTError::eNoError);
  std::vector<std::shared_ptr<ZTTask>> tasks;
  for (int32_t id = 1; id <= 5; ++id) {
    tasks.push_back(std::make_shared<RecordingTask>(journal, id));
    ASSERT_EQ(worker.addTask(tasks.back()).getCode(), ZTError::eNoError);
  }
  // A marker task is queued behind the five and the call returns when the marker has run, so the
  // unlocked reads of the journal below come after all its writes.
  ASSERT_EQ(worker.waitForQueuedTasks(kSoonMs, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(journal.order, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // The context is built from thread name, task name and task id, here W, Recording and 1.
  EXPECT_EQ(journal.contexts[0], u"W(Recording)(1)");
  for (const auto& t : tasks) {
    EXPECT_EQ(t->wait(0).getCode(), ZTError::eNoError) << "every task queued before the marker has run";
    EXPECT_EQ(t->result().getCode(), ZTError::eNoError);
  }
  // The wait above is released while the marker may still be in the queue, so the count can read 1
  // for a moment and has to be polled.
  EXPECT_TRUE(eventually([&] { return worker.getTaskCount() == 0; })) << "the marker leaves the queue after its event";
  EXPECT_EQ(worker.addTask(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(worker.stopAndWait().getCode(), ZTError::eNoError);
  EXPECT_EQ(worker.getState(), ZTThreadState::eFinished);
}

TEST_F(TaskTest, RunningTaskStaysQueuedAndCanBeWaitedFor) {
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<GateTask>(gate, 7);
  ZTWorkerThread worker(u"W", ZTComMode::eNone);
  ASSERT_EQ(worker.start().getCode(), ZTError::eNoError);
  ASSERT_EQ(worker.addTask(held).getCode(), ZTError::eNoError);
  // Without this wait the checks below could meet a task that is only queued, not running.
  ASSERT_TRUE(eventually([&] { return held->started.load(); }));
  EXPECT_EQ(worker.getTaskCount(), 1u) << "the running task counts";
  EXPECT_EQ(held->result().getCode(), ZTError::eIncomplete);
  // Id 7 is found in the queue but is not done, so a wait of 0 times out. Id 8 is not in the queue
  // at all, which is a different answer.
  EXPECT_EQ(worker.waitForTask(7, 0).getCode(), ZTError::eTimeout);
  EXPECT_EQ(worker.waitForTask(8, 0).getCode(), ZTError::eNotFound);
  EXPECT_EQ(worker.waitForQueuedTasks(0, true).getCode(), ZTError::eTimeout);
  ZTResult waited;
  std::thread waiter([&] { waited = worker.waitForTask(7, kSoonMs); });
  // The gate may open only once the waiter sits on the task's done event. Opened earlier, the task
  // could finish and leave the queue before the waiter looked for id 7, and the answer would be
  // eNotFound.
  ASSERT_TRUE(eventually([&] { return pal::detail::waitersOnForTest(held->doneEvent().handle()) == 1; }));
  gate->open();
  waiter.join();
  EXPECT_EQ(waited.getCode(), ZTError::eNoError) << "a waiter that found the task sees it finish";
  // The marker runs behind task 7, so once it has run, task 7 has been taken off the queue and the
  // next lookup cannot race with its removal.
  ASSERT_EQ(worker.waitForQueuedTasks(kSoonMs, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(worker.waitForTask(7, 0).getCode(), ZTError::eNotFound) << "a task leaves the queue once it has run";
}

TEST_F(TaskTest, DispositionsOfAFailedTask) {
  // One disposition, whether it ends the worker, and the result the worker thread then carries.
  // threadResult is compared only for the cases that end it.
  struct Case {
    int32_t disposition;
    bool ends;
    ZTResultCode threadResult;
  };
  const Case cases[] = {
      {ZTTaskDisposition::eContinue, false, ZTError::eNoError},
      {ZTTaskDisposition::eEndWithResult, true, ZTError::eBadStatus},
      {ZTTaskDisposition::eEndWithNoError, true, ZTError::eNoError},
  };
  for (const Case& c : cases) {
    Journal journal;
    ZTWorkerThread worker(u"W", ZTComMode::eNone);
    ASSERT_EQ(worker.start().getCode(), ZTError::eNoError);
    auto failing = std::make_shared<RecordingTask>(journal, 1, ZTError::eBadStatus, c.disposition);
    auto after = std::make_shared<RecordingTask>(journal, 2);
    worker.addTask(failing);
    worker.addTask(after);
    // The wait reports that the task finished, not how it went: it answers eNoError although the
    // task's own result is eBadStatus.
    ASSERT_EQ(failing->wait(kSoonMs).getCode(), ZTError::eNoError);
    EXPECT_EQ(failing->result().getCode(), ZTError::eBadStatus);
    if (c.ends) {
      // The join makes the checks below final: the thread is gone, so the second task can no
      // longer slip into the journal.
      ASSERT_EQ(worker.join(kSoonMs, true, true).getCode(), ZTError::eNoError) << c.disposition;
      EXPECT_EQ(worker.getResult().getCode(), c.threadResult) << c.disposition;
      EXPECT_EQ(worker.waitForQueuedTasks(kSoonMs, true).getCode(), ZTThreadError::eNotRunning);
      EXPECT_EQ(journal.order, std::vector<int32_t>{1});
    } else {
      EXPECT_EQ(after->wait(kSoonMs).getCode(), ZTError::eNoError) << "the worker goes on";
      EXPECT_EQ(worker.isRunning().getCode(), ZTStatus::eYes);
    }
  }
  // The capture is not cleared between the cases, so a warning from one of the three is enough
  // here.
  EXPECT_TRUE(log.capture->contains(u" W: ")) << "the base onError logs the failure as a warning";
}

TEST_F(TaskTest, UnstartedWorkerRefusesToWaitForItsQueue) {
  ZTWorkerThread worker(u"W", ZTComMode::eNone);
  // The second argument decides what a worker that is not running means. With true the call fails
  // at once, with false it waits anyway and a time of 0 runs out.
  EXPECT_EQ(worker.waitForQueuedTasks(0, true).getCode(), ZTThreadError::eNotRunning);
  EXPECT_EQ(worker.waitForQueuedTasks(0, false).getCode(), ZTError::eTimeout);
}

TEST_F(TaskTest, StoppedWorkerLeavesQueuedTasksUnrun) {
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<GateTask>(gate);
  Journal journal;
  auto queued = std::make_shared<RecordingTask>(journal, 1);
  ZTWorkerThread worker(u"W", ZTComMode::eNone);
  ASSERT_EQ(worker.start().getCode(), ZTError::eNoError);
  worker.addTask(held);
  worker.addTask(queued);
  ASSERT_TRUE(eventually([&] { return held->started.load(); }));
  // The stop has to come before the gate opens. The worker then finds the request when it returns
  // from the held task and does not take the next one. In the other order it could run the queued
  // task first.
  worker.stop();
  gate->open();
  ASSERT_EQ(worker.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  EXPECT_TRUE(journal.order.empty());
  EXPECT_EQ(queued->result().getCode(), ZTError::eIncomplete);
}

// A task that stops the worker it runs on, as a plug-in let go on its own delivery thread does.
class SelfStoppingTask : public ZTTask {
 public:
  explicit SelfStoppingTask(ZTWorkerThread& worker) : ZTTask(u"SelfStopping", 0), worker_(worker) {}
  ZTResult run(ZTThread*) override {
    // The worker's answer is kept aside and the task itself reports success, so no disposition can
    // end the worker. If it ends, the stop request did it.
    answer = worker_.stopAndWait().getCode();
    return ZTError::eNoError;
  }
  std::atomic<ZTResultCode> answer{ZTError::eIncomplete};

 private:
  ZTWorkerThread& worker_;
};

TEST_F(TaskTest, StopAndWaitOnTheWorkersOwnThreadStopsWithoutWaiting) {
  Journal journal;
  ZTWorkerThread worker(u"W", ZTComMode::eNone);
  ASSERT_EQ(worker.start().getCode(), ZTError::eNoError);
  auto stopping = std::make_shared<SelfStoppingTask>(worker);
  auto queued = std::make_shared<RecordingTask>(journal, 1);
  worker.addTask(stopping);
  worker.addTask(queued);
  // The wait is bounded and its outcome kept, because a worker blocked on its own end would never
  // signal the done event and the test would hang.
  const bool returned = stopping->wait(kSoonMs).getCode() == ZTError::eNoError;
  // A worker caught waiting for itself is ended at its sleep, so that the test can go on.
  if (!returned) worker.joinElseTerminate2(0, true, kSoonMs);
  ASSERT_TRUE(returned) << "the worker waited for its own end";
  EXPECT_EQ(stopping->answer.load(), ZTThreadError::eCantJoinCurrent);
  EXPECT_TRUE(log.capture->contains(u"Thread \"W\" cannot wait for itself to stop"));
  // The refusal to wait did not cancel the request to stop: the worker leaves its loop after this
  // task, and the join from the test's thread succeeds.
  ASSERT_EQ(worker.join(kSoonMs, true, true).getCode(), ZTError::eNoError) << "it ends after the task";
  EXPECT_TRUE(journal.order.empty()) << "the task queued after it does not run";
  EXPECT_EQ(worker.stopAndWait().getCode(), ZTError::eNoError) << "from another thread, once ended";
}

// ---- task kinds ---------------------------------------------------------------------------------

TEST_F(TaskTest, TaskKindsNameTheirDoneEvents) {
  EXPECT_EQ(std::u16string(ZTEmptyTask(3).name().c_str()), u"ZTEmptyTask");
  EXPECT_EQ(ZTEmptyTask(3).id(), 3);
  EXPECT_EQ(std::u16string(CCompositeTask().name().c_str()), u"CompositeTask");
  // A task that has not run answers eIncomplete, which differs from every outcome used by the
  // tasks in these tests.
  EXPECT_EQ(ZTEmptyTask(0).result().getCode(), ZTError::eIncomplete);
}

TEST_F(TaskTest, CompositeRunsItsSubTasksAndCloses) {
  Journal journal;
  auto composite = std::make_shared<CCompositeTask>();
  EXPECT_FALSE(composite->isClosed());
  ASSERT_TRUE(composite->add(std::make_shared<RecordingTask>(journal, 1)));
  // A failure in the middle does not stop the rest. The three answer eNoError, eBadParameter and
  // eNotFound, and the composite carries the third.
  ASSERT_TRUE(composite->add(std::make_shared<RecordingTask>(journal, 2, ZTError::eBadParameter)));
  ASSERT_TRUE(composite->add(std::make_shared<RecordingTask>(journal, 3, ZTError::eNotFound)));
  ZTWorkerThread worker(u"W", ZTComMode::eNone);
  ASSERT_EQ(worker.start().getCode(), ZTError::eNoError);
  worker.addTask(composite);
  ASSERT_EQ(composite->wait(kSoonMs).getCode(), ZTError::eNoError);
  EXPECT_EQ(journal.order, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(composite->result().getCode(), ZTError::eNotFound) << "the last sub-task's result";
  EXPECT_TRUE(composite->isClosed());
  // Running closes the composite for good, so a sub-task that would come too late is refused
  // instead of being silently left unrun.
  EXPECT_FALSE(composite->add(std::make_shared<ZTEmptyTask>(0)));
  EXPECT_EQ(worker.isRunning().getCode(), ZTStatus::eYes) << "sub-task dispositions are ignored";

  CCompositeTask empty;
  // Called on the test's thread, with the worker only as the argument. With nothing inside there
  // is no last result to take over, so the answer is eNoError, and the composite closes all the
  // same.
  EXPECT_EQ(empty.run(&worker).getCode(), ZTError::eNoError);
  EXPECT_TRUE(empty.isClosed());
  EXPECT_FALSE(empty.add(std::make_shared<ZTEmptyTask>(0)));
}

// Two methods of different shape: handle fails for a negative value, note returns nothing. The
// counters show whether and with what value a call arrived.
struct Target {
  std::atomic<int> calls{0};
  std::atomic<int> last{0};
  ZTResult handle(int value) {
    ++calls;
    last = value;
    return value < 0 ? ZTResult(ZTError::eBadParameter) : ZTResult(ZTError::eNoError);
  }
  void note(int value) { last = value; }
};

// The link to the target is weak, so an owner can outlive its target. The "target gone" case
// depends on that.
struct Owner {
  std::weak_ptr<Target> target;
};

TEST_F(TaskTest, CallbackCallsOnlyWhileOwnerAndTargetLive) {
  using Callback = ZTCallbackTask<Owner, Target, int>;
  struct Case {
    const char* what;
    bool ownerLives;
    bool targetLives;
    int value;
    int calls;
  };
  const Case cases[] = {
      {"both live", true, true, 5, 1},
      {"owner gone", false, true, 5, 0},
      {"target gone", true, false, 5, 0},
      {"call fails", true, true, -1, 1},
  };
  for (const Case& c : cases) {
    log.capture->clear();
    ztLogText(ZTLogLevel::eInfo, u"next case");  // a line of this thread between repeats keeps them from folding
    auto target = std::make_shared<Target>();
    auto owner = std::make_shared<Owner>();
    owner->target = target;
    // The task is given the owner and the member that leads to the target. It must keep neither
    // alive, or the resets below would have no effect and the call would still be made.
    Callback task(owner, &Owner::target, &Target::handle, c.value);
    EXPECT_EQ(task.id(), 0);
    EXPECT_EQ(std::u16string(task.name().c_str()), u"Callback");
    Target* raw = target.get();
    std::shared_ptr<Target> keep = target;
    if (!c.ownerLives) owner.reset();
    // Both strong references have to go. Dropping target alone would leave keep holding the
    // object, and the case would not test a dead target.
    if (!c.targetLives) target.reset(), keep.reset();
    EXPECT_EQ(task.run(nullptr).getCode(), ZTError::eNoError) << c.what;
    // raw dangles in the case where the target was released, so it is followed only when the
    // target lives.
    if (c.targetLives) {
      EXPECT_EQ(raw->calls.load(), c.calls) << c.what;
    }
    // A failed call shows in the log only. For -1 handle answers eBadParameter, run still answers
    // eNoError, and the name of the code is logged.
    EXPECT_EQ(log.capture->contains(u"ZTError::eBadParameter"), c.value < 0) << c.what;
  }
}

TEST_F(TaskTest, MethodTaskCallsItsTargetAndAlwaysSucceeds) {
  Target target;
  // The third template argument is the method's return type. It is left out below for note, which
  // returns void.
  ZTMethodTask<Target, int, ZTResult> failing(9, &target, &Target::handle, -4);
  EXPECT_EQ(failing.id(), 9);
  EXPECT_EQ(std::u16string(failing.name().c_str()), u"ZTMethodTask");
  EXPECT_EQ(failing.run(nullptr).getCode(), ZTError::eNoError) << "the method's own outcome is not looked at";
  EXPECT_EQ(target.last.load(), -4);
  ZTMethodTask<Target, int> plain(1, &target, &Target::note, 12);
  EXPECT_EQ(plain.run(nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(target.last.load(), 12);
}

}  // namespace
