// The thread that locks the console ("callLockWorkStation"): the lock may wait on the session's
// screen locker, so it runs apart from whoever asks for it.
#pragma once

#include <cstdint>

#include "runtime/threads/ZTThread.h"

class CLockWorkStationThread : public ZTThread {
 public:
  CLockWorkStationThread();
  ZTResult run() override;
  // After the join: whether the lock was taken, else the reason (pal::lastError()).
  bool locked() const { return locked_; }
  uint32_t error() const { return error_; }

 private:
  bool locked_ = false;
  uint32_t error_ = 0;
};
