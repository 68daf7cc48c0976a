/*
 * Runs the comm process from start to exit around one initial plug-in, whose end decides the end
 * of the whole process. run() brings up the provider, the plug-ins, the services and the logging
 * in that order, then blocks in startInitialPluginAndWait until the plug-in stops, its process
 * dies or a stop is requested. The plug-in's status listener wakes that wait through an event, and
 * the control lock guards the pointer used to stop the plug-in. Afterwards the remaining plug-in
 * processes are ended and teardown() takes things down, except after an unexpected death, where
 * the process exits directly.
 */
#include "combined/app/CCommAgentApp.h"

#include <algorithm>
#include <array>
#include <vector>

#include "combined/app/CommExceptionFilter.h"
#include "combined/mains/ProcessMains.h"
#include "combined/mains/ProgramUsage.h"
#include "pal/base/PalLastError.h"
#include "pal/exception/PalException.h"
#include "pal/process/PalConsole.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "ipc/core/LoggingIpc.h"
#include "ipc/core/LoggingTargetAdapter.h"
#include "processes/plugins/IRemoteLogging.h"
#include "processes/plugins/PluginProvider.h"
#include "processes/providers/IpcProviderCA.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/platform/ZTQueryString.h"

namespace {

// Time the initial plug-in's process gets to exit by itself once its stop notice has arrived.
constexpr uint32_t kInitialQuitWaitMs = 10000;
// Applies to each of the other processes in turn, so three that do not quit can take 9 seconds
// together.
constexpr uint32_t kChildQuitWaitMs = 3000;
// Also stands in for an exit code that cannot be read. Being non-zero, it counts as a failure, and
// the log shows it as -1.
constexpr uint32_t kKilledExitCode = 0xFFFFFFFFu;

// Terminates the process and waits for it to be gone; false when it could not be opened or ended.
bool killProcess(int32_t pid) {
  const pal::Handle process = pal::openProcess(pid);
  if (!process) return false;
  const bool killed = pal::terminateProcess(process, kKilledExitCode);
  // Callers rely on the process being gone on return, so the wait has no limit; it is made only
  // when the termination was accepted.
  if (killed) pal::waitOne(process, pal::win32::INFINITE_);
  pal::closeHandle(process);
  return killed;
}

// True when the process ended within `ms`; a process that cannot be opened counts as a failed wait.
bool waitForProcess(int32_t pid, uint32_t ms) {
  const pal::Handle process = pal::openProcess(pid);
  if (!process) return false;
  // A timeout and a failed wait both give false, which stopOtherProcesses answers by killing the
  // process.
  const bool ended = pal::waitOne(process, ms) == pal::win32::WAIT_OBJECT_0_;
  pal::closeHandle(process);
  return ended;
}

// The remote level a LogLevel text names (compared without regard to case); false for none.
bool remoteLogLevel(const ZTString& text, int32_t& level) {
  static const struct {
    const char16_t* text;
    int32_t level;
  } kLevels[] = {{u"off", RemoteLogLevel::eOff},
                 {u"terse", RemoteLogLevel::eTerse},
                 {u"normal", RemoteLogLevel::eNormal},
                 {u"full", RemoteLogLevel::eFull}};
  for (const auto& l : kLevels) {
    // level is written only on a match, so an unknown text leaves the caller's value as it was.
    if (text.compareNoCase(l.text).getCode() != ZTStatus::eEqualTo) continue;
    level = l.level;
    return true;
  }
  return false;
}

}  // namespace

// Hears the initial plug-in's status changes; known across processes by its ids.
class CCommAgentApp::StatusListener : public CRemotableObject<IPluginStatusChangeListener> {
 public:
  explicit StatusListener(CCommAgentApp& app) : app_(app) {}
  ZTResult statusChangeEvent(int32_t status) override { return app_.statusChangeEvent(status); }

 private:
  // Not owned: the app has to outlive any status call made through this listener.
  CCommAgentApp& app_;
};

// The stop event starts unset and resets itself when a wait takes it. A notice that arrives before
// the wait begins therefore stays pending instead of being lost.
CCommAgentApp::CCommAgentApp(CPluginApplication& application, const ZTString& commandLine,
                             const ZTString& initialPlugin)
    : application_(application),
      commandLine_(commandLine),
      initialPluginName_(initialPlugin),
      controlLock_(u"CA _controlLock"),
      evInitialPluginStopped_(pal::makeEvent(pal::EventReset::Auto, false)),
      pluginManager_(commandLine, &application.host()) {
  listener_ = std::make_shared<StatusListener>(*this);
}

// The exception filter was given this object's address and the application a pointer to provider_,
// so both are detached before the members go. After a teardown() this only repeats what is already
// done.
CCommAgentApp::~CCommAgentApp() {
  restoreExceptionFilter();
  application_.setProvider(nullptr);
  if (evInitialPluginStopped_) pal::closeHandle(evInitialPluginStopped_);
}

// Only the stopped status matters to the wait; other values are accepted and ignored. No lock is
// taken, so a notice can come through while startInitialPlugin is running under the control lock.
ZTResult CCommAgentApp::statusChangeEvent(int32_t status) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u">>> %s", u"CCommAgentApp::statusChangeEvent()");
  if (status == PluginStatus::ePS_Stopped) pal::setEvent(evInitialPluginStopped_);
  return ZTError::eNoError;
}

// Does nothing before the plug-in has been started or once the wait for it is over, as the control
// is null then. It takes the control lock itself, so waitOrStop calls it without holding that
// lock.
void CCommAgentApp::stopInitialPlugin() {
  ZTGuard<ZTMutex> lock(&controlLock_);
  if (initialPluginControl_) initialPluginControl_->stop(ZTContainer());
}

// The forwarder goes first: lines still queued in it reach the file before the file closes.
void CCommAgentApp::flushLogging() {
  if (const std::shared_ptr<IPluginLogForwarding> forwarding = pluginLogForwarding()) forwarding->uninstall();
  std::shared_ptr<IServicesManager> services;
  std::shared_ptr<ILogging> logging;
  ZTResult r = ServicesManagerProvider::getManager(services);
  if (!r.isError()) r = loggingServiceFrom(*services, logging);
  if (r.isError()) {
    r.logError(u"Finding the logging service failed");
    return;
  }
  logging->flush();
}

// Plain function for the exception filter to call; self is the app pointer that run() passes to
// install().
void CCommAgentApp::flushLoggingFromFilter(void* self) { static_cast<CCommAgentApp*>(self)->flushLogging(); }

void CCommAgentApp::restoreExceptionFilter() {
  // The flag, not previousFilter_, tells whether our filter is in place, so a previous filter that
  // was null is put back as well. It also makes a second call harmless, as teardown() and the
  // destructor both come here.
  if (!filterInstalled_) return;
  CommExceptionFilter::restore(previousFilter_);
  filterInstalled_ = false;
  previousFilter_ = nullptr;
}

// Failures are logged and go no further: run() carries on without forwarding.
void CCommAgentApp::installLogForwarding() {
  const std::shared_ptr<IPluginLogForwarding> forwarding = pluginLogForwarding();
  std::shared_ptr<IServicesManager> services;
  const ZTResult found = ServicesManagerProvider::getManager(services);
  if (found.isError()) {
    found.logError(u"Finding the services manager failed");
    return;
  }
  if (!forwarding) return;
  const ZTResult installed = forwarding->install(services);

  if (installed.isError()) installed.logError(u"Installing the log forwarding failed");
}

ZTResult CCommAgentApp::run() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", ZTPlatform::getOSName().c_str());
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"OS Language:<%s>", ZTPlatform::getLanguageString().c_str());
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"Platform 11.5 Build 789");
  // When executeFile returns true the run is over. Nothing has been set up by then, so there is
  // nothing to tear down.
  if (executeFile(commandLine_)) return ZTError::eNoError;
  ZTResult result = initialize();
  result.log(ZTLogLevel::eWarning, u"Initialising the comm process");
  if (result.isError()) {
    // Passing the failed result on keeps teardown() from signalling a clean exit.
    teardown(result);
    return result;
  }
  // The provider has to be in place before the application starts, and startInitialPlugin later
  // asks it for the plug-in's process id.
  provider_ = std::make_unique<IpcProviderCA>(&pluginManager_);
  application_.setProvider(provider_.get());
  const ZTResult declared = declarePlugins(pluginManager_);
  // Failing to declare or link plug-ins is only a warning, while failing to start the application
  // or register the services ends the run.
  if (declared.isError()) declared.logWarning(u"Declaring the plug-ins failed");
  result = application_.start();
  if (result.isError()) {
    result.logError(u"Starting the application failed");
    teardown(result);
    return result;
  }
  // teardown() and the destructor undo this. While it is installed, the filter can flush the log
  // through this object.
  previousFilter_ = CommExceptionFilter::install(&CCommAgentApp::flushLoggingFromFilter, this);
  filterInstalled_ = true;
  const std::shared_ptr<IDependencyWatcher> watcher = pluginManager_.getDependencyWatcher();
  if (watcher) {
    const ZTResult linked = linkPlugins(pluginManager_, *watcher);
    if (linked.isError()) linked.logWarning(u"Linking the plug-ins failed");
  }
  result = registerServices();
  if (result.isError()) {
    result.logError(u"Registering the services failed");
    teardown(result);
    return result;
  }
  installLogForwarding();
  initRemoteLoggingFromCommandLine().log(ZTLogLevel::eWarning, u"Remote logging from the command line");
  result = startInitialPluginAndWait();
  result.log(ZTLogLevel::eError, u"The initial plug-in ended");
  // This is the code startInitialPluginAndWait gives when the plug-in died. The other processes
  // have been dealt with by then, and since exitProcess skips teardown(), the log is flushed here
  // first.
  if (result.getCode() == ZTError::eBadStatus) {
    flushLogging();
    // The end line the main would print: this end does not return there.
    if (const ProgramDescription* d = findProgramDescription("tvq_comm_customer"))
      pal::writeStandardError(programEndLine(*d, ZTError::eBadStatus, tvqCommLogPath()));
    pal::exitProcess(ZTError::eBadStatus);
  }
  teardown(result);
  return result;
}

// Undoes run() and also serves its early failures, so parts may not have been set up yet. Plug-ins
// are released while the provider and application still exist, and the log is flushed before the
// application stops. Errors met here are logged and do not change the result run() returns.
void CCommAgentApp::teardown(const ZTResult& result) {
  pluginManager_.releaseAll();
  restoreExceptionFilter();
  flushLogging();
  application_.stop().log(ZTLogLevel::eWarning, u"Stopping the application");
  // An initial plug-in that exits with code 5, for example, gives eSomeError, and no clean exit is
  // signalled.
  if (result.getCode() == ZTError::eNoError) signalCleanExit(commandLine_);
  // The application must let go of its raw pointer before the provider is destroyed.
  application_.setProvider(nullptr);
  provider_.reset();
  const ZTResult down = shutdown();
  if (down.isError()) down.logError(u"Shutting down failed");
}

// Looks for remote logging first as a plug-in and, when there is none, as a registered service,
// then applies the LogLevel value from the command line. A missing target, a missing level or an
// unknown word leaves remote logging as it is and still returns no error; only a lookup that
// really fails is passed back.
ZTResult CCommAgentApp::initRemoteLoggingFromCommandLine() {
  const ZTQueryString line(pluginCommandLineParameters(commandLine_), true);
  ZTString level;
  // An absent parameter becomes an empty text, which below means that no level is set.
  if (line.getValue(u"LogLevel", level).isError()) level.clear();
  level.toLower();
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = application_.host().getPlugin(u"RemoteLogging", plugin);
  // "Not found" leaves plugin null and leads to the service lookup below; any other error ends the
  // attempt.
  if (r.isError() && r.getCode() != ZTError::eNotFound) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IRemoteLogging> remote;
  if (plugin) {
    r = pluginQueryInterface(plugin, kRemoteLoggingInterfaceId, remote);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"No remote logging plugin installed.");
    r = ServicesManagerProvider::getService(kRemoteLoggingInterfaceId, remote);
    // The manager answers 2008 for an id it never held and 2002 for an expired service: neither is a failure.
    const ZTResultCode code = r.getCode();
    if (r.isError() && code != ZTError::eNotFound && code != ZTError::eNullPointer) return ztResultAt(r, ZT_HERE);
  }
  // A plug-in that answers no interface is treated like a missing service.
  if (!remote) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"No remote logging service added.");
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s setting log level '%s'",
        u"CCommAgentApp::initRemoteLoggingFromCommandLine()", level.c_str());
  if (level.empty()) return ZTError::eNoError;
  int32_t mapped = 0;
  if (!remoteLogLevel(level, mapped)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unknown log level passed at the command line: %s", level.c_str());
    return ZTError::eNoError;
  }
  r = remote->setRemoteLogLevel(mapped);
  if (r.isError()) r.logWarning(u"Setting the remote log level failed");
  return ZTError::eNoError;
}

// Expects the caller to hold the control lock, because it sets initialPluginControl_. processId is
// filled in only after a successful start and may be 0, in which case the caller has no process to
// watch.
ZTResult CCommAgentApp::startInitialPlugin(int32_t& processId) {
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = PluginProvider::getPlugin(initialPluginName_, plugin);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IPluginControl> control;
  r = pluginQueryInterface(plugin, kPluginControlInterfaceId, control);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // A query that succeeds without giving a control is an error here: the plug-in could be neither
  // started nor stopped.
  if (!control) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  // Registered before start(), so a plug-in that stops right away still sets the event.
  r = control->registerStatusChangeListener(listener_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  initialPluginControl_ = control;
  r = control->start(ZTContainer());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = provider_->getPluginProcessId(initialPluginName_, 0, processId);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

// Waits for the end of the initial plug-in and tells an orderly stop from a death, which died
// reports. The control lock must be free on entry: a stop request during the wait takes it, and so
// does the clean-up afterwards.
ZTResult CCommAgentApp::waitForInitialPlugin(pal::Handle process, bool gone, bool& died) {
  // The order gives the wait result its meaning: 0 is the stop notice and 1 the end of the
  // process. Without a process handle, only 0 can occur.
  std::vector<pal::Handle> handles{evInitialPluginStopped_};
  if (process) handles.push_back(process);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Waiting for the initial plugin to be stopped...");
  // A process that was gone before it could be opened ended without the stop notice unless the
  // notice is already there: waiting for it would never end.
  bool stopRequested = false;
  const uint32_t which = waitOrStop(handles, gone ? 0 : pal::win32::INFINITE_, stopRequested);
  // With gone set, the wait is a mere look at the event: signalled means the plug-in stopped
  // properly, a timeout means it died.
  const bool timedOut = gone && which == pal::win32::WAIT_TIMEOUT_;
  // Timeout and failure codes lie beyond the handle indices. The timeout of the zero-length look
  // is the one such answer that is expected.
  if (which >= handles.size() && !timedOut)
    return ztErrorAt(ZTError::eSomeError, u"Waiting for the initial plug-in failed", ZT_HERE);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Wait finished");
  // Asked to stop, the initial plug-in's process may end before its stop notice arrives.
  died = (which == 1 && !stopRequested) || timedOut;
  ZTGuard<ZTMutex> lock(&controlLock_);
  // The listener is unregistered only after an orderly stop. After a death the control is just
  // dropped.
  if (!died) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Initial plugin shut down notification received.");
    if (initialPluginControl_) initialPluginControl_->unregisterStatusChangeListener(listener_);
  }
  initialPluginControl_.reset();
  return ZTError::eNoError;
}

// Waits on the handles and also watches for a stop request, keeping the indices the caller knows.
// With two handles the stop event sits at index 2, so 0 and 1 mean what they meant before.
uint32_t CCommAgentApp::waitOrStop(const std::vector<pal::Handle>& handles, uint32_t ms, bool& stopRequested) {
  const pal::Handle stop = pal::stopRequestEvent();
  if (!stop || ms == 0) return pal::waitAny(handles, ms);
  std::vector<pal::Handle> withStop(handles);
  withStop.push_back(stop);
  const uint32_t which = pal::waitAny(withStop, ms);
  // Timeouts and failures leave here too, since only the stop event has this exact index.
  if (which != handles.size()) return which;
  stopRequested = true;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"A stop was requested: stopping the initial plug-in");
  cancelServiceWaits();
  stopInitialPlugin();
  // The stop event is left out this time, so it cannot end the wait again. The caller's unlimited
  // time applies anew: the plug-in has as long as it needs to report its stop or exit.
  return pal::waitAny(handles, ms);
}

ZTResult CCommAgentApp::startInitialPluginAndWait() {
  int32_t pid = 0;
  ZTResult r;
  pal::Handle process;
  bool gone = false;
  {
    // Covers starting the plug-in and opening its process, and is released before the wait, which
    // needs the lock for stop requests.
    ZTGuard<ZTMutex> lock(&controlLock_);
    r = startInitialPlugin(pid);
    if (r.isError()) return r;
    if (pid != 0) {
      // The handle is opened at once and kept to the end, so later waits and the exit code refer
      // to this process even if its id is reused.
      process = pal::openProcess(pid);
      // No such process (any other failure leaves the process unwatched).
      gone = !process && pal::lastError() == pal::win32::ERROR_INVALID_PARAMETER_;
      if (!process) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Opening the initial plug-in's process failed");
    }
  }
  bool died = false;
  r = waitForInitialPlugin(process, gone, died);
  if (r.isError()) {
    if (process) pal::closeHandle(process);
    return r;
  }
  ZTResult result = ZTError::eNoError;
  bool ended = false;
  if (died) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"The initial plug-in terminated unexpectedly.");
    result = ZTResult(ZTError::eBadStatus, u"The initial plug-in terminated unexpectedly.");
    // Nothing is left to wait for or kill, so both steps below are skipped.
    ended = true;
  } else if (process) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Waiting for initial plugin to quit (PID %d)...",
          u"CCommAgentApp::startInitialPluginAndWait()", pid);
    ended = pal::waitOne(process, kInitialQuitWaitMs) == pal::win32::WAIT_OBJECT_0_;
    if (!ended)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Error or timeout waiting for initial process",
            u"CCommAgentApp::startInitialPluginAndWait()");
  }
  const std::shared_ptr<IDependencyWatcher> watcher = pluginManager_.getDependencyWatcher();
  // Stopped before the kills below, so the watcher is no longer running when those processes end.
  if (watcher) watcher->stop();
  // Reached when the 10 seconds ran out or the wait failed.
  if (process && !ended) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Timeout waiting for initial plugin to quit, terminating...",
          u"CCommAgentApp::startInitialPluginAndWait()");
    if (pal::terminateProcess(process, kKilledExitCode)) {
      pal::waitOne(process, pal::win32::INFINITE_);
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - Killed initial plug-in process",
            u"CCommAgentApp::startInitialPluginAndWait()");
    }
  }
  // Catches a plug-in that announced its stop but exited badly. One killed just above has the exit
  // code 0xFFFFFFFF, so it ends in eSomeError as well. After a death the result is already
  // eBadStatus and stays so.
  if (!died && process) {
    uint32_t code = kKilledExitCode;
    if (!pal::processExitCode(process, code)) code = kKilledExitCode;
    if (code != 0) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - the initial plug-in exitted with error code %d", u"" __FILE__,
            static_cast<int32_t>(code));
      result = ZTResult(ZTError::eSomeError, u"the initial plug-in exitted with error code %d", static_cast<int32_t>(code));
    }
  }
  if (process) pal::closeHandle(process);
  // After a death the other processes are killed at once; otherwise each is given time to quit.
  stopOtherProcesses(pid, result.getCode() == ZTError::eBadStatus);
  return result;
}

void CCommAgentApp::stopOtherProcesses(int32_t initialPid, bool atOnce) {
  std::vector<int32_t> pids;
  pluginManager_.getProcessIds(pids);
  // The initial process has been handled by the caller already.
  pids.erase(std::remove(pids.begin(), pids.end(), initialPid), pids.end());
  for (const int32_t pid : pids) {
    // 0 names no process of its own that could be waited for or killed.
    if (pid == 0) continue;
    if (!atOnce) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"waiting for process %d to quit.", pid);
      // False covers both a process still running and one that could not be opened. For the latter
      // killProcess normally fails to open it too, and the loop moves on.
      if (waitForProcess(pid, kChildQuitWaitMs)) continue;
    }
    if (killProcess(pid)) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"killed process %d", pid);
  }
}
