// The waitable-object hub, for pal's own facilities: the wait core (pal/wait), threads
// (pal/thread), process handles (pal/process), message queues (pal/window) and pal's tests. Not for
// upper layers.
//
// The model: every in-process object keeps its state under one process-wide lock, the hub lock.
// A blocked waiter is a Waiter on its own stack, listed on every object it waits for. Whoever
// changes an object (under the hub lock) completes waiters on the spot: it tests each listed
// waiter's whole wait and, if it can be satisfied, performs the acquisitions for it (consumes the
// auto-reset event, takes the mutex, ...), stores the answer and wakes that one waiter. So a
// wait-all takes all its objects in one step under the lock or none, an auto-reset event set once
// completes exactly one waiter, and the lowest signalled index of a wait-any wins.
//
// External objects (named objects) keep their state in shared memory, where other processes
// change it without the hub lock; each has a 32-bit change word that every change bumps and
// wakes. A wait that includes one serves itself: it reads the change words and its own wake word,
// tests its wait under the hub lock, and if nothing can be taken sleeps on all of those words at
// once without the lock (futex_waitv). Changes in this process (local objects, the thread's queue,
// a termination request) bump the waiter's own word. Process handles are local objects that the
// exit watch (below) signals when the pidfd turns readable.
//
// Lock order: the handle-table lock, the named-object registry lock and the exit-watch lock are
// never held while the hub lock is taken, except that the hub lock may be held around an
// exit-watch call. Shared memory has no locks: nothing a process of another user does to a
// segment can hold up the hub. No object may be destroyed under the hub lock (named objects do
// file work in their destructors): drop shared_ptrs after unlocking.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWaitTestHooks.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/base/PalTypes.h"

namespace pal::detail {

using SteadyClock = std::chrono::steady_clock;

// A wait's end in real monotonic time (never the installable pal clock: a test's manual clock
// must not stop real waits).
struct Deadline {
  bool infinite = true;
  SteadyClock::time_point at{};

  static Deadline afterMillis(uint32_t ms);
  bool passed(SteadyClock::time_point now) const { return !infinite && now >= at; }
  bool passed() const { return passed(SteadyClock::now()); }
  // The earlier of the deadline and now + slice.
  SteadyClock::time_point capped(SteadyClock::time_point now, SteadyClock::duration slice) const;
};

// A self-serving wait re-tests after this long even without a wake-up: a process that died
// between changing a segment and bumping its change word must not cost a wake-up for ever.
inline constexpr auto kSafetyRecheck = std::chrono::seconds(5);

enum class Family : uint8_t { Event, Mutex, Semaphore, Thread, Process };

struct ThreadState;
struct Waiter;

// What an external object's non-blocking attempt found.
enum class Try : uint8_t { NotSignalled, Acquired, AcquiredAbandoned, Failed };

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object(Family family, bool external) : family_(family), external_(external) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Family family() const { return family_; }
  bool external() const { return external_; }

  // Local objects, hub lock held: whether a wait by `self` would be satisfied now, and taking the
  // object for `self` (only after signalledFor said yes). acquire answers true when the object
  // was an abandoned mutex.
  virtual bool signalledFor(const ThreadState&) const { return false; }
  virtual bool acquire(ThreadState&) { return false; }
  // Local objects, hub lock held: a waiter is being listed on the object (a process handle starts
  // being watched here).
  virtual void enlisted() {}

  // External objects, called by the waiting thread itself with the hub lock held; never block.
  // On Failed the last error is set. undoAcquire gives back what tryAcquire took (a wait-all that
  // could not take everything).
  virtual Try tryAcquire(ThreadState&) { return Try::NotSignalled; }
  virtual void undoAcquire(ThreadState&, bool /*abandoned*/) {}
  // External objects: the shared change word that every change of the object bumps and wakes.
  virtual const std::atomic<uint32_t>* changeWord() const { return nullptr; }

  // Waiters listed on this object (hub lock).
  std::vector<Waiter*> waiters;

 private:
  const Family family_;
  const bool external_;
};

class EventObject : public Object {
 public:
  using Object::Object;
  virtual bool set() = 0;
  virtual bool reset() = 0;
};

class MutexObject : public Object {
 public:
  using Object::Object;
  // False with ERROR_NOT_OWNER_ unless the calling thread owns the mutex.
  virtual bool release(ThreadState& self) = 0;
  // The owning thread ends while holding `count` recursions (named mutexes only; local ones are
  // abandoned by the hub). Called by that thread.
  virtual void abandonOnThreadExit(ThreadState& self, uint32_t count) {}
};

class SemaphoreObject : public Object {
 public:
  using Object::Object;
  virtual bool release(int32_t count, int32_t* previous) = 0;
};

// A message-queue condition a waiter also waits for.
struct QueueWait {
  // None: the queue does not end the wait (a message wait whose wake mask counts no posted
  // messages). NewInput: posted since the thread last looked. AnyInput: anything queued.
  // Matching: a message matching `filter`, or a quit.
  enum class Mode : uint8_t { None, NewInput, AnyInput, Matching };
  Mode mode = Mode::NewInput;
  MessageFilter filter;
};

struct Waiter {
  ThreadState* self = nullptr;
  std::span<const std::shared_ptr<Object>> objects;
  bool waitAll = false;
  // Set when an object is external: this waiter re-tests its wait itself; changers in this
  // process only kick it (bump `wake`).
  bool selfServing = false;
  bool withQueue = false;
  QueueWait queue;

  // The waiting thread may be ended here by a termination request (see PalThread.h).
  bool terminable = false;

  std::atomic<uint32_t> completed{0};  // served waiters sleep on this word until it turns 1
  std::atomic<uint32_t> wake{0};       // self-serving waiters sleep on this word and the change words
  bool done = false;
  uint32_t result = 0;
  uint32_t error = 0;
};

// Per-thread state, created on the thread's first use of the layer and ended by a thread-exit hook
// (not for the main thread, whose state lives until the process ends).
struct ThreadState {
  uint32_t tid = 0;

  // Hub lock:
  std::vector<std::shared_ptr<Object>> ownedMutexes;  // local mutexes the hub gave this thread
  std::vector<std::shared_ptr<Object>> exitHandles;   // thread handles signalled when it ends
  uint32_t exitCode = 0;
  bool hasQueue = false;
  std::deque<Message> posted;
  bool quitPosted = false;
  int32_t quitCode = 0;
  bool newInput = false;        // posted since the thread last looked at its queue
  Waiter* queueWaiter = nullptr;
  Waiter* activeWaiter = nullptr;  // the thread's blocked wait, for a termination request
  // Termination (PalThread.h): only threads started by createThread accept it.
  bool acceptsTermination = false;
  std::atomic<bool> terminationRequested{false};  // also read by the thread's lock-free waits
  uint32_t terminationCode = 0;

  // This thread only: local mutexes it took without the hub lock (abandoned like ownedMutexes).
  std::vector<std::shared_ptr<Object>> fastOwned;

  // This thread only: open termination deferrals.
  int32_t terminationDeferrals = 0;
  // This thread only: its end waits one round of slot clean-ups (threadEnds).
  bool endDeferred = false;

  // This thread only: named mutexes it holds and how often (keeps their mappings alive, so the
  // thread's end can still give them up).
  struct NamedHold {
    std::shared_ptr<Object> mutex;
    uint32_t count;
  };
  std::vector<NamedHold> namedHolds;
  void addNamedHold(const std::shared_ptr<Object>& mutex);
  bool holdsNamed(const Object* mutex) const;
  // Drops one hold; the reference comes back to the caller so it is released outside any lock.
  std::shared_ptr<Object> dropNamedHold(const Object* mutex);
};

// The calling thread's state. Takes the hub lock the first time: never call it with the lock held.
ThreadState& currentThreadState();

// The hub lock. Waiters that a holder completed are woken once the lock is let go: a woken
// waiter's first step is to take the lock back, and waking it while the lock was still held only
// put it to sleep again on the lock (and cost the holder a second wake-up).
class HubMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock();
  // Lock held: wake the one sleeper on `word` once the lock is let go. The word's owner may be
  // gone by then; a wake-up of whatever sleeps there later is spurious, and every sleeper re-tests.
  void wakeAfterUnlock(const std::atomic<uint32_t>& word) { pending_.push_back(&word); }

 private:
  std::mutex mutex_;
  std::vector<const std::atomic<uint32_t>*> pending_;
};

class Hub {
 public:
  static Hub& instance();

  HubMutex mutex;
  std::unordered_map<uint32_t, ThreadState*> threads;  // live thread states by thread id

  // `object` may now satisfy waiters: complete those it can (lock held).
  void signalled(Object& object);
  // Wake the self-serving waiters on `object` to re-test (lock held).
  void kick(Object& object);
  // Wake one self-serving waiter to re-test (lock held).
  static void kick(Waiter& w);
  // The queue of `thread` changed (lock held).
  void queueChanged(ThreadState& thread);
  // Runs a wait to its end; `lock` holds the hub lock on entry and on return.
  uint32_t wait(Waiter& w, const Deadline& deadline, std::unique_lock<HubMutex>& lock);
  // A served waiter's answer is in and it is delisted: wake it once the lock is let go (lock held).
  void wakeCompleted(Waiter& w);

 private:
  bool tryComplete(Waiter& w);
  void enlist(Waiter& w);
  void delist(Waiter& w);
  void complete(Waiter& w);
};

// The answer of a wait that a termination request ended; never leaves the layer (the wait entry
// points turn it into ThreadTermination once the hub lock is released).
inline constexpr uint32_t kWaitTerminated = 0xFFFFFFFEu;
// Whether a wait of `self` may be ended by termination (hub lock held or the thread itself).
bool terminableNow(const ThreadState& self);
// Throws ThreadTermination with the requested code; call without any lock of the layer held.
[[noreturn]] void endTerminatedThread(ThreadState& self);

// Queue helpers (hub lock held); defined in PalMessageQueue.cpp.
bool queueReady(const ThreadState& t, const QueueWait& q);

// Handle table.
Handle insertHandle(std::shared_ptr<Object> object);
// The object, or null with ERROR_INVALID_HANDLE_ set.
std::shared_ptr<Object> resolve(Handle handle);
// resolve() plus a family check (ERROR_INVALID_HANDLE_ on a mismatch, as Windows answers).
std::shared_ptr<Object> resolve(Handle handle, Family family);

// The exit watch: one thread of the process that sleeps on pidfds and runs a callback on that
// thread when the process behind one has ended. The callback runs without any lock of the watch;
// it may take the hub lock. Answers a token for cancelWatch, 0 when the watch could not be set up
// (the last error is set); `pidfd` is owned by the watch from the call on (closed on failure too).
uint64_t watchExit(int pidfd, std::function<void()> onExit);
// After it returns the callback will not be started any more (one already running goes on).
void cancelWatch(uint64_t token);

// Shared by the wait entry points: checks the count against [minCount, maxCount], resolves the
// handles and runs the wait. `queue` null for a plain wait.
uint32_t waitForHandles(std::span<const Handle> handles, bool waitAll, uint32_t timeoutMs,
                        const QueueWait* queue, size_t minCount, size_t maxCount);

}  // namespace pal::detail
