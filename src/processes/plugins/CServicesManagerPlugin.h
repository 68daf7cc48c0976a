// CServicesManagerPlugin: the comm process's services manager, served as the plug-in
// "ServicesManager". It maps interface ids to services and holds none of them alive: whoever
// registered a service keeps it. The services mutex serialises the map; lookups and additions
// come from inter-process call threads and the comm main thread.
#pragma once

#include <map>
#include <memory>

#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IPluginFactory.h"
#include "processes/plugins/IServicesManager.h"
#include "runtime/sync/ZTMutex.h"

class CServicesManagerPlugin : public CRemotableObject<IPlugin>,
                               public IServicesManager,
                               public std::enable_shared_from_this<CServicesManagerPlugin> {
 public:
  CServicesManagerPlugin();

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }

  // The services manager's own id answers this object's IServicesManager; any other id 2026.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;
  // 2009 for an id that has a service; the first stays.
  ZTResult addService(const pal::GUID& interfaceId, const std::shared_ptr<IRemotable>& service) override;
  // 2008 for an id without a service; an expired service answers 2000 with an empty pointer.
  ZTResult queryService(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& service) override;

 private:
  ZTMutex servicesMutex_;
  std::map<pal::GUID, std::weak_ptr<IRemotable>> services_;
};

// Makes the services manager and keeps it until the application stops (flags 0: the manager
// holds no application reference). A second create replaces the kept manager.
class ServicesManagerPluginFactory : public CPluginFactoryBase {
 public:
  ServicesManagerPluginFactory();
  ZTResult create(std::shared_ptr<IPlugin>& out) override;
  ZTResult shutdown() override;

 private:
  std::shared_ptr<CServicesManagerPlugin> plugin_;
};
