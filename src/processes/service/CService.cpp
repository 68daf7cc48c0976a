#include "processes/service/CService.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/security/PalSecurity.h"
#include "pal/security/PalSessionWatch.h"
#include "pal/service/PalService.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindowDirectory.h"
#include "processes/logging/LogFolder.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "processes/service/WindowsShutDownMonitorThread.h"
#include "crypto/entry/ZTSecureEntry.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTLogFileWriter.h"
#include "runtime/files/ZTFile.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/services/ZTServiceManager.h"

namespace {

constexpr const char16_t* kServiceProductKey = u"Software/Orvane/Tessaly Ondrel Customer";
constexpr const char16_t* kProtectedKey = u"Software/Orvane/PQT";
constexpr const char16_t* kDescription = u"Lets a support technician of Tessaly Ondrel reach this computer";
constexpr int32_t kLogRunFoldersKept = 20;

bool sameNoCase(const ZTString& a, const char16_t* b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }

bool runsAsLocalSystem() { return ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes; }

bool fileExists(const ZTString& path) { return ZTFile::exists(path).getCode() == ZTStatus::eYes; }

}  // namespace

int32_t CService::runModeOf(const ZTString& start) { return ZTServiceInfo::parseRunMode(start.c_str()); }

CService::CService(const ZTString& resourceDll, const ZTString& commandLine)
    : watcher_(std::make_unique<ZTWorkerThread>(u"Watcher", 3)),
      service_(kWaitHintMs, kWaitHintMs),
      runningDone_(u"CService::_runningDone", 1),
      commExitOkEvent_(ZTString::formatFromString(u"COMM_AGENT_EXIT_OK_%u", pal::currentProcessId()).c_str(), 1,
                       ZTSyncScope::eGlobal),
      evStop_(u"CService::_evStop", 1),
      watchStop_(u"CService::_watchStop", 1),
      commandLineMutex_(u"CService::_commandLine"),
      initialUserMutex_(u"InitialUser"),
      resourceDll_(resourceDll) {
  ZTString comm;
  if (ZTProcess::siblingExecutable(u"tvq_comm_customer.exe", comm)) commPath_.format(u"\"%s\"", comm.c_str());
  setLogProductFolder(u"Tessaly Ondrel");
  startHere_.setOwner(this);
  comApartment_ = pal::coGetCurrentProcess();
  comInitialised_ = !pal::hrFailed(pal::coInitializeEx(true));
  commandLine_ = commandLineParameters(commandLine);
  ZTString trigger;
  if (!commandLine_.getValue(u"Trigger", trigger).isError()) {
    triggerShortcut_ = trigger.equals(u"Shortcut") == ZTStatus::eYes;
    triggerUpgrade_ = !triggerShortcut_ && trigger.equals(u"Upgrade") == ZTStatus::eYes;
  }
  if (!commandLine_.getValue(u"Start", startOption_).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Start=%s", startOption_.c_str());
    if (runModeOf(startOption_) == ZTRunMode::eService) runningAsService_ = runsAsLocalSystem();
  }
  if (runningAsService_ && isRebootReconnectPending()) {
    rebootReconnectRestart_ = true;
    startHere_.writeRebootReconnect(0);
  }
  const ZTResult marshallers = startHere_.setupInterfaceMarshallers();
  if (marshallers.isError())
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Error in %s: %s, %d", u"_startHere.setupInterfaceMarshallers()",
          u"CService::CService()", static_cast<int32_t>(marshallers.getCode()));
}

CService::~CService() {
  stopSessionWatch();
  stopWatcher(30000);
  if (commProcess_) pal::closeHandle(commProcess_);
  startHere_.releaseExternalPointers();
  startHere_.stopNotifications();
  startHere_.revokeClassObject();
  startHere_.disconnectPeers();
  if (comInitialised_) pal::coUninitialize();
  runningDone_.set();
  // Its destructor posts the quit message and joins it (2 s).
  shutdownMonitor_.reset();
  if (logSink_) {
    ztUninstallLogLineSink();
    logSink_->close();
  }
}

void CService::stopWatcher(int32_t joinMs) {
  watchStop_.set();
  if (watcher_->isRunning().getCode() != ZTStatus::eYes) return;
  watcher_->stop();
  const ZTResult joined = watcher_->join(joinMs, false, false);
  if (joined.isError()) ztLogResultAt(ZTLogLevel::eWarning, joined, ZT_HERE);
}

ZTQueryString CService::commandLine() {
  ZTGuard<ZTMutex> guard(&commandLineMutex_);
  return commandLine_;
}

ZTString CService::commandLineValue(const char16_t* key) {
  ZTGuard<ZTMutex> guard(&commandLineMutex_);
  ZTString value;
  commandLine_.getValue(key, value);
  return value;
}

bool CService::isRebootReconnectPending() {
  uint32_t value = 0;
  CStartHereLoader probe;
  return !probe.readRebootReconnect(value).isError() && value != 0;
}

bool CService::isUnattendedSupportEnabled() {
  uint32_t value = 0;
  return !CStartHereLoader::readUnattendedSupport(value).isError() && value != 0;
}

int32_t CService::run() {
  ZTString startAsServiceText;
  const bool startAsService = !commandLine_.getValue(u"StartAsService", startAsServiceText).isError() &&
                              sameNoCase(startAsServiceText, u"YES");
  const int32_t mode = runModeOf(startOption_);
  if (mode == ZTRunMode::eNone) return 0;
  if (mode == ZTRunMode::eLogon) logonMode_ = true;
  if (!runningAsService_ || rebootReconnectRestart_) setupServiceLog();
  if (logonMode_) {
    sendLogonMessage();
    return 0;
  }
  if (mode == ZTRunMode::eStartSession && startAsService) {
    const ZTResult asked = startPreinstalledService();
    if (!asked.isError() || triggerShortcut_) return 0;
    if (onStart()) onRunning();
    return 0;
  }
  ZTResult r = service_.init(this, startOption_.c_str(), kServiceName, kDescription);
  if (r.isError())
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  else {
    r = service_.main();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  if (mode == ZTRunMode::eUpdate || mode == ZTRunMode::eRemove || mode == ZTRunMode::eUninstall) deleteProgramFiles();
  const bool install = mode == ZTRunMode::eInstallAuto || mode == ZTRunMode::eInstallManual;
  return install && r.isError() ? static_cast<int32_t>(r.getCode()) : 0;
}

ZTResult CService::startPreinstalledService() {
  if (!loaderIpcMarshalersReady()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  void* object = nullptr;
  pal::HRESULT h = pal::coGetClassObject(CLSID_StartHere, IPreinstalledServiceIpcAdapter::kIid, &object);
  if (pal::hrFailed(h) || !object) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s failed with 0x%X", u"CoGetClassObject()", static_cast<uint32_t>(h));
    return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  }
  auto* preinstalled = static_cast<IPreinstalledServiceIpcAdapter*>(object);
  ZTQueryString request = commandLine();
  ZTQueryString withoutStart;
  // The request carries this process's own keys; "Start" selects our mode only.
  ZTString text = request.encode(false);
  ZTString pair, kept;
  int32_t position = 0;
  while (!text.tokenize(pair, position, u"&").isError()) {
    if (pair.startsWith(u"Start=") == ZTStatus::eYes) continue;
    if (!kept.empty()) kept.append(u"&");
    kept.append(pair);
  }
  pal::BSTR line = pal::sysAllocString(kept.c_str());
  int32_t code = 0;
  pal::BSTR message = nullptr;
  h = preinstalled->startSession(line, &code, &message);
  pal::sysFreeString(line);
  pal::sysFreeString(message);
  preinstalled->Release();
  if (pal::hrFailed(h)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"The call to start the preinstalled service failed: %u\n",
          static_cast<uint32_t>(h));
    return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  }
  if (code != ZTError::eNoError) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Starting the preinstalled service failed: %u\n", static_cast<uint32_t>(code));
    return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  }
  return ZTError::eNoError;
}

bool CService::onStart() {
  ztSetThreadLogContext(u"Service", false);
  // Under the service manager this runs on the dispatcher's thread, which has no apartment yet:
  // without one the loader's class object cannot be registered and the comm process gets no StartID.
  if (pal::coGetCurrentProcess() != comApartment_ && !startComInitialised_)
    startComInitialised_ = !pal::hrFailed(pal::coInitializeEx(true));
  CFunctionTrace trace(u"CService::onStart()");
  if (runningAsService_) {
    // No boot carries out the file operations recorded for it (the removal's, the uninstaller's):
    // the service's start does.
    std::vector<std::u16string> failed;
    if (!pal::applyPendingFileRenames(&failed))
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the recorded file operations cannot be read",
            u"CService::onStart()");
    for (const std::u16string& source : failed)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the recorded operation on %s failed", u"CService::onStart()",
            source.c_str());
    ZTClearEntry product(kServiceProductKey, 0, 0);
    ZTString name;
    name.format(u"*%s_RestoreFromSafeMode", kServiceName);
    ZTString restore;
    if (!product.readString(name, restore, nullptr).isError() && !restore.empty()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Launching: %s", restore.c_str());
      if (ZTProcess::createProcess(restore, nullptr, nullptr)) product.deleteValue(name);
    }
  }
  const ZTResult registered = startHere_.registerClassObject(!runningAsService_);
  if (registered.isError())
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Error in %s: %s, %d", u"CService::onStart()", u"registerClassObject",
          static_cast<int32_t>(registered.getCode()));
  if (launchCommAgent()) {
    startWatch();
    // A run the watcher already ended has no listener to wait for.
    const std::array<pal::Handle, 2> waits{startHere_.firstServiceListenerRegistered().handle(), evStop_.handle()};
    if (pal::waitAny(waits, kFirstListenerWaitMs) == pal::win32::WAIT_TIMEOUT_)
      ztLog(ZTLogLevel::eError, nullptr, nullptr,
            u"Waiting for the initial plugin to register as listener with the service failed");
    return true;
  }
  startHere_.releaseExternalPointers();
  startHere_.stopNotifications();
  startHere_.revokeClassObject();
  leaveStartApartment();
  return false;
}

void CService::leaveStartApartment() {
  if (!startComInitialised_ || pal::coGetCurrentProcess() == comApartment_) return;
  pal::coUninitialize();
  startComInitialised_ = false;
}

bool CService::onRunning() {
  if (!runningAsService_) startShutdownMonitor();
  if (runningAsService_ && rebootReconnectRestart_) {
    std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(kProtectedKey, u"", 0, 0));
    ZTGuard<ZTMutex> guard(&initialUserMutex_);
    const ZTResult read = entry->readString(u"InitialUserName", initialUser_, u"");
    if (read.isError()) ztLogResultAt(ZTLogLevel::eError, read, ZT_HERE);
  }
  rebootReconnectRestart_ = false;
  startSessionWatch();
  evStop_.wait(-1);
  stopSessionWatch();
  startHere_.releaseExternalPointers();
  startHere_.stopNotifications();
  startHere_.revokeClassObject();
  leaveStartApartment();
  killLeftBehindProcesses();
  if (!runningAsService_) return true;
  if (isRebootReconnectPending()) {
    std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(kProtectedKey, u"", 0, 0));
    ZTGuard<ZTMutex> guard(&initialUserMutex_);
    ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"Saving user = %s", initialUser_.c_str());
    entry->writeString(u"InitialUserName", initialUser_.c_str());
  } else if (!startHere_.isManagedByClient() && !isUnattendedSupportEnabled()) {
    ZTString stored;
    startHere_.readString(u"UninstallService", stored);
    if (uninstallMode_ == 1 || uninstallRequested_ == 1 || (uninstallMode_ == 0 && sameNoCase(stored, u"YES")))
      startUninstaller();
  }
  return true;
}

void CService::onStop() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"onStop() - Stop requested");
  notifyServiceStop();
  stopWatcher(2000);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"waitng until the comm agent is finished...");
  const uint32_t pid = commPid_.load();
  bool stillRunning = false;
  if (pid != 0 && ZTProcess::waitForProcess(pid, kCommStopWaitMs, stillRunning) && stillRunning) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"waitng for the comm agent timed out.");
    if (!ZTProcess::waitForProcess(pid, 3000, stillRunning) || stillRunning) ZTProcess::killProcess(pid, 1);
  }
  evStop_.set();
}

void CService::onShutdown() {
  if (shutdownNotified_.exchange(true)) return;
  startHere_.notifyWindowsShutDown();
}

bool CService::notifyServiceStop() {
  startHere_.notifyServiceStop();
  return true;
}

void CService::setupServiceLog() {
  ZTString logPath;
  if (rebootReconnectRestart_) {
    startHere_.readString(u"LogPath", logPath);
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_[u"LogPath"] = logPath;
  } else {
    logPath = commandLineValue(u"LogPath");
  }
  if (logPath.empty()) {
    const ZTString userTemp = commandLineValue(u"UserTemp");
    if (!userTemp.empty()) {
      // As root a root the user owns is passed over for the temporary folder (LogFolder.h).
      setLogRoot(userTemp.c_str());
      ZTGuard<ZTMutex> guard(&commandLineMutex_);
      commandLine_[u"UserTemp"].clear();
    }
    if (logonMode_) {
      getNewestLogRunFolder(logPath);
    } else {
      ZTString made;
      createLogRunFolder(made);
      if (!made.empty()) {
        logPath = made;
        ZTGuard<ZTMutex> guard(&commandLineMutex_);
        commandLine_[u"LogPath"] = made;
      }
      pruneLogRunFolders(kLogRunFoldersKept);
    }
  }
  // The folder may be written without its closing separator ("/LogPath C:\logs"); the log names
  // here and the comm process's "LogName" are joined to it without one.
  if (!logPath.empty() && logPath.endsWith(u"\\") != ZTStatus::eYes && logPath.endsWith(u"/") != ZTStatus::eYes) {
    logPath.append(u"\\");
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_[u"LogPath"] = logPath;
  }
  ZTString file;
  for (int32_t number = 0; number < kLogFileNumbers; ++number) {
    file.format(u"%spqt_service-%s_%02u.log", logPath.c_str(), startOption_.c_str(), static_cast<uint32_t>(number));
    if (!fileExists(file)) break;
  }
  auto writer = std::make_shared<ZTLogFileWriter>();
  if (writer->create(file.c_str())) {
    logFile_ = file;
    logSink_ = writer;
    ztInstallLogLineSink(writer, 1);
    // Inside the logs folder this widens nothing (LogFolder.h).
    ZTString everyone;
    if (runsAsLocalSystem() && getEveryoneSid(everyone)) grantAccess(file, 0, everyone);
  }
  ztEnableDebugLines(true);
  ztSetThreadLogContext(u"Loader", false);
  ztLog(ZTLogLevel::eInfo, nullptr, u"QELCrypto", u"%s", ZTPlatform::getOSName().c_str());
}

// ---- session changes ----

void CService::startSessionWatch() {
  if (sessionWatch_) return;
  std::shared_ptr<pal::SessionSource> source = pal::sessionSource();
  if (!source) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"No session source: session changes are not followed");
    return;
  }
  sessionWatch_ = std::make_unique<pal::SessionWatch>(
      std::move(source), [this](uint32_t eventType, uint32_t sessionId) { onSessionChange(eventType, sessionId); });
}

void CService::stopSessionWatch() {
  if (sessionWatch_) sessionWatch_->stop();
  sessionWatch_.reset();
}

void CService::onSessionChange(uint32_t eventType, uint32_t sessionId) {
  switch (eventType) {
    case pal::svc::WTS_SESSION_LOGON_:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"WTS_SESSION_LOGON message received. Session id = %d",
            static_cast<int32_t>(sessionId));
      onSessionLogon(sessionId);
      break;
    case pal::svc::WTS_SESSION_LOGOFF_:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"WTS_SESSION_LOGOFF message received. Session id = %d",
            static_cast<int32_t>(sessionId));
      onSessionLogoff(sessionId);
      break;
    default: break;
  }
}

void CService::onConsoleConnect(uint32_t sessionId) {
  CFunctionTrace trace(u"CService::onConsoleConnect()");
  startHere_.notifyConsoleConnect(static_cast<int32_t>(sessionId));
}
void CService::onConsoleDisconnect(uint32_t sessionId) {
  CFunctionTrace trace(u"CService::onConsoleDisconnect()");
  startHere_.notifyConsoleDisconnect(static_cast<int32_t>(sessionId));
}
void CService::onRemoteConnect(uint32_t) { CFunctionTrace trace(u"CService::onRemoteConnect()"); }
void CService::onRemoteDisconnect(uint32_t) { CFunctionTrace trace(u"CService::onRemoteDisconnect()"); }
void CService::onSessionLogon(uint32_t sessionId) {
  CFunctionTrace trace(u"CService::onSessionLogon()");
  startHere_.notifySessionLogon(static_cast<int32_t>(sessionId));
}
void CService::onSessionLogoff(uint32_t sessionId) {
  CFunctionTrace trace(u"CService::onSessionLogoff()");
  startHere_.notifySessionLogoff(static_cast<int32_t>(sessionId));
}
void CService::onSessionLock(uint32_t sessionId) {
  CFunctionTrace trace(u"CService::onSessionLock()");
  startHere_.notifySessionLock(static_cast<int32_t>(sessionId));
}
void CService::onSessionUnlock(uint32_t sessionId) {
  CFunctionTrace trace(u"CService::onSessionUnlock()");
  startHere_.notifySessionUnlock(static_cast<int32_t>(sessionId));
}

void CService::captureInitialUser() {
  if (!runningAsService_) return;
  ZTGuard<ZTMutex> guard(&initialUserMutex_);
  uint32_t session = 0, uid = 0;
  std::u16string name, domain;
  bool isUser = false;
  pal::Token token;
  const bool found = pal::sessionProvider()->activeConsoleSession(session) &&
                     pal::sessionProvider()->sessionUser(session, uid) && pal::userToken(uid, session, token) &&
                     pal::tokenAccount(token, name, domain, isUser);
  if (found) {
    initialUser_ = name.c_str();
  } else {
    for (int32_t attempt = 0; attempt < 50; ++attempt) {
      ZTSleep(100);
      bool loggedOn = false;
      ZTString user;
      if (startHere_.factoryLoggedOnUser(0, true, loggedOn, user)) {
        if (loggedOn) initialUser_ = user;
        break;
      }
    }
  }
  ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"Initial user = %s", initialUser_.c_str());
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(kProtectedKey, u"", 0, 0));
  entry->deleteValue(u"InitialUserName");
}

// ---- shutdown monitor ----

void CService::startShutdownMonitor() {
  if (shutdownMonitor_) return;
  shutdownMonitor_ = std::make_unique<WindowsShutDownMonitorThread>(this, runsAsLocalSystem());
  const ZTResult started = shutdownMonitor_->start();
  if (started.isError()) ztLogResultAt(ZTLogLevel::eError, started, ZT_HERE);
}

bool CService::sendLogonMessage(int32_t giveUpMs) {
  const ZTString name = WindowsShutDownMonitorThread::windowClassName(true);
  const uint32_t start = ztGetTickCount();
  for (;;) {
    if (pal::postToPublishedWindow(name.c_str(), WindowsShutDownMonitorThread::kLogonMessage, 0, 0)) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Logon message successfully sent.");
      return true;
    }
    if (ztGetTickCount() - start >= static_cast<uint32_t>(giveUpMs)) return false;
    ZTSleep(kLogonRetryMs);
  }
}

void CService::onLoggingOff() {
  CFunctionTrace trace(u"CService::onLoggingOff()");
  onSessionLogoff(0);
  if (!runningAsService_) runningDone_.wait(-1);
}

void CService::onShuttingDown() {
  CFunctionTrace trace(u"CService::onShuttingDown()");
  onShutdown();
  if (!runningAsService_) runningDone_.wait(-1);
}

void CService::onLogon() {
  CFunctionTrace trace(u"CService::onLogon()");
  onSessionLogon(0);
}
