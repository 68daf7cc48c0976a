// The thread that locks the console ("callLockWorkStation"): the lock may wait on the session's
// screen locker, so it runs apart from whoever asks for it.
#pragma once

#include "runtime/threads/ZTThread.h"

class CLockWorkStationThread : public ZTThread {
 public:
  CLockWorkStationThread();
  ZTResult run() override;
};
