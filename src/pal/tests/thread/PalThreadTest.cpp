/*
 * Runs threads of the pal layer through their whole life: held at the start gate, resumed, ended
 * by request or by returning, named for the kernel, and holding values in slots. The routines get
 * a pointer to state on the test's own stack, so a test waits for the thread's handle before that
 * state goes away. Progress comes back through atomics and the final result through the exit code.
 */
#include "pal/thread/PalThread.h"
#include "pal/thread/PalThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "pal/tests/PalTestSupport.h"

namespace pal {
namespace {

using tvqtest::eventually;
using tvqtest::kLongMs;

// What a test thread does, read by the routine from its argument.
struct Work {
  std::atomic<bool> ran{false};
  std::atomic<uint32_t> tid{0};
  std::atomic<int> stage{0};
  Handle first;   // waited on inside a deferral
  Handle second;  // waited on afterwards
  uint32_t answer = 7;
};

uint32_t plainRoutine(void* p) {
  auto* w = static_cast<Work*>(p);
  w->tid = currentThreadId();
  w->ran = true;
  return w->answer;
}

// Records its progress in stage: 1 inside the deferral, 2 once the first wait is answered, 3 only
// if the second wait returns.
uint32_t blockingRoutine(void* p) {
  auto* w = static_cast<Work*>(p);
  w->ran = true;
  {
    ThreadTerminationDeferral defer;
    w->stage = 1;
    if (waitOne(w->first, win32::INFINITE_) == win32::WAIT_OBJECT_0_) w->stage = 2;
  }
  // The deferral's scope has closed, so a pending termination can act here; the test leaves second
  // unset.
  waitOne(w->second, win32::INFINITE_);
  w->stage = 3;
  return 0;
}

// If the query leaves code untouched this reads 0, so the tests expect non-zero codes such as 7
// and 5.
uint32_t exitCodeOf(Handle h) {
  uint32_t code = 0;
  threadExitCode(h, code);
  return code;
}

TEST(PalThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  Work work;
  uint32_t tid = 0;
  // Starts at -1 so that the 0 expected below must have been written by createThread.
  int error = -1;
  const Handle h = createThread(&plainRoutine, &work, true, tid, error);
  ASSERT_TRUE(h);
  EXPECT_EQ(error, 0);
  EXPECT_NE(tid, 0u);
  EXPECT_EQ(waitOne(h, 0), win32::WAIT_TIMEOUT_);
  EXPECT_FALSE(work.ran.load()) << "held at the gate";
  EXPECT_EQ(resumeThread(h), 1);
  ASSERT_EQ(waitOne(h, kLongMs), win32::WAIT_OBJECT_0_);
  EXPECT_TRUE(work.ran.load());
  EXPECT_EQ(work.tid.load(), tid) << "the id answered at creation is the thread's";
  EXPECT_EQ(exitCodeOf(h), 7u);
  EXPECT_EQ(resumeThread(h), 0) << "a thread past its gate has nothing to resume";
  closeHandle(h);
  EXPECT_EQ(resumeThread(h), -1);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_HANDLE_);
}

TEST(PalThreadTest, UnsuspendedThreadRunsAtOnce) {
  Work work;
  uint32_t tid = 0;
  int error = 0;
  const Handle h = createThread(&plainRoutine, &work, false, tid, error);
  ASSERT_TRUE(h);
  ASSERT_EQ(waitOne(h, kLongMs), win32::WAIT_OBJECT_0_);
  EXPECT_EQ(resumeThread(h), 0);
  closeHandle(h);
  EXPECT_FALSE(createThread(nullptr, nullptr, false, tid, error));
  EXPECT_EQ(error, EINVAL);
}

TEST(PalThreadTest, TerminationWaitsForTheEndOfADeferral) {
  Work work;
  work.first = makeEvent(EventReset::Manual, false);
  work.second = makeEvent(EventReset::Manual, false);
  uint32_t tid = 0;
  int error = 0;
  const Handle h = createThread(&blockingRoutine, &work, false, tid, error);
  ASSERT_TRUE(h);
  // Stage 1 is stored before the wait begins; only the waiter count shows that the thread has
  // blocked on first.
  ASSERT_TRUE(eventually([&] { return work.stage == 1 && detail::waitersOnForTest(work.first) == 1; }));
  ASSERT_TRUE(requestThreadTermination(h, 0xFFFFFFA5u));
  EXPECT_EQ(waitOne(h, 0), win32::WAIT_TIMEOUT_) << "the deferred wait goes on";
  setEvent(work.first);
  ASSERT_EQ(waitOne(h, kLongMs), win32::WAIT_OBJECT_0_);
  EXPECT_EQ(work.stage.load(), 2) << "the deferred wait answered, the next one ended the thread";
  EXPECT_EQ(exitCodeOf(h), 0xFFFFFFA5u);
  EXPECT_TRUE(requestThreadTermination(h, 1)) << "an ended thread needs nothing more";
  closeHandle(h);
  // The events outlive the thread because it waits on them until it ends.
  closeHandle(work.first);
  closeHandle(work.second);
}

TEST(PalThreadTest, TerminationEndsAThreadHeldAtItsGate) {
  Work work;
  uint32_t tid = 0;
  int error = 0;
  const Handle h = createThread(&plainRoutine, &work, true, tid, error);
  ASSERT_TRUE(h);
  ASSERT_TRUE(requestThreadTermination(h, 5));
  // Nothing resumes this thread: the termination request alone has to bring it past the gate.
  ASSERT_EQ(waitOne(h, kLongMs), win32::WAIT_OBJECT_0_);
  EXPECT_FALSE(work.ran.load());
  EXPECT_EQ(exitCodeOf(h), 5u);
  closeHandle(h);
}

TEST(PalThreadTest, OnlyThreadsOfTheLayerAcceptTermination) {
  const Handle h = makeThreadHandle();
  const Handle go = makeEvent(EventReset::Manual, false);
  std::thread other([&] {
    attachThreadHandle(h);
    waitOne(go, kLongMs);
  });
  // The thread attaches the handle before it waits, so a waiter on go proves that the handle
  // already stands for a running thread.
  ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(go) == 1; }));
  EXPECT_FALSE(requestThreadTermination(h, 1));
  EXPECT_EQ(lastError(), win32::ERROR_ACCESS_DENIED_);
  setEvent(go);
  other.join();
  closeHandle(h);
  closeHandle(go);
}

uint32_t nameRoutine(void* p) {
  auto* name = static_cast<std::string*>(p);
  setCurrentThreadName(*name);
  // thread-self names the calling thread, so the name must be read back in here; getline drops the
  // newline at its end.
  std::ifstream comm("/proc/thread-self/comm");
  std::getline(comm, *name);
  return 0;
}

TEST(PalThreadTest, KernelNameIsCutAtACharacterBoundary) {
  struct Case {
    std::string given;
    std::string kernel;
  };
  // Linux keeps 15 bytes of a thread name: the 19 of LogFileWriterThread lose their last four.
  const Case cases[] = {
      {"short", "short"},
      {"exactly-fifteen", "exactly-fifteen"},
      {"LogFileWriterThread", "LogFileWriterTh"},
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},  // the two bytes of e-acute straddle the cut
  };
  for (const Case& c : cases) {
    std::string io = c.given;
    uint32_t tid = 0;
    int error = 0;
    const Handle h = createThread(&nameRoutine, &io, false, tid, error);
    ASSERT_TRUE(h);
    ASSERT_EQ(waitOne(h, kLongMs), win32::WAIT_OBJECT_0_);
    EXPECT_EQ(io, c.kernel) << c.given;
    closeHandle(h);
  }
}

TEST(PalThreadTest, SlotsHoldOneValuePerThreadAndFreeItWhenTheThreadEnds) {
  static std::atomic<int> freed{0};
  freed = 0;
  ThreadSlot slot([](void* p) {
    delete static_cast<int*>(p);
    ++freed;
  });
  ASSERT_TRUE(slot.valid());
  EXPECT_EQ(slot.get(), nullptr) << "a thread starts with no value";
  int mine = 1;
  ASSERT_TRUE(slot.set(&mine));
  // Starts non-null, so the null checked later must come from the other thread's get.
  void* seenThere = &mine;
  std::thread other([&] {
    seenThere = slot.get();
    slot.set(new int(2));
  });
  other.join();
  EXPECT_EQ(seenThere, nullptr) << "another thread does not see this thread's value";
  EXPECT_EQ(slot.get(), &mine);
  EXPECT_EQ(freed.load(), 1) << "the other thread's value is freed when it ends";
  // mine lives on the stack, so it must not stay in a slot whose callback deletes what it is
  // given.
  slot.set(nullptr);
}

}  // namespace
}  // namespace pal
