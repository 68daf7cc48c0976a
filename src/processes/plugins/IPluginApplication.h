// The process's plug-in application as the host and the plug-ins see it, the process's
// inter-process provider as the application uses it, and the hook through which the log
// forwarding of the process is reached.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/objcall/PalUnknown.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTDynamicThreadPool.h"

class CPluginHost;
class IServicesManager;

class IPluginApplication {
 public:
  virtual ~IPluginApplication() = default;
  // 2019 "The process is already shutting down" once the quit event is set.
  virtual ZTResult addRef() = 0;
  // The release that brings the count from 1 to 0 sets the quit event.
  virtual void release() = 0;
  virtual ZTResult getCommandLineString(ZTString& out) = 0;
  virtual ZTResult getCommandLineValue(const ZTString& key, ZTString& value) = 0;
  virtual ZTResult setLogFilter(bool debug, bool stat, bool statDb) = 0;
  // The process's shared pool, made on first use.
  virtual std::shared_ptr<ZTDynamicThreadPool> getExecutor() = 0;
  virtual bool isShuttingDown() = 0;
};

// The process's inter-process provider (the comm process's own, or a plug-in process's link to
// it). Plug-ins of other processes arrive as component-object pointers with one reference for the
// caller.
class IIpcProvider {
 public:
  virtual ~IIpcProvider() = default;
  virtual ZTResult start(CPluginHost* host) = 0;
  virtual ZTResult postStart() = 0;
  virtual ZTResult stop(int32_t processIndex) = 0;
  virtual ZTResult getPlugin(const ZTString& name, pal::IUnknown** out) = 0;
  virtual ZTResult getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) = 0;
  virtual ZTResult getPluginProcessId(const ZTString& name, int32_t index, int32_t& processId) = 0;
  virtual ZTResult setLogFilter(bool debug, bool stat, bool statDb) = 0;
  virtual ZTResult getCommandLineString(ZTString& out) = 0;
};

// The forwarding of this process's log lines to the comm process's logging service, which a later
// layer provides. The application installs it once the services manager is found and removes it
// at stop; the host hands it the log filter.
class IPluginLogForwarding {
 public:
  virtual ~IPluginLogForwarding() = default;
  virtual ZTResult install(const std::shared_ptr<IServicesManager>& services) = 0;
  virtual ZTResult uninstall() = 0;
  virtual void setLogFilter(bool debug, bool stat, bool statDb) = 0;
};

// The process's log forwarding (none by default). Set it during start-up.
void setPluginLogForwarding(std::shared_ptr<IPluginLogForwarding> forwarding);
std::shared_ptr<IPluginLogForwarding> pluginLogForwarding();
