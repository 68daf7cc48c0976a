// Races between local mutexes taken without the hub lock and the waits that go through it:
// exclusion, wait-all atomicity, wake-ups that must not be missed, abandonment and termination.
#include "pal/wait/PalWait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWaitTestHooks.h"
#include "pal/tests/PalTestSupport.h"

namespace pal {
namespace {

using namespace win32;
using tvqtest::eventually;
using tvqtest::kLongMs;

// The owner count of a mutex under test, checked on every entry and exit.
struct Exclusion {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  long counter = 0;  // plain on purpose: only the owner touches it

  void enter() {
    if (inside.fetch_add(1) != 0) ++overlaps;
    ++counter;
  }
  void leave() { inside.fetch_sub(1); }
  void expect(bool ok) {
    if (!ok) ++failures;
  }
};

// Every way to take the mutex, side by side on many threads: plain and recursive locks, tries,
// a wait-any that lists it after a never-set event, a wait-all with a set manual event, and
// releases by a thread that does not own it. A release that missed a listed waiter leaves that
// waiter asleep until its long time-out, which fails the wait.
TEST(PalWaitRace, ManyThreadsKeepOneMutexExclusiveAcrossEveryKindOfWait) {
  const Handle m = makeMutex(false);
  const Handle never = makeEvent(EventReset::Manual, false);
  const Handle open = makeEvent(EventReset::Manual, true);
  Exclusion x;
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  std::atomic<long> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const int kind = (t + i) % 5;
        const std::array<Handle, 2> any{never, m};
        const std::array<Handle, 2> all{m, open};
        uint32_t r = WAIT_FAILED_;
        if (kind == 0) r = waitOne(m, kLongMs);
        if (kind == 1) r = waitOne(m, 0);
        if (kind == 2) r = waitAny(any, kLongMs) == WAIT_OBJECT_0_ + 1 ? WAIT_OBJECT_0_ : WAIT_FAILED_;
        if (kind == 3) r = waitAll(all, kLongMs);
        if (kind == 4) {
          x.expect(!releaseMutex(m) && lastError() == ERROR_NOT_OWNER_);
          r = waitOne(m, kLongMs);
        }
        if (kind == 1 && r == WAIT_TIMEOUT_) continue;
        x.expect(r == WAIT_OBJECT_0_);
        if (r != WAIT_OBJECT_0_) continue;
        x.enter();
        ++taken;
        const bool twice = i % 3 == 0;
        if (twice) x.expect(waitOne(m, 0) == WAIT_OBJECT_0_);
        if (i % 7 == 0) std::this_thread::yield();
        x.leave();
        if (twice) x.expect(releaseMutex(m));
        x.expect(releaseMutex(m));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(x.overlaps.load(), 0);
  EXPECT_EQ(x.failures.load(), 0);
  EXPECT_EQ(x.counter, taken.load());
  EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_) << "left free, and not abandoned";
  EXPECT_TRUE(releaseMutex(m));
  EXPECT_FALSE(releaseMutex(m));
  closeHandle(m);
  closeHandle(never);
  closeHandle(open);
}

// A wait-all takes the mutex and the auto-reset event in one step or neither, while other
// threads take the mutex alone and others consume the event alone: every set is consumed
// exactly once, and the wait-all never holds the event without the mutex.
TEST(PalWaitRace, AWaitAllTakesTheMutexAndTheEventTogetherWhileOthersTakeEach) {
  const Handle m = makeMutex(false);
  const Handle e = makeEvent(EventReset::Auto, false);
  Exclusion x;
  std::atomic<bool> stop{false};
  std::atomic<long> consumed{0};
  constexpr long kSets = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {  // wait-all of both
      const std::array<Handle, 2> all{e, m};
      while (!stop) {
        const uint32_t r = waitAll(all, 5);
        if (r == WAIT_TIMEOUT_) continue;
        x.expect(r == WAIT_OBJECT_0_);
        x.enter();
        ++consumed;
        x.leave();
        x.expect(releaseMutex(m));
      }
    });
    threads.emplace_back([&] {  // the mutex alone
      while (!stop) {
        x.expect(waitOne(m, kLongMs) == WAIT_OBJECT_0_);
        x.enter();
        x.leave();
        x.expect(releaseMutex(m));
      }
    });
  }
  threads.emplace_back([&] {  // the event alone
    while (!stop)
      if (waitOne(e, 5) == WAIT_OBJECT_0_) ++consumed;
  });
  for (long i = 0; i < kSets; ++i) {
    setEvent(e);
    ASSERT_TRUE(eventually([&] { return consumed.load() == i + 1; })) << "set " << i << " was lost";
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(consumed.load(), kSets) << "no set was consumed twice";
  EXPECT_EQ(x.overlaps.load(), 0);
  EXPECT_EQ(x.failures.load(), 0);
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
  closeHandle(m);
  closeHandle(e);
}

// A thread that ends holding the mutex (taken without the hub, twice) abandons it to exactly one
// of the threads waiting for it then, whether they wait alone or in a wait-any; the rest get it
// plainly afterwards.
TEST(PalWaitRace, AnOwnerEndingUnderContentionAbandonsTheMutexToExactlyOneWaiter) {
  for (int round = 0; round < 20; ++round) {
    const Handle m = makeMutex(false);
    const Handle never = makeEvent(EventReset::Manual, false);
    const Handle owned = makeEvent(EventReset::Manual, false);
    const Handle end = makeEvent(EventReset::Manual, false);
    std::thread owner([&] {
      EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
      EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
      setEvent(owned);
      waitOne(end, kLongMs);
    });
    ASSERT_EQ(waitOne(owned, kLongMs), WAIT_OBJECT_0_);
    std::atomic<int> abandoned{0};
    std::atomic<int> plain{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&, i] {
        const std::array<Handle, 2> any{never, m};
        const uint32_t r = i % 2 == 0 ? waitOne(m, kLongMs) : waitAny(any, kLongMs);
        const uint32_t base = i % 2 == 0 ? 0 : 1;
        if (r == WAIT_ABANDONED_0_ + base) ++abandoned;
        if (r == WAIT_OBJECT_0_ + base) ++plain;
        if (r == WAIT_ABANDONED_0_ + base || r == WAIT_OBJECT_0_ + base) releaseMutex(m);
      });
    }
    ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(m) == 4; }));
    setEvent(end);
    owner.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(abandoned.load(), 1);
    EXPECT_EQ(plain.load(), 3);
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
    EXPECT_TRUE(releaseMutex(m));
    closeHandle(m);
    closeHandle(never);
    closeHandle(owned);
    closeHandle(end);
  }
}

struct TerminationWork {
  Handle mutex;
  Handle requested;
  std::atomic<int> stage{0};
};

uint32_t lockInsideDeferral(void* p) {
  auto* w = static_cast<TerminationWork*>(p);
  {
    ThreadTerminationDeferral defer;
    w->stage = 1;
    while (waitOne(w->requested, 0) != WAIT_OBJECT_0_) std::this_thread::yield();
  }
  // The request is delivered here, although the mutex is free.
  waitOne(w->mutex, INFINITE_);
  w->stage = 2;
  return 0;
}

// A requested termination ends the next wait even when that wait is for a free mutex.
TEST(PalWaitRace, ATerminationRequestEndsAWaitForAFreeMutex) {
  TerminationWork work;
  work.mutex = makeMutex(false);
  work.requested = makeEvent(EventReset::Manual, false);
  uint32_t tid = 0;
  int error = 0;
  const Handle h = createThread(&lockInsideDeferral, &work, false, tid, error);
  ASSERT_TRUE(h);
  ASSERT_TRUE(eventually([&] { return work.stage == 1; }));
  ASSERT_TRUE(requestThreadTermination(h, 9));
  setEvent(work.requested);
  ASSERT_EQ(waitOne(h, kLongMs), WAIT_OBJECT_0_);
  EXPECT_EQ(work.stage.load(), 1) << "the wait for the mutex ended the thread";
  uint32_t code = 0;
  EXPECT_TRUE(threadExitCode(h, code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(waitOne(work.mutex, 0), WAIT_OBJECT_0_) << "the ended thread did not take it";
  EXPECT_TRUE(releaseMutex(work.mutex));
  closeHandle(h);
  closeHandle(work.mutex);
  closeHandle(work.requested);
}

}  // namespace
}  // namespace pal
