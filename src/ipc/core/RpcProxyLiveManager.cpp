#include "ipc/core/RpcProxyLiveManager.h"

#include <algorithm>
#include <new>

#include "pal/exception/PalException.h"
#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/crash/ZTExceptionCodes.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

std::shared_ptr<CRpcProxyLiveManagers>* gHolder = nullptr;

const bool gStartup = [] {
  ZTRuntimeInit::registerStartup(3, [] { return CRpcProxyLiveManagers::create(); });
  return true;
}();

using Taken = std::vector<std::shared_ptr<IRemotable>>;

}  // namespace

CRpcProxyLiveManager& CRpcProxyLiveManager::instance() {
  // Listing itself takes the registry's mutex, as its first use must.
  static CRpcProxyLiveManager* manager = [] {
    CRpcProxyLiveManagers& managers = CRpcProxyLiveManagers::instance();
    ZTGuard<ZTMutex> guard(&managers.managersMutex());
    static CRpcProxyLiveManager object;
    managers.addManager(&object);
    return &object;
  }();
  // The registry may have been destroyed and made anew since: list with the one there is now.
  if (CRpcProxyLiveManagers::exists()) CRpcProxyLiveManagers::instance().addManager(manager);
  return *manager;
}

CRpcProxyLiveManager::CRpcProxyLiveManager() : mapMutex_(u"CRpcProxyLiveManager::_mapMutex") {}

CRpcProxyLiveManager::~CRpcProxyLiveManager() {
  clear();
  if (CRpcProxyLiveManagers::exists()) CRpcProxyLiveManagers::instance().removeManager(this);
}

void CRpcProxyLiveManager::add(uint64_t key, const std::shared_ptr<IRemotable>& proxy) {
  ZTGuard<ZTMutex> guard(&mapMutex_);
  map_.emplace(key, proxy);
}

ZTResult CRpcProxyLiveManager::remove(uint64_t key) {
  std::shared_ptr<IRemotable> taken;
  {
    ZTGuard<ZTMutex> guard(&mapMutex_);
    const auto at = map_.find(key);
    if (at == map_.end()) return ztErrorAt(ZTCCLError::eNotRetained, ZT_HERE);
    taken = std::move(at->second);
    map_.erase(at);
  }
  return ZTError::eNoError;
}

void CRpcProxyLiveManager::proxyDied(const IRemotable* proxy) {
  Taken taken;
  {
    ZTGuard<ZTMutex> guard(&mapMutex_);
    for (auto at = map_.begin(); at != map_.end();) {
      if (at->second.get() == proxy) {
        taken.push_back(std::move(at->second));
        at = map_.erase(at);
      } else {
        ++at;
      }
    }
  }
}

void CRpcProxyLiveManager::clear() {
  Taken taken;
  {
    ZTGuard<ZTMutex> guard(&mapMutex_);
    if (map_.empty()) return;
    ztLog(ZTLogLevel::eError, nullptr, nullptr,
          u"CRpcProxyLiveManager::clear - There are proxy objects! It should be empty.");
    for (auto& entry : map_) taken.push_back(std::move(entry.second));
    map_.clear();
  }
}

size_t CRpcProxyLiveManager::size() {
  ZTGuard<ZTMutex> guard(&mapMutex_);
  return map_.size();
}

CRpcProxyLiveManagers::CRpcProxyLiveManagers() : managersMutex_(u"CRpcProxyLiveManagers::_managersMutex") {}

CRpcProxyLiveManagers& CRpcProxyLiveManagers::instance() {
  if (!exists()) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, 0, 0, nullptr);
  }
  return **gHolder;
}

bool CRpcProxyLiveManagers::exists() { return gHolder && *gHolder; }

ZTResult CRpcProxyLiveManagers::create() {
  (void)gStartup;
  if (exists()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!gHolder) gHolder = new (std::nothrow) std::shared_ptr<CRpcProxyLiveManagers>();
  if (!gHolder) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  auto* object = new (std::nothrow) CRpcProxyLiveManagers();
  if (!object) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  gHolder->reset(object);
  ZTRuntimeInit::cleanupCallbacks().push_back([] { return destroy(); });
  return ZTError::eNoError;
}

ZTResult CRpcProxyLiveManagers::destroy() {
  if (!exists()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  (*gHolder)->clearAll();
  delete gHolder;
  gHolder = nullptr;
  return ZTError::eNoError;
}

void CRpcProxyLiveManagers::addManager(IRpcProxyLiveManager* manager) {
  ZTGuard<ZTMutex> guard(&managersMutex_);
  if (std::find(managers_.begin(), managers_.end(), manager) == managers_.end()) managers_.push_back(manager);
}

void CRpcProxyLiveManagers::removeManager(IRpcProxyLiveManager* manager) {
  ZTGuard<ZTMutex> guard(&managersMutex_);
  managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
}

void CRpcProxyLiveManagers::proxyDied(const IRemotable* proxy) {
  ZTGuard<ZTMutex> guard(&managersMutex_);
  for (IRpcProxyLiveManager* manager : managers_) manager->proxyDied(proxy);
}

void CRpcProxyLiveManagers::clearAll() {
  ZTGuard<ZTMutex> guard(&managersMutex_);
  for (IRpcProxyLiveManager* manager : managers_) manager->clear();
}
