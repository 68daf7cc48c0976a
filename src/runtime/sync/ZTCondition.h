// A condition variable over a semaphore, usable with a ZTCriticalSection or a ZTMutex.
//
// Each waiter queues itself under the internal lock before it lets go of the caller's lock, and a
// signal wakes the oldest queued waiter through that waiter's own event. So a signal given
// between the release and the block is not lost, a thread that signals and then waits cannot take
// its own wake-up (a shared semaphore would let it, leaving the intended waiter asleep), and a
// waiter that times out just as it is woken takes the wake-up instead of leaving a stray one.
// The sleep object is per thread, so a thread waits on one condition at a time.
#pragma once

#include <cstdint>
#include <deque>

#include "pal/wait/PalHandle.h"
#include "runtime/sync/ZTCriticalSection.h"

class ZTMutex;

class ZTCondition {
 public:
  static constexpr int32_t kBroadcastWaitMs = 500;

  ZTCondition();
  ~ZTCondition();
  ZTCondition(const ZTCondition&) = delete;
  ZTCondition& operator=(const ZTCondition&) = delete;

  // The caller holds `lock`; it is released while waiting and held again on return.
  // eNoError when woken, eTimeout, or the semaphore's failure.
  ZTResultCode wait(ZTCriticalSection& lock, int32_t ms);
  ZTResultCode wait(ZTMutex& lock, int32_t ms);
  ZTResultCode signal();
  // Wakes every current waiter and waits up to kBroadcastWaitMs for them to leave.
  ZTResultCode broadcast();

  int32_t waiters();
  bool isBroadcasting();

 private:
  struct Waiter {
    pal::Handle wake;
    bool byBroadcast = false;
  };

  template <typename Release, typename Take>
  ZTResultCode waitImpl(int32_t ms, Release release, Take take);
  // Takes the waiter out of the queue after its wait answered `outcome`.
  ZTResultCode leave(Waiter& self, uint32_t outcome);

  // Queued waiters, oldest first; the waiter count is its size. Guarded by lock_.
  std::deque<Waiter*> queue_;
  // Threads woken by the running broadcast that have not left their wait yet.
  int32_t broadcastLeft_ = 0;
  ZTCriticalSection lock_;
  pal::Handle allWoken_;
  bool broadcast_ = false;
};
