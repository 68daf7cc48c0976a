// How code anywhere in a process finds a plug-in by name, and a shared service by interface id,
// without knowing where it runs: the process's own host first, else the inter-process provider,
// whose answer is wrapped into a proxy by the client factory registered for IPlugin.
#pragma once

#include <cstdint>
#include <memory>

#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IServicesManager.h"

class PluginProvider {
 public:
  // Index -1 means any instance. A local host answers when the index is below 0 or the process's
  // own; otherwise (or when the host has no such plug-in) the provider is asked: 2007 without
  // one; an empty answer gives an empty plug-in and 2000; 2008 when no client factory is
  // registered for IPlugin.
  static ZTResult getPlugin(const ZTString& name, int32_t index, std::shared_ptr<IPlugin>& out);
  static ZTResult getPlugin(const ZTString& name, std::shared_ptr<IPlugin>& out) { return getPlugin(name, -1, out); }
  // The plug-in "ServicesManager".
  static ZTResult getServicesManager(std::shared_ptr<IPlugin>& out);
};

class ServicesManagerProvider {
 public:
  // The services manager's IServicesManager.
  static ZTResult getManager(std::shared_ptr<IServicesManager>& out);
  // The service under `interfaceId` as a T: 2002 when the manager holds an empty one (an expired
  // service), 2026 when the object is not a T.
  template <class T>
  static ZTResult getService(const pal::GUID& interfaceId, std::shared_ptr<T>& out) {
    out.reset();
    std::shared_ptr<IRemotable> service;
    const ZTResult r = getRemotable(interfaceId, service);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    out = std::dynamic_pointer_cast<T>(service);
    if (service && !out) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    return r;
  }

 private:
  static ZTResult getRemotable(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out);
};

// The name of the services manager's plug-in.
inline constexpr const char16_t* kServicesManagerPluginName = u"ServicesManager";
