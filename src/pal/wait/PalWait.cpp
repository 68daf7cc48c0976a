// The local objects (events, mutexes, semaphores, thread handles), per-thread state and the wait
// entry points; the hub itself is in PalWaitHub.cpp. See PalWaitHub.h for the model.
#include "pal/wait/PalWait.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalWaitHub.h"

namespace pal {
namespace detail {

// ---------------------------------------------------------------------------------------------
// Deadlines

Deadline Deadline::afterMillis(uint32_t ms) {
  if (ms == win32::INFINITE_) return Deadline{};
  return Deadline{false, SteadyClock::now() + std::chrono::milliseconds(ms)};
}

SteadyClock::time_point Deadline::capped(SteadyClock::time_point now, SteadyClock::duration slice) const {
  const auto until = now + slice;
  return infinite || until < at ? until : at;
}

// ---------------------------------------------------------------------------------------------
// Thread ids and per-thread state

namespace {

thread_local uint32_t tThreadId = 0;

// A forked child's only thread must not keep its parent thread's cached id.
void forgetThreadIdInChild() { tThreadId = 0; }

void threadEnds(void* state);

pthread_key_t threadKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, &threadEnds);
    pthread_atfork(nullptr, nullptr, &forgetThreadIdInChild);
    return k;
  }();
  return key;
}

}  // namespace

ThreadState& currentThreadState() {
  const pthread_key_t key = threadKey();
  if (auto* state = static_cast<ThreadState*>(pthread_getspecific(key))) return *state;
  auto* state = new ThreadState;
  state->tid = currentThreadId();
  pthread_setspecific(key, state);
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  hub.threads[state->tid] = state;
  return *state;
}

void ThreadState::addNamedHold(const std::shared_ptr<Object>& mutex) {
  for (auto& hold : namedHolds) {
    if (hold.mutex == mutex) {
      ++hold.count;
      return;
    }
  }
  namedHolds.push_back(NamedHold{mutex, 1});
}

bool ThreadState::holdsNamed(const Object* mutex) const {
  return std::any_of(namedHolds.begin(), namedHolds.end(), [&](const NamedHold& h) { return h.mutex.get() == mutex; });
}

std::shared_ptr<Object> ThreadState::dropNamedHold(const Object* mutex) {
  for (auto it = namedHolds.begin(); it != namedHolds.end(); ++it) {
    if (it->mutex.get() == mutex) {
      if (--it->count > 0) return nullptr;
      auto ref = std::move(it->mutex);
      namedHolds.erase(it);
      return ref;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Local objects (state under the hub lock)

namespace {

class LocalEvent final : public EventObject {
 public:
  LocalEvent(bool manual, bool set) : EventObject(Family::Event, false), manual_(manual), set_(set) {}

  bool signalledFor(const ThreadState&) const override { return set_; }
  bool acquire(ThreadState&) override {
    if (!manual_) set_ = false;
    return false;
  }
  bool set() override {
    Hub& hub = Hub::instance();
    std::lock_guard lock(hub.mutex);
    set_ = true;
    hub.signalled(*this);
    return true;
  }
  bool reset() override {
    std::lock_guard lock(Hub::instance().mutex);
    set_ = false;
    return true;
  }

 private:
  const bool manual_;
  bool set_;
};

// The owner and two flags in one word, so that an uncontended lock and its unlock are one
// compare-and-swap each, without the hub lock. kHub: the hub is involved (a wait that includes the
// mutex is being tested or is listed, or the hub gave it to its owner); while it is set the word
// changes only under the hub lock, so a wait-all's test and its acquisitions see the same owner.
// Every test under the lock sets it first (one atomic step, so an unlock either came before and
// is seen, or fails its compare-and-swap and takes the lock); a release that finds no waiter
// listed clears it. kAbandoned: the last owner ended holding it. The recursion count is the
// owner's alone.
class LocalMutex final : public MutexObject {
 public:
  LocalMutex() : MutexObject(Family::Mutex, false) {}

  bool signalledFor(const ThreadState& self) const override {
    const uintptr_t owner = word_.fetch_or(kHub) & ~kFlags;
    return owner == 0 || owner == bits(self);
  }
  bool acquire(ThreadState& self) override {
    const uintptr_t word = word_.load();
    if ((word & ~kFlags) == bits(self)) {
      ++recursion_;
      return false;
    }
    word_.store(bits(self) | kHub);
    recursion_ = 1;
    self.ownedMutexes.push_back(shared_from_this());
    return (word & kAbandoned) != 0;
  }
  // Without the hub lock, for the calling thread: true when taken (a recursion, or free with the
  // hub not involved). `ref` is the caller's reference, kept while the thread owns the mutex.
  bool tryFastAcquire(ThreadState& self, std::shared_ptr<Object>& ref) {
    uintptr_t expected = 0;
    if ((word_.load() & ~kFlags) == bits(self)) {
      ++recursion_;
      return true;
    }
    if (!word_.compare_exchange_strong(expected, bits(self))) return false;
    recursion_ = 1;
    self.fastOwned.push_back(std::move(ref));
    return true;
  }
  // The caller holds a reference, so dropping the owner's one here destroys nothing.
  bool release(ThreadState& self) override {
    if (tryFastRelease(self)) return true;
    Hub& hub = Hub::instance();
    std::lock_guard lock(hub.mutex);
    if ((word_.fetch_or(kHub) & ~kFlags) != bits(self)) {
      setLastError(win32::ERROR_NOT_OWNER_);
      return false;
    }
    if (--recursion_ == 0) {
      word_.store(waiters.empty() ? 0 : kHub);
      forget(self.ownedMutexes);
      forget(self.fastOwned);
      hub.signalled(*this);
    }
    return true;
  }
  // The owner thread ends (hub lock held).
  void abandon(Hub& hub) {
    recursion_ = 0;
    word_.store(kAbandoned | kHub);
    hub.signalled(*this);
  }

 private:
  static constexpr uintptr_t kHub = 1, kAbandoned = 2, kFlags = 3;
  static uintptr_t bits(const ThreadState& t) { return reinterpret_cast<uintptr_t>(&t); }

  bool tryFastRelease(ThreadState& self) {
    if ((word_.load() & ~kFlags) != bits(self)) return false;
    if (recursion_ > 1) {
      --recursion_;
      return true;
    }
    uintptr_t expected = bits(self);
    if (!word_.compare_exchange_strong(expected, 0)) return false;
    forget(self.fastOwned);
    return true;
  }
  void forget(std::vector<std::shared_ptr<Object>>& held) {
    std::erase_if(held, [this](const auto& m) { return m.get() == this; });
  }

  mutable std::atomic<uintptr_t> word_{0};
  uint32_t recursion_ = 0;
};

class LocalSemaphore final : public SemaphoreObject {
 public:
  LocalSemaphore(int32_t initial, int32_t maximum)
      : SemaphoreObject(Family::Semaphore, false), count_(initial), maximum_(maximum) {}

  bool signalledFor(const ThreadState&) const override { return count_ > 0; }
  bool acquire(ThreadState&) override {
    --count_;
    return false;
  }
  bool release(int32_t count, int32_t* previous) override {
    if (count <= 0) {
      setLastError(win32::ERROR_INVALID_PARAMETER_);
      return false;
    }
    Hub& hub = Hub::instance();
    std::lock_guard lock(hub.mutex);
    if (count > maximum_ - count_) {
      setLastError(win32::ERROR_TOO_MANY_POSTS_);
      return false;
    }
    if (previous != nullptr) *previous = count_;
    count_ += count;
    hub.signalled(*this);
    return true;
  }

 private:
  int32_t count_;
  const int32_t maximum_;
};

class ThreadObject final : public Object {
 public:
  ThreadObject() : Object(Family::Thread, false) {}

  bool signalledFor(const ThreadState&) const override { return ended; }

  // Hub lock for all fields.
  uint32_t tid = 0;
  bool bound = false;
  bool ended = false;
  uint32_t exitCode = win32::STILL_ACTIVE_;

  void end(Hub& hub, uint32_t code) {
    if (ended) return;
    ended = true;
    exitCode = code;
    hub.signalled(*this);
  }
};

// Runs at the end of every thread that used the layer (not the main thread): gives up the named
// mutexes it holds as abandoned, abandons its local mutexes, removes its queue, then signals its
// thread handles, so whoever sees the thread handle signalled also sees all of that done.
void threadEnds(void* p) {
  auto* state = static_cast<ThreadState*>(p);
  // The other slots' clean-ups of this round may still run after this one (keys go in creation
  // order), and a waiter woken by the thread's handle may free what they use: setting the value
  // again brings this back in the next round, once they all ran.
  if (!state->endDeferred) {
    state->endDeferred = true;
    pthread_setspecific(threadKey(), state);
    return;
  }
  auto holds = std::move(state->namedHolds);
  state->namedHolds.clear();
  for (auto& hold : holds) static_cast<MutexObject&>(*hold.mutex).abandonOnThreadExit(*state, hold.count);
  holds.clear();

  std::vector<std::shared_ptr<Object>> drop;
  {
    Hub& hub = Hub::instance();
    std::lock_guard lock(hub.mutex);
    drop = std::move(state->ownedMutexes);
    state->ownedMutexes.clear();
    std::move(state->fastOwned.begin(), state->fastOwned.end(), std::back_inserter(drop));
    state->fastOwned.clear();
    for (auto& m : drop) static_cast<LocalMutex&>(*m).abandon(hub);
    state->hasQueue = false;
    state->posted.clear();
    state->quitPosted = false;
    auto it = hub.threads.find(state->tid);
    if (it != hub.threads.end() && it->second == state) hub.threads.erase(it);
    for (auto& h : state->exitHandles) static_cast<ThreadObject&>(*h).end(hub, state->exitCode);
    std::move(state->exitHandles.begin(), state->exitHandles.end(), std::back_inserter(drop));
    state->exitHandles.clear();
  }
  drop.clear();
  delete state;
}

}  // namespace

uint32_t waitForHandles(std::span<const Handle> handles, bool waitAll, uint32_t timeoutMs, const QueueWait* queue,
                        size_t minCount, size_t maxCount) {
  if (handles.size() < minCount || handles.size() > maxCount) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return win32::WAIT_FAILED_;
  }
  std::shared_ptr<Object> objects[win32::MAXIMUM_WAIT_OBJECTS_];
  const size_t n = handles.size();
  bool anyExternal = false;
  for (size_t i = 0; i < n; ++i) {
    objects[i] = resolve(handles[i]);
    if (!objects[i]) return win32::WAIT_FAILED_;
    anyExternal = anyExternal || objects[i]->external();
  }
  if (waitAll) {
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (objects[i] == objects[j]) {
          setLastError(win32::ERROR_INVALID_PARAMETER_);
          return win32::WAIT_FAILED_;
        }
      }
    }
  }
  ThreadState& self = currentThreadState();
  // A free local mutex, or a recursion, is taken without the hub lock when the hub is not
  // involved with it; a requested termination still ends the wait below.
  if (n == 1 && queue == nullptr && objects[0]->family() == Family::Mutex && !anyExternal &&
      !(self.terminationDeferrals == 0 && terminableNow(self)) &&
      static_cast<LocalMutex&>(*objects[0]).tryFastAcquire(self, objects[0]))
    return win32::WAIT_OBJECT_0_;
  const Deadline deadline = Deadline::afterMillis(timeoutMs);

  Waiter w;
  w.self = &self;
  w.objects = std::span<const std::shared_ptr<Object>>(objects, n);
  w.waitAll = waitAll;
  w.selfServing = anyExternal;
  w.terminable = self.terminationDeferrals == 0;
  if (queue != nullptr) {
    w.withQueue = true;
    w.queue = *queue;
  }
  Hub& hub = Hub::instance();
  std::unique_lock lock(hub.mutex);
  if (w.withQueue) self.hasQueue = true;
  const uint32_t r = hub.wait(w, deadline, lock);
  lock.unlock();
  if (r == kWaitTerminated) endTerminatedThread(self);
  if (r == win32::WAIT_FAILED_) setLastError(w.error);
  return r;
}

size_t waitersOnForTest(Handle handle) {
  auto object = resolve(handle);
  if (!object) return 0;
  std::lock_guard lock(Hub::instance().mutex);
  return static_cast<size_t>(std::count_if(object->waiters.begin(), object->waiters.end(),
                                           [](const Waiter* w) { return !w->done; }));
}

}  // namespace detail

// -----------------------------------------------------------------------------------------------
// Public entry points

using detail::Family;
using detail::Hub;

uint32_t currentThreadId() {
  if (detail::tThreadId == 0) {
    (void)detail::threadKey();  // registers the fork handler that forgets this cache
    detail::tThreadId = static_cast<uint32_t>(::gettid());
  }
  return detail::tThreadId;
}

uint32_t currentProcessId() { return static_cast<uint32_t>(::getpid()); }

Handle makeEvent(EventReset reset, bool initiallySet) {
  return detail::insertHandle(std::make_shared<detail::LocalEvent>(reset == EventReset::Manual, initiallySet));
}

bool setEvent(Handle event) {
  auto o = detail::resolve(event, Family::Event);
  return o && static_cast<detail::EventObject&>(*o).set();
}

bool resetEvent(Handle event) {
  auto o = detail::resolve(event, Family::Event);
  return o && static_cast<detail::EventObject&>(*o).reset();
}

Handle makeMutex(bool initiallyOwned) {
  auto mutex = std::make_shared<detail::LocalMutex>();
  if (initiallyOwned) {
    detail::ThreadState& self = detail::currentThreadState();
    std::lock_guard lock(Hub::instance().mutex);
    mutex->acquire(self);
  }
  return detail::insertHandle(std::move(mutex));
}

bool releaseMutex(Handle mutex) {
  auto o = detail::resolve(mutex, Family::Mutex);
  return o && static_cast<detail::MutexObject&>(*o).release(detail::currentThreadState());
}

Handle makeSemaphore(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return Handle();
  }
  return detail::insertHandle(std::make_shared<detail::LocalSemaphore>(initialCount, maximumCount));
}

bool releaseSemaphore(Handle semaphore, int32_t count, int32_t* previous) {
  auto o = detail::resolve(semaphore, Family::Semaphore);
  return o && static_cast<detail::SemaphoreObject&>(*o).release(count, previous);
}

uint32_t waitOne(Handle handle, uint32_t timeoutMs) {
  return detail::waitForHandles(std::span<const Handle>(&handle, 1), false, timeoutMs, nullptr, 1, 1);
}

uint32_t waitAny(std::span<const Handle> handles, uint32_t timeoutMs) {
  return detail::waitForHandles(handles, false, timeoutMs, nullptr, 1, win32::MAXIMUM_WAIT_OBJECTS_);
}

uint32_t waitAll(std::span<const Handle> handles, uint32_t timeoutMs) {
  return detail::waitForHandles(handles, true, timeoutMs, nullptr, 1, win32::MAXIMUM_WAIT_OBJECTS_);
}

Handle makeThreadHandle() { return detail::insertHandle(std::make_shared<detail::ThreadObject>()); }

bool attachThreadHandle(Handle thread) {
  auto o = detail::resolve(thread, Family::Thread);
  if (!o) return false;
  detail::ThreadState& self = detail::currentThreadState();
  auto& t = static_cast<detail::ThreadObject&>(*o);
  std::lock_guard lock(Hub::instance().mutex);
  if (t.bound || t.ended) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  t.bound = true;
  t.tid = self.tid;
  self.exitHandles.push_back(std::move(o));
  return true;
}

void setThreadExitCode(uint32_t exitCode) {
  detail::ThreadState& self = detail::currentThreadState();
  std::lock_guard lock(Hub::instance().mutex);
  self.exitCode = exitCode;
}

bool signalThreadHandle(Handle thread, uint32_t exitCode) {
  auto o = detail::resolve(thread, Family::Thread);
  if (!o) return false;
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  static_cast<detail::ThreadObject&>(*o).end(hub, exitCode);
  return true;
}

bool threadExitCode(Handle thread, uint32_t& exitCode) {
  auto o = detail::resolve(thread, Family::Thread);
  if (!o) return false;
  std::lock_guard lock(Hub::instance().mutex);
  exitCode = static_cast<detail::ThreadObject&>(*o).exitCode;
  return true;
}

bool threadIdOf(Handle thread, uint32_t& threadId) {
  auto o = detail::resolve(thread, Family::Thread);
  if (!o) return false;
  std::lock_guard lock(Hub::instance().mutex);
  threadId = static_cast<detail::ThreadObject&>(*o).tid;
  return true;
}

bool requestThreadTermination(Handle thread, uint32_t exitCode) {
  auto o = detail::resolve(thread, Family::Thread);
  if (!o) return false;
  auto& t = static_cast<detail::ThreadObject&>(*o);
  Hub& hub = Hub::instance();
  std::lock_guard lock(hub.mutex);
  if (t.ended) return true;
  auto it = t.bound ? hub.threads.find(t.tid) : hub.threads.end();
  if (it == hub.threads.end() || !it->second->acceptsTermination) {
    setLastError(win32::ERROR_ACCESS_DENIED_);
    return false;
  }
  detail::ThreadState& target = *it->second;
  if (!target.terminationRequested) {
    target.terminationRequested = true;
    target.terminationCode = exitCode;
  }
  detail::Waiter* w = target.activeWaiter;
  if (w != nullptr && !w->done && w->terminable) {
    if (w->selfServing) {
      Hub::kick(*w);
    } else {
      w->result = detail::kWaitTerminated;
      w->done = true;
      for (const auto& object : w->objects) std::erase(object->waiters, w);
      if (w->withQueue && target.queueWaiter == w) target.queueWaiter = nullptr;
      target.activeWaiter = nullptr;
      hub.wakeCompleted(*w);
    }
  }
  return true;
}

}  // namespace pal
