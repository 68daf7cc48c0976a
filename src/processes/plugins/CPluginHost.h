// CPluginHost: the per-process table of plug-in factories by name. It creates a plug-in on the
// first request for its name, hands the living instance to later requests, keeps the process
// alive while counted plug-ins live, tells its listeners when plug-ins appear and disappear, and
// passes child-termination notices to the plug-ins.
//
// The host mutex is held while a factory creates a plug-in: plug-in constructors must not call
// back into the host of their own process. Listener notifications never run under it; they are
// queued on the application's executor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processes/listeners/ListenersManagerBase.h"
#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IPluginApplication.h"
#include "processes/plugins/IPluginFactory.h"
#include "runtime/sync/ZTMutex.h"

class IPluginHostListener {
 public:
  virtual ~IPluginHostListener() = default;
  virtual ZTResult pluginCreatedEvent(const ZTString& name) = 0;
  virtual ZTResult pluginReleasedEvent(const ZTString& name) = 0;
};

class CPluginHost : public IPluginFactoryHost {
 public:
  CPluginHost();
  ~CPluginHost() override;
  CPluginHost(const CPluginHost&) = delete;
  CPluginHost& operator=(const CPluginHost&) = delete;

  // 2021 for none, 2009 when a factory of that name exists (the first stays in use).
  ZTResult addFactory(const std::shared_ptr<IPluginFactory>& factory);
  // 2008 for a name without factory; a counted factory: 2007 without an application, 2019 while
  // the process is quitting.
  virtual ZTResult getPlugin(const ZTString& name, std::shared_ptr<IPlugin>& out);
  // Hands the flags to the process's log forwarding; 2000.
  virtual ZTResult setLogFilter(bool debug, bool stat, bool statDb);
  // Tells every living plug-in that offers IPluginParent; 2021 for an empty name.
  virtual ZTResult childTerminated(const ZTString& name, int32_t index);

  ZTResult addListener(const std::shared_ptr<IPluginHostListener>& listener, int32_t& id);
  ZTResult removeListener(int32_t id);

  void setApplication(IPluginApplication* application) { application_ = application; }
  IPluginApplication* application() const { return application_; }

  void pluginDeleted(IPluginFactory* factory) override;
  void pluginReleased(IPluginFactory* factory) override;

 private:
  struct Entry {
    std::shared_ptr<IPluginFactory> factory;
    std::weak_ptr<IPlugin> instance;
  };
  using Listeners = ListenersManagerBase<IPluginHostListener>;

  Listeners& listenersManager();
  // Under the host mutex.
  Entry* find(const ZTString& name);
  ZTResult createLocked(Entry& entry, const ZTString& name, std::shared_ptr<IPlugin>& out);

  std::unique_ptr<Listeners> listenersManager_;
  std::vector<Entry> entries_;
  ZTMutex mutex_;
  IPluginApplication* application_ = nullptr;
  ZTMutex mutexGetListenersManager_;
};
