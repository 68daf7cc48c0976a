#include "net/sched/JScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "net/sched/JSchedulerDriver.h"
#include "net/socket/JSocket.h"
#include "net/stage/JStageGroup.h"
#include "net/stage/JStageSequence.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"

using namespace comm::dodiv;

namespace {

struct CountingTask : JSchedulerTask {
  std::vector<int64_t>* log = nullptr;
  int runs = 0;
  bool removeSelf = false;
  void run(JScheduler& scheduler) override {
    ++runs;
    if (log) log->push_back(static_cast<int64_t>(ZTSystemTime::milliseconds()));
    if (removeSelf) scheduler.removeTask(this);
  }
};

struct NamedTask : JSchedulerTask {
  NamedTask(std::string* order, char name) : order(order), name(name) {}
  std::string* order;
  char name;
  void run(JScheduler&) override { *order += name; }
};

// The scheduler reads wall time through the platform clock; these tests move it by hand.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1000000);
    pal::setClock(clock_);
  }
  void TearDown() override { pal::setClock(nullptr); }
  std::shared_ptr<pal::ManualClock> clock_;
};

TEST_F(ManualClockTest, AFallenBehindPeriodicTimerCatchesUpAtAFixedRate) {
  JScheduler scheduler;
  auto task = std::make_shared<CountingTask>();
  scheduler.addPeriodicTimer(task, 50);
  const int64_t start = static_cast<int64_t>(ZTSystemTime::milliseconds());
  // Due at start + 50; the clock now reads 200 ms past that.
  clock_->advanceMillis(250);
  scheduler.runDueTimers();
  EXPECT_EQ(task->runs, 5);
  clock_->advanceMillis(49);
  scheduler.runDueTimers();
  EXPECT_EQ(task->runs, 5) << "next due 50 ms after the clock value of the catch-up";
  clock_->advanceMillis(1);
  scheduler.runDueTimers();
  EXPECT_EQ(task->runs, 6);
  EXPECT_EQ(static_cast<int64_t>(ZTSystemTime::milliseconds()) - start, 300);
}

TEST_F(ManualClockTest, EqualDueTimesRunInTheOrderAdded) {
  JScheduler scheduler;
  std::string order;
  scheduler.addTimer(std::make_shared<NamedTask>(&order, 'a'), 10);
  scheduler.addTimer(std::make_shared<NamedTask>(&order, 'b'), 10);
  scheduler.addTimer(std::make_shared<NamedTask>(&order, 'c'), 5);
  clock_->advanceMillis(10);
  scheduler.runDueTimers();
  EXPECT_EQ(order, "cab");
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(ManualClockTest, APeriodicTaskThatRemovesItselfIsNotRearmed) {
  JScheduler scheduler;
  auto task = std::make_shared<CountingTask>();
  task->removeSelf = true;
  scheduler.addPeriodicTimer(task, 10);
  clock_->advanceMillis(100);
  scheduler.runDueTimers();
  EXPECT_EQ(task->runs, 1);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(JSchedulerTest, AnEventTaskRunsOncePerRegistration) {
  JScheduler scheduler;
  auto task = std::make_shared<CountingTask>();
  auto event = std::make_shared<ZTEvent>(nullptr, 1);
  event->set();
  scheduler.addEventTask(task, event);
  scheduler.runSignalledTasks();
  scheduler.runSignalledTasks();
  EXPECT_EQ(task->runs, 1);
  EXPECT_EQ(scheduler.eventTasks(), 0u);
}

struct NullHandler : JSocketHandler {
  int calls = 0;
  uint32_t flags = 0;
  void onSocketReady(JSocketMonitorEntry&, uint32_t ready) override {
    ++calls;
    flags |= ready;
  }
};

TEST(JSchedulerTest, The65thMonitoredSocketIsRefused) {
  JScheduler scheduler;
  NullHandler handler;
  std::vector<std::shared_ptr<JSocket>> sockets;
  for (uint32_t i = 0; i < 65; ++i) {
    sockets.push_back(std::make_shared<JSocket>());
    ASSERT_FALSE(sockets.back()->create(true).isError());
  }
  for (uint32_t i = 0; i < 64; ++i)
    ASSERT_FALSE(scheduler.monitorSocket(sockets[i], &handler, JSocketEvent::eReadable).isError());
  ZTResult refused = scheduler.monitorSocket(sockets[64], &handler, JSocketEvent::eReadable);
  EXPECT_EQ(refused.getCode(), ZTError::eBusy);
  EXPECT_EQ(std::u16string(refused.getMessage()), u"No more sockets can be monitored");
  // Updating one already there still works; flags 0 for an unknown socket changes nothing.
  EXPECT_FALSE(scheduler.monitorSocket(sockets[3], &handler, JSocketEvent::eWritable).isError());
  EXPECT_FALSE(scheduler.monitorSocket(sockets[64], &handler, 0).isError());
  EXPECT_EQ(scheduler.monitoredSockets(), 64u);
  EXPECT_FALSE(scheduler.monitorSocket(sockets[3], nullptr, 1).isError());
  EXPECT_EQ(scheduler.monitoredSockets(), 63u);
}

TEST(JSchedulerTest, APassWithoutSocketsSleepsThePollTime) {
  JScheduler scheduler;
  const uint64_t start = ZTClock::microseconds();
  scheduler.runOnce(30);
  EXPECT_GE(ZTClock::microseconds() - start, 25000u);
}

TEST(JSchedulerTest, AReadableSocketReachesItsHandler) {
  dodivtest::LoopbackServer server([](int32_t fd) {
    dodivtest::sendAll(fd, "x");
    dodivtest::receiveUntil(fd, "bye");
  });
  auto socket = dodivtest::connectTo(server.port(), -1);
  JScheduler scheduler;
  NullHandler handler;
  ASSERT_FALSE(scheduler.monitorSocket(socket, &handler, JSocketEvent::eReadable).isError());
  for (int i = 0; i < 100 && handler.calls == 0; ++i) scheduler.pollSockets(20);
  EXPECT_EQ(handler.flags, JSocketEvent::eReadable);
  uint32_t written = 0;
  socket->write("bye", 3, written);
  scheduler.monitorSocket(socket, nullptr, 0);
}

// ---- inter-thread tasks ----

struct BlockingTask : JInterThreadTask {
  ZTEvent release{nullptr, 1};
  std::atomic<bool> worked{false};
  int completions = 0;
  ZTResult doWork() override {
    release.wait(5000);
    worked = true;
    return ZTError::eNoError;
  }
  void onComplete(JScheduler&) override { ++completions; }
};

TEST(JInterThreadTaskTest, CompletionComesBackOnTheSchedulerThread) {
  JScheduler scheduler;
  auto task = std::make_shared<BlockingTask>();
  task->release.set();
  scheduler.runInterThreadTask(task);
  for (int i = 0; i < 200 && task->completions == 0; ++i) scheduler.runOnce(10);
  EXPECT_TRUE(task->worked);
  EXPECT_EQ(task->completions, 1);
}

TEST(JInterThreadTaskTest, ACancelledTaskNeverCompletes) {
  JScheduler scheduler;
  auto task = std::make_shared<BlockingTask>();
  scheduler.runInterThreadTask(task);
  scheduler.cancelInterThreadTask(task);
  task->release.set();
  // Passes go on until the worker has set the trigger, and a few after that would have seen it.
  for (int i = 0; i < 200 && task->event()->isSet() != ZTStatus::eYes; ++i) scheduler.runOnce(10);
  for (int i = 0; i < 3; ++i) scheduler.runOnce(10);
  EXPECT_TRUE(task->worked);
  EXPECT_EQ(task->event()->isSet(), ZTStatus::eYes);
  EXPECT_EQ(task->completions, 0);
}

// ---- stage framework ----

struct ScriptedStage : JStage {
  enum Outcome { Succeed, Fail, Hold };
  ScriptedStage(std::string* log, char name, Outcome outcome) : log(log), name(name), outcome(outcome) {}
  std::string* log;
  char name;
  Outcome outcome;
  bool cancelled = false;
  void start(JScheduler&) override {
    *log += name;
    notifyStarted();
    if (outcome == Succeed) notifySucceeded();
    if (outcome == Fail) notifyFailed(ZTResult(ZTError::eBadProtocol, u"stage %c failed", name));
  }
  void cancel() override { cancelled = true; }
};

struct SequenceOwner : JStageSequenceOwner {
  std::string events;
  ZTResult failure;
  void onSequenceSucceeded() override { events += "S"; }
  void onSequenceFailed(const ZTResult& r) override {
    events += "F";
    failure = r;
  }
  void onSequenceCancelled() override { events += "C"; }
  void onSequenceTimedOut() override { events += "T"; }
};

TEST(JStageSequenceTest, EmptySucceedsAndAFailureStopsTheRest) {
  JScheduler scheduler;
  SequenceOwner owner;
  JStageSequence sequence(&owner);
  sequence.start(scheduler, 1000);
  EXPECT_EQ(owner.events, "S");
  std::string log;
  sequence.addStage(std::make_shared<ScriptedStage>(&log, 'a', ScriptedStage::Succeed));
  sequence.addStage(std::make_shared<ScriptedStage>(&log, 'b', ScriptedStage::Fail));
  sequence.addStage(std::make_shared<ScriptedStage>(&log, 'c', ScriptedStage::Succeed));
  sequence.start(scheduler, 1000);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(owner.events, "SF");
  EXPECT_EQ(owner.failure.getCode(), ZTError::eBadProtocol);
  EXPECT_EQ(scheduler.pendingTimers(), 0u) << "the deadline is cancelled with the failure";
}

TEST_F(ManualClockTest, TheSequenceDeadlineCancelsTheRunningStage) {
  JScheduler scheduler;
  SequenceOwner owner;
  JStageSequence sequence(&owner);
  std::string log;
  auto held = std::make_shared<ScriptedStage>(&log, 'h', ScriptedStage::Hold);
  sequence.addStage(held);
  sequence.start(scheduler, 100);
  clock_->advanceMillis(99);
  scheduler.runDueTimers();
  EXPECT_EQ(owner.events, "");
  clock_->advanceMillis(1);
  scheduler.runDueTimers();
  EXPECT_EQ(owner.events, "T");
  EXPECT_TRUE(held->cancelled);
}

struct GroupJob : JStageGroupJob {
  explicit GroupJob(std::vector<GroupJob*>* running, int* peak) : running(running), peak(peak) {}
  std::vector<GroupJob*>* running;
  int* peak;
  bool cancelled = false;
  void start(JScheduler&) override {
    running->push_back(this);
    *peak = std::max(*peak, static_cast<int>(running->size()));
  }
  void cancel() override { cancelled = true; }
  void finish(bool abortAll) {
    running->erase(std::find(running->begin(), running->end(), this));
    group()->jobFinished(this, abortAll);
  }
};

struct GroupListener : JStageGroupListener {
  std::vector<bool> finished;
  int timedOut = 0;
  void onGroupFinished(bool aborted) override { finished.push_back(aborted); }
  void onGroupTimedOut() override { ++timedOut; }
};

TEST(JStageGroupTest, ALimitOfTwoRunsFiveJobsTwoAtATime) {
  JScheduler scheduler;
  GroupListener listener;
  JStageGroup group(&listener, 2);
  std::vector<GroupJob*> running;
  int peak = 0;
  std::vector<std::shared_ptr<GroupJob>> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back(std::make_shared<GroupJob>(&running, &peak));
    group.queueJob(jobs.back());
  }
  group.start(scheduler, 10000);
  EXPECT_EQ(running.size(), 2u);
  while (!running.empty()) {
    EXPECT_TRUE(listener.finished.empty());
    running.front()->finish(false);
  }
  EXPECT_EQ(peak, 2);
  EXPECT_EQ(listener.finished, std::vector<bool>{false});
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(JStageGroupTest, AnAbortCancelsEveryOtherRunningJob) {
  JScheduler scheduler;
  GroupListener listener;
  JStageGroup group(&listener, 0);
  std::vector<GroupJob*> running;
  int peak = 0;
  std::vector<std::shared_ptr<GroupJob>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(std::make_shared<GroupJob>(&running, &peak));
    group.queueJob(jobs.back());
  }
  group.start(scheduler, 10000);
  jobs[1]->finish(true);
  EXPECT_TRUE(jobs[0]->cancelled);
  EXPECT_FALSE(jobs[1]->cancelled);
  EXPECT_TRUE(jobs[2]->cancelled);
  EXPECT_EQ(listener.finished, std::vector<bool>{true});
}

TEST(JStageGroupTest, AJobAddedWhileIdleStartsAtOnceWithinTheLimit) {
  JScheduler scheduler;
  GroupListener listener;
  JStageGroup group(&listener, 2);
  std::vector<GroupJob*> running;
  int peak = 0;
  auto first = std::make_shared<GroupJob>(&running, &peak);
  group.queueJob(first);
  group.start(scheduler, 10000);
  auto second = std::make_shared<GroupJob>(&running, &peak);
  auto third = std::make_shared<GroupJob>(&running, &peak);
  group.addJob(second);
  group.addJob(third);
  EXPECT_EQ(running.size(), 2u) << "the limit holds for added jobs";
  EXPECT_EQ(group.pendingJobs(), 1u);
  first->finish(false);
  EXPECT_EQ(running.size(), 2u);
  second->finish(false);
  third->finish(false);
  EXPECT_EQ(listener.finished, std::vector<bool>{false});
}

struct Wrapper : JStageWrapper {
  using JStageWrapper::JStageWrapper;
  std::string heard;
  void onStageSucceeded() override { heard += "S"; }
  void onStageFailed(ZTResult) override { heard += "F"; }
  void onStageTimedOut() override { heard += "T"; }
};

struct DeadlineListener : JStageListener {
  void onStageSucceeded() override {}
  void onStageFailed(ZTResult) override {}
  void onStageTimedOut() override {}
  int32_t remainingTime() override { return 1234; }
};

TEST(JStageWrapperTest, PassesStartAndCancelInAndDeadlineQuestionsOut) {
  JScheduler scheduler;
  std::string log;
  auto inner = std::make_shared<ScriptedStage>(&log, 'i', ScriptedStage::Succeed);
  Wrapper wrapper(inner);
  DeadlineListener outer;
  wrapper.setListener(&outer);
  EXPECT_EQ(inner->listener(), &wrapper);
  wrapper.start(scheduler);
  EXPECT_EQ(log, "i");
  EXPECT_EQ(wrapper.heard, "S");
  EXPECT_EQ(inner->listener()->remainingTime(), 1234);
  wrapper.cancel();
  EXPECT_TRUE(inner->cancelled);
}

// ---- driver ----

struct EchoAction : JSchedulerAction {
  std::atomic<int>* runs;
  explicit EchoAction(std::atomic<int>* runs) : runs(runs) {}
  void run(JScheduler&) override { ++*runs; }
};

struct SignalledTask : JEventTask {
  std::atomic<int> runs{0};
  SignalledTask() : JEventTask(u"test", true) {}
  void run(JScheduler&) override { ++runs; }
};

TEST(JSchedulerDriverTest, InjectedWorkRunsAndShutdownActionsRunOnce) {
  std::atomic<int> actions{0};
  std::atomic<int> shutdownActions{0};
  auto task = std::make_shared<SignalledTask>();
  {
    JSchedulerDriver driver(u"test-driver", 5);
    ASSERT_FALSE(driver.start().isError());
    driver.injectAction(false, std::make_shared<EchoAction>(&actions));
    task->event()->set();
    driver.injectTask(task);
    for (int i = 0; i < 400 && (actions == 0 || task->runs == 0); ++i) ZTSleep(5);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(task->runs, 1);
    driver.injectAction(true, std::make_shared<EchoAction>(&shutdownActions));
    driver.stop();
    driver.injectAction(true, std::make_shared<EchoAction>(&shutdownActions));
    driver.joinThread();
  }
  EXPECT_LE(shutdownActions, 1) << "posts after stop are dropped";
  EXPECT_GE(shutdownActions, 1) << "a shutdown action posted before stop runs";
}

// Overrides initialize, so it joins its thread itself before its own part goes.
struct FailingDriver : JSchedulerDriver {
  FailingDriver() : JSchedulerDriver(u"failing-driver", 5) {}
  ~FailingDriver() override {
    stop();
    joinThread();
  }
  ZTResult initialize() override { return ZTResult(ZTError::eNotReady, u"not ready"); }
};

TEST(JSchedulerDriverTest, AFailedInitializeIsWhatStartAnswers) {
  FailingDriver driver;
  EXPECT_EQ(driver.start().getCode(), ZTError::eNotReady);
}

}  // namespace
