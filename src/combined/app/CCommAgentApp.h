// CCommAgentApp: the comm process. It owns the plug-in manager, declares which executable hosts
// which plug-in, serves the shared services, starts the one initial plug-in and lives as long as
// that plug-in does; then it stops every other plug-in process (killing those that linger) and
// signals the clean-exit event the service looks for. CommAgentAppCustomer fills in this
// product's processes, child links and services.
//
// The main thread runs run() and sleeps in the wait for the initial plug-in; the stop notice
// arrives on an inter-process call thread and only sets the stopped event. The control lock
// serialises the control between the main thread, stopInitialPlugin and the end of the wait.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pal/base/PalTypes.h"
#include "pal/exception/PalException.h"
#include "processes/manager/CPluginManager.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/IPluginControl.h"
#include "processes/plugins/IServicesManager.h"
#include "runtime/sync/ZTMutex.h"

class CLoggingService;

class CCommAgentApp {
 public:
  CCommAgentApp(CPluginApplication& application, const ZTString& commandLine, const ZTString& initialPlugin);
  virtual ~CCommAgentApp();
  CCommAgentApp(const CCommAgentApp&) = delete;
  CCommAgentApp& operator=(const CCommAgentApp&) = delete;

  // The final result of the process; a 2019 ends the process at once with exit code 2019.
  ZTResult run();
  // The initial plug-in reported a status; 0 (stopped) releases the wait.
  ZTResult statusChangeEvent(int32_t status);
  void stopInitialPlugin();

 protected:
  virtual ZTResult declarePlugins(CPluginManager& manager) = 0;
  virtual ZTResult linkPlugins(CPluginManager& manager, IDependencyWatcher& watcher) = 0;
  virtual ZTResult registerServices() = 0;
  virtual ZTResult initialize() { return ZTError::eNoError; }
  virtual ZTResult shutdown() { return ZTError::eNoError; }
  // A stop was requested: waits the plug-ins are in on the comm process's services end, so that
  // they can stop.
  virtual void cancelServiceWaits() {}

  ZTResult startInitialPluginAndWait();
  ZTResult initRemoteLoggingFromCommandLine();
  const ZTString& commandLine() const { return commandLine_; }
  CPluginApplication& application() { return application_; }

 private:
  class StatusListener;
  // Steps of startInitialPluginAndWait.
  ZTResult startInitialPlugin(int32_t& processId);
  // `gone`: the process had ended before it could be opened.
  ZTResult waitForInitialPlugin(pal::Handle process, bool gone, bool& died);
  // waitAny on `handles`; a stop request (SIGTERM, Ctrl-C) that comes first stops the initial
  // plug-in (after its waits in the services are cancelled), sets `stopRequested` and waits on.
  uint32_t waitOrStop(const std::vector<pal::Handle>& handles, uint32_t ms, bool& stopRequested);
  void stopOtherProcesses(int32_t initialPid, bool atOnce);
  void installLogForwarding();
  void flushLogging();
  static void flushLoggingFromFilter(void* self);
  void restoreExceptionFilter();
  void teardown(const ZTResult& result);

  CPluginApplication& application_;
  ZTString commandLine_;
  ZTString initialPluginName_;
  ZTMutex controlLock_;
  std::shared_ptr<IPluginControl> initialPluginControl_;
  std::shared_ptr<StatusListener> listener_;
  pal::Handle evInitialPluginStopped_;
  CPluginManager pluginManager_;
  std::unique_ptr<IIpcProvider> provider_;
  pal::ExceptionFilter previousFilter_ = nullptr;
  bool filterInstalled_ = false;
};

// The network layer's start-up and shut-down are not built yet; these answer 2000.
ZTResult commStartNetworkLayer(const ZTString& parameters);
void commShutdownNetworkLayer();

class LoggingPlugin;
class CommMSessionProvider;
namespace comm::session::rpc {
class RpcManager;
}

class CommAgentAppCustomer : public CCommAgentApp {
 public:
  CommAgentAppCustomer(CPluginApplication& application, const ZTString& commandLine);
  ~CommAgentAppCustomer() override;

 protected:
  ZTResult declarePlugins(CPluginManager& manager) override;
  ZTResult linkPlugins(CPluginManager& manager, IDependencyWatcher& watcher) override;
  ZTResult registerServices() override;
  ZTResult initialize() override;
  ZTResult shutdown() override;
  void cancelServiceWaits() override;

 private:
  std::shared_ptr<IServicesManager> servicesManager_;
  std::shared_ptr<comm::session::rpc::RpcManager> rpcManager_;
  std::shared_ptr<IRemotable> rpcManagerService_;
  std::shared_ptr<LoggingPlugin> rdlLogging_;
  std::shared_ptr<IRemotable> remoteLogLevel_;
  std::shared_ptr<CLoggingService> loggingService_;
  std::shared_ptr<IRemotable> loggingTarget_;
  std::shared_ptr<IRemotable> inetService_;
  // "MSessionProvider": the multicast sessions of every plug-in.
  std::shared_ptr<CommMSessionProvider> sessionProvider_;
};
