#include "runtime/sync/ZTCondition.h"

#include <algorithm>

#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/sync/ZTTimeout.h"


namespace {

// The calling thread's sleep object, made on its first wait and closed when the thread ends.
struct ThreadWake {
  pal::Handle handle = pal::makeEvent(pal::EventReset::Auto, false);
  ~ThreadWake() {
    if (handle) pal::closeHandle(handle);
  }
};

pal::Handle threadWake() {
  thread_local ThreadWake wake;
  return wake.handle;
}

}  // namespace

ZTCondition::ZTCondition() { allWoken_ = pal::makeEvent(pal::EventReset::Auto, false); }

ZTCondition::~ZTCondition() {
  if (allWoken_) pal::closeHandle(allWoken_);
}

template <typename Release, typename Take>
ZTResultCode ZTCondition::waitImpl(int32_t ms, Release release, Take take) {
  Waiter self;
  self.wake = threadWake();
  if (!allWoken_ || !self.wake) {
    ztAssertFailed(u"NULL condition handle", ZT_LOC);
    return ZTThreadError::eNotInitialized;
  }
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    queue_.push_back(&self);
  }
  release();
  uint32_t outcome;
  try {
    outcome = pal::waitOne(self.wake, ztPalWaitTime(ms));
  } catch (const pal::ThreadTermination&) {
    // The thread is being ended: leave the queue as a timed-out waiter would, pass on a wake-up
    // it took, and hold the caller's lock again, so the unwinding guards release what they hold.
    pal::ThreadTerminationDeferral defer;
    if (leave(self, pal::win32::WAIT_TIMEOUT_) == ZTError::eNoError && !self.byBroadcast) signal();
    take();
    throw;
  }
  ZTResultCode result = leave(self, outcome);
  take();
  return result;
}

ZTResultCode ZTCondition::leave(Waiter& self, uint32_t outcome) {
  ZTResultCode result = ZTError::eNoError;
  bool lastOfBroadcast = false;
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    if (outcome != pal::win32::WAIT_OBJECT_0_) {
      const auto it = std::find(queue_.begin(), queue_.end(), &self);
      if (it != queue_.end()) {
        queue_.erase(it);
        result = outcome == pal::win32::WAIT_TIMEOUT_ ? ZTError::eTimeout : ZTThreadError::eWaitFailed;
      } else {
        // Woken while timing out: the wake-up is ours, and the event must not stay set. A signal
        // sets it after letting the lock go, so it may not be set yet.
        pal::ThreadTerminationDeferral defer;
        pal::waitOne(self.wake, pal::win32::INFINITE_);
      }
    }
    if (result == ZTError::eNoError && self.byBroadcast) lastOfBroadcast = --broadcastLeft_ == 0;
  }
  if (lastOfBroadcast) pal::setEvent(allWoken_);
  return result;
}

ZTResultCode ZTCondition::wait(ZTCriticalSection& lock, int32_t ms) {
  return waitImpl(
      ms, [&] { lock.leave(); }, [&] { lock.enter(); });
}

ZTResultCode ZTCondition::wait(ZTMutex& lock, int32_t ms) {
  return waitImpl(
      ms, [&] { lock.unlock(); }, [&] { lock.lock(); });
}

ZTResultCode ZTCondition::signal() {
  pal::Handle wake;
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    if (queue_.empty()) return ZTError::eNoError;
    wake = queue_.front()->wake;
    queue_.pop_front();
  }
  // Set once the lock is let go: the woken thread's first step is to take it.
  return pal::setEvent(wake) ? ZTError::eNoError : ZTError::eSomeError;
}

ZTResultCode ZTCondition::broadcast() {
  if (!allWoken_) {
    ztAssertFailed(u"NULL condition handle", ZT_LOC);
    return ZTThreadError::eNotInitialized;
  }
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    if (queue_.empty()) return ZTError::eNoError;
    pal::resetEvent(allWoken_);
    broadcast_ = true;
    for (Waiter* w : queue_) {
      w->byBroadcast = true;
      ++broadcastLeft_;
      pal::setEvent(w->wake);
    }
    queue_.clear();
  }
  ZTResultCode code;
  switch (pal::waitOne(allWoken_, kBroadcastWaitMs)) {
    case pal::win32::WAIT_OBJECT_0_:
      code = ZTError::eNoError;
      break;
    case pal::win32::WAIT_TIMEOUT_:
      code = ZTError::eTimeout;
      break;
    case pal::win32::WAIT_FAILED_:
      code = ZTThreadError::eWaitFailed;
      break;
    default:
      code = ZTError::eSomeError;
  }
  ZTGuard<ZTCriticalSection> g(&lock_);
  broadcast_ = false;
  return code;
}

int32_t ZTCondition::waiters() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  return static_cast<int32_t>(queue_.size());
}

bool ZTCondition::isBroadcasting() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  return broadcast_;
}
