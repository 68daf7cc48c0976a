// The plug-in manager as its neighbours see it: the dependency watcher, the process hosts that
// launch children, the inter-process adapters and the comm process's provider.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pal/objcall/PalUnknown.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class CPluginFile;
class CDependencyWatcher;
class IDependencyWatcher;
class IModuleProcessHost;
class ZTMutex;

class IPluginManager {
 public:
  virtual ~IPluginManager() = default;
  // Plug-ins of other processes are handed out as component-object pointers with one reference
  // for the caller (the plug-in's IPluginIpcAdapter).
  virtual ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) = 0;
  virtual ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) = 0;
  // 1001 (several instances), 1000 (one) or 2008 (no such file).
  virtual ZTResult isMultiInstance(const ZTString& moduleFileName) = 0;
  virtual ZTResult declareProcess(const ZTString& moduleFileName, bool singleInstance, int32_t launchMode, bool asUser,
                                  const ZTString& extraParameters, CPluginFile** out) = 0;
  virtual ZTResult findProcess(const ZTString& moduleFileName, CPluginFile** out) = 0;
  virtual ZTResult beforeModuleQuit(int32_t processId, int32_t exitValue) = 0;
  virtual ZTResult getModuleFileName(const ZTString& pluginName, ZTString& out) = 0;
  virtual ZTResult getProcessIds(std::vector<int32_t>& out) = 0;
  virtual ZTResult setLogFilter(bool debug, bool stat, bool statDb) = 0;
  virtual ZTResult getLogFilter(bool& debug, bool& stat, bool& statDb) = 0;
  virtual void releaseAll() = 0;
  virtual ZTResult getPluginProcessId(const ZTString& name, int32_t index, int32_t& out) = 0;
  virtual ZTResult findProcessByPid(int32_t processId, CPluginFile** out) = 0;
  virtual ZTResult registerDependency(const ZTString& moduleFileName, uint32_t processId, IModuleProcessHost* host,
                                      int32_t index) = 0;
  virtual std::shared_ptr<IDependencyWatcher> getDependencyWatcher() = 0;
  virtual ZTResult getCommandLineString(ZTString& out) = 0;
  virtual ZTMutex& launchMutex() = 0;
};
