#include "processes/plugins/CServicesManagerPlugin.h"

#include <new>

#include "processes/plugins/PluginProvider.h"

CServicesManagerPlugin::CServicesManagerPlugin() : servicesMutex_(u"CServicesManagerPlugin::_servicesMutex") {}

ZTResult CServicesManagerPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (!(interfaceId == kServicesManagerInterfaceId)) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  const std::shared_ptr<CServicesManagerPlugin> self = weak_from_this().lock();
  if (!self) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  out = std::static_pointer_cast<IServicesManager>(self);
  return ZTError::eNoError;
}

ZTResult CServicesManagerPlugin::addService(const pal::GUID& interfaceId, const std::shared_ptr<IRemotable>& service) {
  ZTGuard<ZTMutex> guard(&servicesMutex_);
  if (services_.count(interfaceId)) return ztErrorAt(ZTError::eExists, ZT_HERE);
  services_[interfaceId] = service;
  return ZTError::eNoError;
}

ZTResult CServicesManagerPlugin::queryService(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& service) {
  service.reset();
  ZTGuard<ZTMutex> guard(&servicesMutex_);
  const auto at = services_.find(interfaceId);
  if (at == services_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  service = at->second.lock();
  return ZTError::eNoError;
}

ServicesManagerPluginFactory::ServicesManagerPluginFactory() : CPluginFactoryBase(kServicesManagerPluginName, 0) {}

ZTResult ServicesManagerPluginFactory::create(std::shared_ptr<IPlugin>& out) {
  out.reset();
  std::shared_ptr<CServicesManagerPlugin> made(new (std::nothrow) CServicesManagerPlugin());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  plugin_ = made;
  out = made;
  return ZTError::eNoError;
}

ZTResult ServicesManagerPluginFactory::shutdown() {
  plugin_.reset();
  return ZTError::eNoError;
}
