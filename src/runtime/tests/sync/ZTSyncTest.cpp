/*
 * Tests the runtime's mutexes, events, semaphores, conditions, multi-object waits and clocks. A
 * test and its helper threads meet through atomics polled with eventually or through join, and
 * what a helper leaves in a plain variable is read after the join or under the lock. Waits that
 * must succeed get kLongMs as their limit, so a lost wake-up fails the test instead of hanging it;
 * waits that must run out get a short one. The system root, the deadlock settings, the message
 * dispatcher and the clock belong to the process, so what a test sets has to be undone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/files/PalLocations.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindow.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTClock.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/sync/ZTSemaphore.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"

namespace {

using zttest::narrow;

using tvqtest::eventually;
using tvqtest::kLongMs;

std::string text(const ZTString& s) { return narrow(s.c_str()); }

// Named objects of each test live under a root of their own.
class SyncTest : public ::testing::Test {
 protected:
  // The process id and the counter give each test a root of its own, so objects with plain names
  // like a do not meet across tests. The deadlock settings are set here too because one test
  // changes them for the whole process.
  void SetUp() override {
    static int counter = 0;
    root_ = "/tmp/tvq-sync-test-" + std::to_string(pal::currentProcessId()) + "-" + std::to_string(++counter);
    pal::setSystemRoot(root_);
    ztSetDeadlockReportDelay(120000);
    ztSetDeadlockDetectionDisabled(false);
  }
  void TearDown() override {
    pal::setSystemRoot("");
    ztSetDeadlockReportDelay(120000);
    ztSetDeadlockDetectionDisabled(false);
  }
  std::string root_;
};

// Records every acquisition notification.
class CountingSync : public ZTSync {
 public:
  // ztMapWaitResult calls this on the objects the wait acquired, so the count shows which ones it
  // took for owned.
  void recordOwner() override { ++owned; }
  void setHandle(pal::Handle h) { handle_ = h; }
  int owned = 0;
};

// ---- names ------------------------------------------------------------------------------------

TEST_F(SyncTest, KernelNamesFollowTheScope) {
  struct Row {
    int32_t scope;
    const char* expected;
  };
  // Scope 0 keeps the name as given; the named scopes turn it to upper case and put their prefix
  // in front, so a becomes A, Local\A or Global\A.
  const Row rows[] = {{0, "a"}, {1, "A"}, {2, "Local\\A"}, {3, "Global\\A"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.scope);
    EXPECT_EQ(text(ZTSync::makeEventName(u"a", r.scope)), r.expected);
    ZTMutex m(u"a", r.scope);
    EXPECT_EQ(text(m.name()), r.expected);
    ZTEvent e(u"a", 1, r.scope);
    EXPECT_EQ(text(e.name()), r.expected);
  }
}

TEST_F(SyncTest, PlainAndLocalReachOneEventGlobalAnother) {
  ZTEvent plain(u"a", 1, ZTSyncScope::eNamed);
  ASSERT_EQ(plain.status().getCode(), ZTError::eNoError);
  ZTEvent local(u"a", 1, ZTSyncScope::eLocal);
  ASSERT_TRUE(local.handle());
  // 183 is the Win32 code for an object that already exists. The status reports it although the
  // event has its handle, so a status other than eNoError does not by itself mean that creation
  // failed.
  EXPECT_EQ(local.status().getCode(), ztCodeFromWin32(183));
  ZTEvent global(u"a", 1, ZTSyncScope::eGlobal);
  EXPECT_EQ(global.status().getCode(), ZTError::eNoError);

  ASSERT_EQ(ZTEvent::setNamed(u"a", ZTSyncScope::eLocal).getCode(), ZTError::eNoError);
  EXPECT_EQ(plain.isSet(), ZTStatus::eYes);
  EXPECT_EQ(global.isSet(), ZTStatus::eNo);

  pal::Handle h;
  ASSERT_EQ(ZTEvent::open(u"A", ZTSyncScope::eGlobal, false, h).getCode(), ZTError::eNoError);
  EXPECT_TRUE(pal::setEvent(h));
  EXPECT_EQ(global.isSet(), ZTStatus::eYes);
  pal::closeHandle(h);

  const ZTResult missing = ZTEvent::open(u"none", ZTSyncScope::eLocal, true, h);
  EXPECT_TRUE(missing.isError());
  EXPECT_NE(narrow(missing.getMessage()).find("Event name: \"Local\\NONE\""), std::string::npos);
  EXPECT_FALSE(h);
}

TEST_F(SyncTest, NamedMutexIsSharedAcrossWrappers) {
  ZTMutex local(u"m", ZTSyncScope::eLocal);
  ZTMutex plain(u"M", ZTSyncScope::eNamed);
  ZTMutex global(u"m", ZTSyncScope::eGlobal);
  ASSERT_EQ(local.lock(), ZTError::eNoError);
  ZTResultCode plainTry = ZTError::eSomeError;
  ZTResultCode globalTry = ZTError::eSomeError;
  // The tries come from another thread because an owner may lock its mutex again: on this thread
  // both would answer eYes. The global one is released there as well, since a mutex belongs to the
  // thread that took it.
  std::thread([&] {
    plainTry = plain.tryLock();
    globalTry = global.tryLock();
    if (globalTry == ZTStatus::eYes) global.unlock();
  }).join();
  EXPECT_EQ(plainTry, ZTStatus::eNo);
  EXPECT_EQ(globalTry, ZTStatus::eYes);
  local.unlock();
}

TEST_F(SyncTest, ScopeZeroKeepsTheNameForDisplayOnly) {
  ZTEvent first(u"same", 1, ZTSyncScope::eUnnamed);
  ZTEvent second(u"same", 1, ZTSyncScope::eUnnamed);
  EXPECT_EQ(second.status().getCode(), ZTError::eNoError);
  ASSERT_EQ(first.set().getCode(), ZTError::eNoError);
  EXPECT_EQ(second.isSet(), ZTStatus::eNo);
  pal::Handle h;
  EXPECT_TRUE(ZTEvent::open(u"same", ZTSyncScope::eNamed, false, h).isError());
}

TEST_F(SyncTest, FailedCreationLeavesNoHandle) {
  zttest::LogCaptureScope log;
  // A backslash after the prefix is not a valid kernel name.
  ZTMutex m(u"bad\\name", ZTSyncScope::eLocal);
  EXPECT_FALSE(m.handle());
  EXPECT_EQ(m.lock(), ZTThreadError::eNotInitialized);
  EXPECT_EQ(m.tryLock(), ZTThreadError::eNotInitialized);
  EXPECT_EQ(m.unlock(), ZTThreadError::eNotInitialized);
  EXPECT_TRUE(log.capture->contains(u"Failed to create mutex \"Local\\BAD\\NAME\""));

  ZTSemaphore s(u"bad\\name", 0, ZTSyncScope::eLocal);
  EXPECT_EQ(s.wait(0), ZTThreadError::eNotInitialized);
  EXPECT_EQ(s.signal(1), ZTThreadError::eNotInitialized);

  ZTEvent e(u"bad\\name", 1, ZTSyncScope::eLocal);
  EXPECT_TRUE(e.status().isError());
  EXPECT_EQ(e.set().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(e.wait(0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(e.close().getCode(), ZTError::eNotInitialized);
  EXPECT_TRUE(log.capture->contains(u"Failed to create ZTEvent"));
}

// ---- events and semaphores ----------------------------------------------------------------------

TEST_F(SyncTest, EventResetModes) {
  // The second argument picks the mode: 1 stays set until reset, 0 lets one wait through. isSet
  // takes the signal of an automatic event, so its first call says yes and its second no, while
  // the manual event says yes twice.
  ZTEvent manual(nullptr, 1);
  ZTEvent automatic(nullptr, 0);
  EXPECT_EQ(manual.wait(0).getCode(), ZTError::eTimeout);
  manual.set();
  automatic.set();
  EXPECT_EQ(manual.isSet(), ZTStatus::eYes);
  EXPECT_EQ(manual.isSet(), ZTStatus::eYes);
  EXPECT_EQ(automatic.isSet(), ZTStatus::eYes);
  EXPECT_EQ(automatic.isSet(), ZTStatus::eNo);
  manual.reset();
  EXPECT_EQ(manual.isSet(), ZTStatus::eNo);
  EXPECT_EQ(manual.close().getCode(), ZTError::eNoError);
  EXPECT_EQ(manual.close().getCode(), ZTError::eNotInitialized);
}

TEST_F(SyncTest, AutoResetWakesExactlyOneWaiter) {
  ZTEvent ev(nullptr, 0);
  constexpr int kWaiters = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> woken{0};
  // Counts the ended waits of each waiter, timed out or not. It goes up after woken, so once a
  // mark is reached, the wakes of the waits before it are counted.
  std::atomic<int> waits[kWaiters] = {};
  std::vector<std::thread> threads;
  // Each waiter waits again and again, so the set lands in a wait however late it comes.
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&, i] {
      while (!stop) {
        if (ev.wait(50).getCode() == ZTError::eNoError) ++woken;
        ++waits[i];
      }
    });
  const auto everyWaiterPassed = [&](const int* marks) {
    for (int i = 0; i < kWaiters; ++i)
      if (waits[i] < marks[i]) return false;
    return true;
  };
  const int started[kWaiters] = {1, 1, 1};
  EXPECT_TRUE(tvqtest::eventually([&] { return everyWaiterPassed(started); }));
  ev.set();
  EXPECT_TRUE(tvqtest::eventually([&] { return woken.load() > 0; }));
  // Two more ended waits of each waiter: a wake the set gave any other waiter is counted by then.
  int later[kWaiters];
  // One more ended wait would not do, as that wait may have been nearly over when the count was
  // read; the second one begins after it. A waiter at 5 must reach 7.
  for (int i = 0; i < kWaiters; ++i) later[i] = waits[i] + 2;
  EXPECT_TRUE(tvqtest::eventually([&] { return everyWaiterPassed(later); }));
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(ev.isSet(), ZTStatus::eNo);
}

TEST_F(SyncTest, SemaphoreCounts) {
  // Starts at 1 and gains 2, so three waits pass and the fourth times out.
  ZTSemaphore s(nullptr, 1);
  EXPECT_EQ(s.signal(2), ZTError::eNoError);
  EXPECT_EQ(s.wait(0), ZTError::eNoError);
  EXPECT_EQ(s.wait(0), ZTError::eNoError);
  EXPECT_EQ(s.wait(0), ZTError::eNoError);
  EXPECT_EQ(s.wait(20), ZTError::eTimeout);
}

TEST_F(SyncTest, NamedSemaphoreIsShared) {
  ZTSemaphore a(u"sem", 0, ZTSyncScope::eGlobal);
  ZTSemaphore b(u"SEM", 5, ZTSyncScope::eGlobal);
  EXPECT_EQ(b.wait(0), ZTError::eTimeout);  // the existing count is kept
  a.signal(1);
  EXPECT_EQ(b.wait(0), ZTError::eNoError);
}

// ---- multi-object waits -------------------------------------------------------------------------

TEST_F(SyncTest, WaitAnyGivesTheLowestSignalledIndex) {
  struct Row {
    std::vector<int> set;
    ZTResultCode code;
    int32_t index;
  };
  const Row rows[] = {{{}, ZTError::eTimeout, -1}, {{2}, ZTError::eNoError, 2}, {{1, 3}, ZTError::eNoError, 1},
                      {{0, 1, 2, 3}, ZTError::eNoError, 0}};
  for (const Row& r : rows) {
    // Manual events keep their signal after a wait, so the plain and the pumping wait meet the
    // same state and must give the same index. With 1 and 3 set, both give 1.
    ZTEvent e0(nullptr, 1), e1(nullptr, 1), e2(nullptr, 1), e3(nullptr, 1);
    ZTSync* objects[] = {&e0, &e1, &e2, &e3};
    for (int i : r.set) static_cast<ZTEvent*>(objects[i])->set();
    int32_t index = -1;
    EXPECT_EQ(ZTSync::waitForObjects(objects, 4, 10, false, &index).getCode(), r.code);
    EXPECT_EQ(index, r.index);
    index = -1;
    EXPECT_EQ(ZTSync::waitForObjectsPumping(objects, 4, 10, false, &index).getCode(), r.code);
    EXPECT_EQ(index, r.index);
  }
}

TEST_F(SyncTest, WaitAllNeedsEveryObject) {
  for (bool pump : {false, true}) {
    SCOPED_TRACE(pump);
    ZTEvent a(nullptr, 0), b(nullptr, 0);
    ZTSync* objects[] = {&a, &b};
    auto waitAll = [&](int32_t ms, int32_t* index) {
      return pump ? ZTSync::waitForObjectsPumping(objects, 2, ms, true, index)
                  : ZTSync::waitForObjects(objects, 2, ms, true, index);
    };
    a.set();
    int32_t index = -1;
    EXPECT_EQ(waitAll(30, &index).getCode(), ZTError::eTimeout);
    // isSet shows that the failed wait left a alone, but takes its signal in doing so; that is why
    // a is set once more before the second wait.
    EXPECT_EQ(a.isSet(), ZTStatus::eYes);  // nothing was taken
    a.set();
    b.set();
    EXPECT_EQ(waitAll(30, &index).getCode(), ZTError::eNoError);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(a.isSet(), ZTStatus::eNo);
    EXPECT_EQ(b.isSet(), ZTStatus::eNo);
  }
}

TEST_F(SyncTest, AbandonedMutexGivesItsIndexAndOwnership) {
  ZTEvent never(nullptr, 1);
  ZTMutex m(u"abandoned");
  std::thread([&] { ASSERT_EQ(m.lock(), ZTError::eNoError); }).join();
  ZTSync* objects[] = {&never, &m};
  int32_t index = -1;
  // The thread above ended while it held m. eWaitAbandoned is still a wait that succeeded: index
  // says which mutex it was, and this thread owns it now and has to unlock it.
  EXPECT_EQ(ZTSync::waitForObjects(objects, 2, kLongMs, false, &index).getCode(), ZTThreadError::eWaitAbandoned);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(m.isOwner(), ZTStatus::eYes);
  EXPECT_EQ(m.recursionCount(), 1);
  EXPECT_EQ(m.unlock(), ZTError::eNoError);
  EXPECT_EQ(m.tryLock(), ZTStatus::eYes);  // answered normally after that once
  m.unlock();
}

// A null array or a count of 0 gives ePreconditionFailed; an entry that is null or has been closed
// gives eNullPointer, even when the entry before it is fine.
TEST_F(SyncTest, WaitArgumentsAreChecked) {
  ZTEvent e(nullptr, 1);
  ZTEvent closed(nullptr, 1);
  closed.close();
  ZTSync* one[] = {&e};
  ZTSync* withNull[] = {&e, nullptr};
  ZTSync* withClosed[] = {&e, &closed};
  EXPECT_EQ(ZTSync::waitForObjects(nullptr, 1, 0, false).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTSync::waitForObjects(one, 0, 0, false).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTSync::waitForObjects(withNull, 2, 0, false).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(ZTSync::waitForObjects(withClosed, 2, 0, false).getCode(), ZTError::eNullPointer);
}

// A set holds 64 objects, but no wait takes more than 63.
TEST_F(SyncTest, SetLimits) {
  std::vector<std::unique_ptr<ZTEvent>> events;
  ZTSyncSet set;
  EXPECT_EQ(set.wait(0, false).getCode(), ZTThreadError::eNotInitialized);
  EXPECT_EQ(set.waitPumping(0, false).getCode(), ZTThreadError::eNotInitialized);
  EXPECT_EQ(set.add(nullptr).getCode(), ZTError::eNullPointer);
  for (int i = 0; i < kZTMaxWaitObjects; ++i) {
    events.push_back(std::make_unique<ZTEvent>(nullptr, 1));
    int32_t index = -1;
    ASSERT_EQ(set.add(events.back().get(), &index).getCode(), ZTError::eNoError);
    EXPECT_EQ(index, i);
    // Here the set holds as many objects as one wait may take, and the newest alone is set, so
    // index i shows that the last place is watched. The event is manual, which lets both waits see
    // it.
    if (i == kZTMaxPumpingWaitObjects - 1) {
      events.back()->set();
      EXPECT_EQ(set.waitPumping(0, false, &index).getCode(), ZTError::eNoError);
      EXPECT_EQ(index, i);
      EXPECT_EQ(set.wait(0, false, &index).getCode(), ZTError::eNoError);
      EXPECT_EQ(index, i);
    }
  }
  ZTEvent extra(nullptr, 1);
  EXPECT_EQ(set.add(&extra).getCode(), ZTError::eTooMany);
  EXPECT_EQ(set.count(), kZTMaxWaitObjects);

  // With all events set, a wait that was really made would succeed at once, so ePreconditionFailed
  // can only come from the size of the set.
  for (auto& e : events) e->set();
  struct Row {
    bool pumping;
    bool waitAll;
  };
  for (const Row& r : {Row{false, false}, Row{false, true}, Row{true, false}, Row{true, true}}) {
    int32_t index = -1;
    const ZTResult got = r.pumping ? set.waitPumping(0, r.waitAll, &index) : set.wait(0, r.waitAll, &index);
    EXPECT_EQ(got.getCode(), ZTError::ePreconditionFailed) << "a full set, pumping " << r.pumping << ", all " << r.waitAll;
    EXPECT_EQ(index, -1);
  }
}

TEST_F(SyncTest, MapWaitResult) {
  struct Row {
    uint32_t result;
    uint32_t base;
    bool waitAll;
    bool mapped;
    int32_t index;
    std::vector<int> owned;
  };
  // The index is result minus base and counts when it is below the three objects: 0x82 with base
  // 0x80 gives 2. 0x7F lies under the base, 0x83 gives 3, which is one too many, and 0x102 is a
  // time-out. A wait for all gives index 0 and records every object as owned.
  const Row rows[] = {
      {0x82, 0x80, false, true, 2, {0, 0, 1}}, {0x80, 0x80, true, true, 0, {1, 1, 1}},
      {0x01, 0x00, false, true, 1, {0, 1, 0}}, {0x7F, 0x80, false, false, -1, {0, 0, 0}},
      {0x83, 0x80, true, false, -1, {0, 0, 0}}, {0x102, 0x00, false, false, -1, {0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.result);
    CountingSync a, b, c;
    ZTSync* objects[] = {&a, &b, &c};
    int32_t index = -1;
    EXPECT_EQ(ztMapWaitResult(r.result, r.base, objects, 3, r.waitAll, &index), r.mapped);
    EXPECT_EQ(index, r.index);
    EXPECT_EQ((std::vector<int>{a.owned, b.owned, c.owned}), r.owned);
  }
}

// ---- message-pumping waits ----------------------------------------------------------------------

TEST_F(SyncTest, QuitPostedToTheThreadCancelsItsPumpingWait) {
  ZTEvent never(nullptr, 1);
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> done{false};
  ZTResultCode code = ZTError::eNoError;
  bool quitLeftQueued = false;
  std::thread waiter([&] {
    // The queue has to exist before the id is published, since a message posted to a thread
    // without one is refused.
    pal::ensureMessageQueue();
    tid = pal::currentThreadId();
    code = ZTSync::waitForHandle(&never, kLongMs).getCode();
    pal::Message m;
    // The quit is still there for the thread's own message loop, and it is the first message
    // found, so the wait has taken the earlier WM_USER_ off the queue.
    quitLeftQueued = pal::peekMessage(m, {}, pal::win32::PM_REMOVE_) && m.message == pal::win32::WM_QUIT_;
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return tid.load() != 0; }));
  ASSERT_TRUE(pal::postThreadMessage(tid, pal::win32::WM_USER_, 1, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());  // an ordinary message does not end the wait
  ASSERT_TRUE(pal::postThreadMessage(tid, pal::win32::WM_QUIT_, 0, 0));
  waiter.join();
  EXPECT_EQ(code, ZTThreadError::eCanceled);
  EXPECT_TRUE(quitLeftQueued);
}

TEST_F(SyncTest, PumpingWaitDispatchesOtherMessages) {
  std::atomic<uint64_t> seen{0};
  // The dispatcher refers to seen, a local of this test, so it has to be taken out again before
  // the test ends.
  ztSetMessageDispatcher([&](const pal::Message& m) {
    if (m.message == pal::win32::WM_USER_ + 7) seen = m.wParam;
  });
  ZTEvent ev(nullptr, 0);
  std::atomic<uint32_t> tid{0};
  ZTResultCode code = ZTError::eSomeError;
  std::thread waiter([&] {
    pal::ensureMessageQueue();
    tid = pal::currentThreadId();
    code = ZTSync::waitForHandle(&ev, kLongMs).getCode();
  });
  ASSERT_TRUE(eventually([&] { return tid.load() != 0; }));
  ASSERT_TRUE(pal::postThreadMessage(tid, pal::win32::WM_USER_ + 7, 42, 0));
  EXPECT_TRUE(eventually([&] { return seen.load() == 42; }));
  ev.set();
  waiter.join();
  EXPECT_EQ(code, ZTError::eNoError);
  ztSetMessageDispatcher(nullptr);
}

// A window procedure is a plain function and can capture nothing, so it reports through a global.
std::atomic<uint64_t> gWindowSaw{0};
int64_t recordingProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == pal::win32::WM_USER_ + 9) gWindowSaw = wParam;
  return pal::defWindowProc(window, message, wParam, lParam);
}

// Without a dispatcher of its own, a pumping wait delivers what it takes off the queue to the
// thread's windows instead of losing it.
TEST_F(SyncTest, PumpingWaitWithoutADispatcherDeliversToTheWindow) {
  ztSetMessageDispatcher(nullptr);
  pal::registerWindowClass(u"ZTSyncTestWindow", &recordingProc, -1);
  gWindowSaw = 0;
  ZTEvent ev(nullptr, 0);
  std::atomic<pal::WindowHandle> window{0};
  ZTResultCode code = ZTError::eSomeError;
  bool leftInQueue = true;
  std::thread waiter([&] {
    // A window's messages go to the queue of the thread that created it, so the waiter makes the
    // window itself. A message posted before the wait begins stays queued until the wait takes it.
    const pal::WindowHandle w = pal::createWindow(u"ZTSyncTestWindow", 0, 0, nullptr);
    window = w;
    code = ZTSync::waitForHandle(&ev, kLongMs).getCode();
    pal::Message m;
    leftInQueue = pal::peekMessage(m, {}, pal::win32::PM_REMOVE_);
    pal::destroyWindow(w);
  });
  ASSERT_TRUE(eventually([&] { return window.load() != 0; }));
  ASSERT_TRUE(pal::postWindowMessage(window, pal::win32::WM_USER_ + 9, 77, 0));
  EXPECT_TRUE(eventually([&] { return gWindowSaw.load() == 77; })) << "the message never reached its window";
  ev.set();
  waiter.join();
  EXPECT_EQ(code, ZTError::eNoError);
  EXPECT_FALSE(leftInQueue) << "the wait takes the message off the queue";
}

TEST_F(SyncTest, PumpingWaitTimesOutAndSeesItsObject) {
  ZTEvent ev(nullptr, 0);
  EXPECT_EQ(ZTSync::waitForHandle(&ev, 30).getCode(), ZTError::eTimeout);
  std::thread setter([&] {
    // The pause makes it likely that the wait is under way when the set comes; if not, the
    // automatic event keeps its signal and the wait still succeeds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ev.set();
  });
  EXPECT_EQ(ZTSync::waitForHandle(&ev, kLongMs).getCode(), ZTError::eNoError);
  setter.join();
}

// ---- mutexes ------------------------------------------------------------------------------------

TEST_F(SyncTest, MutexOwnerAndRecursion) {
  ZTMutex m(u"rec");
  EXPECT_EQ(m.isOwner(), ZTStatus::eNo);
  ASSERT_EQ(m.lock(), ZTError::eNoError);
  ASSERT_EQ(m.lock(), ZTError::eNoError);
  EXPECT_EQ(m.recursionCount(), 2);
  EXPECT_EQ(m.ownerThreadId(), pal::currentThreadId());
  EXPECT_EQ(m.unlock(), ZTError::eNoError);
  EXPECT_EQ(m.isOwner(), ZTStatus::eYes);
  EXPECT_EQ(m.unlock(), ZTError::eNoError);
  EXPECT_EQ(m.isOwner(), ZTStatus::eNo);
  EXPECT_EQ(m.ownerThreadId(), 0u);
  // lockCount is a running total that unlock does not lower: two locks were taken, and none is
  // held now.
  EXPECT_EQ(m.lockCount(), 2);
  EXPECT_EQ(m.unlock(), ZTError::eSomeError);  // not held
}

TEST_F(SyncTest, TryLockFromAnotherThreadGivesNo) {
  ZTMutex m(u"try");
  ASSERT_EQ(m.lock(), ZTError::eNoError);
  ZTResultCode other = ZTError::eNoError;
  ZTResultCode otherUnlock = ZTError::eNoError;
  ZTResultCode otherOwner = ZTError::eNoError;
  int32_t guardHolds = -1;
  std::thread([&] {
    other = m.tryLock();
    otherOwner = m.isOwner();
    otherUnlock = m.unlock();
    // false makes the guard try without waiting. It holds nothing here, so its destructor must not
    // touch the mutex, which the main thread still owns.
    ZTGuard<ZTMutex> g(&m, false);
    guardHolds = g.holdCount();
  }).join();
  EXPECT_EQ(other, ZTStatus::eNo);
  EXPECT_EQ(otherOwner, ZTStatus::eNo);
  EXPECT_EQ(otherUnlock, ZTError::eSomeError);
  EXPECT_EQ(guardHolds, 0);
  EXPECT_EQ(m.isOwner(), ZTStatus::eYes);
  EXPECT_EQ(m.recursionCount(), 1);
  EXPECT_EQ(m.unlock(), ZTError::eNoError);

  std::thread([&] { other = m.tryLock(); m.unlock(); }).join();
  EXPECT_EQ(other, ZTStatus::eYes);
}

TEST_F(SyncTest, GuardReleasesOnce) {
  ZTMutex m(u"guard");
  {
    ZTGuard<ZTMutex> g(&m);
    EXPECT_EQ(g.holdCount(), 1);
    EXPECT_EQ(g.lock(), ZTError::eNoError);
    EXPECT_EQ(g.holdCount(), 2);
    EXPECT_EQ(m.recursionCount(), 2);
  }
  // The guard took two holds and its destructor gave back one, so the count goes from 2 to 1 and
  // the test releases the last one itself.
  EXPECT_EQ(m.isOwner(), ZTStatus::eYes);
  EXPECT_EQ(m.recursionCount(), 1);
  m.unlock();
  {
    ZTGuard<ZTMutex> g(&m);
    EXPECT_EQ(g.unlock(), ZTError::eNoError);
    EXPECT_EQ(g.unlock(), ZTError::eSomeError);
  }
  EXPECT_EQ(m.isOwner(), ZTStatus::eNo);
  {
    // The copies share one guard, so the mutex stays locked after shared is reset and is released
    // when copy goes.
    auto shared = ZTGuard<ZTMutex>::newShared(&m);
    auto copy = shared;
    shared.reset();
    EXPECT_EQ(m.isOwner(), ZTStatus::eYes);
  }
  EXPECT_EQ(m.isOwner(), ZTStatus::eNo);
}

TEST_F(SyncTest, MutexRecordsTheOwnerName) {
  ZTMutex m(u"named");
  // The owner name comes from the log context the thread has when it locks. The context stays with
  // the thread, so it is cleared below for the tests that follow.
  ztSetThreadLogContext(u"Worker", false);
  m.lock();
  EXPECT_EQ(text(m.ownerName()), "Worker");
  m.unlock();
  EXPECT_EQ(text(m.ownerName()), "");
  ztClearThreadLogContext();
}

TEST_F(SyncTest, StatisticsLineNeedsTenSecondsAndTwoHundredLocksASecond) {
  struct Row {
    uint32_t aliveMs;
    int32_t locks;
    bool logged;
  };
  // Both limits count as reached when met exactly: 4000 locks in 20 seconds are 200 a second and
  // logged, 3999 are not. 9900 ms is too short whatever the rate, and 2000 locks in 10 seconds
  // just pass.
  const Row rows[] = {{20000, 4000, true}, {20000, 3999, false}, {9900, 100000, false}, {10000, 2000, true}};
  ztEnableDebugLines(true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.locks);
    zttest::LogCaptureScope log;
    ZTMutex::logStatistics(u"stat", r.aliveMs, r.locks);
    EXPECT_EQ(log.capture->contains(u"Mutex \"stat\" had "), r.logged);
  }
  zttest::LogCaptureScope log;
  ZTMutex::logStatistics(u"stat", 20000, 4000);
  EXPECT_TRUE(log.capture->contains(u"Mutex \"stat\" had 4000 locks in 20 seconds (200 locks/second)"));
  ztEnableDebugLines(false);
}

// A lock blocked past the report delay logs the report once and keeps waiting.
TEST_F(SyncTest, DeadlockReportAfterTheDelayAndTheWaitGoesOn) {
  struct Row {
    const char* what;
    bool mutexDetects;
    bool switchOff;
    bool reported;
  };
  const Row rows[] = {{"detecting", true, false, true},
                      {"mutex without detection", false, false, false},
                      {"switched off", true, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ztSetDeadlockReportDelay(50);
    ztSetDeadlockDetectionDisabled(r.switchOff);
    zttest::LogCaptureScope log;
    // The last argument turns detection off, hence the negation.
    ZTMutex m(u"dl", ZTSyncScope::eUnnamed, 0, !r.mutexDetects);
    ZTEvent release(nullptr, 1);
    std::atomic<uint32_t> ownerId{0};
    std::thread owner([&] {
      ztSetThreadLogContext(u"Holder", false);
      m.lock();
      // Published after the lock, so the blocked thread starts only once m is taken and the report
      // can name this owner.
      ownerId = pal::currentThreadId();
      release.wait(kLongMs);
      m.unlock();
      ztClearThreadLogContext();
    });
    ASSERT_TRUE(eventually([&] { return ownerId.load() != 0; }));
    std::atomic<bool> locked{false};
    ZTResultCode code = ZTError::eSomeError;
    std::thread blocked([&] {
      code = m.lock();
      locked = true;
      m.unlock();
    });
    const std::u16string report = u"Deadlock detected while trying to lock mutex dl, owned by thread ";
    if (r.reported) {
      // The return-address line ends the report.
      EXPECT_TRUE(eventually([&] { return log.capture->contains(u"Current thread return address: 0x"); }));
      const std::string expected = "thread " + std::to_string(ownerId.load()) + "(Holder).";
      bool found = false;
      for (const auto& l : log.capture->lines()) found = found || narrow(l).find(expected) != std::string::npos;
      EXPECT_TRUE(found);
      EXPECT_TRUE(log.capture->contains(u"Owner thread context not available"));
      EXPECT_TRUE(log.capture->contains(u"Current thread context:"));
      EXPECT_TRUE(log.capture->contains(u"MDUMP END")) << "a dump of the process";
      EXPECT_TRUE(log.capture->contains(u"RBP walk -> ")) << "the waiting thread's context";
      EXPECT_TRUE(log.capture->contains(u"LOADED MODULES DUMP END"));
    }
    // 200 ms is four times the report delay, so a report repeated with each delay would raise the
    // count below. The lock still waits, as the owner has not let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(locked.load());
    release.set();
    owner.join();
    blocked.join();
    EXPECT_EQ(code, ZTError::eNoError);
    int reports = 0;
    for (const auto& l : log.capture->lines()) reports += l.find(report) != std::u16string::npos ? 1 : 0;
    EXPECT_EQ(reports, r.reported ? 1 : 0);
  }
}

// ---- conditions ---------------------------------------------------------------------------------

TEST_F(SyncTest, ConditionPingPongNeverLosesASignal) {
  ZTCriticalSection cs;
  ZTCondition cond;
  int turn = 0;  // guarded by cs
  constexpr int kRounds = 300;
  std::atomic<bool> failed{false};
  std::thread other([&] {
    for (int i = 0; i < kRounds && !failed; ++i) {
      ZTGuard<ZTCriticalSection> g(&cs);
      // turn is tested before each wait and changed only under cs, so a signal sent while nobody
      // waits does no harm: the new turn is seen as soon as the lock is taken.
      while (turn != 1)
        if (cond.wait(cs, kLongMs) != ZTError::eNoError) { failed = true; return; }
      turn = 0;
      cond.signal();
    }
  });
  // Each round ends only when turn is back at 0, so both threads go through the same 300 rounds,
  // and one lost signal shows as a wait that hits its limit.
  for (int i = 0; i < kRounds && !failed; ++i) {
    ZTGuard<ZTCriticalSection> g(&cs);
    turn = 1;
    cond.signal();
    while (turn != 0)
      if (cond.wait(cs, kLongMs) != ZTError::eNoError) { failed = true; break; }
  }
  other.join();
  EXPECT_FALSE(failed.load());
}

// The waiter counts itself before it lets go of the caller's lock, so a signal that comes
// before it blocks still wakes it.
TEST_F(SyncTest, ConditionSignalBetweenReleaseAndBlockWakes) {
  ZTMutex m(u"cond");
  ZTCondition cond;
  bool ready = false;  // guarded by m
  ZTResultCode code = ZTError::eSomeError;
  m.lock();
  std::thread signaller([&] {
    m.lock();  // gets in as soon as the waiter releases, before it may block
    ready = true;
    cond.signal();
    m.unlock();
  });
  // m was locked before the signaller started, so its signal cannot come until this wait has
  // released m. The wait is not repeated: that one signal must end it, and it returns with m
  // locked again.
  code = cond.wait(m, kLongMs);
  EXPECT_EQ(code, ZTError::eNoError);
  EXPECT_TRUE(ready);
  EXPECT_EQ(m.isOwner(), ZTStatus::eYes);
  m.unlock();
  signaller.join();
}

// A thread that signals and then waits itself must not take the wake-up meant for the waiter.
TEST_F(SyncTest, ConditionSignallerCannotTakeItsOwnWakeUp) {
  ZTCriticalSection cs;
  ZTCondition cond;
  ZTResultCode waiterCode = ZTError::eSomeError;
  std::thread waiter([&] {
    ZTGuard<ZTCriticalSection> g(&cs);
    waiterCode = cond.wait(cs, kLongMs);
  });
  ASSERT_TRUE(eventually([&] { return cond.waiters() == 1; }));
  // This thread holds cs from before the signal until its own wait releases it, so the waiter
  // cannot have returned when this wait begins. The wake-up must still go to the waiter, and this
  // wait must run out.
  cs.enter();
  EXPECT_EQ(cond.signal(), ZTError::eNoError);
  EXPECT_EQ(cond.wait(cs, 50), ZTError::eTimeout);
  cs.leave();
  waiter.join();
  EXPECT_EQ(waiterCode, ZTError::eNoError);
  EXPECT_EQ(cond.waiters(), 0);
}

// Many waiters, many signallers: every signal given while waiters queue wakes one of them.
TEST_F(SyncTest, ConditionQueueUnderContention) {
  ZTMutex m(u"queue");
  ZTCondition cond;
  int items = 0;  // guarded by m
  constexpr int kConsumers = 4;
  constexpr int kPerConsumer = 100;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&] {
      for (int i = 0; i < kPerConsumer; ++i) {
        ZTGuard<ZTMutex> g(&m);
        while (items == 0)
          if (cond.wait(m, kLongMs) != ZTError::eNoError) { failed = true; return; }
        --items;
      }
    });
  // Makes 4 times 100 items, as many as the consumers take. A consumer looks at items before it
  // waits, so a signal dropped because nobody was queued loses nothing.
  for (int i = 0; i < kConsumers * kPerConsumer; ++i) {
    ZTGuard<ZTMutex> g(&m);
    ++items;
    cond.signal();
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(items, 0);
}

// Signals racing waits that time out: a waiter taken off the queue just as its time ran out
// takes the wake-up meant for it, so none is left set for its thread's next wait.
TEST_F(SyncTest, ConditionSignalRacingATimeOutLeavesNoWakeUpSet) {
  ZTCriticalSection cs;
  ZTCondition cond;
  std::atomic<bool> stop{false};
  std::atomic<bool> signallerDone{false};
  std::atomic<int> stray{0};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 4; ++t)
    waiters.emplace_back([&] {
      // Waits with a limit of 0 run out at once while the signaller signals without taking cs,
      // which makes signal and time-out meet.
      ZTGuard<ZTCriticalSection> g(&cs);
      while (!signallerDone) cond.wait(cs, 0);
      // No signal can come once signallerDone is set, since the signaller was joined before. A
      // wait that ends in another way than a time-out has taken a wake-up left over from earlier.
      if (cond.wait(cs, 20) != ZTError::eTimeout) ++stray;
    });
  std::thread signaller([&] {
    while (!stop) cond.signal();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  signaller.join();
  signallerDone = true;
  for (auto& t : waiters) t.join();
  EXPECT_EQ(stray.load(), 0);
  EXPECT_EQ(cond.waiters(), 0);
}

// Unlike an event, a condition remembers nothing: a signal given to an empty queue does not end
// the wait that follows.
TEST_F(SyncTest, ConditionSignalWithoutWaitersIsNotKept) {
  ZTCriticalSection cs;
  ZTCondition cond;
  EXPECT_EQ(cond.signal(), ZTError::eNoError);
  cs.enter();
  EXPECT_EQ(cond.wait(cs, 30), ZTError::eTimeout);
  cs.leave();
  EXPECT_EQ(cond.waiters(), 0);
}

TEST_F(SyncTest, ConditionBroadcastWakesEveryWaiter) {
  ZTCriticalSection cs;
  ZTCondition cond;
  EXPECT_EQ(cond.broadcast(), ZTError::eNoError);
  constexpr int kWaiters = 4;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&] {
      ZTGuard<ZTCriticalSection> g(&cs);
      if (cond.wait(cs, kLongMs) == ZTError::eNoError) ++woken;
    });
  // All four have to be queued first, since broadcast wakes those waiting and one that came later
  // would sit out its limit.
  ASSERT_TRUE(eventually([&] { return cond.waiters() == kWaiters; }));
  EXPECT_EQ(cond.broadcast(), ZTError::eNoError);
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
  EXPECT_FALSE(cond.isBroadcasting());
  EXPECT_EQ(cond.waiters(), 0);
  cs.enter();
  EXPECT_EQ(cond.wait(cs, 20), ZTError::eTimeout);  // no stray wake-up left
  cs.leave();
}

// The test holds cs across the broadcast, so the woken waiter cannot return from its wait. The
// broadcast has to succeed all the same, and before its own limit is over.
TEST_F(SyncTest, BroadcastTimesOutWhenWaitersDoNotLeave) {
  ZTCriticalSection cs;
  ZTCondition cond;
  std::thread waiter([&] {
    ZTGuard<ZTCriticalSection> g(&cs);
    cond.wait(cs, kLongMs);
  });
  ASSERT_TRUE(eventually([&] { return cond.waiters() == 1; }));
  // The waiter is woken but cannot leave before it has the caller's lock back; the all-woken
  // signal comes before that, so broadcast must still succeed.
  cs.enter();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cond.broadcast(), ZTError::eNoError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ZTCondition::kBroadcastWaitMs));
  cs.leave();
  waiter.join();
  EXPECT_FALSE(cond.isBroadcasting());
}

// ---- clocks -------------------------------------------------------------------------------------

TEST_F(SyncTest, SystemTimeFromTheEpoch) {
  // File time counts in steps of 100 ns, so ten million past the Unix epoch is one second. The
  // second argument is the other clock, in microseconds: 1500 ms later it stands at 5000 + 1500000
  // = 1505000.
  auto clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull, 5000);
  pal::setClock(clock);
  EXPECT_EQ(ZTSystemTime::seconds(), 1u);
  EXPECT_EQ(ZTSystemTime::milliseconds(), 1000u);
  EXPECT_EQ(ZTSystemTime::microseconds(), 1000000u);
  EXPECT_EQ(ZTClock::microseconds(), 5000u);
  clock->advanceMillis(1500);
  EXPECT_EQ(ZTSystemTime::milliseconds(), 2500u);
  EXPECT_EQ(ZTClock::microseconds(), 1505000u);
  pal::setClock(nullptr);
  uint32_t id = 0;
  EXPECT_EQ(ztGetCurrentThreadId(id).getCode(), ZTError::eNoError);
  EXPECT_EQ(id, pal::currentThreadId());
}

TEST_F(SyncTest, SleepWaits) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ZTSleep(30), ZTError::eNoError);
  // The lower limit is 25 ms and not 30, which leaves room for clocks that do not agree exactly.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(ZTSleep(0), ZTError::eNoError);
}

}  // namespace
