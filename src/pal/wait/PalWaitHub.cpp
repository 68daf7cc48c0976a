// The hub: listing waiters, completing them, and the wait loop. See PalWaitHub.h for the model.
#include "pal/wait/PalWaitHub.h"

#include <algorithm>

#include "pal/base/PalLastError.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalFutex.h"

namespace pal::detail {

Hub& Hub::instance() {
  // Never destroyed: other threads may still wait while the process exits.
  static Hub* hub = new Hub;
  return *hub;
}

void Hub::enlist(Waiter& w) {
  for (const auto& o : w.objects) {
    o->waiters.push_back(&w);
    if (!o->external()) o->enlisted();
  }
  if (w.withQueue) w.self->queueWaiter = &w;
  w.self->activeWaiter = &w;
}

void Hub::delist(Waiter& w) {
  for (const auto& o : w.objects) std::erase(o->waiters, &w);
  if (w.withQueue && w.self->queueWaiter == &w) w.self->queueWaiter = nullptr;
  if (w.self->activeWaiter == &w) w.self->activeWaiter = nullptr;
}

bool terminableNow(const ThreadState& self) {
  return self.acceptsTermination && self.terminationRequested && self.terminationDeferrals == 0;
}

void endTerminatedThread(ThreadState& self) {
  uint32_t code;
  {
    std::lock_guard lock(Hub::instance().mutex);
    code = self.terminationCode;
  }
  throw ThreadTermination{code};
}

void HubMutex::unlock() {
  if (pending_.empty()) {
    mutex_.unlock();
    return;
  }
  // Usually one waiter; more (a manual event set) only now and then.
  constexpr size_t kInline = 8;
  const std::atomic<uint32_t>* inlineWords[kInline];
  std::vector<const std::atomic<uint32_t>*> moreWords;
  std::span<const std::atomic<uint32_t>* const> words;
  if (pending_.size() <= kInline) {
    std::copy(pending_.begin(), pending_.end(), inlineWords);
    words = std::span<const std::atomic<uint32_t>* const>(inlineWords, pending_.size());
    pending_.clear();
  } else {
    moreWords.swap(pending_);
    words = moreWords;
  }
  mutex_.unlock();
  for (const auto* word : words) futexWake(*word, false, 1);
}

void Hub::wakeCompleted(Waiter& w) {
  w.completed.store(1, std::memory_order_release);
  mutex.wakeAfterUnlock(w.completed);
}

void Hub::complete(Waiter& w) {
  w.done = true;
  delist(w);
  wakeCompleted(w);
}

bool Hub::tryComplete(Waiter& w) {
  const size_t n = w.objects.size();
  if (w.waitAll) {
    for (const auto& o : w.objects)
      if (!o->external() && !o->signalledFor(*w.self)) return false;
    // External objects can only be tried by taking them; give back what was taken if one is not
    // there, so that nothing stays held.
    bool externalAbandoned[win32::MAXIMUM_WAIT_OBJECTS_] = {};
    for (size_t i = 0; i < n; ++i) {
      Object& o = *w.objects[i];
      if (!o.external()) continue;
      const Try t = o.tryAcquire(*w.self);
      if (t == Try::Acquired || t == Try::AcquiredAbandoned) {
        externalAbandoned[i] = t == Try::AcquiredAbandoned;
        continue;
      }
      const uint32_t error = lastError();
      for (size_t j = i; j-- > 0;) {
        Object& taken = *w.objects[j];
        if (!taken.external()) continue;
        taken.undoAcquire(*w.self, externalAbandoned[j]);
        kick(taken);
      }
      if (t == Try::Failed) {
        w.result = win32::WAIT_FAILED_;
        w.error = error;
        return true;
      }
      return false;
    }
    size_t abandonedIndex = n;
    for (size_t i = 0; i < n; ++i) {
      Object& o = *w.objects[i];
      const bool abandoned = o.external() ? externalAbandoned[i] : o.acquire(*w.self);
      if (abandoned && abandonedIndex == n) abandonedIndex = i;
    }
    w.result = abandonedIndex == n ? win32::WAIT_OBJECT_0_
                                   : win32::WAIT_ABANDONED_0_ + static_cast<uint32_t>(abandonedIndex);
    return true;
  }

  for (size_t i = 0; i < n; ++i) {
    Object& o = *w.objects[i];
    const auto index = static_cast<uint32_t>(i);
    if (!o.external()) {
      if (!o.signalledFor(*w.self)) continue;
      w.result = (o.acquire(*w.self) ? win32::WAIT_ABANDONED_0_ : win32::WAIT_OBJECT_0_) + index;
      return true;
    }
    switch (o.tryAcquire(*w.self)) {
      case Try::NotSignalled:
        continue;
      case Try::Acquired:
        w.result = win32::WAIT_OBJECT_0_ + index;
        return true;
      case Try::AcquiredAbandoned:
        w.result = win32::WAIT_ABANDONED_0_ + index;
        return true;
      case Try::Failed:
        w.result = win32::WAIT_FAILED_;
        w.error = lastError();
        return true;
    }
  }
  if (w.withQueue && queueReady(*w.self, w.queue)) {
    w.result = win32::WAIT_OBJECT_0_ + static_cast<uint32_t>(n);
    return true;
  }
  return false;
}

void Hub::signalled(Object& object) {
  for (;;) {
    Waiter* granted = nullptr;
    for (Waiter* w : object.waiters) {
      if (w->done) continue;
      if (w->selfServing) {
        kick(*w);
        continue;
      }
      if (tryComplete(*w)) {
        granted = w;
        break;
      }
    }
    if (granted == nullptr) return;
    complete(*granted);  // changes the waiter lists: scan again
  }
}

void Hub::kick(Waiter& w) { futexBump(w.wake, false); }

void Hub::kick(Object& object) {
  for (Waiter* w : object.waiters)
    if (!w->done && w->selfServing) kick(*w);
}

void Hub::queueChanged(ThreadState& thread) {
  Waiter* w = thread.queueWaiter;
  if (w == nullptr || w->done) return;
  if (w->selfServing)
    kick(*w);
  else if (tryComplete(*w))
    complete(*w);
}

namespace {

// The words a self-serving wait sleeps on: each external object's change word once, and its own.
// The first is the one a kernel without futex_waitv sleeps on: the own word when local objects
// or the queue take part, else a change word (a named object's changes from this process bump it
// too).
size_t sleepWords(const Waiter& w, FutexWord* out) {
  size_t n = 0;
  bool anyLocal = w.withQueue;
  for (const auto& o : w.objects) {
    const std::atomic<uint32_t>* word = o->changeWord();
    if (word == nullptr) {
      anyLocal = true;
      continue;
    }
    bool seen = false;
    for (size_t i = 0; i < n; ++i) seen = seen || out[i].word == word;
    if (!seen) out[n++] = FutexWord{word, 0, true};
  }
  out[n++] = FutexWord{&w.wake, 0, false};
  if (anyLocal) std::swap(out[0], out[n - 1]);
  return n;
}

}  // namespace

uint32_t Hub::wait(Waiter& w, const Deadline& deadline, std::unique_lock<HubMutex>& lock) {
  if (w.terminable && terminableNow(*w.self)) return kWaitTerminated;
  if (!w.selfServing) {
    if (tryComplete(w)) return w.result;
    if (deadline.passed()) return win32::WAIT_TIMEOUT_;
    enlist(w);
    // `done` (hub lock) decides; the word only ends the sleep, and a wake-up meant for an
    // earlier waiter at this address may end it early.
    while (!w.done) {
      lock.unlock();
      futexWait(w.completed, 0, deadline);
      lock.lock();
      if (!w.done && deadline.passed()) {
        delist(w);
        return win32::WAIT_TIMEOUT_;
      }
    }
    return w.result;  // completed, and delisted, by the thread that changed an object
  }

  // Serves itself: the words are read before the test, so a change after the test makes the
  // sleep return at once. The hub lock is never held while sleeping.
  FutexWord words[win32::MAXIMUM_WAIT_OBJECTS_ + 1];
  const size_t count = sleepWords(w, words);
  enlist(w);
  for (;;) {
    for (size_t i = 0; i < count; ++i) words[i].expected = words[i].word->load(std::memory_order_seq_cst);
    if (w.terminable && terminableNow(*w.self)) {
      delist(w);
      return kWaitTerminated;
    }
    if (tryComplete(w)) {
      delist(w);
      return w.result;
    }
    const auto now = SteadyClock::now();
    if (deadline.passed(now)) {
      delist(w);
      return win32::WAIT_TIMEOUT_;
    }
    lock.unlock();
    futexWaitAny(std::span<const FutexWord>(words, count), deadline.capped(now, kSafetyRecheck));
    lock.lock();
  }
}

}  // namespace pal::detail
