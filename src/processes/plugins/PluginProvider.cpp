#include "processes/plugins/PluginProvider.h"

#include "processes/plugins/CPluginApplication.h"
#include "processes/rpc/RpcFactory.h"
#include "runtime/core/ZTLog.h"

namespace {

// The provider hands us one reference; the proxy takes its own.
ZTResult wrapRemotePlugin(pal::IUnknown* pointer, std::shared_ptr<IPlugin>& out) {
  std::shared_ptr<IRemotable> made;
  const ZTResult r = RpcFactory::createClientObject(kPluginInterfaceId, made, pointer);
  if (pointer) pointer->Release();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::dynamic_pointer_cast<IPlugin>(made);
  if (made && !out) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace

ZTResult PluginProvider::getPlugin(const ZTString& name, int32_t index, std::shared_ptr<IPlugin>& out) {
  out.reset();
  CPluginApplication* application = CPluginApplication::instance();
  if (!application) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (index < 0 || index == pluginProcessIndex()) {
    const ZTResult local = application->host().getPlugin(name, out);
    if (local.getCode() == ZTError::eNoError) return local;
  }
  IIpcProvider* provider = application->provider();
  if (!provider) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  pal::IUnknown* pointer = nullptr;
  const ZTResult r = index < 0 ? provider->getPlugin(name, &pointer) : provider->getIndexedPlugin(name, index, &pointer);
  if (r.isError()) {
    if (pointer) pointer->Release();
    return ztResultAt(r, ZT_HERE);
  }
  const ZTResult wrapped = wrapRemotePlugin(pointer, out);
  return wrapped.isError() ? ztResultAt(wrapped, ZT_HERE) : wrapped;
}

ZTResult PluginProvider::getServicesManager(std::shared_ptr<IPlugin>& out) {
  const ZTResult r = getPlugin(kServicesManagerPluginName, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ServicesManagerProvider::getManager(std::shared_ptr<IServicesManager>& out) {
  out.reset();
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = PluginProvider::getServicesManager(plugin);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = pluginQueryInterface(plugin, kServicesManagerInterfaceId, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return out ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNullPointer, ZT_HERE);
}

ZTResult ServicesManagerProvider::getRemotable(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  std::shared_ptr<IServicesManager> manager;
  ZTResult r = getManager(manager);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = manager->queryService(interfaceId, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return out ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNullPointer, ZT_HERE);
}
