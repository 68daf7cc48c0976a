// CPluginManager: in the comm process, the table of declared executables (process files) and of
// the plug-ins each hosts. It finds the process for a requested plug-in and instance index
// (launching it through the file's process host), keeps the log filter every process applies,
// learns of processes that are about to quit and knows the dependency watcher.
//
// The table lock guards both lists, the filter mutex the flags; setLogFilter never holds the
// table lock while it calls into children. Files and launch records are added at start and extra
// instances on demand; nothing is removed before destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processes/manager/CPluginFile.h"
#include "processes/manager/IPluginManager.h"
#include "processes/monitor/CDependencyWatcher.h"
#include "runtime/sync/ZTMutex.h"

class CPluginHost;

class CPluginManager : public IPluginManager {
 public:
  // `commandLine`: the comm process's full command line; `ownHost`: its plug-in host.
  CPluginManager(const ZTString& commandLine, CPluginHost* ownHost);
  ~CPluginManager() override;
  CPluginManager(const CPluginManager&) = delete;
  CPluginManager& operator=(const CPluginManager&) = delete;

  ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) override;
  ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) override;
  ZTResult isMultiInstance(const ZTString& moduleFileName) override;
  ZTResult declareProcess(const ZTString& moduleFileName, bool singleInstance, int32_t launchMode, bool asUser,
                          const ZTString& extraParameters, CPluginFile** out) override;
  ZTResult findProcess(const ZTString& moduleFileName, CPluginFile** out) override;
  ZTResult beforeModuleQuit(int32_t processId, int32_t exitValue) override;
  ZTResult getModuleFileName(const ZTString& pluginName, ZTString& out) override;
  ZTResult getProcessIds(std::vector<int32_t>& out) override;
  ZTResult setLogFilter(bool debug, bool stat, bool statDb) override;
  ZTResult getLogFilter(bool& debug, bool& stat, bool& statDb) override;
  void releaseAll() override;
  ZTResult getPluginProcessId(const ZTString& name, int32_t index, int32_t& out) override;
  ZTResult findProcessByPid(int32_t processId, CPluginFile** out) override;
  ZTResult registerDependency(const ZTString& moduleFileName, uint32_t processId, IModuleProcessHost* host,
                              int32_t index) override;
  std::shared_ptr<IDependencyWatcher> getDependencyWatcher() override;
  ZTResult getCommandLineString(ZTString& out) override;
  ZTMutex& launchMutex() override { return startAsUserMutex_; }

  // Enters a plug-in of a declared file into the plug-in list (2009 for a name declared already).
  ZTResult addPlugin(CPluginFile* file, const ZTString& name);
  // The plug-in's launch record for `index` (a multi-instance file gains the instance), or none.
  PluginLaunch* getPluginLaunch(const ZTString& name, int32_t index);
  ZTResult getPluginAt(const ZTString& name, int32_t index, pal::IUnknown** out);
  ZTResult isMultiInstancePlugin(const ZTString& name);

 private:
  // Under the table lock.
  PluginLaunch* findLaunch(const ZTString& name);

  ZTMutex startAsUserMutex_;
  ZTMutex tableLock_;
  std::vector<std::unique_ptr<PluginLaunch>> plugins_;
  std::vector<std::shared_ptr<CPluginFile>> processes_;
  ZTMutex mutex_;
  bool debug_ = false;
  bool stat_ = true;
  bool statDb_ = true;
  std::shared_ptr<IDependencyWatcher> watcher_;
  ZTMutex watcherMutex_;
  ZTString commandLine_;
  CPluginHost* ownHost_;
};
