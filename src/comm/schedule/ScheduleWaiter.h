// ScheduleWaiter: where an idle scheduling iteration waits, over the scheduling service's mutex.
// wait() releases the mutex only while it waits; notify() wakes the waiting iteration at once.
// A notify while no iteration waits has no effect: work handed in meanwhile is seen by the running
// iteration or, at the latest, after the next idle wait. release() is the exception for shutting
// down: it is remembered, so no later wait blocks.
#pragma once

#include <cstdint>

#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTMutex.h"

namespace comm::schedule {

class ScheduleWaiter {
 public:
  explicit ScheduleWaiter(ZTMutex& mutex) : mutex_(mutex) {}
  virtual ~ScheduleWaiter() = default;
  ZTResult init() { return ZTError::eNoError; }
  // 2022 unless the calling thread holds the mutex; 2000 when woken or when the time is up.
  ZTResult wait(int32_t milliseconds);
  ZTResult notify();
  // With the mutex held: wakes a waiting iteration, and every later wait returns at once. Taking
  // the mutex orders it against the scheduling thread, so the wake-up cannot fall between that
  // thread's last look and its wait.
  ZTResult release();
  // Iterations waiting now.
  int32_t waiters() { return condition_.waiters(); }

 private:
  ZTMutex& mutex_;
  ZTCondition condition_;
  bool released_ = false;  // guarded by mutex_
};

}  // namespace comm::schedule
