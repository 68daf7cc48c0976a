/*
 * Exercises waits on events, mutexes, semaphores, threads and processes through handles, checking
 * the wait result and often the last error. A wait with timeout 0 serves as a poll, but a
 * successful poll also takes what a real wait would take, so the order of the polls matters. Where
 * a blocked thread is needed, the test starts it, repeats a check with eventually until waitersOn
 * shows the wait registered, and then signals; a signal sent earlier could be found already set,
 * and the blocking path would go untested. Results cross threads mostly in atomics that start at
 * 0xDEAD, which matches none of the expected wait results.
 */
#include "pal/wait/PalWait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "pal/wait/PalHandle.h"
#include "pal/base/PalLastError.h"
#include "pal/tests/PalTestSupport.h"

namespace pal {
namespace {

using namespace win32;
using tvqtest::eventually;
using tvqtest::kLongMs;

// Number of waits now registered on the object behind h. The count belongs to the object, so it
// can be read through a duplicate handle, and a wait on several objects counts on each of them.
size_t waitersOn(Handle h) { return detail::waitersOnForTest(h); }

// Closes the handles it was given when it goes out of scope.
struct Closer {
  std::vector<Handle> handles;
  ~Closer() {
    // The result is ignored, so a null handle from a failed creation may be in the list:
    // closeHandle just answers false for it.
    for (Handle h : handles) closeHandle(h);
  }
  // Returns its argument, so a handle can be created and registered in one expression.
  Handle operator()(Handle h) {
    handles.push_back(h);
    return h;
  }
};

// ---------------------------------------------------------------------------------------------

TEST(PalHandles, CloseDropsTheHandleOnceAndStaleHandlesFail) {
  const Handle e = makeEvent(EventReset::Manual, false);
  ASSERT_TRUE(e);
  EXPECT_TRUE(closeHandle(e));
  // Clears the last error so that the check below cannot pass on a value left by an earlier call.
  setLastError(0);
  EXPECT_FALSE(closeHandle(e));
  EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_);
  EXPECT_FALSE(setEvent(e));
  EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_);
  // A new object never gets the value of a closed handle.
  const Handle f = makeEvent(EventReset::Manual, false);
  EXPECT_NE(f, e);
  EXPECT_TRUE(closeHandle(f));
}

TEST(PalHandles, NullAndAllOnesAreNeverOpen) {
  for (Handle h : {Handle(), kInvalidHandleValue}) {
    setLastError(0);
    EXPECT_FALSE(closeHandle(h));
    EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_);
    // A failed duplication gives back a null handle, which converts to false.
    EXPECT_FALSE(duplicateHandle(h));
    EXPECT_EQ(waitOne(h, 0), WAIT_FAILED_);
    EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_);
  }
}

TEST(PalHandles, ADuplicateReachesTheSameObjectAndOutlivesTheOriginal) {
  Closer c;
  // Not registered with the Closer because the test closes this one itself, halfway through.
  const Handle e = makeEvent(EventReset::Manual, false);
  const Handle d = c(duplicateHandle(e));
  ASSERT_TRUE(d);
  EXPECT_NE(d, e);
  EXPECT_TRUE(setEvent(e));
  EXPECT_EQ(waitOne(d, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(closeHandle(e));
  // With e closed the object lives on through d, and d can still change its state as well as wait
  // for it.
  EXPECT_TRUE(resetEvent(d));
  EXPECT_EQ(waitOne(d, 0), WAIT_TIMEOUT_);
}

TEST(PalHandles, OperationsOfAnotherKindFailWithInvalidHandle) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, false));
  const Handle m = c(makeMutex(false));
  const Handle s = c(makeSemaphore(0, 1));
  const Handle t = c(makeThreadHandle());
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers; the handle comes in
    // as the argument.
    bool (*call)(Handle);
    Handle wrong;
  };
  const Case cases[] = {
      {"setEvent on a mutex", [](Handle h) { return setEvent(h); }, m},
      {"resetEvent on a semaphore", [](Handle h) { return resetEvent(h); }, s},
      {"releaseMutex on an event", [](Handle h) { return releaseMutex(h); }, e},
      {"releaseSemaphore on a mutex", [](Handle h) { return releaseSemaphore(h, 1); }, m},
      {"signalThreadHandle on an event", [](Handle h) { return signalThreadHandle(h, 0); }, e},
      {"attachThreadHandle on a semaphore", [](Handle h) { return attachThreadHandle(h); }, s},
      {"processIdOf on a thread handle", [](Handle h) { int32_t pid; return processIdOf(h, pid); }, t},
  };
  for (const auto& k : cases) {
    setLastError(0);
    // Each handle is open and valid, just of the wrong kind, so the failure comes from the kind
    // and not from the lookup.
    EXPECT_FALSE(k.call(k.wrong)) << k.what;
    EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_) << k.what;
  }
}

TEST(PalHandles, ClosingTheHandleAWaiterUsesLetsTheWaitGoOn) {
  const Handle e = makeEvent(EventReset::Auto, false);
  const Handle other = duplicateHandle(e);
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] { r = waitOne(e, kLongMs); });
  // The count is read through the second handle, so the wait on e is known to be under way before
  // e is closed.
  ASSERT_TRUE(eventually([&] { return waitersOn(other) == 1; }));
  EXPECT_TRUE(closeHandle(e));
  // The wait began through e, but it is bound to the object, so a set through the other handle
  // completes it.
  EXPECT_TRUE(setEvent(other));
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_);
  closeHandle(other);
}

TEST(PalHandles, ClosingTheOnlyHandleOfAWaitedObjectIsSafe) {
  const Handle e = makeEvent(EventReset::Auto, false);
  std::atomic<uint32_t> r{0xDEAD};
  // The timeout is short because nothing but time can end this wait, yet long enough for the check
  // below to see the waiter first.
  std::thread waiter([&] { r = waitOne(e, 200); });
  ASSERT_TRUE(eventually([&] { return waitersOn(e) == 1; }));
  // No handle is left after this, so the running wait itself has to keep the object alive until it
  // returns.
  EXPECT_TRUE(closeHandle(e));
  waiter.join();
  EXPECT_EQ(r, WAIT_TIMEOUT_);  // nobody can set it any more
}

// ---------------------------------------------------------------------------------------------

TEST(PalEvents, ManualResetStaysSetUntilReset) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, false));
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
  EXPECT_TRUE(setEvent(e));
  EXPECT_EQ(waitOne(e, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(e, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(resetEvent(e));
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
}

TEST(PalEvents, AutoResetIsConsumedByTheWaitItSatisfies) {
  Closer c;
  // Created already set, so the first poll succeeds without any setEvent.
  const Handle e = c(makeEvent(EventReset::Auto, true));
  EXPECT_EQ(waitOne(e, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
  // Setting twice without a waiter leaves one signal.
  EXPECT_TRUE(setEvent(e));
  EXPECT_TRUE(setEvent(e));
  EXPECT_EQ(waitOne(e, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
}

TEST(PalEvents, ManualResetReleasesEveryWaiter) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, false));
  constexpr int kWaiters = 6;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&] {
      // Only successful waits are counted, so a waiter that times out shows up as a total below 6.
      if (waitOne(e, kLongMs) == WAIT_OBJECT_0_) ++woken;
    });
  ASSERT_TRUE(eventually([&] { return waitersOn(e) == kWaiters; }));
  // A single set is enough for all six, since a manual-reset event is not consumed by the waits it
  // satisfies.
  EXPECT_TRUE(setEvent(e));
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken, kWaiters);
}

TEST(PalEvents, AWaitTimesOutAfterItsTime) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, false));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitOne(e, 60), WAIT_TIMEOUT_);
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound is exact because a wait must not end early. The upper one is loose, so that a
  // busy machine does not fail the test.
  EXPECT_GE(took, std::chrono::milliseconds(60));
  EXPECT_LT(took, std::chrono::milliseconds(kLongMs));
}

// Several threads wait on one auto-reset event; every set completes exactly one of them, and the
// event is consumed by that one (a 0 ms poll right after the set finds it reset).
TEST(PalAutoResetRace, EachSetWakesExactlyOneWaiter) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Auto, false));
  constexpr int kWaiters = 8;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&] {
      if (waitOne(e, kLongMs) == WAIT_OBJECT_0_) ++woken;
    });
  ASSERT_TRUE(eventually([&] { return waitersOn(e) == kWaiters; }));
  for (int k = 1; k <= kWaiters; ++k) {
    EXPECT_TRUE(setEvent(e));
    // With 8 waiters, 7 are left after the first set and 0 after the last. The count is read
    // without a retry, so setEvent itself must take the waiter off the object before it returns;
    // leaving that to the woken thread would make this check fail at times.
    EXPECT_EQ(waitersOn(e), static_cast<size_t>(kWaiters - k));
    EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken, kWaiters);
}

// Setters racing each other: with more waiters than sets, no set falls on an already set event,
// so the number of woken waiters equals the number of sets.
TEST(PalAutoResetRace, ConcurrentSettersWakeOneWaiterEach) {
  // Repeated because the setters may happen to run one after another in a single round, which
  // would not test the race.
  for (int round = 0; round < 20; ++round) {
    Closer c;
    const Handle e = c(makeEvent(EventReset::Auto, false));
    // The gate is manual-reset so that one set lets all four setters go together; an auto-reset
    // event would let just one through.
    const Handle go = c(makeEvent(EventReset::Manual, false));
    constexpr int kWaiters = 10;
    constexpr int kSetters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
      waiters.emplace_back([&] {
        if (waitOne(e, kLongMs) == WAIT_OBJECT_0_) ++woken;
      });
    ASSERT_TRUE(eventually([&] { return waitersOn(e) == kWaiters; }));
    std::vector<std::thread> setters;
    for (int i = 0; i < kSetters; ++i)
      setters.emplace_back([&] {
        // A failed ASSERT in a thread leaves just this lambda, so a setter that misses the gate
        // makes no set and the counts below come out short.
        ASSERT_EQ(waitOne(go, kLongMs), WAIT_OBJECT_0_);
        setEvent(e);
      });
    ASSERT_TRUE(eventually([&] { return waitersOn(go) == kSetters; }));
    setEvent(go);
    for (auto& t : setters) t.join();
    // The waiters raise woken after their wait has returned, which may be later than the end of
    // the setters, hence the retry. The waiter count below needs none: 10 - 4 = 6 as soon as the
    // sets are done.
    ASSERT_TRUE(eventually([&] { return woken == kSetters; }));
    EXPECT_EQ(waitersOn(e), static_cast<size_t>(kWaiters - kSetters));
    EXPECT_EQ(waitOne(e, 0), WAIT_TIMEOUT_);
    // Lets the remaining six waiters go so that the joins do not have to sit out the long timeout.
    for (int i = kSetters; i < kWaiters; ++i) setEvent(e);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, kWaiters);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(PalMutexes, OwnerReentersAndReleasesAsOftenAsItAcquired) {
  Closer c;
  const Handle m = c(makeMutex(false));
  EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
  // Polled from another thread because ownership belongs to a thread: here the owner would simply
  // enter the mutex once more.
  std::thread other([&] { EXPECT_EQ(waitOne(m, 0), WAIT_TIMEOUT_); });
  other.join();
  // Two acquisitions were made, so this release brings the count from 2 to 1 and the mutex stays
  // owned.
  EXPECT_TRUE(releaseMutex(m));
  std::thread stillOwned([&] { EXPECT_EQ(waitOne(m, 0), WAIT_TIMEOUT_); });
  stillOwned.join();
  EXPECT_TRUE(releaseMutex(m));
  setLastError(0);
  // The count is back at 0, so this thread is no longer the owner and a third release is refused.
  EXPECT_FALSE(releaseMutex(m));
  EXPECT_EQ(lastError(), ERROR_NOT_OWNER_);
}

TEST(PalMutexes, OnlyTheOwnerMayRelease) {
  Closer c;
  // True makes the creating thread the owner from the start, without a wait.
  const Handle m = c(makeMutex(true));
  std::thread other([&] {
    setLastError(0);
    EXPECT_FALSE(releaseMutex(m));
    EXPECT_EQ(lastError(), ERROR_NOT_OWNER_);
  });
  other.join();
  // Succeeds because the refused release on the other thread left the ownership as it was.
  EXPECT_TRUE(releaseMutex(m));
}

TEST(PalMutexes, AReleaseHandsTheMutexToABlockedWaiter) {
  Closer c;
  const Handle m = c(makeMutex(true));
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] {
    r = waitOne(m, kLongMs);
    // The waiter owns the mutex once its wait returns and gives it back before it ends; ending as
    // the owner would abandon it.
    releaseMutex(m);
  });
  ASSERT_TRUE(eventually([&] { return waitersOn(m) == 1; }));
  EXPECT_TRUE(releaseMutex(m));
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_);
}

TEST(PalMutexes, AThreadEndingWhileOwningAbandonsIt) {
  Closer c;
  const Handle m = c(makeMutex(false));
  std::thread owner([&] {
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
    // Acquired twice so that the mutex is abandoned with a recursion count of 2, which the next
    // owner must not inherit.
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
  });
  owner.join();
  // WAIT_ABANDONED_0_ is a success with a warning: the calling thread now owns the mutex and has
  // to release it.
  EXPECT_EQ(waitOne(m, 0), WAIT_ABANDONED_0_);
  // Reported once; the new owner holds it once (the old recursion is gone).
  EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(releaseMutex(m));
  EXPECT_TRUE(releaseMutex(m));
  // This thread acquired the mutex twice, so the third release fails. Had the old count of 2 been
  // carried over, it would still succeed.
  EXPECT_FALSE(releaseMutex(m));
}

TEST(PalMutexes, ABlockedWaiterIsWokenByTheAbandonment) {
  Closer c;
  const Handle m = c(makeMutex(false));
  const Handle owned = c(makeEvent(EventReset::Manual, false));
  const Handle end = c(makeEvent(EventReset::Manual, false));
  std::thread owner([&] {
    ASSERT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
    setEvent(owned);
    // Keeps the owner alive until the waiter is blocked. Returning from the lambda then ends the
    // thread with m still held.
    waitOne(end, kLongMs);
  });
  ASSERT_EQ(waitOne(owned, kLongMs), WAIT_OBJECT_0_);
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] {
    r = waitOne(m, kLongMs);
    if (r == WAIT_ABANDONED_0_) releaseMutex(m);
  });
  // The waiter has to be blocked before the owner may end; otherwise it would find the mutex
  // already abandoned, which is the case of the test above.
  ASSERT_TRUE(eventually([&] { return waitersOn(m) == 1; }));
  setEvent(end);
  owner.join();
  waiter.join();
  EXPECT_EQ(r, WAIT_ABANDONED_0_);
}

// ---------------------------------------------------------------------------------------------

TEST(PalSemaphores, CreationChecksItsCounts) {
  struct Case {
    int32_t initial, maximum;
    bool ok;
  };
  // The rule behind the table: the maximum is at least 1 and the initial count lies from 0 to the
  // maximum, both ends included.
  const Case cases[] = {
      {0, 1, true},  {1, 1, true},   {5, 10, true},  {INT32_MAX, INT32_MAX, true},
      {2, 1, false}, {-1, 1, false}, {0, 0, false},  {0, -1, false}, {INT32_MIN, 1, false},
  };
  for (const auto& k : cases) {
    setLastError(0);
    const Handle s = makeSemaphore(k.initial, k.maximum);
    EXPECT_EQ(static_cast<bool>(s), k.ok) << k.initial << "/" << k.maximum;
    if (s)
      closeHandle(s);
    else
      EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER_) << k.initial << "/" << k.maximum;
  }
}

// Counts the polls that succeed before the first that times out (each takes one count).
int drain(Handle s) {
  // The counts taken are not given back, so the semaphore is at 0 afterwards. The cap of 1000 ends
  // the loop on a handle that stays signalled however often it is polled.
  int n = 0;
  while (n < 1000 && waitOne(s, 0) == WAIT_OBJECT_0_) ++n;
  return n;
}

TEST(PalSemaphores, ReleasesAddUpToTheMaximumAndNoFurther) {
  struct Step {
    int32_t release;
    bool ok;
    uint32_t error;
    int32_t previous;
  };
  Closer c;
  const Handle s = c(makeSemaphore(1, 4));
  const Step steps[] = {
      {1, true, 0, 1},                         // 2
      {2, true, 0, 2},                         // 4
      {1, false, ERROR_TOO_MANY_POSTS_, -7},   // stays 4
      {0, false, ERROR_INVALID_PARAMETER_, -7},
      {-1, false, ERROR_INVALID_PARAMETER_, -7},
  };
  for (const auto& k : steps) {
    setLastError(0);
    // -7 is no possible count, so finding it afterwards shows that a failed release does not write
    // the previous count.
    int32_t previous = -7;
    EXPECT_EQ(releaseSemaphore(s, k.release, &previous), k.ok) << k.release;
    EXPECT_EQ(previous, k.previous) << k.release;
    if (!k.ok) {
      EXPECT_EQ(lastError(), k.error) << k.release;
    }
  }
  // A refused release adds nothing, not even in part: 1 + 1 + 2 = 4.
  EXPECT_EQ(drain(s), 4);
  // From 0 the whole maximum may be released in one call.
  EXPECT_TRUE(releaseSemaphore(s, 4));
  EXPECT_EQ(drain(s), 4);
}

TEST(PalSemaphores, TheLimitCheckDoesNotOverflow) {
  Closer c;
  const Handle s = c(makeSemaphore(1, INT32_MAX));
  // The count is 1, and 1 + INT32_MAX does not fit into int32_t. A sum that wrapped would be
  // negative and would pass a plain comparison with the maximum, so the check must avoid that
  // addition.
  EXPECT_FALSE(releaseSemaphore(s, INT32_MAX));
  EXPECT_EQ(lastError(), ERROR_TOO_MANY_POSTS_);
  int32_t previous = 0;
  // 1 + (INT32_MAX - 1) is exactly the maximum, the largest release that still fits. The previous
  // count of 1 also shows that the refused release changed nothing.
  EXPECT_TRUE(releaseSemaphore(s, INT32_MAX - 1, &previous));
  EXPECT_EQ(previous, 1);
}

TEST(PalSemaphores, AReleaseOfNWakesNWaiters) {
  Closer c;
  const Handle s = c(makeSemaphore(0, 10));
  constexpr int kWaiters = 5;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i)
    threads.emplace_back([&] {
      if (waitOne(s, kLongMs) == WAIT_OBJECT_0_) ++woken;
    });
  ASSERT_TRUE(eventually([&] { return waitersOn(s) == kWaiters; }));
  EXPECT_TRUE(releaseSemaphore(s, 3));
  // Read without a retry: the release itself assigns its three counts, so 5 - 3 = 2 waiters are
  // left when it returns.
  EXPECT_EQ(waitersOn(s), 2u);
  EXPECT_EQ(waitOne(s, 0), WAIT_TIMEOUT_);  // all three counts went to waiters
  EXPECT_TRUE(releaseSemaphore(s, 2));
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken, kWaiters);
}

// ---------------------------------------------------------------------------------------------

TEST(PalWaitArguments, BadCountsAndHandlesFail) {
  Closer c;
  // Manual-reset and set, so the cases that succeed do not consume it and the order of the table
  // does not matter.
  const Handle e = c(makeEvent(EventReset::Manual, true));
  const Handle closed = makeEvent(EventReset::Manual, true);
  closeHandle(closed);
  const Handle dup = c(duplicateHandle(e));
  const std::vector<Handle> many(65, e);
  // 64 is the largest number of handles a wait accepts. The objects have to be distinct because a
  // wait for all refuses the same object twice, and manual-reset so that both cases with 64
  // handles can use them.
  const std::vector<Handle> manyDistinct = [&] {
    std::vector<Handle> v;
    for (int i = 0; i < 64; ++i) v.push_back(c(makeEvent(EventReset::Manual, true)));
    return v;
  }();

  struct Case {
    const char* what;
    std::vector<Handle> handles;
    bool all;
    uint32_t result;
    uint32_t error;
  };
  // In the null and closed cases the handle at index 0 is set, and the wait still fails: a
  // signalled handle in front does not hide a bad one behind it. Duplicates are judged by object
  // and not by handle value, so {e, dup} is refused for wait-all just like {e, e}, while wait-any
  // accepts both.
  const Case cases[] = {
      {"no handles, any", {}, false, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
      {"no handles, all", {}, true, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
      {"65 handles, any", many, false, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
      {"65 handles, all", many, true, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
      {"64 handles, any", manyDistinct, false, WAIT_OBJECT_0_, 0},
      {"64 handles, all", manyDistinct, true, WAIT_OBJECT_0_, 0},
      {"null handle", {e, Handle()}, false, WAIT_FAILED_, ERROR_INVALID_HANDLE_},
      {"closed handle", {e, closed}, false, WAIT_FAILED_, ERROR_INVALID_HANDLE_},
      {"all-ones handle", {kInvalidHandleValue}, true, WAIT_FAILED_, ERROR_INVALID_HANDLE_},
      {"same handle twice, all", {e, e}, true, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
      {"same object twice, all", {e, dup}, true, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
      {"same handle twice, any", {e, e}, false, WAIT_OBJECT_0_, 0},
      {"same object twice, any", {dup, e}, false, WAIT_OBJECT_0_, 0},
  };
  for (const auto& k : cases) {
    setLastError(0);
    const uint32_t r = k.all ? waitAll(k.handles, 0) : waitAny(k.handles, 0);
    EXPECT_EQ(r, k.result) << k.what;
    // The cases that succeed expect 0, so a successful wait must leave the last error untouched.
    EXPECT_EQ(lastError(), k.error) << k.what;
  }
}

TEST(PalWaitAny, TheLowestSignalledIndexWins) {
  Closer c;
  std::vector<Handle> e;
  for (int i = 0; i < 4; ++i) e.push_back(c(makeEvent(EventReset::Auto, false)));
  EXPECT_EQ(waitAny(e, 0), WAIT_TIMEOUT_);
  // Set in descending order, so that an answer by time of signalling would give 3 first and fail
  // the check.
  setEvent(e[3]);
  setEvent(e[1]);
  EXPECT_EQ(waitAny(e, 0), WAIT_OBJECT_0_ + 1);
  EXPECT_EQ(waitAny(e, 0), WAIT_OBJECT_0_ + 3);  // index 1 was consumed, 3 is still set
  EXPECT_EQ(waitAny(e, 0), WAIT_TIMEOUT_);
  setEvent(e[2]);
  setEvent(e[0]);
  EXPECT_EQ(waitAny(e, 0), WAIT_OBJECT_0_);
  EXPECT_EQ(waitAny(e, 0), WAIT_OBJECT_0_ + 2);
}

TEST(PalWaitAny, ABlockedWaitAnswersTheIndexThatWasSignalled) {
  Closer c;
  std::vector<Handle> e;
  for (int i = 0; i < 3; ++i) e.push_back(c(makeEvent(EventReset::Auto, false)));
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] { r = waitAny(e, kLongMs); });
  ASSERT_TRUE(eventually([&] { return waitersOn(e[2]) == 1; }));
  setEvent(e[2]);
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_ + 2);
  // The blocked wait consumed the event when it completed, just as a poll does.
  EXPECT_EQ(waitAny(e, 0), WAIT_TIMEOUT_);
}

TEST(PalWaitAny, TimesOutWhenNothingIsSignalled) {
  Closer c;
  // Three kinds that are not signalled: a reset event, a semaphore at 0 and a thread handle with
  // no thread attached.
  const Handle hs[] = {c(makeEvent(EventReset::Manual, false)), c(makeSemaphore(0, 1)), c(makeThreadHandle())};
  EXPECT_EQ(waitAny(hs, 0), WAIT_TIMEOUT_);
  // The poll above can answer from the current state alone; this call has to block and run out of
  // time.
  EXPECT_EQ(waitAny(hs, 30), WAIT_TIMEOUT_);
}

TEST(PalWaitAny, AnAbandonedMutexAnswersItsIndex) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, false));
  const Handle m = c(makeMutex(false));
  // Joined in the same statement, so the thread has ended and left the mutex abandoned before the
  // wait below.
  std::thread([&] { waitOne(m, 0); }).join();
  const Handle hs[] = {e, m};
  // The index is added to the abandoned base instead of the normal one. The wait has acquired the
  // mutex all the same, hence the release.
  EXPECT_EQ(waitAny(hs, 0), WAIT_ABANDONED_0_ + 1);
  EXPECT_TRUE(releaseMutex(m));
  EXPECT_EQ(waitAny(hs, 0), WAIT_OBJECT_0_ + 1);
  EXPECT_TRUE(releaseMutex(m));
}

TEST(PalWaitAll, SucceedsOnlyWhenEveryObjectIsSignalled) {
  Closer c;
  const Handle a = c(makeEvent(EventReset::Auto, false));
  const Handle s = c(makeSemaphore(1, 1));
  const Handle m = c(makeMutex(false));
  const Handle hs[] = {a, s, m};
  // The semaphore and the mutex are free, so the event alone holds up the wait.
  EXPECT_EQ(waitAll(hs, 0), WAIT_TIMEOUT_);
  // Nothing was taken by the failed attempt.
  std::thread([&] {
    // Checked from another thread, since this one could re-enter the mutex if the failed wait had
    // taken it.
    EXPECT_EQ(waitOne(m, 0), WAIT_OBJECT_0_);
    EXPECT_TRUE(releaseMutex(m));
  }).join();
  EXPECT_EQ(waitOne(s, 0), WAIT_OBJECT_0_);
  // Gives back the count that the check took, so that the next wait-all lacks nothing but the
  // event.
  EXPECT_TRUE(releaseSemaphore(s, 1));

  setEvent(a);
  EXPECT_EQ(waitAll(hs, 0), WAIT_OBJECT_0_);
  // Everything was taken: the event reset, the count gone, the mutex ours.
  EXPECT_EQ(waitOne(a, 0), WAIT_TIMEOUT_);
  EXPECT_EQ(waitOne(s, 0), WAIT_TIMEOUT_);
  std::thread([&] { EXPECT_EQ(waitOne(m, 0), WAIT_TIMEOUT_); }).join();
  EXPECT_TRUE(releaseMutex(m));
}

// A thread waiting for A and B while a competitor waits for A alone: as long as B is not set the
// wait-all holds nothing, so A goes to the competitor; only A and B together complete it.
TEST(PalWaitAll, TakesAllAtOnceOrNoneWhileAnotherThreadCompetes) {
  Closer c;
  const Handle a = c(makeEvent(EventReset::Auto, false));
  const Handle b = c(makeEvent(EventReset::Auto, false));
  const Handle both[] = {a, b};
  std::atomic<uint32_t> all{0xDEAD};
  std::thread waitsForBoth([&] { all = waitAll(both, kLongMs); });
  // A wait for all is registered on both objects although it holds neither.
  ASSERT_TRUE(eventually([&] { return waitersOn(a) == 1 && waitersOn(b) == 1; }));

  std::atomic<uint32_t> single{0xDEAD};
  std::thread competitor([&] { single = waitOne(a, kLongMs); });
  ASSERT_TRUE(eventually([&] { return waitersOn(a) == 2; }));
  // The wait-all registered on A before the competitor did, but B is not set, so this signal must
  // pass it over.
  setEvent(a);
  competitor.join();
  EXPECT_EQ(single, WAIT_OBJECT_0_);
  // Still the start value, so the wait-all has not returned.
  EXPECT_EQ(all, 0xDEADu);

  setEvent(b);  // A is gone: B stays set, nothing completes
  EXPECT_EQ(waitersOn(b), 1u);
  EXPECT_EQ(all, 0xDEADu);

  setEvent(a);  // now both
  waitsForBoth.join();
  EXPECT_EQ(all, WAIT_OBJECT_0_);
  // Both events were consumed together when the wait-all completed.
  EXPECT_EQ(waitOne(a, 0), WAIT_TIMEOUT_);
  EXPECT_EQ(waitOne(b, 0), WAIT_TIMEOUT_);
}

TEST(PalWaitAll, AMutexHeldElsewhereBlocksTheWholeWait) {
  Closer c;
  const Handle m = c(makeMutex(true));
  const Handle s = c(makeSemaphore(1, 1));
  const Handle hs[] = {s, m};
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] {
    r = waitAll(hs, kLongMs);
    releaseMutex(m);
  });
  ASSERT_TRUE(eventually([&] { return waitersOn(m) == 1; }));
  // The waiter holds no count while the mutex is elsewhere.
  EXPECT_EQ(waitOne(s, 0), WAIT_OBJECT_0_);
  // Signals the semaphore again while the mutex is still owned here, so the blocked wait must not
  // complete or keep the count.
  EXPECT_TRUE(releaseSemaphore(s, 1));
  // Now both objects are free, and this release completes the wait, which takes the count along
  // with the mutex.
  EXPECT_TRUE(releaseMutex(m));
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_);
  // The waiter gave back the mutex but not the count, so the semaphore stays at 0.
  EXPECT_EQ(waitOne(s, 0), WAIT_TIMEOUT_);
}

TEST(PalWaitAll, AnAbandonedMutexAnswersTheLowestAbandonedIndex) {
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, true));
  const Handle m1 = c(makeMutex(false));
  const Handle m2 = c(makeMutex(false));
  std::thread([&] {
    waitOne(m2, 0);
    waitOne(m1, 0);
  }).join();
  const Handle hs[] = {e, m2, m1};
  // Both mutexes are abandoned, m2 at index 1 and m1 at index 2, and the lower index is the one
  // reported.
  EXPECT_EQ(waitAll(hs, 0), WAIT_ABANDONED_0_ + 1);
  EXPECT_TRUE(releaseMutex(m1));
  EXPECT_TRUE(releaseMutex(m2));
  // The first wait used up the abandoned state of both mutexes, including m1, whose index it did
  // not report.
  EXPECT_EQ(waitAll(hs, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(releaseMutex(m1));
  EXPECT_TRUE(releaseMutex(m2));
}

// ---------------------------------------------------------------------------------------------

TEST(PalThreadHandles, SignalledWhenTheAttachedThreadEndsWithItsExitCode) {
  Closer c;
  const Handle th = c(makeThreadHandle());
  const Handle m = c(makeMutex(false));
  const Handle go = c(makeEvent(EventReset::Manual, false));
  std::atomic<uint32_t> tid{0};
  std::thread t([&] {
    // Attaching binds the handle to the calling thread, so it has to be done inside the thread
    // itself.
    ASSERT_TRUE(attachThreadHandle(th));
    tid = currentThreadId();
    // Acquired and not released, so that the end of the thread abandons it.
    waitOne(m, 0);
    setThreadExitCode(42);
    waitOne(go, kLongMs);
  });
  // The wait on go is the last step of the thread, so by now the handle is attached, tid is stored
  // and the exit code is set.
  ASSERT_TRUE(eventually([&] { return waitersOn(go) == 1; }));
  uint32_t code = 0;
  EXPECT_TRUE(threadExitCode(th, code));
  // The code 42 is already set but stays hidden until the thread has ended.
  EXPECT_EQ(code, STILL_ACTIVE_);
  EXPECT_EQ(waitOne(th, 0), WAIT_TIMEOUT_);
  uint32_t boundTo = 0;
  EXPECT_TRUE(threadIdOf(th, boundTo));
  EXPECT_EQ(boundTo, tid.load());
  EXPECT_NE(boundTo, currentThreadId());

  setEvent(go);
  EXPECT_EQ(waitOne(th, kLongMs), WAIT_OBJECT_0_);
  EXPECT_TRUE(threadExitCode(th, code));
  EXPECT_EQ(code, 42u);
  // The thread's mutex was abandoned before its handle was signalled.
  EXPECT_EQ(waitOne(m, 0), WAIT_ABANDONED_0_);
  EXPECT_TRUE(releaseMutex(m));
  // Joined after the check on the mutex. With an earlier join that check would no longer show that
  // the abandonment comes before the signal.
  t.join();
  EXPECT_EQ(waitOne(th, 0), WAIT_OBJECT_0_);  // stays signalled
}

TEST(PalThreadHandles, ExplicitSignalAndAttachRules) {
  Closer c;
  const Handle th = c(makeThreadHandle());
  // Starts at 7 so that the 0 below is known to be written by the call; 0 means that no thread is
  // attached.
  uint32_t id = 7;
  EXPECT_TRUE(threadIdOf(th, id));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(signalThreadHandle(th, 3));
  EXPECT_TRUE(signalThreadHandle(th, 4));  // the first signal counts
  uint32_t code = 0;
  EXPECT_TRUE(threadExitCode(th, code));
  EXPECT_EQ(code, 3u);
  setLastError(0);
  // A handle that has been signalled can no longer be bound to a thread.
  EXPECT_FALSE(attachThreadHandle(th));
  EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER_);

  const Handle bound = c(makeThreadHandle());
  std::thread([&] {
    EXPECT_TRUE(attachThreadHandle(bound));
    // A second attach fails even from the thread that is already bound.
    EXPECT_FALSE(attachThreadHandle(bound));
  }).join();
  EXPECT_EQ(waitOne(bound, 0), WAIT_OBJECT_0_);
  EXPECT_TRUE(threadExitCode(bound, code));
  // The thread set no exit code, so 0 is reported. The variable held 3 before, which shows that
  // the call wrote it.
  EXPECT_EQ(code, 0u);
}

TEST(PalThreadIds, IdsAreTheKernelThreadIds) {
  EXPECT_EQ(currentThreadId(), static_cast<uint32_t>(::gettid()));
  EXPECT_EQ(currentProcessId(), static_cast<uint32_t>(::getpid()));
  uint32_t other = 0;
  // A plain variable is enough, since the join orders the write before the reads below.
  std::thread([&] { other = currentThreadId(); }).join();
  EXPECT_NE(other, currentThreadId());
  EXPECT_NE(other, 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(PalProcessHandles, SignalledWhenTheChildExits) {
  // The child runs until the write end of its standard input is closed, and then exits with the
  // code given as text.
  tvqtest::Child child = testing::spawnChild({"exit-on-stdin", "7"}, {}, true);
  ASSERT_GT(child.pid, 0);
  Closer c;
  const Handle p = c(openProcess(child.pid));
  ASSERT_TRUE(p);
  int32_t pid = 0;
  EXPECT_TRUE(processIdOf(p, pid));
  EXPECT_EQ(pid, child.pid);
  EXPECT_EQ(waitOne(p, 0), WAIT_TIMEOUT_);
  uint32_t code = 0;
  // Asking for the exit code of a running process succeeds and gives STILL_ACTIVE_.
  EXPECT_TRUE(processExitCode(p, code));
  EXPECT_EQ(code, STILL_ACTIVE_);

  ::close(child.stdinWrite);
  EXPECT_EQ(waitOne(p, kLongMs), WAIT_OBJECT_0_);
  EXPECT_EQ(waitOne(p, 0), WAIT_OBJECT_0_);  // stays signalled
  EXPECT_TRUE(processExitCode(p, code));
  EXPECT_EQ(code, 7u);
  // The child is reaped last: the wait and the exit code above work on an ended child that is not
  // yet collected, and they leave its status for its parent.
  EXPECT_EQ(tvqtest::reapChild(child.pid), 7);
}

TEST(PalProcessHandles, AMixedWaitAnyNoticesTheExit) {
  tvqtest::Child child = testing::spawnChild({"exit-on-stdin", "0"}, {}, true);
  ASSERT_GT(child.pid, 0);
  Closer c;
  const Handle e = c(makeEvent(EventReset::Manual, false));
  const Handle p = c(openProcess(child.pid));
  const Handle hs[] = {e, p};
  EXPECT_EQ(waitAny(hs, 0), WAIT_TIMEOUT_);
  std::atomic<uint32_t> r{0xDEAD};
  std::thread waiter([&] { r = waitAny(hs, kLongMs); });
  // The count on the event tells that the mixed wait is registered, so the exit below reaches a
  // wait that is already blocked.
  ASSERT_TRUE(eventually([&] { return waitersOn(e) == 1; }));
  ::close(child.stdinWrite);
  waiter.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_ + 1);
  // Wait-all over the ended process and a set event.
  setEvent(e);
  // The event is manual-reset and an ended process stays signalled, so the earlier wait-any took
  // nothing that is needed here.
  EXPECT_EQ(waitAll(hs, kLongMs), WAIT_OBJECT_0_);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 0);
}

TEST(PalProcessHandles, AKilledChildReportsItsSignal) {
  // Needs no pipe to its standard input, as the signal ends it.
  tvqtest::Child child = testing::spawnChild({"wait-to-be-killed"});
  ASSERT_GT(child.pid, 0);
  Closer c;
  const Handle p = c(openProcess(child.pid));
  ASSERT_TRUE(p);
  ::kill(child.pid, SIGKILL);
  EXPECT_EQ(waitOne(p, kLongMs), WAIT_OBJECT_0_);
  uint32_t code = 0;
  EXPECT_TRUE(processExitCode(p, code));
  // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
  EXPECT_EQ(code, 128u + SIGKILL);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 128 + SIGKILL);
}

TEST(PalProcessHandles, AnAdoptedDescriptorKnowsItsProcess) {
  tvqtest::Child child = testing::spawnChild({"exit-on-stdin", "3"}, {}, true);
  ASSERT_GT(child.pid, 0);
  // Gets a process descriptor straight from the kernel, without the help of openProcess.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  ASSERT_GE(fd, 0);
  Closer c;
  const Handle p = c(adoptProcessDescriptor(fd));
  ASSERT_TRUE(p);
  int32_t pid = 0;
  // Just the descriptor was handed over, so the process id has to be found from it.
  EXPECT_TRUE(processIdOf(p, pid));
  EXPECT_EQ(pid, child.pid);
  ::close(child.stdinWrite);
  EXPECT_EQ(waitOne(p, kLongMs), WAIT_OBJECT_0_);
  EXPECT_EQ(tvqtest::reapChild(child.pid), 3);
  setLastError(0);
  EXPECT_FALSE(adoptProcessDescriptor(-1));
  EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE_);
}

TEST(PalProcessHandles, BadProcessIdsFail) {
  // 0 and -1 name no single process in calls such as kill, and INT32_MAX lies above the largest
  // process id Linux gives out.
  for (int32_t pid : {0, -1, INT32_MAX}) {
    setLastError(0);
    EXPECT_FALSE(openProcess(pid)) << pid;
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER_) << pid;
  }
}

TEST(PalProcessHandles, OurOwnProcessIsNotSignalled) {
  Closer c;
  const Handle self = c(openProcess(static_cast<int32_t>(currentProcessId())));
  ASSERT_TRUE(self);
  EXPECT_EQ(waitOne(self, 20), WAIT_TIMEOUT_);
  uint32_t code = 0;
  EXPECT_TRUE(processExitCode(self, code));
  EXPECT_EQ(code, STILL_ACTIVE_);
}

}  // namespace
}  // namespace pal
