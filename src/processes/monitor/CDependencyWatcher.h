// CDependencyWatcher: the comm process's tree of plug-in modules and their parent-child links,
// joined to the process monitoring thread. The comm application declares the links at start; the
// plug-in manager reports each started plug-in process (processStarting) and each announced
// orderly exit (processExiting); the module nodes decide what an exit means.
//
// Served as the plug-in "DependencyWatcher": its queryInterface answers the operation interface
// for kDependencyWatcherInterfaceId (2026 for any other id).
//
// Lock order: _mutexNotifications, then _mutex (taken again inside the lookup), then the monitoring
// thread's map mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "processes/monitor/CProcessMonitoringThread.h"
#include "processes/plugins/IPlugin.h"
#include "processes/plugins/IPluginFactory.h"
#include "processes/rpc/IRemotable.h"

class IPluginManager;

// {038ec31c-7a77-4039-9a33-1cf0769d62c0}
inline constexpr pal::GUID kDependencyWatcherInterfaceId = {
    0x038ec31c, 0x7a77, 0x4039, {0x9a, 0x33, 0x1c, 0xf0, 0x76, 0x9d, 0x62, 0xc0}};

inline constexpr const char16_t* kDependencyWatcherPluginName = u"DependencyWatcher";

class IDependencyWatcher : public IRemotable {
 public:
  // 2005 for a null policy (the current one stays); nodes made later get the new one.
  virtual ZTResult setTerminationPolicy(const std::shared_ptr<ITerminationPolicy>& policy) = 0;
  virtual ZTResult link(IPluginManager* manager, const ZTString& parentPlugin, const ZTString& childPlugin) = 0;
  // 2008 for a module that was never linked (the process is not watched).
  virtual ZTResult processStarting(const ZTString& moduleFileName, uint32_t processId, IModuleProcessHost* host,
                                   int32_t index) = 0;
  virtual ZTResult processExiting(const ZTString& moduleFileName, int32_t index) = 0;
  virtual void stop() = 0;
};

// The 32-bit FNV-1 hash of a text's UTF-16 code units (multiply, then exclusive-or).
uint32_t ztFnv1Hash(const std::u16string& text);

struct ZTFnv1Hasher {
  size_t operator()(const std::u16string& text) const { return ztFnv1Hash(text); }
};

class CDependencyWatcher : public CRemotableObject<IPlugin>,
                           public IDependencyWatcher,
                           public std::enable_shared_from_this<CDependencyWatcher> {
 public:
  // Starts the monitoring thread when both are given.
  CDependencyWatcher(std::shared_ptr<IModuleNodeFactory> factory, std::shared_ptr<IProcessMonitoring> monitoring);
  ~CDependencyWatcher() override;

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;

  ZTResult setTerminationPolicy(const std::shared_ptr<ITerminationPolicy>& policy) override;
  ZTResult link(IPluginManager* manager, const ZTString& parentPlugin, const ZTString& childPlugin) override;
  ZTResult processStarting(const ZTString& moduleFileName, uint32_t processId, IModuleProcessHost* host,
                           int32_t index) override;
  ZTResult processExiting(const ZTString& moduleFileName, int32_t index) override;
  void stop() override;

  // The node of a module, or none.
  std::shared_ptr<CModuleNode> findNode(const ZTString& moduleFileName);

 private:
  std::shared_ptr<CModuleNode> findOrMakeNode(const ZTString& moduleFileName);
  ZTResult linkNode(IPluginManager* manager, const ZTString& moduleFileName, const ZTString& pluginName,
                    std::shared_ptr<CModuleNode>& node);

  std::shared_ptr<IModuleNodeFactory> factory_;
  ZTMutex mutex_;
  std::unordered_map<std::u16string, std::shared_ptr<CModuleNode>, ZTFnv1Hasher> nodes_;
  ZTMutex mutexNotifications_;
  std::shared_ptr<IProcessMonitoring> monitoring_;
  std::shared_ptr<ITerminationPolicy> policy_;
};

// The factory of the plug-in "DependencyWatcher": a watcher over a new monitoring thread.
class CDependencyRegistrant : public CPluginFactoryBase, public std::enable_shared_from_this<CDependencyRegistrant> {
 public:
  CDependencyRegistrant();
  // 2004 when no watcher can be made.
  ZTResult create(std::shared_ptr<IPlugin>& out) override;
  ZTResult shutdown() override { return ZTError::eNoError; }
};
