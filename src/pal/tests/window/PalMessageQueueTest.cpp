#include "pal/window/PalMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "pal/tests/PalTestSupport.h"

namespace pal {
namespace {

using namespace win32;
using tvqtest::eventually;
using tvqtest::kLongMs;

// Each test runs its queue work on a fresh thread, so that no queue state leaks between tests
// (a thread's queue ends with the thread).
template <typename F>
void onFreshThread(F f) {
  std::thread(f).join();
}

void drainQueue() {
  Message m;
  while (peekMessage(m)) {
  }
}

// ---------------------------------------------------------------------------------------------

TEST(PalMessagePost, PeekTakesMessagesInPostingOrderWithTheirFields) {
  onFreshThread([] {
    const uint32_t before = tickCount();
    ASSERT_TRUE(postMessage(currentThreadId(), 0x1234, WM_USER_ + 1, 0xFFFFFFFFFFFFFFFFull, -5));
    ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_USER_ + 2, 2, 20));
    Message m;
    ASSERT_TRUE(peekMessage(m, {}, PM_NOREMOVE_));
    EXPECT_EQ(m.message, WM_USER_ + 1);  // still there after a no-remove peek
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.target, 0x1234u);
    EXPECT_EQ(m.message, WM_USER_ + 1);
    EXPECT_EQ(m.wParam, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(m.lParam, -5);
    EXPECT_GE(m.time - before, 0u);
    EXPECT_LE(m.time - before, kLongMs);
    EXPECT_EQ(m.pt.x, 0);
    EXPECT_EQ(m.pt.y, 0);
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.target, 0u);
    EXPECT_EQ(m.message, WM_USER_ + 2);
    EXPECT_EQ(m.lParam, 20);
    EXPECT_FALSE(peekMessage(m));
  });
}

TEST(PalMessagePost, FiltersSelectByTargetAndRange) {
  onFreshThread([] {
    const uint32_t self = currentThreadId();
    postMessage(self, 0, 100, 0, 0);
    postMessage(self, 7, 200, 0, 0);
    postMessage(self, 8, 300, 0, 0);
    struct Case {
      const char* what;
      MessageFilter filter;
      bool found;
      uint32_t message;
    };
    const Case cases[] = {
        {"all", {kAnyTarget, 0, 0}, true, 100},
        {"range 150..350", {kAnyTarget, 150, 350}, true, 200},
        {"range 300..300", {kAnyTarget, 300, 300}, true, 300},
        {"range 400..500", {kAnyTarget, 400, 500}, false, 0},
        {"target 8", {8, 0, 0}, true, 300},
        {"target 9", {9, 0, 0}, false, 0},
        {"thread messages only", {kThreadMessagesOnly, 0, 0}, true, 100},
        {"thread messages in 150..350", {kThreadMessagesOnly, 150, 350}, false, 0},
    };
    for (const auto& k : cases) {
      Message m;
      EXPECT_EQ(peekMessage(m, k.filter, PM_NOREMOVE_), k.found) << k.what;
      if (k.found) {
        EXPECT_EQ(m.message, k.message) << k.what;
      }
    }
    Message m;
    ASSERT_TRUE(peekMessage(m, {kAnyTarget, 250, 350}));
    EXPECT_EQ(m.message, 300u);  // removed from the middle
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.message, 100u);
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.message, 200u);
    EXPECT_FALSE(peekMessage(m));
  });
}

TEST(PalMessagePost, PostingNeedsTheTargetThreadsQueue) {
  const Handle step = makeEvent(EventReset::Auto, false);
  const Handle hasQueue = makeEvent(EventReset::Manual, false);
  const Handle end = makeEvent(EventReset::Manual, false);
  std::atomic<uint32_t> tid{0};
  std::thread t([&] {
    tid = currentThreadId();
    waitOne(step, kLongMs);  // known to the layer, but without a queue
    ensureMessageQueue();
    setEvent(hasQueue);
    waitOne(end, kLongMs);
  });
  ASSERT_TRUE(eventually([&] { return detail::waitersOnForTest(step) == 1; }));
  struct Case {
    const char* what;
    uint32_t threadId;
  };
  for (const Case& k : {Case{"thread without a queue", tid.load()}, Case{"thread id 0", 0u},
                        Case{"no such thread", 0x7FFFFFF0u}}) {
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(k.threadId, WM_USER_, 0, 0)) << k.what;
    EXPECT_EQ(lastError(), ERROR_INVALID_THREAD_ID_) << k.what;
  }
  setEvent(step);
  ASSERT_EQ(waitOne(hasQueue, kLongMs), WAIT_OBJECT_0_);
  EXPECT_TRUE(postThreadMessage(tid, WM_USER_, 0, 0));
  setEvent(end);
  t.join();
  // The queue ended with its thread.
  setLastError(0);
  EXPECT_FALSE(postThreadMessage(tid, WM_USER_, 0, 0));
  EXPECT_EQ(lastError(), ERROR_INVALID_THREAD_ID_);
  for (Handle h : {step, hasQueue, end}) closeHandle(h);
}

TEST(PalMessagePost, AQueueHoldsAtMostTheLimit) {
  onFreshThread([] {
    const uint32_t self = currentThreadId();
    for (size_t i = 0; i < kPostedMessageLimit; ++i) ASSERT_TRUE(postThreadMessage(self, WM_USER_, i, 0));
    setLastError(0);
    EXPECT_FALSE(postThreadMessage(self, WM_USER_, 0, 0));
    EXPECT_EQ(lastError(), ERROR_NOT_ENOUGH_QUOTA_);
    Message m;
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_TRUE(postThreadMessage(self, WM_USER_, 0, 0));
    drainQueue();
  });
}

// ---------------------------------------------------------------------------------------------

TEST(PalMessageGet, GetBlocksUntilAMessageArrivesAndQuitEndsTheLoop) {
  std::atomic<uint32_t> tid{0};
  std::atomic<int> received{0};
  std::atomic<uint64_t> quitCode{0};
  std::atomic<bool> lastGet{true};
  std::thread loop([&] {
    ensureMessageQueue();
    tid = currentThreadId();
    Message m;
    while (getMessage(m)) {
      EXPECT_EQ(m.message, WM_APP_);
      EXPECT_EQ(m.wParam, static_cast<uint64_t>(received.load()));
      ++received;
    }
    lastGet = false;
    quitCode = m.wParam;
    EXPECT_EQ(m.message, WM_QUIT_);
  });
  ASSERT_TRUE(eventually([&] { return tid != 0 && detail::queueWaiterForTest(tid); }));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(postThreadMessage(tid, WM_APP_, static_cast<uint64_t>(i), 0));
  ASSERT_TRUE(postThreadMessage(tid, WM_QUIT_, 9, 0));
  loop.join();
  EXPECT_EQ(received, 100);
  EXPECT_FALSE(lastGet);
  EXPECT_EQ(quitCode, 9u);
}

TEST(PalMessageGet, PostQuitComesAfterQueuedMessagesWhateverTheFilter) {
  onFreshThread([] {
    postQuit(-3);
    postThreadMessage(currentThreadId(), WM_USER_, 1, 0);
    Message m;
    // A filter that excludes WM_QUIT still answers the quit once nothing else matches.
    ASSERT_TRUE(getMessage(m, {kAnyTarget, WM_USER_, WM_USER_}));
    EXPECT_EQ(m.message, WM_USER_);
    ASSERT_TRUE(peekMessage(m, {kAnyTarget, WM_USER_, WM_USER_}, PM_NOREMOVE_));
    EXPECT_EQ(m.message, WM_QUIT_);
    EXPECT_FALSE(getMessage(m, {kAnyTarget, WM_USER_, WM_USER_}));
    EXPECT_EQ(m.message, WM_QUIT_);
    EXPECT_EQ(static_cast<int64_t>(m.wParam), -3);
    EXPECT_FALSE(peekMessage(m));  // answered once
  });
}

TEST(PalMessageGet, GetWaitsForAMatchingMessage) {
  std::atomic<uint32_t> tid{0};
  std::atomic<uint32_t> got{0};
  std::thread t([&] {
    ensureMessageQueue();
    tid = currentThreadId();
    Message m;
    if (getMessage(m, {kAnyTarget, 500, 600})) got = m.message;
    drainQueue();
  });
  ASSERT_TRUE(eventually([&] { return tid != 0 && detail::queueWaiterForTest(tid); }));
  ASSERT_TRUE(postThreadMessage(tid, 100, 0, 0));  // does not match: the thread stays blocked
  EXPECT_TRUE(detail::queueWaiterForTest(tid));
  ASSERT_TRUE(postThreadMessage(tid, 550, 0, 0));
  t.join();
  EXPECT_EQ(got, 550u);
}

// ---------------------------------------------------------------------------------------------

TEST(PalMessageWait, APostedMessageEndsAPumpingWait) {
  const Handle e = makeEvent(EventReset::Manual, false);
  std::atomic<uint32_t> tid{0};
  std::atomic<uint32_t> r{0xDEAD};
  std::thread t([&] {
    ensureMessageQueue();
    tid = currentThreadId();
    r = waitAnyOrMessage(std::span<const Handle>(&e, 1), kLongMs);
    drainQueue();
  });
  ASSERT_TRUE(eventually([&] { return tid != 0 && detail::queueWaiterForTest(tid); }));
  ASSERT_TRUE(postThreadMessage(tid, WM_USER_, 0, 0));
  t.join();
  EXPECT_EQ(r, WAIT_OBJECT_0_ + 1);
  closeHandle(e);
}

TEST(PalMessageWait, SignalledObjectsWinOverInput) {
  onFreshThread([] {
    const Handle e = makeEvent(EventReset::Auto, true);
    postThreadMessage(currentThreadId(), WM_USER_, 0, 0);
    EXPECT_EQ(waitAnyOrMessage(std::span<const Handle>(&e, 1), 0), WAIT_OBJECT_0_);
    EXPECT_EQ(waitAnyOrMessage(std::span<const Handle>(&e, 1), 0), WAIT_OBJECT_0_ + 1);
    drainQueue();
    closeHandle(e);
  });
}

TEST(PalMessageWait, OnlyNewInputCountsUnlessInputAvailableIsAsked) {
  onFreshThread([] {
    postThreadMessage(currentThreadId(), WM_USER_, 0, 0);
    EXPECT_EQ(waitAnyOrMessage({}, 0), WAIT_OBJECT_0_);  // no handles: input is index 0
    // Input stays "new" until the thread looks at its queue...
    EXPECT_EQ(waitAnyOrMessage({}, 0), WAIT_OBJECT_0_);
    Message m;
    ASSERT_TRUE(peekMessage(m, {}, PM_NOREMOVE_));
    // ...after which the queued message no longer ends the wait, unless any input is asked for.
    EXPECT_EQ(waitAnyOrMessage({}, 0), WAIT_TIMEOUT_);
    EXPECT_EQ(waitAnyOrMessage({}, 0, QS_ALLINPUT_, MWMO_INPUTAVAILABLE_), WAIT_OBJECT_0_);
    postQuit(0);  // a quit is input too
    EXPECT_EQ(waitAnyOrMessage({}, 0), WAIT_OBJECT_0_);
    drainQueue();
    EXPECT_EQ(waitAnyOrMessage({}, 0, QS_ALLINPUT_, MWMO_INPUTAVAILABLE_), WAIT_TIMEOUT_);
  });
}

TEST(PalMessageWait, MasksFlagsAndCounts) {
  onFreshThread([] {
    const Handle e = makeEvent(EventReset::Manual, false);
    postThreadMessage(currentThreadId(), WM_USER_, 0, 0);
    const std::vector<Handle> h63(63, e), h64(64, e);
    struct Case {
      const char* what;
      std::span<const Handle> handles;
      uint32_t mask, flags;
      uint32_t result, error;
    };
    const Case cases[] = {
        {"mask without posted messages", {&e, 1}, 0x0001, 0, WAIT_TIMEOUT_, 0},
        {"QS_POSTMESSAGE", {&e, 1}, QS_POSTMESSAGE_, MWMO_INPUTAVAILABLE_, WAIT_OBJECT_0_ + 1, 0},
        {"QS_ALLPOSTMESSAGE", {&e, 1}, QS_ALLPOSTMESSAGE_, MWMO_INPUTAVAILABLE_, WAIT_OBJECT_0_ + 1, 0},
        {"alertable is accepted", {&e, 1}, QS_ALLINPUT_, MWMO_ALERTABLE_ | MWMO_INPUTAVAILABLE_,
         WAIT_OBJECT_0_ + 1, 0},
        {"63 handles", h63, QS_ALLINPUT_, MWMO_INPUTAVAILABLE_, WAIT_OBJECT_0_ + 63, 0},
        {"64 handles", h64, QS_ALLINPUT_, 0, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
        {"wait-all flag", {&e, 1}, QS_ALLINPUT_, MWMO_WAITALL_, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
        {"unknown flag", {&e, 1}, QS_ALLINPUT_, 0x10, WAIT_FAILED_, ERROR_INVALID_PARAMETER_},
    };
    for (const auto& k : cases) {
      setLastError(0);
      EXPECT_EQ(waitAnyOrMessage(k.handles, 0, k.mask, k.flags), k.result) << k.what;
      EXPECT_EQ(lastError(), k.error) << k.what;
    }
    drainQueue();
    closeHandle(e);
  });
}

}  // namespace
}  // namespace pal
