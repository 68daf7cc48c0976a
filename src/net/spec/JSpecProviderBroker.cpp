#include "net/spec/JSpecProviderBroker.h"

#include "net/config/DOdivConfig.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {
constexpr const char16_t* kGetJediProvider = u"comm::dodiv::JSpecProviderBroker::getJediProvider()";
}

ZTResult JSpecProviderBroker::addProvider(int32_t id, const ServiceHolder& factory) {
  const auto typed = std::dynamic_pointer_cast<JSpecProviderFactory>(factory);
  if (id < ServiceId::eFirstSpecProvider || id > ServiceId::eLastSpecProvider || !typed) {
    return ZTError::eNotImplemented;
  }
  if (factories_.count(id)) return ZTError::eExists;
  factories_[id] = typed;
  return ZTError::eNoError;
}

ServiceHolder JSpecProviderBroker::getFactory(int32_t id) const {
  const auto at = factories_.find(id);
  return at == factories_.end() ? nullptr : at->second;
}

bool JSpecProviderBroker::hasSingleton() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(singleton_);
}

uint32_t JSpecProviderBroker::readSwitch(const char16_t* name) const {
  const auto entry = config_ ? config_->registry().connectionInfo() : nullptr;
  uint32_t value = 0;
  if (!entry || entry->readDWORD(name, value, 0).isError()) return 0;
  return value;
}

JSpecProviderPtr JSpecProviderBroker::create(int32_t id, const JPortList& target) const {
  const auto at = factories_.find(id);
  if (at == factories_.end()) return nullptr;
  JSpecProviderPtr provider = at->second->create(target);
  if (!provider) return nullptr;
  provider->setConfig(config_);
  provider->setCache(cache_);
  provider->setAuth(auth_);
  provider->setTarget(target);
  return provider;
}

ZTResult JSpecProviderBroker::getJediProvider(const JServerAddressesPtr& addresses, const JPortList& target,
                                              JSpecProviderPtr& provider, bool& shared) {
  provider.reset();
  shared = false;
  if (!factories_.count(ServiceId::eJediSpecProvider)) return ZTError::eNotImplemented;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    checkForCleanup();
    const bool forced = (config_ && config_->getParameter(ConfigParam::eForceMultProv) == 1) ||
                        readSwitch(u"ForceVerify") != 0;
    if (forced) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Creating new connection spec provider", kGetJediProvider);
      provider = create(ServiceId::eJediSpecProvider, target);
      if (provider) {
        provider->addServerAddresses(addresses);
        provider->start();
      }
    } else if (singleton_) {
      if (samePortSet(singleton_->getTarget(), target)) {
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Matched the singleton connection spec provider",
              kGetJediProvider);
        singleton_->addServerAddresses(addresses);
        provider = singleton_;
        shared = true;
      }
    } else {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Creating the singleton connection spec provider",
            kGetJediProvider);
      provider = create(ServiceId::eJediSpecProvider, target);
      if (provider) {
        provider->addServerAddresses(addresses);
        provider->start();
        singleton_ = provider;
        shared = true;
      }
    }
  }
  if (provider) return ZTError::eNoError;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Port mismatch - returning direct connection spec provider",
        kGetJediProvider);
  if (!factories_.count(ServiceId::eJediDirectSpecProvider)) return ZTError::eNotImplemented;
  provider = create(ServiceId::eJediDirectSpecProvider, target);
  if (!provider) return ZTError::eNotFound;
  provider->addServerAddresses(addresses);
  return ZTError::eNoError;
}

ZTResult JSpecProviderBroker::getCachedProvider(uint32_t targetAddress, const JPortList& ports,
                                                JSpecProviderPtr& provider) {
  provider.reset();
  if (!factories_.count(ServiceId::eJediCachedSpecProvider)) return ZTError::eNotImplemented;
  provider = create(ServiceId::eJediCachedSpecProvider, ports);
  if (!provider) return ZTError::eNotFound;
  provider->addServerAddresses(std::make_shared<const JServerAddresses>(JServerAddresses{targetAddress}));
  return ZTError::eNoError;
}

void JSpecProviderBroker::checkForCleanup() {
  if (readSwitch(u"ForceRescan") != 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
          u"JSpecProviderBroker::_checkForCleanup: Resetting the singleton connection spec provider");
    releaseShared();
  }
  if (const auto entry = config_ ? config_->registry().connectionInfo() : nullptr) entry->deleteValue(u"ForceRescan");
}

void JSpecProviderBroker::releaseShared() {
  for (JSpecProviderPtr* slot : {&singleton_, &secondShared_}) {
    if (*slot) (*slot)->stop();
    slot->reset();
  }
}

void JSpecProviderBroker::releaseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  releaseShared();
  config_.reset();
  cache_.reset();
}

}  // namespace comm::dodiv
