// A recursive kernel mutex that knows its owner, counts its locks and reports a lock that stays
// blocked too long; and its scoped guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/core/ZTCompactString.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTSync.h"

class ZTMutex : public ZTSync {
 public:
  explicit ZTMutex(const char16_t* name = nullptr, int32_t scope = ZTSyncScope::eUnnamed, int32_t securityMode = 0,
                   bool noDeadlockDetection = false);
  ~ZTMutex() override;

  void recordOwner() override;

  // eNoError, ZTThreadError::eWaitAbandoned (taken), eWaitFailed, eSomeError, eNotInitialized.
  ZTResultCode lock();
  // eYes, eNo (held by another thread), eWaitAbandoned (taken), eWaitFailed, eSomeError.
  ZTResultCode tryLock();
  ZTResultCode unlock();
  ZTResultCode isOwner() const;

  uint32_t ownerThreadId() const { return ownerId_.load(std::memory_order_acquire); }
  // Only meaningful on the owning thread.
  int32_t recursionCount() const { return recursion_; }
  ZTString ownerName() const;
  int32_t lockCount() const { return lockCount_.load(); }

  // The statistics line the destructor writes, for a mutex alive `aliveMs` with `locks` locks.
  static void logStatistics(const ZTString& name, uint32_t aliveMs, int32_t locks);

 private:
  ZTResultCode finishLock(uint32_t outcome);
  void reportDeadlock(uintptr_t callerAddress);

  // Written by the holder; read by other threads for isOwner and the deadlock report.
  std::atomic<uint32_t> ownerId_{0};
  int32_t recursion_ = 0;
  std::atomic<uintptr_t> lockedFrom_{0};
  uint32_t createdAt_;
  std::atomic<int32_t> lockCount_{0};
  bool deadlockDetection_;
  mutable ZTCriticalSection ownerNameLock_;
  ZTCompactString ownerName_;
};

template <>
class ZTGuard<ZTMutex> {
 public:
  explicit ZTGuard(ZTMutex* mutex, bool blocking = true) : mutex_(mutex), holds_(0) {
    if (!mutex_) return;
    const ZTResultCode code = blocking ? mutex_->lock() : mutex_->tryLock();
    if (code == ZTError::eNoError || code == ZTStatus::eYes || code == ZTThreadError::eWaitAbandoned) holds_ = 1;
  }
  // Releases once, whatever the hold count.
  ~ZTGuard() {
    if (holds_ > 0 && mutex_) mutex_->unlock();
  }
  ZTGuard(const ZTGuard&) = delete;
  ZTGuard& operator=(const ZTGuard&) = delete;

  ZTResultCode lock() {
    if (!mutex_) return ZTError::eNullPointer;
    const ZTResultCode code = mutex_->lock();
    if (code == ZTError::eNoError || code == ZTThreadError::eWaitAbandoned) ++holds_;
    return code;
  }
  ZTResultCode unlock() {
    if (holds_ <= 0 || !mutex_) return ZTError::eSomeError;
    const ZTResultCode code = mutex_->unlock();
    if (code == ZTError::eNoError) --holds_;
    return code;
  }
  int32_t holdCount() const { return holds_; }

  static std::shared_ptr<ZTGuard<ZTMutex>> newShared(ZTMutex* mutex) {
    return std::make_shared<ZTGuard<ZTMutex>>(mutex, true);
  }

 private:
  ZTMutex* mutex_;
  int32_t holds_;
};
