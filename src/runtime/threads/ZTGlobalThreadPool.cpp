#include "runtime/threads/ZTGlobalThreadPool.h"

#include <mutex>
#include <new>

#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

std::mutex gLock;
std::shared_ptr<ZTGlobalThreadPool> gPool;

}  // namespace

ZTGlobalThreadPool::ZTGlobalThreadPool() : ZTDynamicThreadPool(u"ZTGlobalThreadPool", 1, 10, 1000) {}

ZTResult ZTGlobalThreadPool::init() {
  {
    std::lock_guard lock(gLock);
    if (gPool) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: already initialized", u"ZTGlobalThreadPool::init()");
      return ZTError::eNoError;
    }
    ZTGlobalThreadPool* pool = new (std::nothrow) ZTGlobalThreadPool();
    if (!pool) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    gPool.reset(pool);
  }
  ZTRuntimeInit::cleanupCallbacks().push_back(&ZTGlobalThreadPool::shutdown);
  return ZTError::eNoError;
}

std::shared_ptr<ZTGlobalThreadPool> ZTGlobalThreadPool::getInstance() {
  std::lock_guard lock(gLock);
  return gPool;
}

ZTResult ZTGlobalThreadPool::shutdown() {
  std::shared_ptr<ZTGlobalThreadPool> pool;
  {
    std::lock_guard lock(gLock);
    pool.swap(gPool);
  }
  if (!pool) return ZTError::eNotInitialized;
  pool->stop();
  return ZTError::eNoError;
}
