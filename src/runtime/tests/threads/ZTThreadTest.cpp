/*
 * Checks the life of a ZTThread from creation through start, stop and join to termination,
 * together with its names, log contexts, COM modes and the deadlock report. Most tests give a
 * TestThread a function as its work and steer it with a Gate or atomics, then read results after a
 * join. The termination tests block a thread in one kind of wait after another and require that it
 * ends there with its stack unwound. Exit codes are read through the thread handle, or through a
 * duplicate of it where the thread object is deleted first. The sleep tests use raw platform
 * threads and count handle values to show that no event is left open.
 */
#include "runtime/threads/ZTThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "pal/window/PalMessageQueue.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTClock.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/ThreadTestSupport.h"
#include "testsupport/TvqCaseNames.h"

using tvqtest::eventually;
using zttest::Gate;
using zttest::kSoonMs;
using zttest::LogCaptureScope;
using zttest::narrow;

namespace {

// A thread whose work is a function of the test.
class TestThread : public ZTThread {
 public:
  using Body = std::function<ZTResult(TestThread&)>;
  TestThread(const char16_t* name, Body body, int32_t comMode = ZTComMode::eNone)
      : ZTThread(name, comMode), body_(std::move(body)) {}
  TestThread(int32_t comMode, Body body) : ZTThread(comMode), body_(std::move(body)) {}
  // Covers a test that leaves early while its thread still runs. The join is bounded, so a stuck
  // body cannot block the destructor for ever.
  ~TestThread() override {
    // The body belongs to this class: it must not run on while the base ends the thread.
    if (getState() == ZTThreadState::eRunning) join(kSoonMs, false, false);
  }
  ZTResult run() override {
    // Set before the body is looked at, so it tells whether run was entered even for a thread
    // without a body.
    ran = true;
    // An empty function counts as work that succeeds at once.
    return body_ ? body_(*this) : ZTResult(ZTError::eNoError);
  }
  std::atomic<bool> ran{false};

 private:
  Body body_;
};

uint32_t exitCodeOf(pal::Handle thread) {
  // A code that is not filled in reads as 0.
  uint32_t code = 0;
  pal::threadExitCode(thread, code);
  return code;
}

// Reads the name that Linux holds for a thread of this process. The entry exists only while the
// thread lives, so the thread itself has to ask. A missing entry gives an empty name, and widening
// byte by byte is right for ASCII names only.
std::u16string kernelNameOf(uint32_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string line;
  std::getline(comm, line);
  return std::u16string(line.begin(), line.end());
}

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ztEnableDebugLines(true); }
  void TearDown() override {
    ztEnableDebugLines(false);
    // These settings lie outside the fixture. A short delay left behind by one test would cause
    // reports in the infinite joins of others.
    ztSetDeadlockReportDelay(120000);
    ztSetDeadlockDetectionDisabled(false);
  }
  LogCaptureScope log;
};

// ---- life cycle ---------------------------------------------------------------------------------

TEST_F(ThreadTest, UnstartedThreadIsCanceledOnDestructionAndNeverRuns) {
  // Made with new so that the test decides when the destructor runs. There is no body, as run must
  // not be reached.
  auto* t = new TestThread(u"never", nullptr);
  ASSERT_EQ(t->isValid(), ZTStatus::eYes);
  EXPECT_EQ(t->getState(), ZTThreadState::eCreated);
  EXPECT_EQ(t->isRunning().getCode(), ZTStatus::eNo);
  // The duplicate keeps the ended thread's state and exit code readable after the object and its
  // own handle are gone.
  const pal::Handle watch = pal::duplicateHandle(t->handle());
  delete t;
  // A wait of 0 succeeds only if the thread has already ended, so the destructor cannot have
  // returned before that.
  ASSERT_EQ(pal::waitOne(watch, 0), pal::win32::WAIT_OBJECT_0_) << "the destructor waited for the thread";
  EXPECT_EQ(exitCodeOf(watch), static_cast<uint32_t>(ZTThreadError::eCanceled));
  pal::closeHandle(watch);
}

TEST_F(ThreadTest, StatesResultAndSecondStart) {
  Gate gate;
  // The answers differ on purpose: eBadParameter shows that the gate was opened, eTimeout that
  // waiting for it ran out.
  TestThread t(u"worker", [&](TestThread&) { return gate.pass() ? ZTResult(ZTError::eBadParameter) : ZTResult(ZTError::eTimeout); });
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  EXPECT_EQ(t.getState(), ZTThreadState::eRunning);
  EXPECT_EQ(t.isRunning().getCode(), ZTStatus::eYes);
  // A running thread and one that succeeded give the same code here, so the result has meaning
  // only after the thread has finished.
  EXPECT_EQ(t.getResult().getCode(), ZTError::eNoError) << "eNoError until run returned";

  // A second start is refused and leaves the running thread alone. The 2 in the log line is the
  // number of the running state checked above.
  EXPECT_EQ(t.start().getCode(), ZTThreadError::eNotInitialized);
  EXPECT_TRUE(log.capture->contains(u"Thread \"worker\" was not ready to run, state=2"));

  gate.open();
  ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(t.getState(), ZTThreadState::eFinished);
  EXPECT_EQ(t.isRunning().getCode(), ZTStatus::eNo);
  EXPECT_EQ(t.getResult().getCode(), ZTError::eBadParameter);
  EXPECT_EQ(exitCodeOf(t.handle()), static_cast<uint32_t>(ZTError::eBadParameter)) << "the exit code is the result's";
}

TEST_F(ThreadTest, JoinRules) {
  ZTResult self;
  Gate gate;
  TestThread t(u"joiner", [&](TestThread& me) {
    // The refusal has to come at once in spite of the infinite time. If the thread really waited
    // for itself, it would never reach the gate and the joins below would fail.
    self = me.join(kZTInfinite, true, true);
    gate.pass();
    return ZTResult(ZTError::eNoError);
  });
  // The second argument makes a join on an unstarted thread fail at once. With false the join
  // waits as usual, and a time of 0 runs out.
  EXPECT_EQ(t.join(0, true, true).getCode(), ZTThreadError::eNotRunning) << "not started, failIfNotStarted";
  EXPECT_TRUE(log.capture->contains(u"join_() called on thread \"joiner\" before it has been started."));
  EXPECT_EQ(t.join(0, false, true).getCode(), ZTError::eTimeout) << "not started, waited anyway";
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  EXPECT_EQ(t.join(10, true, true).getCode(), ZTError::eTimeout);
  gate.open();
  ASSERT_EQ(t.join(kZTInfinite, true, true).getCode(), ZTError::eNoError);
  // The body writes self without a lock, so it is read only after the join.
  EXPECT_EQ(self.getCode(), ZTThreadError::eCantJoinCurrent);
  EXPECT_EQ(t.join(0, true, true).getCode(), ZTError::eNoError) << "a finished thread joins at once";
}

TEST_F(ThreadTest, StopAndInterruptEvents) {
  std::atomic<bool> interrupted{false};
  TestThread t(u"stoppable", [&](TestThread& me) {
    bool got = false;
    // The body takes the two events one after the other, so the interrupt has to be seen before a
    // stop can end the thread.
    me.waitForInterrupt(kSoonMs, got);
    interrupted = got;
    return me.waitForStop(kSoonMs);
  });
  EXPECT_FALSE(t.isStopping());
  EXPECT_EQ(t.waitForStop(0).getCode(), ZTError::eTimeout);
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  t.interrupt();
  // Stopping only after this point shows that the interrupt alone released the first wait.
  ASSERT_TRUE(eventually([&] { return interrupted.load(); }));
  ASSERT_EQ(t.stop().getCode(), ZTError::eNoError);
  EXPECT_TRUE(t.isStopping());
  ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  // The body returns what waitForStop answered, so eNoError means the stop event arrived and the
  // wait did not time out.
  EXPECT_EQ(t.getResult().getCode(), ZTError::eNoError);

  // Starts as true so that the false below must have been written by the call.
  bool got = true;
  t.waitForInterrupt(0, got);
  EXPECT_FALSE(got) << "the interrupt event resets when its wait takes it";
}

// ---- names, log contexts and modes ----------------------------------------------------------------

TEST_F(ThreadTest, NamedThreadKeepsItsFullNameForTheLog) {
  const char16_t* name = u"rpc-session-agent-with-a-long-name";
  std::u16string kernel, context;
  TestThread t(name, [&](TestThread& me) {
    // Everything is gathered inside the thread: the kernel entry is gone once it ends, and the log
    // context belongs to the thread that asks.
    kernel = kernelNameOf(me.threadId());
    context = zttest::currentLogContext();
    ztLogText(ZTLogLevel::eInfo, u"hello from the agent");
    return ZTResult(ZTError::eNoError);
  });
  EXPECT_EQ(std::u16string(t.threadName().c_str()), name);
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  // The name has 34 characters. Linux keeps 15 and a terminating zero, which cuts it after
  // "rpc-session-age", while the log goes on using the full one.
  EXPECT_EQ(kernel, u"rpc-session-age") << "the kernel keeps 15 characters";
  EXPECT_EQ(context, name);
  EXPECT_TRUE(log.capture->contains(u"<rpc-session-agent-with-a-long-name>"));
}

TEST_F(ThreadTest, UnnamedThreadIsNamedByItsNumber) {
  int32_t number = 0;
  TestThread t(ZTComMode::eNone, [&](TestThread&) {
    number = ztLogThreadNumber();
    ztLogText(ZTLogLevel::eInfo, u"unnamed at work");
    return ZTResult(ZTError::eNoError);
  });
  // The number is not known before the thread runs, so until then the name is empty.
  EXPECT_TRUE(t.threadName().empty());
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  // The number is written in base 10, so thread number 12 would be named "12" and logged as
  // "<12>".
  const std::u16string digits(ZTString(number, 10).c_str());
  EXPECT_EQ(std::u16string(t.threadName().c_str()), digits);
  EXPECT_TRUE(log.capture->contains(u"<" + digits + u">")) << "the log context is the number";
}

TEST_F(ThreadTest, EachThreadEntersItsOwnComMode) {
  for (int32_t mode : {ZTComMode::eNone, ZTComMode::eApartmentThreaded, ZTComMode::eMultiThreaded, ZTComMode::eOle}) {
    int32_t seen = 0;
    TestThread t(u"com", [&](TestThread&) {
      // The mode belongs to the current thread, so it is asked for inside the body. The check
      // after the loop shows that the creating thread did not take on any of the four.
      seen = ZTThread::currentComMode();
      return ZTResult(ZTError::eNoError);
    }, mode);
    ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
    ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
    EXPECT_EQ(seen, mode);
  }
  EXPECT_EQ(ZTThread::currentComMode(), ZTComMode::eNone) << "the caller's own mode is untouched";
}

// ---- deadlock report ----------------------------------------------------------------------------

TEST_F(ThreadTest, InfiniteJoinReportsADeadlockOnceAndWaitsOn) {
  struct Case {
    bool disabled;
    bool detect;
    bool reported;
  };
  // A report needs both the request in the join and detection left on. Each of the last two cases
  // takes away one of these, and nothing may be logged.
  const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    log.capture->clear();
    // 20 ms in place of the 120000 that TearDown puts back, so that the report falls within the
    // test.
    ztSetDeadlockReportDelay(20);
    ztSetDeadlockDetectionDisabled(c.disabled);
    Gate gate;
    TestThread t(u"stuck", [&](TestThread&) { return gate.pass() ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eTimeout); });
    ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
    std::thread opener([&] {
      // Where a report is expected, the gate stays shut until its return address line is in the
      // log. Otherwise the 50 ms sleep is longer than the 20 ms delay, so an unwanted report would
      // have had time to appear.
      if (c.reported) eventually([&] { return log.capture->contains(u"Current thread return address: 0x"); });
      else ZTSleep(50);
      gate.open();
    });
    // The report does not end the join: it goes on waiting and succeeds once the gate lets the
    // thread finish.
    EXPECT_EQ(t.join(kZTInfinite, true, c.detect).getCode(), ZTError::eNoError);
    opener.join();
    EXPECT_EQ(log.capture->contains(u"Deadlock detected while waiting on thread \"stuck\" with handle 0x"), c.reported)
        << "disabled=" << c.disabled << " detect=" << c.detect;
    if (c.reported) {
      EXPECT_TRUE(log.capture->contains(u"Target thread context not available"));
    }
  }
}

// ---- termination ----------------------------------------------------------------------------------

// Each way a thread can block in a runtime wait; a termination request must end all of them.
struct BlockedWait {
  const char* what;
  std::function<void(TestThread&)> block;
};
// GoogleTest finds this overload by its argument type and prints the case by its name instead of
// by its bytes.
void PrintTo(const BlockedWait& w, std::ostream* os) { *os << w.what; }

class TerminationTest : public ThreadTest, public ::testing::WithParamInterface<BlockedWait> {};

// Both mutexes are at namespace scope so that the functions in the table, which capture nothing,
// can reach them. The test holds them while the thread tries to lock, one without a name and one
// with named scope.
ZTMutex gHeldByTest(u"held-by-test");
ZTMutex gNamedHeldByTest(u"termination-named-held-by-test", ZTSyncScope::eNamed);

// A handle of this process: never signalled while the test runs.
struct OwnProcess {
  // A process handle is signalled when the process ends, so a wait on the test's own process
  // cannot be satisfied.
  pal::Handle handle = pal::openProcess(static_cast<int32_t>(pal::currentProcessId()));
  ~OwnProcess() { pal::closeHandle(handle); }
};

const BlockedWait kBlockedWaits[] = {
    {"event", [](TestThread&) { ZTEvent e(nullptr, 1); e.wait(kZTInfinite); }},
    {"condition", [](TestThread&) {
       ZTCriticalSection cs;
       ZTCondition cond;
       // The condition wait needs the section locked by the caller. When the thread is ended
       // inside the wait, this guard is unwound as well.
       ZTGuard<ZTCriticalSection> g(&cs);
       cond.wait(cs, kZTInfinite);
     }},
    {"sleep", [](TestThread&) { ZTSleep(kZTInfinite); }},
    {"mutex", [](TestThread&) { ZTGuard<ZTMutex> g(&gHeldByTest); }},
    {"named-mutex", [](TestThread&) { ZTGuard<ZTMutex> g(&gNamedHeldByTest); }},
    {"process", [](TestThread&) {
       OwnProcess self;
       pal::waitOne(self.handle, pal::win32::INFINITE_);
     }},
    {"pumping", [](TestThread&) {
       ZTEvent e(nullptr, 1);
       ZTSync* objects[] = {&e};
       ZTSync::waitForObjectsPumping(objects, 1, kZTInfinite, false);
     }},
    {"message-loop", [](TestThread&) {
       // Nothing posts a message to this thread, so the loop blocks in its first getMessage.
       pal::Message m;
       while (pal::getMessage(m)) {
       }
     }},
    {"interrupt", [](TestThread& me) { me.waitForInterrupt(kZTInfinite); }},
    {"stop", [](TestThread& me) { me.waitForStop(kZTInfinite); }},
};

TEST_P(TerminationTest, JoinElseTerminateEndsAThreadBlockedInARuntimeWait) {
  // Locked by the thread for the length of its work. Whether it can be taken afterwards shows if
  // the stack was unwound.
  ZTMutex held(u"held-by-thread");
  std::atomic<bool> blocked{false};
  std::atomic<bool> afterWait{false};
  // Both are taken before the thread starts, whichever case is running, so that the two mutex
  // cases are certain to block. They are declared before the thread and so are released after it
  // has been destroyed.
  ZTGuard<ZTMutex> testHolds(&gHeldByTest);
  ZTGuard<ZTMutex> testHoldsNamed(&gNamedHeldByTest);
  TestThread t(u"blocked", [&](TestThread& me) {
    ZTGuard<ZTMutex> g(&held);
    // Says only that the wait comes next. The 20 ms given to the join below leave the thread time
    // to get into it.
    blocked = true;
    GetParam().block(me);
    afterWait = true;
    return ZTResult(ZTError::eNoError);
  });
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(eventually([&] { return blocked.load(); }));

  // The third argument is the exit code for the thread if the join times out, and the check on the
  // handle below expects that code.
  t.joinElseTerminate(20, true, kZTThreadExitJoinTimedOut);

  EXPECT_EQ(t.getState(), ZTThreadState::eFinished) << GetParam().what;
  EXPECT_EQ(exitCodeOf(t.handle()), static_cast<uint32_t>(kZTThreadExitJoinTimedOut));
  EXPECT_FALSE(afterWait.load()) << "the thread ended in its wait";
  EXPECT_TRUE(log.capture->contains(u"Waiting on thread \"blocked\" with handle 0x"));
  EXPECT_TRUE(log.capture->contains(u"timed out (timeout = 20, return address = 0x"));
  // The guard in the body can release the mutex only if its destructor ran, so a thread cut off
  // without unwinding would leave it locked. The test now owns the mutex and has to unlock it
  // before it is destroyed.
  EXPECT_EQ(held.tryLock(), ZTStatus::eYes) << "unwinding released the thread's mutex: " << GetParam().what;
  held.unlock();
}

// Makes one test for each entry of the table, so a wait that cannot be ended fails under its own
// name.
INSTANTIATE_TEST_SUITE_P(Waits, TerminationTest, ::testing::ValuesIn(kBlockedWaits), tvqtest::CaseNames());

TEST_F(ThreadTest, JoinElseTerminate2AnswersTheTerminationWait) {
  TestThread t(u"forever", [](TestThread&) {
    ZTSleep(kZTInfinite);
    return ZTResult(ZTError::eNoError);
  });
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  // Unlike in joinElseTerminate, the third argument is the time to wait for the termination, not
  // an exit code. The code is the fixed kZTThreadExitTerminated, and the outcome of that second
  // wait is the answer.
  EXPECT_EQ(t.joinElseTerminate2(20, true, kSoonMs).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log.capture->contains(u"ZTThread::joinElseTerminate2() join_() timed out for thread \"forever\"."));
  EXPECT_EQ(exitCodeOf(t.handle()), static_cast<uint32_t>(kZTThreadExitTerminated));

  // There is no work to interrupt here. The thread goes straight from created to finished and run
  // is not entered, which the ran flag confirms.
  TestThread idle(u"idle", nullptr);
  EXPECT_EQ(idle.joinElseTerminate2(0, true, kSoonMs).getCode(), ZTError::eNoError) << "an unstarted thread ends too";
  EXPECT_TRUE(log.capture->contains(u"Thread \"idle\" being terminated was not started."));
  EXPECT_FALSE(idle.ran.load());
  EXPECT_EQ(idle.getState(), ZTThreadState::eFinished);
}

// A sleeper that notes the last handle it opened before ZTSleep opens its own.
struct Sleeper {
  pal::Handle ready = pal::makeEvent(pal::EventReset::Manual, false);
  pal::Handle before;
  // A plain function with an untyped argument, as createThread expects. The sleeper must outlive
  // the thread.
  static uint32_t run(void* self) {
    auto& me = *static_cast<Sleeper*>(self);
    // Made directly before the sleep, so its value fixes the one that the sleep's own event will
    // get. Another handle opened in between would spoil the count.
    me.before = pal::makeEvent(pal::EventReset::Manual, false);
    pal::setEvent(me.ready);
    ZTSleep(kZTInfinite);
    return 0;
  }
};

TEST(ZTSleepTest, TerminatedSleepClosesItsEvent) {
  Sleeper sleeper;
  uint32_t tid = 0;
  int error = 0;
  const pal::Handle thread = pal::createThread(&Sleeper::run, &sleeper, false, tid, error);
  ASSERT_TRUE(thread);
  // Only after this signal may the test read before, which the thread has written by then.
  ASSERT_EQ(pal::waitOne(sleeper.ready, kSoonMs), pal::win32::WAIT_OBJECT_0_);
  ASSERT_TRUE(pal::requestThreadTermination(thread, 7));
  ASSERT_EQ(pal::waitOne(thread, kSoonMs), pal::win32::WAIT_OBJECT_0_);
  // If before had the value 400, the sleep's event would be 404 and this one 408. A difference of
  // 8 therefore means that exactly one handle was opened in between.
  const pal::Handle after = pal::makeEvent(pal::EventReset::Manual, false);
  // Handle values rise by 4 and are never reused: the one between is the sleep's own.
  ASSERT_EQ(after.value(), sleeper.before.value() + 8) << "no other handle was opened meanwhile";
  const pal::Handle sleepEvent{sleeper.before.value() + 4};
  // Duplicating works only for an open handle, so an empty answer shows that the sleep closed its
  // event while the thread was being ended.
  const pal::Handle stillOpen = pal::duplicateHandle(sleepEvent);
  EXPECT_FALSE(stillOpen) << "the terminated sleep left its event open";
  // Reached only when the check above has failed. It closes the duplicate and the leftover event,
  // so the failure does not carry over into other tests.
  if (stillOpen) {
    pal::closeHandle(stillOpen);
    pal::closeHandle(sleepEvent);
  }
  for (pal::Handle h : {after, sleeper.before, sleeper.ready, thread}) pal::closeHandle(h);
}

// A sleeper asked to end before its sleep (held back by a deferral) or during it.
struct LateSleeper {
  int32_t ms = 0;
  bool endBeforeTheSleep = false;
  pal::Handle ready = pal::makeEvent(pal::EventReset::Manual, false);
  pal::Handle before;
  std::atomic<bool> requested{false};
  static uint32_t run(void* self) {
    auto& me = *static_cast<LateSleeper*>(self);
    {
      // Holds back a termination until the block is left. With endBeforeTheSleep the thread stays
      // in the block until the request has been made, so the request is already pending when the
      // sleep begins.
      pal::ThreadTerminationDeferral deferral;
      me.before = pal::makeEvent(pal::EventReset::Manual, false);
      pal::setEvent(me.ready);
      while (me.endBeforeTheSleep && !me.requested) std::this_thread::yield();
    }
    ZTSleep(me.ms);
    // Catches a first sleep that returns. The thread would still end here with code 7, but a
    // second event would have been opened, so the next handle would be before + 12 and not before
    // + 8.
    ZTSleep(kZTInfinite);
    return 0;
  }
};

TEST(ZTSleepTest, NoPathThroughASleepLeavesItsEventOpen) {
  struct Case {
    const char* name;
    int32_t ms;
    bool endBeforeTheSleep;
  };
  // The first sleep is long enough to be interrupted midway. The other two meet a request made
  // beforehand, once without any waiting time and once with a short one.
  for (const Case& c : {Case{"asked during a timed sleep", 60000, false}, Case{"asked before a sleep of 0", 0, true},
                        Case{"asked before a timed sleep", 50, true}}) {
    SCOPED_TRACE(c.name);
    LateSleeper sleeper;
    // Both fields are plain values that the thread reads without a lock, so they are set before it
    // is created.
    sleeper.ms = c.ms;
    sleeper.endBeforeTheSleep = c.endBeforeTheSleep;
    uint32_t tid = 0;
    int error = 0;
    const pal::Handle thread = pal::createThread(&LateSleeper::run, &sleeper, false, tid, error);
    ASSERT_TRUE(thread);
    ASSERT_EQ(pal::waitOne(sleeper.ready, kSoonMs), pal::win32::WAIT_OBJECT_0_);
    ASSERT_TRUE(pal::requestThreadTermination(thread, 7));
    // Set only after the request has been made. The other way round, the thread could leave the
    // deferral and start its sleep with nothing pending.
    sleeper.requested = true;
    ASSERT_EQ(pal::waitOne(thread, kSoonMs), pal::win32::WAIT_OBJECT_0_);
    uint32_t code = 0;
    EXPECT_TRUE(pal::threadExitCode(thread, code));
    EXPECT_EQ(code, 7u) << "the first sleep ended the thread";
    const pal::Handle after = pal::makeEvent(pal::EventReset::Manual, false);
    // Handle values rise by 4 and are never reused: the one between is the first sleep's own.
    ASSERT_EQ(after.value(), sleeper.before.value() + 8) << "no other handle was opened meanwhile";
    const pal::Handle stillOpen = pal::duplicateHandle(pal::Handle{sleeper.before.value() + 4});
    EXPECT_FALSE(stillOpen) << "the ended sleep left its event open";
    if (stillOpen) {
      pal::closeHandle(stillOpen);
      pal::closeHandle(pal::Handle{sleeper.before.value() + 4});
    }
    for (pal::Handle h : {after, sleeper.before, sleeper.ready, thread}) pal::closeHandle(h);
  }
}

TEST_F(ThreadTest, ThreadOutsideAnyWaitIsLeftRunningDetached) {
  // The body uses both flags by reference, so they are declared before the thread and outlive it.
  std::atomic<bool> release{false};
  std::atomic<bool> spinning{false};
  TestThread t(u"busy", [&](TestThread&) {
    spinning = true;
    while (!release.load()) std::this_thread::yield();
    return ZTResult(ZTError::eNoError);
  });
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(eventually([&] { return spinning.load(); }));
  // With 0 the join gives up at once, and 20 ms is the time allowed for the termination. The body
  // only yields and enters no runtime wait, so that time runs out.
  ZTResult r = t.joinElseTerminate2(0, true, 20);
  EXPECT_EQ(r.getCode(), ZTError::eTimeout);
  EXPECT_TRUE(log.capture->contains(u"Thread \"busy\" did not reach a wait where it could end within 20 ms"));
  EXPECT_EQ(t.getState(), ZTThreadState::eRunning);
  // The thread is still alive and uses the flags of this test, so it has to be let go and joined
  // before the test returns.
  release = true;
  // Its work reached no wait, so it ends on its own terms.
  ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  // The work's own code, not the one for termination, shows that the request never took hold.
  EXPECT_EQ(exitCodeOf(t.handle()), static_cast<uint32_t>(ZTError::eNoError));
}

// A thread that only waits; nothing of its own outlives the base.
class WaitingThread : public ZTThread {
 public:
  WaitingThread() : ZTThread(u"doomed", ZTComMode::eNone) {}
  ZTResult run() override {
    // The last use of a member in run. Once a test has seen it, the object can be destroyed while
    // the thread waits on a local event.
    started = true;
    ZTEvent never(nullptr, 1);
    never.wait(kZTInfinite);
    return ZTError::eNoError;
  }
  std::atomic<bool> started{false};
};

// Uses WaitingThread because the destructor of TestThread joins a running thread first, and the
// base would then not find it running.
TEST_F(ThreadTest, RunningThreadDestroyedFromAnotherIsTerminated) {
  auto* t = new WaitingThread;
  ASSERT_EQ(t->start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(eventually([&] { return t->started.load(); }));
  const pal::Handle watch = pal::duplicateHandle(t->handle());
  // The base destructor ends the thread and waits for it, so the wait of 0 on the duplicate
  // succeeds right after.
  delete t;
  EXPECT_TRUE(log.capture->contains(u"Thread \"doomed\" is destroyed while still running. Return address = 0x"));
  EXPECT_TRUE(log.capture->contains(u"Calling thread context:"));
  ASSERT_EQ(pal::waitOne(watch, 0), pal::win32::WAIT_OBJECT_0_);
  EXPECT_EQ(exitCodeOf(watch), static_cast<uint32_t>(kZTThreadExitTerminated));
  pal::closeHandle(watch);
}

TEST_F(ThreadTest, ThreadMayDeleteItselfInOnExit) {
  struct SelfDeleting : ZTThread {
    explicit SelfDeleting(std::atomic<bool>& gone) : ZTThread(u"self", ZTComMode::eNone), gone_(gone) {}
    // Reports through a reference to a flag of the test, because a member would be gone together
    // with the object.
    ~SelfDeleting() override { gone_ = true; }
    ZTResult run() override { return ZTError::eNoError; }
    // The thread deletes the object it belongs to, so nothing may touch that object once onExit
    // has returned.
    void onExit() override { delete this; }
    std::atomic<bool>& gone_;
  };
  std::atomic<bool> gone{false};
  auto* t = new SelfDeleting(gone);
  // Taken before the start. Afterwards the object may vanish at any moment, so the test does not
  // use t again and follows the thread through this handle.
  const pal::Handle watch = pal::duplicateHandle(t->handle());
  ASSERT_EQ(t->start().getCode(), ZTError::eNoError);
  ASSERT_EQ(pal::waitOne(watch, kSoonMs), pal::win32::WAIT_OBJECT_0_);
  EXPECT_TRUE(gone.load());
  EXPECT_FALSE(log.capture->contains(u"is destroyed while still running"));
  pal::closeHandle(watch);
}

}  // namespace
