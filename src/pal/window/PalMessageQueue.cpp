// Per-thread message queues. Queue state lives in each thread's ThreadState under the hub lock, so
// a message wait tests its objects and its queue in one step.
#include "pal/window/PalMessageQueue.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "pal/clock/PalClock.h"
#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "pal/wait/PalWaitHub.h"

namespace pal {
namespace detail {
namespace {

// A range of 0 to 0 means no range; otherwise both ends count: with first 10 and last 20, message
// 20 passes and 21 does not.
bool matches(const Message& m, const MessageFilter& f) {
  if (m.message == kSentMessageWake) return true;  // whatever the filter, sent messages run
  if (f.target == kThreadMessagesOnly) {
    if (m.target != 0) return false;
  } else if (f.target != kAnyTarget && m.target != f.target) {
    return false;
  }
  if (f.first == 0 && f.last == 0) return true;
  return m.message >= f.first && m.message <= f.last;
}

// Hub lock held. Looking at the queue, found or not, ends "new input" for message waits.
bool take(ThreadState& t, const MessageFilter& filter, bool remove, Message& out) {
  // Cleared even when nothing matches or the message stays queued, so a later NewInput wait sleeps
  // until the next post.
  t.newInput = false;
  auto it = std::find_if(t.posted.begin(), t.posted.end(), [&](const Message& m) { return matches(m, filter); });
  if (it != t.posted.end()) {
    out = *it;
    if (remove) t.posted.erase(it);
    return true;
  }
  // The quit is a flag, not a queue entry: it comes after every matching posted message, ignores
  // the filter, and stays set when only peeked at.
  if (t.quitPosted) {
    // The exit code is sign-extended: -1 arrives as a wParam with all 64 bits set.
    out = Message{0, win32::WM_QUIT_, static_cast<uint64_t>(static_cast<int64_t>(t.quitCode)), 0, tickCount(), {}};
    if (remove) t.quitPosted = false;
    return true;
  }
  return false;
}

std::atomic<void (*)()> sentPump{nullptr};

// Hub lock held on entry and exit. Runs the messages other threads sent once the queue holds a
// wake-up for them; true when it did, so the caller looks again.
bool runSentMessages(ThreadState& t, std::unique_lock<HubMutex>& lock) {
  const auto wake = [](const Message& m) { return m.message == kSentMessageWake && m.target == 0; };
  if (std::none_of(t.posted.begin(), t.posted.end(), wake)) return false;
  // Erased before the pump runs, so a wake-up posted meanwhile survives for the next round. One
  // pump call answers for all those erased here.
  std::erase_if(t.posted, wake);
  void (*pump)() = sentPump.load();
  // Still true without a pump: the wake-ups are gone, so the caller's next call finds none and its
  // loop ends.
  if (!pump) return true;
  // The hub lock is not recursive, and posting or waiting inside the pump takes it. The queue may
  // have changed by the time it is held again.
  lock.unlock();
  pump();
  lock.lock();
  return true;
}

}  // namespace

void setSentMessagePump(void (*pump)()) { sentPump.store(pump); }

// Only looks and consumes nothing; the hub calls it while testing a waiter. Matching has to agree
// with take: if it said yes to something take would not return, getMessage would spin instead of
// sleeping.
bool queueReady(const ThreadState& t, const QueueWait& q) {
  switch (q.mode) {
    case QueueWait::Mode::None:
      return false;
    case QueueWait::Mode::NewInput:
      return t.newInput;
    case QueueWait::Mode::AnyInput:
      return !t.posted.empty() || t.quitPosted;
    case QueueWait::Mode::Matching:
      return t.quitPosted ||
             std::any_of(t.posted.begin(), t.posted.end(), [&](const Message& m) { return matches(m, q.filter); });
  }
  return false;
}

bool queueWaiterForTest(uint32_t tid) {
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  auto it = hub.threads.find(tid);
  return it != hub.threads.end() && it->second->queueWaiter != nullptr && !it->second->queueWaiter->done;
}

}  // namespace detail

using detail::Hub;

void ensureMessageQueue() {
  // Fetched before locking, because the first call on a thread takes the hub lock itself.
  detail::ThreadState& self = detail::currentThreadState();
  std::lock_guard lock(Hub::instance().mutex);
  self.hasQueue = true;
}

bool postMessage(uint32_t threadId, uint64_t target, uint32_t message, uint64_t wParam, int64_t lParam) {
  // A thread posting to itself gets its queue here; another thread must already have one, or the
  // post fails below. Must precede the lock, which ensureMessageQueue takes too.
  if (threadId != 0 && threadId == currentThreadId()) ensureMessageQueue();
  const Message m{target, message, wParam, lParam, tickCount(), {}};
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  auto it = hub.threads.find(threadId);
  if (it == hub.threads.end() || !it->second->hasQueue) {
    setLastError(win32::ERROR_INVALID_THREAD_ID_);
    return false;
  }
  detail::ThreadState& t = *it->second;
  if (t.posted.size() >= kPostedMessageLimit) {
    setLastError(win32::ERROR_NOT_ENOUGH_QUOTA_);
    return false;
  }
  t.posted.push_back(m);
  // Set before queueChanged, which tests the blocked wait at once: a NewInput wait would otherwise
  // not see this message.
  t.newInput = true;
  hub.queueChanged(t);
  return true;
}

void dropMessages(uint32_t threadId, uint64_t target, uint32_t message) {
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  auto it = hub.threads.find(threadId);
  if (it == hub.threads.end()) return;
  std::erase_if(it->second->posted, [&](const Message& m) { return m.target == target && m.message == message; });
}

void postQuit(int32_t exitCode) {
  detail::ThreadState& self = detail::currentThreadState();
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  self.hasQueue = true;
  // A second call before the quit is taken leaves one quit, with the later code.
  self.quitPosted = true;
  self.quitCode = exitCode;
  self.newInput = true;
  hub.queueChanged(self);
}

bool peekMessage(Message& out, const MessageFilter& filter, uint32_t flags) {
  detail::ThreadState& self = detail::currentThreadState();
  std::unique_lock lock(Hub::instance().mutex);
  self.hasQueue = true;
  // Repeats until no wake-up is left, since more may arrive while the pump runs unlocked. The last
  // check and take share one hold of the lock.
  while (detail::runSentMessages(self, lock)) {
  }
  return detail::take(self, filter, (flags & win32::PM_REMOVE_) != 0, out);
}

bool getMessage(Message& out, const MessageFilter& filter) {
  detail::ThreadState& self = detail::currentThreadState();
  Hub& hub = Hub::instance();
  std::unique_lock lock(hub.mutex);
  self.hasQueue = true;
  for (;;) {
    if (detail::runSentMessages(self, lock)) continue;
    // The lock stays held from this look until the wait has listed itself, so a message posted in
    // between cannot be missed.
    if (detail::take(self, filter, true, out)) return out.message != win32::WM_QUIT_;
    // A fresh waiter each round, since done and completed are not reset after a wait.
    detail::Waiter w;
    w.self = &self;
    w.withQueue = true;
    w.terminable = self.terminationDeferrals == 0;
    w.queue = detail::QueueWait{detail::QueueWait::Mode::Matching, filter};
    // No deadline. Any other answer just means look again, because the wait does not take the
    // message itself.
    if (hub.wait(w, detail::Deadline{}, lock) == detail::kWaitTerminated) {
      // endTerminatedThread locks the hub again before it throws.
      lock.unlock();
      detail::endTerminatedThread(self);
    }
  }
}

uint32_t waitAnyOrMessage(std::span<const Handle> handles, uint32_t timeoutMs, uint32_t wakeMask, uint32_t flags) {
  if ((flags & ~(win32::MWMO_ALERTABLE_ | win32::MWMO_INPUTAVAILABLE_)) != 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return win32::WAIT_FAILED_;
  }
  detail::QueueWait q;
  // Without a posted-message bit in the mask, only the handles or the timeout can end the wait.
  if ((wakeMask & (win32::QS_POSTMESSAGE_ | win32::QS_ALLPOSTMESSAGE_)) == 0)
    q.mode = detail::QueueWait::Mode::None;
  else
    q.mode = (flags & win32::MWMO_INPUTAVAILABLE_) != 0 ? detail::QueueWait::Mode::AnyInput
                                                         : detail::QueueWait::Mode::NewInput;
  // The queue answers with the index after the last handle: with 3 handles, a message gives
  // WAIT_OBJECT_0_ + 3, and a signalled handle wins over it. Hence one handle fewer than the
  // maximum; none at all is allowed.
  return detail::waitForHandles(handles, false, timeoutMs, &q, 0, win32::MAXIMUM_WAIT_OBJECTS_ - 1);
}

}  // namespace pal
