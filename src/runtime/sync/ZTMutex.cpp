/*
 * Takes and releases a kernel mutex while keeping a user-side record of the owner's thread id, log
 * name, recursion depth and lock address. lock first waits for the deadlock report delay, reports
 * once if that runs out, then waits without limit; finishLock turns the outcome into a code and
 * records the owner. unlock undoes the record before it releases the kernel mutex, because the
 * record may only be written while the mutex is held. Waits that go through ZTSync bypass lock and
 * reach the record through recordOwner.
 */
#include "runtime/sync/ZTMutex.h"

#include <string>

#include "pal/clock/PalClock.h"
#include "pal/base/PalLastError.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTSyncInternal.h"


ZTMutex::ZTMutex(const char16_t* name, int32_t scope, int32_t securityMode, bool noDeadlockDetection)
    : createdAt_(pal::tickCount()), deadlockDetection_(!noDeadlockDetection) {
  std::string kernelName;
  ztsync::buildNames(name, scope, name_, kernelName);
  handle_ = kernelName.empty() ? pal::makeMutex(false) : pal::makeNamedMutex(kernelName, false, ztsync::namedAccess(securityMode));
  // After a failed creation handle_ stays empty, and lock, tryLock and unlock answer
  // eNotInitialized.
  if (!handle_) ztAssertFailed(u"Failed to create mutex \"%s\"", ZT_LOC, name_.c_str());
}

ZTMutex::~ZTMutex() {
  logStatistics(name_, pal::tickCount() - createdAt_, lockCount_.load());
  if (handle_) pal::closeHandle(handle_);
}

void ZTMutex::logStatistics(const ZTString& name, uint32_t aliveMs, int32_t locks) {
  // Whole seconds, rounded down: 9,999 ms counts as 9 and logs nothing. A mutex alive 20,000 ms
  // with 5,000 locks gives 250 per second and is logged; with 3,000 locks it gives 150 and is not.
  const uint32_t seconds = aliveMs / 1000;
  if (seconds < 10) return;
  const int64_t rate = static_cast<int64_t>(locks) / seconds;
  if (rate < 200) return;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Mutex \"%s\" had %d locks in %d seconds (%d locks/second)",
        name.c_str(), locks, static_cast<int32_t>(seconds), static_cast<int32_t>(rate));
}

// Must run on the thread that has just acquired the mutex, once per acquisition, since unlock
// takes one level off each time. The relaxed read is enough to spot a recursive lock, because only
// this thread stores its own id.
void ZTMutex::recordOwner() {
  const uint32_t self = pal::currentThreadId();
  if (ownerId_.load(std::memory_order_relaxed) != self) {
    recursion_ = 1;
    lockedFrom_.store(reinterpret_cast<uintptr_t>(__builtin_return_address(0)), std::memory_order_relaxed);
    ownerId_.store(self, std::memory_order_release);
  } else {
    ++recursion_;
  }
}

ZTString ZTMutex::ownerName() const {
  // Other threads may ask for the name while the holder rewrites it, so the text is read under its
  // own lock and handed out as a separate string.
  ZTGuard<ZTCriticalSection> g(&ownerNameLock_);
  return ZTString(ownerName_.c_str());
}

ZTResultCode ZTMutex::finishLock(uint32_t outcome) {
  if (outcome == pal::win32::WAIT_OBJECT_0_) {
    {
      ZTString context;
      const bool has = ztGetThreadLogContext(context);
      ZTGuard<ZTCriticalSection> g(&ownerNameLock_);
      ownerName_.assign(has ? context.c_str() : u"");
    }
    recordOwner();
    return ZTError::eNoError;
  }
  if (outcome == pal::win32::WAIT_ABANDONED_0_) {
    // The thread that died holding the mutex never cleared ownerId_, so its id is normally still
    // there; it differs from this thread's, and recursion_ restarts at 1 instead of growing.
    recordOwner();
    return ZTThreadError::eWaitAbandoned;
  }
  if (outcome == pal::win32::WAIT_FAILED_) return ZTThreadError::eWaitFailed;
  return ZTError::eSomeError;
}

void ZTMutex::reportDeadlock(uintptr_t callerAddress) {
  // This runs on the blocked thread without the mutex, so the id and the name are snapshots; the
  // owner may let go or change between the reads.
  const uint32_t owner = ownerId_.load(std::memory_order_acquire);
  const ZTString owned = ownerName();
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Deadlock detected while trying to lock mutex %s, owned by thread %d(%s).",
        name_.c_str(), static_cast<int32_t>(owner), owned.c_str());
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Locked from: 0x%X: ",
        static_cast<uint32_t>(lockedFrom_.load(std::memory_order_relaxed)));
  // Threads cannot be suspended here, so the owner's stack is out of reach.
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Owner thread context not available");
  ZTDebug::reportDeadlockedWaiter(callerAddress);
}

ZTResultCode ZTMutex::lock() {
  // Counts attempts, recursive and failed ones included. tryLock does not add to it.
  lockCount_.fetch_add(1);
  if (!handle_) return ZTThreadError::eNotInitialized;
  // Starting as a time-out sends a lock without deadlock detection straight to the unlimited wait
  // below. With detection, that wait runs only if the first one timed out; after a success it
  // would take the recursive mutex a second time.
  uint32_t outcome = pal::win32::WAIT_TIMEOUT_;
  if (!ztIsDeadlockDetectionDisabled() && deadlockDetection_) {
    outcome = pal::waitOne(handle_, static_cast<uint32_t>(ztDeadlockReportDelay()));
    if (outcome == pal::win32::WAIT_FAILED_)
      ztAssertFailed(u"Locking mutex failed, WAIT_FAILED, lastErr = %u, name: \"%s\"", ZT_LOC, pal::lastError(),
                     name_.c_str());
    if (outcome == pal::win32::WAIT_TIMEOUT_)
      reportDeadlock(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }
  if (outcome == pal::win32::WAIT_TIMEOUT_) {
    outcome = pal::waitOne(handle_, pal::win32::INFINITE_);
    if (outcome == pal::win32::WAIT_FAILED_)
      ztAssertFailed(u"Locking mutex \"%s\" failed, lastErr = %d", ZT_LOC, name_.c_str(),
                     static_cast<int32_t>(pal::lastError()));
  }
  return finishLock(outcome);
}

ZTResultCode ZTMutex::tryLock() {
  if (!handle_) return ZTThreadError::eNotInitialized;
  const uint32_t outcome = pal::waitOne(handle_, 0);
  if (outcome == pal::win32::WAIT_FAILED_) {
    ztAssertFailed(u"Trylock on mutex \"%s\" failed, lastErr = %d", ZT_LOC, name_.c_str(),
                   static_cast<int32_t>(pal::lastError()));
    return ZTThreadError::eWaitFailed;
  }
  if (outcome == pal::win32::WAIT_OBJECT_0_) {
    recordOwner();
    return ZTStatus::eYes;
  }
  if (outcome == pal::win32::WAIT_ABANDONED_0_) {
    recordOwner();
    return ZTThreadError::eWaitAbandoned;
  }
  if (outcome == pal::win32::WAIT_TIMEOUT_) return ZTStatus::eNo;
  return ZTError::eSomeError;
}

ZTResultCode ZTMutex::unlock() {
  if (!handle_) return ZTThreadError::eNotInitialized;
  // Only the owner may touch the bookkeeping; a stranger's release fails below.
  if (ownerId_.load(std::memory_order_relaxed) == pal::currentThreadId()) {
    // This has to come before releaseMutex: afterwards another thread may already have recorded
    // itself, and clearing would wipe its entry. After two locks, the first unlock takes
    // recursion_ from 2 to 1 and keeps the owner; the second finds 1 and clears it.
    if (recursion_-- == 1) {
      lockedFrom_.store(0, std::memory_order_relaxed);
      {
        ZTGuard<ZTCriticalSection> g(&ownerNameLock_);
        ownerName_.assign(u"");
      }
      ownerId_.store(0, std::memory_order_release);
    }
  }
  if (!pal::releaseMutex(handle_)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Releasing mutex \"%s\" failed, lastErr = %d", name_.c_str(),
          static_cast<int32_t>(pal::lastError()));
    return ZTError::eSomeError;
  }
  return ZTError::eNoError;
}

ZTResultCode ZTMutex::isOwner() const {
  return ownerId_.load(std::memory_order_acquire) == pal::currentThreadId() ? ZTStatus::eYes : ZTStatus::eNo;
}
