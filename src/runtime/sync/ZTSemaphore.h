// Counting kernel semaphores, unnamed or named in a scope.
#pragma once

#include <cstdint>

#include "runtime/sync/ZTSync.h"

class ZTSemaphore : public ZTSync {
 public:
  static constexpr int32_t kMaximumCount = 0x7fffffff;

  explicit ZTSemaphore(const char16_t* name = nullptr, int32_t initialCount = 0,
                       int32_t scope = ZTSyncScope::eUnnamed, int32_t securityMode = 0);
  ~ZTSemaphore() override;

  // eNoError, eTimeout, ZTThreadError::eWaitAbandoned / eWaitFailed, eSomeError, eNotInitialized.
  ZTResultCode wait(int32_t ms);
  ZTResultCode signal(int32_t count = 1);
};
