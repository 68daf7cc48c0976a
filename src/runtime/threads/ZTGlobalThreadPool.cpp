#include "runtime/threads/ZTGlobalThreadPool.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

// Neither is destroyed at exit: the pool is stopped before the runtime's globals go (below), and
// callers still running then may ask for it.
std::mutex& poolLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::shared_ptr<ZTGlobalThreadPool>& pool() {
  static auto* holder = new std::shared_ptr<ZTGlobalThreadPool>();
  return *holder;
}

// A process that ends through exit() while the pool runs (the main's clean-up never ran) stops it
// here. Registered after load, this runs before the destructors of the globals made at load (the
// runtime's state among them), so the workers' last lock, log line and end still find them.
void stopAtExit() { ZTGlobalThreadPool::shutdown(); }

}  // namespace

ZTGlobalThreadPool::ZTGlobalThreadPool() : ZTDynamicThreadPool(u"ZTGlobalThreadPool", 1, 10, 1000) {}

ZTResult ZTGlobalThreadPool::init() {
  {
    std::lock_guard lock(poolLock());
    if (pool()) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: already initialized", u"ZTGlobalThreadPool::init()");
      return ZTError::eNoError;
    }
    ZTGlobalThreadPool* made = new (std::nothrow) ZTGlobalThreadPool();
    if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    pool().reset(made);
  }
  ZTRuntimeInit::cleanupCallbacks().push_back(&ZTGlobalThreadPool::shutdown);
  static const bool stopsAtExit = std::atexit(&stopAtExit) == 0;
  static_cast<void>(stopsAtExit);
  return ZTError::eNoError;
}

std::shared_ptr<ZTGlobalThreadPool> ZTGlobalThreadPool::getInstance() {
  std::lock_guard lock(poolLock());
  return pool();
}

ZTResult ZTGlobalThreadPool::shutdown() {
  std::shared_ptr<ZTGlobalThreadPool> running;
  {
    std::lock_guard lock(poolLock());
    running.swap(pool());
  }
  if (!running) return ZTError::eNotInitialized;
  running->stop();
  return ZTError::eNoError;
}
