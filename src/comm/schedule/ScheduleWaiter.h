// ScheduleWaiter: where an idle scheduling iteration waits, over the scheduling service's mutex.
// wait() releases the mutex only while it waits; notify() wakes the waiting iteration at once.
// A notify while no iteration waits is remembered until the next wait, which then returns at once:
// work handed in between the scheduling thread's last look at its tasks and its wait must not
// sit out the idle time. release() is remembered for good, so no later wait blocks.
//
// Given descriptors to watch, the wait is one poll over them and a wake descriptor, so that input
// on a watched descriptor ends it as a notify does; without, it waits on a condition.
//
// The thread that waits is the scheduling thread. Its own notifies (work it posts to itself
// during an iteration) are only remembered: nobody sleeps to be woken, and a wake-up write would
// cost it a system call now and an extra poll and read at its next wait. An iteration that starts
// without waiting (passed()) looks at that work, so it consumes them.
//
// A call thread that holds the mutex for a while (a session API call through its gate) may hold
// its notifies back until it lets the mutex go (holdNotifies / releaseNotifies): woken earlier,
// the iteration would only wake to wait for the mutex, and be woken a second time when it is free.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "pal/net/PalSocket.h"
#include "pal/net/PalWake.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTMutex.h"

namespace comm::schedule {

class ScheduleWaiter {
 public:
  explicit ScheduleWaiter(ZTMutex& mutex) : mutex_(mutex) {}
  virtual ~ScheduleWaiter() = default;
  ZTResult init() { return ZTError::eNoError; }
  // 2022 unless the calling thread holds the mutex; 2000 when woken or when the time is up.
  // `watch` (may be null) is the poll's list; the wait borrows it and leaves it as it was.
  ZTResult wait(int32_t milliseconds, std::vector<pal::net::PollEntry>* watch = nullptr);
  ZTResult notify();
  // On the scheduling thread, when an iteration starts without an idle wait.
  void passed() { ownNotified_ = false; }
  // With the mutex held: wakes a waiting iteration, and every later wait returns at once. Taking
  // the mutex orders it against the scheduling thread, so the wake-up cannot fall between that
  // thread's last look and its wait.
  ZTResult release();
  // With the mutex just taken by a thread other than the scheduling thread: that thread's notifies
  // are held until releaseNotifies(), which it calls once it has let the mutex go.
  void holdNotifies();
  ZTResult releaseNotifies();
  // Iterations waiting now.
  int32_t waiters() { return condition_.waiters() + polling_.load(); }
  // Idle waits that ended early (woken by a notify or by input) or on time, so far.
  uint64_t waits() const { return waits_.load(); }

 private:
  ZTResult pollWait(int32_t milliseconds, std::vector<pal::net::PollEntry>& watch);

  ZTMutex& mutex_;
  ZTCondition condition_;
  pal::net::WakeDescriptor wake_;
  std::atomic<int32_t> polling_{0};
  std::atomic<uint64_t> waits_{0};
  std::atomic<bool> notified_{false};  // a notify since the last wait ended
  std::atomic<bool> signalled_{false};  // the wake descriptor written since it was last drained
  std::atomic<std::thread::id> waiting_{};  // the thread that waits (none before the first wait)
  bool ownNotified_ = false;  // the scheduling thread's own notify, not yet looked at (its own)
  bool released_ = false;  // guarded by mutex_
  std::atomic<std::thread::id> holding_{};  // the call thread whose notifies are held
  // A notify held back. Atomic: a holder releasing after it let the mutex go can meet the next
  // holder's notify.
  std::atomic<bool> heldNotify_{false};
};

}  // namespace comm::schedule
