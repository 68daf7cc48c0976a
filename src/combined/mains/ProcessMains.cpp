#include "combined/mains/ProcessMains.h"

#include <memory>

#include "combined/app/CCommAgentApp.h"
#include "ipc/core/LoggingIpc.h"
#include "ipc/core/LoggingTargetAdapter.h"
#include "processes/logging/CLoggingForward.h"
#include "processes/logging/LogStatDb.h"
#include "processes/monitor/CDependencyWatcher.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "processes/providers/CIpcProviderPlugin.h"
#include "processes/resource/ResourceManager.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTMutex.h"

namespace {

// The process's log lines go to the comm process's logging service once its services manager is
// known; the statistics rows find the gateway logging through the same manager.
class CombinedLogForwarding : public IPluginLogForwarding {
 public:
  ZTResult install(const std::shared_ptr<IServicesManager>& services) override {
    if (!services) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
    std::shared_ptr<ILogging> logging;
    const ZTResult found = loggingServiceFrom(*services, logging);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    setStatDbLookup(statDbLookupFrom(services));
    return CLoggingForward::install(std::make_shared<CLoggingProxyTarget>(logging));
  }
  ZTResult uninstall() override { return CLoggingForward::uninstall(); }
  void setLogFilter(bool debug, bool stat, bool statDb) override { CLoggingForward::setLogFilter(debug, stat, statDb); }
};

ZTString ownCommandLine() { return processCommandLine(); }

void logBanner() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s %s (%s)", u"Tessaly Ondrel", u"1.6 Build 309", u"Release");
}

// The part every plug-in main shares once its role steps are done: run, and the exit code.
int runPluginApplication(CPluginApplication& application) {
  CIpcProviderPlugin provider;
  application.setProvider(&provider);
  const ZTResult r = application.run();
  if (r.isError()) r.logError(u"Running the plug-in application failed");
  application.setProvider(nullptr);
  return static_cast<int>(pluginExitCode(r));
}

// The plug-in factories of the roles come with their subsystems; until then a plug-in process
// starts, connects to the comm process and serves nothing.
int pluginMain(bool withLogContext, bool withBanner) {
  ZTRuntimeInit runtime;
  if (withLogContext) ztSetThreadLogContext(u"Main", false);
  setPluginLogForwarding(std::make_shared<CombinedLogForwarding>());
  CPluginApplication application;
  if (withBanner) logBanner();
  const ZTResult loaded = loadResourceLibrary(ownCommandLine());
  if (loaded.isError()) {
    loaded.logError(u"Loading the resource library failed");
    return static_cast<int>(loaded.getCode());
  }
  return runPluginApplication(application);
}

// The high main's body; `application` is the process's one when the medium main runs it.
int highBody(CPluginApplication* existing) {
  ZTRuntimeInit runtime;
  ztSetThreadLogContext(u"Main", false);
  setPluginLogForwarding(std::make_shared<CombinedLogForwarding>());
  std::unique_ptr<CPluginApplication> own;
  if (!existing) own = std::make_unique<CPluginApplication>();
  CPluginApplication& application = existing ? *existing : *own;
  std::unique_ptr<ZTMutex> handOver;
  const ZTQueryString line = processQueryString();
  ZTString mutexName;
  if (!line.getValue(u"FdCustomerSyncMutexName", mutexName).isError() && !mutexName.empty()) {
    handOver = std::make_unique<ZTMutex>(mutexName.c_str(), ZTSyncScope::eGlobal);
    const ZTResultCode got = handOver->tryLock();
    if (got != ZTStatus::eYes && got != ZTThreadError::eWaitAbandoned) return ZTError::eExists;
  }
  logBanner();
  const ZTResult loaded = loadResourceLibrary(ownCommandLine());
  int code = 0;
  if (loaded.isError()) {
    loaded.logError(u"Loading the resource library failed");
    code = static_cast<int>(loaded.getCode());
  } else {
    code = runPluginApplication(application);
  }
  if (handOver) handOver->unlock();
  return code;
}

}  // namespace

int tvqCommMain() {
  ZTRuntimeInit runtime;
  ztSetThreadLogContext(u"Main", false);
  setPluginLogForwarding(std::make_shared<CombinedLogForwarding>());
  const ZTString commandLine = ownCommandLine();
  CPluginApplication application(commandLine);
  application.registerPluginFactory(std::make_shared<ServicesManagerPluginFactory>());
  application.registerPluginFactory(std::make_shared<CDependencyRegistrant>());
  ZTResult r;
  {
    CommAgentAppCustomer app(application, commandLine);
    r = app.run();
  }
  if (r.isError()) r.logError(u"The comm process ends");
  return static_cast<int>(pluginExitCode(r));
}

int tvqSystemMain() { return pluginMain(true, true); }
int tvqUserMain() { return pluginMain(true, true); }
int tvqHostMain() { return pluginMain(false, false); }
int tvqUserHighMain() { return highBody(nullptr); }

// Handing the work to a high process needs an administrator whose rights are filtered and a
// shell that asks for elevation; neither exists here, so the medium process does the work itself.
int tvqUserMediumMain() {
  ZTRuntimeInit runtime;
  CPluginApplication application;
  return highBody(&application);
}
