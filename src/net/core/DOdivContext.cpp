#include "net/core/DOdivContext.h"

#include "net/config/DOdivConfig.h"
#include "net/monitor/JConnSpecMonitor.h"
#include "net/spec/JConnSpecCache.h"
#include "net/spec/JConnSpecMonitorBridge.h"

namespace comm::dodiv {

DOdivContext::~DOdivContext() {
  reserved403_.reset();
  proxySnapshot_.reset();
  broker_.releaseAll();
  if (auth_) auth_->stop();
  auth_.reset();
  authHolder_.reset();
  socketServices_.clear();
}

ServiceHolder* DOdivContext::setOnceSlot(int32_t id) {
  switch (id) {
    case ServiceId::eProxySnapshot: return &proxySnapshot_;
    case ServiceId::eUserCredentials: return &userCredentials_;
    case ServiceId::eConnSpecMonitor: return &connSpecMonitor_;
    case ServiceId::eRegistryMonitor: return &registryMonitor_;
    case ServiceId::eConfig: return &configHolder_;
    case ServiceId::eAuthProvider: return &authHolder_;
    case ServiceId::eReserved403: return &reserved403_;
    case ServiceId::eSpecCache: return &specCacheHolder_;
    case ServiceId::eSpecCacheBridge: return &bridge_;
    default: return nullptr;
  }
}

const ServiceHolder* DOdivContext::setOnceSlot(int32_t id) const {
  return const_cast<DOdivContext*>(this)->setOnceSlot(id);
}

ZTResult DOdivContext::install(const ServiceHolder& service) {
  if (!service) return ZTError::eNullPointer;
  const int32_t id = service->getId();
  if (id == ServiceId::eInstaller) {
    auto* installer = dynamic_cast<JServiceInstaller*>(service.get());
    return installer ? installer->install(*this) : ZTResult(ZTError::eNotImplemented);
  }
  if (setOnceSlot(id)) return installSetOnce(service);
  if (DOdivConfig::isSubServiceId(id)) {
    if (!config_) return ZTError::eNotFound;
    return config_->installSubService(service);
  }
  if (id >= ServiceId::eFirstSocketProvider && id <= ServiceId::eConfigBound) return installSocketService(service);
  return broker_.addProvider(id, service);
}

ZTResult DOdivContext::installSetOnce(const ServiceHolder& service) {
  const int32_t id = service->getId();
  ServiceHolder* slot = setOnceSlot(id);
  if (*slot) return ZTError::eExists;
  if (id == ServiceId::eConnSpecMonitor) {
    const auto bridge = std::dynamic_pointer_cast<JConnSpecMonitorBridge>(bridge_);
    if (!bridge) return ZTError::eNotFound;
    bridge->setMonitor(std::dynamic_pointer_cast<JConnSpecMonitor>(service));
  }
  *slot = service;
  switch (id) {
    case ServiceId::eConfig:
      config_ = std::dynamic_pointer_cast<DOdivConfig>(service);
      broker_.setConfig(config_);
      break;
    case ServiceId::eAuthProvider:
      auth_ = std::dynamic_pointer_cast<JAuthProviderService>(service);
      broker_.setAuth(auth_);
      linkCredentials();
      break;
    case ServiceId::eSpecCache:
      specCache_ = std::dynamic_pointer_cast<JConnSpecCache>(service);
      broker_.setCache(specCache_);
      break;
    case ServiceId::eUserCredentials: linkCredentials(); break;
    default: break;
  }
  return ZTError::eNoError;
}

ZTResult DOdivContext::removeUserCredentials(const ServiceHolder& service) {
  if (!service || userCredentials_ != service) return ZTError::eNotFound;
  userCredentials_.reset();
  if (auth_) auth_->setUserCredentials(nullptr);
  return ZTError::eNoError;
}

void DOdivContext::linkCredentials() {
  if (auth_ && userCredentials_) auth_->setUserCredentials(userCredentials_);
}

ZTResult DOdivContext::installSocketService(const ServiceHolder& service) {
  const int32_t id = service->getId();
  if (socketServices_.count(id)) return ZTError::eExists;
  socketServices_[id] = service;
  if (auto* factory = dynamic_cast<JSocketProviderFactoryBase*>(service.get())) {
    const bool withAuth = id <= ServiceId::eConfigAuthBound2;
    const bool withBroker = id <= ServiceId::eLastSocketProviderGroup;
    factory->bind(config_, withAuth ? auth_ : nullptr, withBroker ? &broker_ : nullptr);
  }
  return ZTError::eNoError;
}

ServiceHolder DOdivContext::getService(int32_t id) const {
  if (const ServiceHolder* slot = setOnceSlot(id)) return *slot;
  if (DOdivConfig::isSubServiceId(id)) return config_ ? config_->getSubService(id) : nullptr;
  const auto at = socketServices_.find(id);
  if (at != socketServices_.end()) return at->second;
  return broker_.getFactory(id);
}

}  // namespace comm::dodiv
