#include "ipc/core/RpcProxyWeakLiveManager.h"

#include <new>

#include "runtime/crash/ZTDebug.h"
#include "runtime/crash/ZTExceptionCodes.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "pal/exception/PalException.h"

namespace {

std::shared_ptr<CRpcProxyWeakLiveManager>* gHolder = nullptr;

const bool gStartup = [] {
  ZTRuntimeInit::registerStartup(3, [] { return CRpcProxyWeakLiveManager::create(); });
  return true;
}();

}  // namespace

CRpcProxyWeakLiveManager::CRpcProxyWeakLiveManager()
    : mapMutex_(u"CRpcProxyWeakLiveManager::_mapMutex"), cursor_(map_.end()) {}

CRpcProxyWeakLiveManager& CRpcProxyWeakLiveManager::instance() {
  if (!gHolder || !*gHolder) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, 0, 0, nullptr);
  }
  return **gHolder;
}

ZTResult CRpcProxyWeakLiveManager::create() {
  (void)gStartup;
  if (gHolder && *gHolder) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!gHolder) gHolder = new (std::nothrow) std::shared_ptr<CRpcProxyWeakLiveManager>();
  if (!gHolder) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  auto* object = new (std::nothrow) CRpcProxyWeakLiveManager();
  if (!object) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  gHolder->reset(object);
  ZTRuntimeInit::cleanupCallbacks().push_back([] { return destroy(); });
  return ZTError::eNoError;
}

ZTResult CRpcProxyWeakLiveManager::destroy() {
  if (!gHolder || !*gHolder) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  delete gHolder;
  gHolder = nullptr;
  return ZTError::eNoError;
}

ZTResult CRpcProxyWeakLiveManager::add(uint64_t key, const std::weak_ptr<IRemotable>& object) {
  if (key == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mapMutex_);
  auto [at, inserted] = map_.try_emplace(key, object);
  if (inserted) {
    cursor_ = at;
  } else {
    at->second = object;
  }
  return ZTError::eNoError;
}

std::shared_ptr<IRemotable> CRpcProxyWeakLiveManager::find(uint64_t key) {
  ZTGuard<ZTMutex> guard(&mapMutex_);
  sweepOne();
  const auto at = map_.find(key);
  return at == map_.end() ? nullptr : at->second.lock();
}

size_t CRpcProxyWeakLiveManager::size() {
  ZTGuard<ZTMutex> guard(&mapMutex_);
  return map_.size();
}

void CRpcProxyWeakLiveManager::sweepOne() {
  if (map_.empty()) return;
  if (cursor_ == map_.end()) cursor_ = map_.begin();
  const auto at = cursor_++;
  // Erasing a weak pointer never runs an object's destructor, so this is safe under the mutex.
  if (at->second.expired()) map_.erase(at);
  if (cursor_ == map_.end()) cursor_ = map_.begin();
}
