#include "combined/mains/ProcessMains.h"

#include <memory>

#include "capture/image/ZTPlatformUtils.h"
#include "combined/app/CCommAgentApp.h"
#include "automation/entrypoints/AutomationRegistration.h"
#include "combined/app/FeaturePlugins.h"
#include "combined/app/SessionControlCustomerHost.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/safemode/Boot.h"
#include "combined/mains/MediumMain.h"
#include "combined/mains/ProgramUsage.h"
#include "customerui/launcher/HostPluginCreator.h"
#include "ipc/core/LoggingIpc.h"
#include "ipc/core/LoggingTargetAdapter.h"
#include "pal/desktop/PalDisplay.h"
#include "pal/files/PalFiles.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/process/PalConsole.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/process/PalShutdownParameters.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/logging/CLoggingForward.h"
#include "processes/logging/CLoggingService.h"
#include "processes/logging/LogStatDb.h"
#include "processes/monitor/CDependencyWatcher.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "processes/providers/CIpcProviderPlugin.h"
#include "processes/resource/ResourceManager.h"
#include "processes/service/CService.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/host/CHostPluginFactory.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/logoff/CLogoffMonitorThread.h"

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

// Where this process comes in the order the system ends processes at the end of a session.
constexpr uint32_t kCommShutdownLevel = 0x100;
constexpr uint32_t kSystemShutdownLevel = 0x101;
constexpr uint32_t kUserShutdownLevel = 0x105;
constexpr uint32_t kHostShutdownLevel = 0x100;
constexpr uint32_t kHighShutdownLevel = 0x100;
constexpr uint32_t kServiceShutdownLevel = 0x102;

void setShutdownPriority(uint32_t level) {
  if (!pal::setProcessShutdownParameters(level, pal::win32::SHUTDOWN_NORETRY_))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Setting the shutdown priority 0x%X failed", level);
}

// The process's one log-off monitor, shared by the medium main and the high main's body.
std::shared_ptr<CLogoffMonitorThread> gLogoffMonitor;

void startLogoffMonitor() {
  const ZTResult started = gLogoffMonitor->start();
  if (started.isError()) started.logWarning(u"Starting the log-off monitor failed");
}

// Stops the monitor, wakes it and gives it kJoinMs to end.
void stopLogoffMonitor() {
  if (!gLogoffMonitor) return;
  gLogoffMonitor->stop();
  gLogoffMonitor->interrupt();
  const ZTResult joined = gLogoffMonitor->join(CLogoffMonitorThread::kJoinMs, true, true);
  if (joined.isError()) joined.logWarning(u"Joining the log-off monitor failed");
}

// Stops and drops the monitor before the runtime's clean-up runs.
void dropLogoffMonitor() {
  stopLogoffMonitor();
  gLogoffMonitor.reset();
}

// Sets the log-off event on either kind of session end.
class LogoffListener : public ILogoffHandler {
 public:
  explicit LogoffListener(ZTEvent& logoff) : logoff_(logoff) {}
  void onLoggingOff() override { logoff_.set(); }
  void onShuttingDown() override { logoff_.set(); }

 private:
  ZTEvent& logoff_;
};

// Tells the log-off monitor to stop once the application has stopped.
class LogoffMonitorStop : public IPluginApplicationStopCallback {
 public:
  void onStopped() override {
    if (gLogoffMonitor) gLogoffMonitor->stop();
  }
};

std::string utf8(const ZTString& text) {
  return pal::utf16ToUtf8(std::u16string_view(text.c_str(), static_cast<size_t>(text.length())));
}

// Which of the causes that share code 2008 ended the load: the end line names it.
void noteResourceFailure(const ZTResult& loaded) {
  ZTString name;
  if (!getResourceDllName(ownCommandLine(), ZTString(), name).isError()) {
    setProgramEndCause("the resource library " + utf8(name) + " could not be loaded");
    return;
  }
  setProgramEndCause(loaded.getCode() == ZTError::eNotFound && readStoredResourceDll(name).isError()
                         ? "no ResourceDll given or stored"
                         : "the stored resource library " + utf8(name) + " could not be loaded");
}

// The part every plug-in main shares once its role steps are done: run, and the exit code.
int runPluginApplication(CPluginApplication& application) {
  CIpcProviderPlugin provider;
  application.setProvider(&provider);
  const ZTResult r = application.run();
  if (r.isError()) r.logError(u"Running the plug-in application failed");
  if (r.isError() && processParameter(u"StartID").empty())
    setProgramEndCause("no StartID given: not started by tvq_comm_customer");
  application.setProvider(nullptr);
  return static_cast<int>(pluginExitCode(r));
}

struct PluginRole {
  bool logContext;
  bool banner;
  uint32_t shutdownLevel;
  std::shared_ptr<IPluginFactory> (*factory)() = nullptr;
  // The feature plug-ins the role's process hosts beside it, and what they need of the process.
  void (*features)(CPluginApplication&) = nullptr;
  // The automation entry points it hands the agent.
  std::shared_ptr<EntryPointFactory> (*automation)(CPluginHost&) = nullptr;
  // What the process sets up once its resource library is loaded.
  void (*withResources)() = nullptr;
};

// The code names of the components a process hosts, registered before any other thread asks:
// the comm process logs the multicast session layer's codes, and the plug-in processes receive
// them through the session proxies.
void registerCodeNames() { ztRegisterResultCodeNamer(multicastErrorName); }

// The plug-in factories of the roles come with their subsystems; until then a plug-in process
// starts, connects to the comm process and serves nothing but the role's stand-in, if any.
int pluginMain(const PluginRole& role) {
  registerCodeNames();
  ZTRuntimeInit runtime;
  if (role.logContext) ztSetThreadLogContext(u"Main", false);
  setPluginLogForwarding(std::make_shared<CombinedLogForwarding>());
  CPluginApplication application;
  // The automation registry listens to this application's host: it stops before the host goes.
  struct AutomationStop {
    ~AutomationStop() { stopAutomation(); }
  } automationStop;
  if (role.factory) application.registerPluginFactory(role.factory());
  if (role.features) role.features(application);
  if (role.automation) role.automation(application.host());
  if (role.banner) logBanner();
  setShutdownPriority(role.shutdownLevel);
  const ZTResult loaded = loadResourceLibrary(ownCommandLine());
  if (loaded.isError()) {
    loaded.logError(u"Loading the resource library failed");
    noteResourceFailure(loaded);
    return static_cast<int>(loaded.getCode());
  }
  if (role.withResources) role.withResources();
  return runPluginApplication(application);
}

// The high main's body; the medium main runs it with the application it made.
int highBody() {
  registerCodeNames();
  ZTRuntimeInit runtime;
  ztSetThreadLogContext(u"Main", false);
  setPluginLogForwarding(std::make_shared<CombinedLogForwarding>());
  std::shared_ptr<CPluginApplication> own;
  if (!CPluginApplication::instance()) own = std::make_shared<CPluginApplication>();
  CPluginApplication& application = *CPluginApplication::instance();
  registerUserMediumPlugins(application);
  setShutdownPriority(kHighShutdownLevel);
  const bool ownMonitor = !gLogoffMonitor;
  if (ownMonitor) {
    gLogoffMonitor = std::make_shared<CLogoffMonitorThread>();
    startLogoffMonitor();
  }
  LogoffMonitorStop monitorStop;
  application.setStopCallback(&monitorStop);
  std::unique_ptr<ZTMutex> handOver;
  const ZTQueryString line = processQueryString();
  ZTString mutexName;
  int code = 0;
  if (!line.getValue(u"FdCustomerSyncMutexName", mutexName).isError() && !mutexName.empty()) {
    handOver = std::make_unique<ZTMutex>(mutexName.c_str(), ZTSyncScope::eGlobal);
    const ZTResultCode got = handOver->tryLock();
    if (got != ZTStatus::eYes && got != ZTThreadError::eWaitAbandoned) code = ZTError::eExists;
  }
  if (code == 0) {
    logBanner();
    const ZTResult loaded = loadResourceLibrary(ownCommandLine());
    if (loaded.isError()) {
      loaded.logError(u"Loading the resource library failed");
      noteResourceFailure(loaded);
      code = static_cast<int>(loaded.getCode());
    } else {
      code = runPluginApplication(application);
    }
    if (handOver) handOver->unlock();
  }
  application.setStopCallback(nullptr);
  // While the runtime is still up; the medium main drops its own.
  if (ownMonitor) dropLogoffMonitor();
  return code;
}

}  // namespace

void registerSystemFeaturePlugins(CPluginApplication& application) {
  application.registerPluginFactory(makeChatPluginFactory());
  application.registerPluginFactory(makeMonitoringPluginFactory());
  application.registerPluginFactory(makeSessionControlCustomerPluginFactory());
}

void registerUserMediumPlugins(CPluginApplication& application) {
  application.registerPluginFactory(makeFileTransferPluginFactory());
  application.registerPluginFactory(makeDiagnosticsPluginFactory());
}

int tvqCommMain() {
  registerCodeNames();
  ZTRuntimeInit runtime;
  // Started by hand, SIGTERM and Ctrl-C stop the system in order.
  if (!pal::installStopRequest()) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Installing the stop request failed");
  ztSetThreadLogContext(u"Main", false);
  setPluginLogForwarding(std::make_shared<CombinedLogForwarding>());
  const ZTString commandLine = ownCommandLine();
  CPluginApplication application(commandLine);
  setShutdownPriority(kCommShutdownLevel);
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

std::string tvqCommLogPath() {
  const ZTString file = CLoggingService::currentLogFileName();
  std::string path;
  if (file.empty() || !pal::mapPath(std::u16string_view(file.c_str(), static_cast<size_t>(file.length())), path))
    return {};
  return path;
}

ZTResult launcherRestoreBootConfiguration() { return Boot::restore(); }

int tvqSystemMain() {
  if (ownCommandLine().find(u"-restore_boot") < 0)
    return pluginMain({true, true, kSystemShutdownLevel, makeLauncherCustomerFactory, registerSystemFeaturePlugins,
                       registerSystemAutomation});
  ZTRuntimeInit runtime;
  ztSetThreadLogContext(u"Main", false);
  CPluginApplication application;
  // The object-call layer checks its callers itself: there is no call security to set here.
  const bool com = !pal::hrFailed(pal::coInitializeEx(true));
  const ZTResult restored = launcherRestoreBootConfiguration();
  if (restored.isError()) restored.logWarning(u"Restoring the boot configuration failed");
  if (com) pal::coUninitialize();
  return 0;
}

void registerUserFeaturePlugins(CPluginApplication& application) {
  application.registerPluginFactory(makeUICustomerPluginFactory());
  application.registerPluginFactory(makeUICustomerLauncherPluginFactory());
  application.registerPluginFactory(makeViewPluginFactory());
}

// The user process's dialogs are framed ones from the resource library's templates, and its
// texts are the library's, whichever UI plug-in shows them first: the launcher UI's proxy prompt
// may come before any session window.
void useResourcesForUI() {
  const pal::ResourceModule* module = ZTResourceLibrary::getModuleHandle();
  ZTString::setInstance(module);
  if (!uilib::CDialog::dialogFactory())
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(module));
}

int tvqUserMain() {
  // The user's windows show on the desktop the process was started on; without one they stay
  // the process's own.
  pal::selectDisplay(pal::DisplayKind::X11);
  return pluginMain({true, true, kUserShutdownLevel, makeClipboardPluginFactory, registerUserFeaturePlugins,
                     registerUserAutomation, useResourcesForUI});
}
// The Host captures and plays input on the desktop its process was started on: its X display
// becomes the capture layer's display (nothing else opens one for it).
void openHostDesktop(CPluginApplication&) {
  if (!ZTPlatformUtils::getDisplay()) ZTPlatformUtils::setDisplay(pal::desktop::openX11Display(nullptr));
}

namespace {
std::shared_ptr<IPluginFactory> makeProductHostPluginFactory() { return makeHostPluginFactory(hostPluginCreator); }
}  // namespace

int tvqHostMain() {
  return pluginMain({false, false, kHostShutdownLevel, makeProductHostPluginFactory, openHostDesktop});
}

int tvqUserHighMain() { return highBody(); }

// Hands the work to an elevated high process when it should, else does it itself.
int tvqUserMediumMain() {
  ZTRuntimeInit runtime;
  CPluginApplication application;
  setShutdownPriority(kHighShutdownLevel);
  ZTEvent logoff(u"evLogoff", 1);
  const auto listener = std::make_shared<LogoffListener>(logoff);
  gLogoffMonitor = std::make_shared<CLogoffMonitorThread>();
  gLogoffMonitor->setHandler(listener);
  startLogoffMonitor();
  MediumHandOver steps;
  steps.runBody = highBody;
  steps.stopLogoffMonitor = stopLogoffMonitor;
  const int code = runMediumHandOver(steps, logoff, ownParameterText(), pal::currentProcessId());
  dropLogoffMonitor();
  return code;
}

// The service builds no plug-in application: it runs CService under the service layer.
int tvqServiceMain() {
  ZTRuntimeInit runtime;
  const ZTString commandLine = ownCommandLine();
  // A name given is stored, once it loaded, for the runs that start without it (the installed
  // "Start=service"); those take the stored one.
  ZTString resourceDll;
  const bool given = !getResourceDllName(ZTString(), resourceDll).isError();
  if (given || !readStoredResourceDll(resourceDll).isError()) {
    const ZTResult loaded = loadResourceLibrary(ownCommandLine());
    if (loaded.isError()) return static_cast<int>(loaded.getCode());
    if (given) storeResourceDll(resourceDll);
  }
  setShutdownPriority(kServiceShutdownLevel);
  CService service(resourceDll, commandLine);
  return service.run();
}
