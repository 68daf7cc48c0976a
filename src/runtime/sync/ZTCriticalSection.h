// The in-process lock most classes take around their data, and its scoped guard.
//
// ZTCriticalSection is recursive: the owning thread may enter again and must leave as often. A
// guard is used on the thread that made it (ownership is per thread).
#pragma once

#include <cstdint>
#include <mutex>

#include "runtime/core/ZTResultCodes.h"

class ZTCriticalSection {
 public:
  ZTCriticalSection() = default;
  ZTCriticalSection(const ZTCriticalSection&) = delete;
  ZTCriticalSection& operator=(const ZTCriticalSection&) = delete;

  // Always ZTError::eNoError.
  ZTResultCode enter() {
    mutex_.lock();
    return ZTError::eNoError;
  }
  // ZTStatus::eYes when entered, else ZTStatus::eNo.
  ZTResultCode tryEnter() { return mutex_.try_lock() ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResultCode leave() {
    mutex_.unlock();
    return ZTError::eNoError;
  }

 private:
  std::recursive_mutex mutex_;
};

// A scoped lock. The hold count is the number of successful acquisitions made through the guard;
// the destructor leaves once when it holds the lock.
template <typename Lock>
class ZTGuard;

template <>
class ZTGuard<ZTCriticalSection> {
 public:
  explicit ZTGuard(ZTCriticalSection* lock, bool wait = true) : lock_(lock), holds_(0) { this->lock(wait); }
  ~ZTGuard() {
    if (holds_ > 0 && lock_) lock_->leave();
  }
  ZTGuard(const ZTGuard&) = delete;
  ZTGuard& operator=(const ZTGuard&) = delete;

  ZTResultCode lock(bool wait = true) {
    if (!lock_) return ZTError::eNullPointer;
    const ZTResultCode code = wait ? lock_->enter() : lock_->tryEnter();
    if (code == ZTError::eNoError || code == ZTStatus::eYes || code == ZTThreadError::eWaitAbandoned) ++holds_;
    return code;
  }
  ZTResultCode unlock() {
    if (holds_ <= 0 || !lock_) return ZTError::eSomeError;
    const ZTResultCode code = lock_->leave();
    if (code == ZTError::eNoError) --holds_;
    return code;
  }
  int32_t holdCount() const { return holds_; }

 private:
  ZTCriticalSection* lock_;
  int32_t holds_;
};
