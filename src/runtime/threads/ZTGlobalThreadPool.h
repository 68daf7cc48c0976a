// The process-wide dynamic pool ("ZTGlobalThreadPool", 1 to 10 workers, idle time 1,000 s) for
// callers without a pool of their own. Made by init at start-up; the runtime's clean-up stops it.
#pragma once

#include <memory>

#include "runtime/threads/ZTDynamicThreadPool.h"

class ZTGlobalThreadPool : public ZTDynamicThreadPool {
 public:
  ZTGlobalThreadPool();

  // Makes the pool and adds its shut-down to the runtime's clean-up callbacks; a second call
  // keeps the first pool.
  static ZTResult init();
  // Empty before init and after the clean-up.
  static std::shared_ptr<ZTGlobalThreadPool> getInstance();
  // Stops and releases the pool; ZTError::eNotInitialized without one.
  static ZTResult shutdown();
};
