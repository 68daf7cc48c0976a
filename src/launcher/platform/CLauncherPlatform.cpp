#include "launcher/platform/CLauncherPlatform.h"

#include <string>
#include <vector>

#include "launcher/platform/CKeepAwakeThread.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/safemode/Boot.h"
#include "launcher/shortcuts/CShortcuts.h"
#include "launcher/storage/CLockWorkStationThread.h"
#include "launcher/storage/Preferences.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalLockSession.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/services/ZTServiceManager.h"

namespace {

constexpr const char16_t* kProductName = u"Tessaly Ondrel Customer";
constexpr const char16_t* kRunOnceKey = u"Software/Microsoft/Windows/CurrentVersion/RunOnce";
constexpr const char16_t* kRebootOp = u"CLauncherCustomerPlugin::rebootEvent()";

// What a reboot request did so far; undone in this order unless committed.
class RebootGuard {
 public:
  explicit RebootGuard(const PlatformServices& services) : services_(services) {}
  ~RebootGuard() {
    if (committed) return;
    if (bootChanged) {
      const ZTResult r = services_.bootRestore();
      if (r.isError()) r.logWarning();
    }
    if (rejoinWritten && services_.deleteRejoinRecord) services_.deleteRejoinRecord();
    if (restoreEntriesWritten) CLauncherPlatform::removeRestoreBootEntries();
    if (services_.rebootNotice) services_.rebootNotice(false);
  }
  RebootGuard(const RebootGuard&) = delete;
  RebootGuard& operator=(const RebootGuard&) = delete;

  bool committed = false;
  bool rejoinWritten = false;
  bool restoreEntriesWritten = false;
  bool bootChanged = false;

 private:
  const PlatformServices& services_;
};

bool valueOf(const PlatformServices& services, const char16_t* key, ZTString& value) {
  return services.commandLineValue && services.commandLineValue(key, value);
}

}  // namespace

PlatformServices PlatformServices::defaults() {
  PlatformServices s;
  s.isLocalSystem = [] { return ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes; };
  s.startedByService = [] {
    const CPluginApplication* application = CPluginApplication::instance();
    return application != nullptr && application->isRunningAsService();
  };
  s.commandLineValue = [](const char16_t* key, ZTString& value) {
    CPluginApplication* application = CPluginApplication::instance();
    return application != nullptr && !application->getCommandLineValue(key, value).isError() && !value.empty();
  };
  s.executableFolder = [] {
    ZTString folder;
    ZTProcess::executableFolder(folder);
    return folder;
  };
  s.setServiceStartType = [](int32_t type) { return ZTServiceInfo::setStartType(kProductName, type); };
  s.unattendedSession = [] { return false; };
  s.meetingId = [] { return int64_t{-1}; };
  s.deleteRejoinRecord = [] { CLauncherCustomerPlugin::deleteRejoinRecord(); };
  s.bootSetup = [](bool safeMode) { return Boot::setup(safeMode); };
  s.bootRestore = [] { return Boot::restore(); };
  s.reboot = [] { return pal::rebootMachine(); };
  s.consoleSession = [](uint32_t& id) { return ZTWindowsSecurity::getActiveConsoleSessionId(&id, 5); };
  s.sessionHasUser = [](uint32_t id) {
    uint32_t uid = 0;
    return pal::sessionProvider()->sessionUser(id, uid);
  };
  s.keepAwake = [] {
    return pal::inhibitSleep(pal::utf16ToUtf8(kProductName), "An expert may connect for unattended support");
  };
  return s;
}

CLauncherPlatform::CLauncherPlatform(PlatformServices services) : services_(std::move(services)) {}

CLauncherPlatform::~CLauncherPlatform() { stopUnattendedThread(); }

void CLauncherPlatform::startUnattendedThread(bool) {
  std::lock_guard<std::mutex> lock(unattendedThreadMutex_);
  if (unattendedThread_) return;
  if (unattendedThreadClosed_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the launcher is stopping: the machine is not kept awake",
          u"CLauncherCustomerPlugin::startUnattendedThread()");
    return;
  }
  auto thread = std::make_unique<CKeepAwakeThread>(services_.keepAwake);
  const ZTResult r = thread->start();
  if (r.isError()) {
    r.logWarning(u"%s - the unattended thread did not start", u"CLauncherCustomerPlugin::startUnattendedThread()");
    return;
  }
  unattendedThread_ = std::move(thread);
}

void CLauncherPlatform::stopUnattendedThread() {
  std::unique_ptr<CKeepAwakeThread> thread;
  {
    std::lock_guard<std::mutex> lock(unattendedThreadMutex_);
    thread.swap(unattendedThread_);
  }
  if (!thread) return;
  thread->stop();
  const ZTResult joined = thread->join(kUnattendedThreadJoinMs, false, false);
  if (joined.isError())
    joined.logWarning(u"%s - joining the unattended thread failed", u"CLauncherCustomerPlugin::stopUnattendedThread()");
}

void CLauncherPlatform::closeUnattendedThread() {
  {
    std::lock_guard<std::mutex> lock(unattendedThreadMutex_);
    unattendedThreadClosed_ = true;
  }
  stopUnattendedThread();
}

void CLauncherPlatform::openUnattendedThread() {
  std::lock_guard<std::mutex> lock(unattendedThreadMutex_);
  unattendedThreadClosed_ = false;
}

bool CLauncherPlatform::isRunningAsService() const { return services_.isLocalSystem() && services_.startedByService(); }

ZTResult CLauncherPlatform::initializeLogging(ZTString& logFile) {
  static const char16_t kOp[] = u"CLauncherCustomerPlugin::initializeLogging()";
  ZTString path;
  ZTString name;
  if (valueOf(services_, u"LogPath", path)) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - got argument %s=%s", kOp, u"LogPath", path.c_str());
  if (valueOf(services_, u"LogName", name)) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - got argument %s=%s", kOp, u"LogName", name.c_str());
  logFile = path + (name.empty() ? ZTString(kProductName) + u".log" : name);
  if (isRunningAsService() && !path.empty()) {
    // Everyone may read the service's log (the user's side shows it).
    bool changed = false;
    pal::addPermissions(std::u16string(logFile.c_str()), 0044, changed);
  }
  bool flags[3] = {};
  const char16_t* keys[3] = {u"Debug", u"Stat", u"StatDb"};
  for (int i = 0; i < 3; ++i) {
    ZTString value;
    flags[i] = valueOf(services_, keys[i], value) && value.equals(u"On") == ZTStatus::eYes;
  }
  if (services_.setLogOptions) services_.setLogOptions(flags[0], flags[1], flags[2]);
  return ZTError::eNoError;
}

bool CLauncherPlatform::setServiceAutoStart(bool automatic) {
  if (!isRunningAsService()) return true;
  const ZTResult r = services_.setServiceStartType(automatic ? kStartAutomatic : kStartManually);
  if (!r.isError()) return true;
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"setRunMode(%s) failed", automatic ? u"eStartAutomatic" : u"eStartManually");
  return false;
}

ZTResult CLauncherPlatform::rebootEvent(const ZTContainer& rebootInfo) {
  RebootGuard guard(services_);
  int32_t participant = 0;
  bool safeMode = false;
  rebootInfo.getInt32(u"ParticipantId", participant);
  rebootInfo.getBool(u"SafeMode", safeMode);
  const bool asService = isRunningAsService();
  if (asService) {
    if (services_.setServiceStartType(kStartAutomatic).isError()) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"setRunMode(eStartAutomatic) failed");
      return ztErrorAt(ZTError::eSomeError, ZT_HERE);
    }
    guard.rejoinWritten = true;
    ZTResult r = services_.saveRejoinRecord ? services_.saveRejoinRecord(participant, services_.unattendedSession())
                                            : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (services_.unattendedSession() || safeMode) {
      r = services_.bootSetup(safeMode);
      if (r.getCode() == ZTError::eEnd) {
        ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"There was no need to modify boot config data");
      } else if (r.isError()) {
        r.logWarning();
        return ztResultAt(r, ZT_HERE);
      } else {
        guard.bootChanged = true;
        guard.restoreEntriesWritten = true;
        r = writeRestoreBootEntries(services_.executableFolder());
        if (r.isError()) return ztResultAt(r, ZT_HERE);
      }
    }
  } else if (!services_.isLocalSystem()) {
    const ZTResult r = writeRebootRestartEntry();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else {
    return ZTError::eNoError;  // a LocalSystem process the service did not start reboots nothing
  }
  rebootInProgress_ = true;
  const ZTResult r = doRebootMachine();
  if (r.isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - doRebootMachine failed", kRebootOp);
    rebootInProgress_ = false;
    return ztResultAt(r, ZT_HERE);
  }
  if (!services_.isLocalSystem() && services_.rebootNotice) services_.rebootNotice(true);
  guard.committed = true;
  return ZTError::eNoError;
}

ZTResult CLauncherPlatform::doRebootMachine() {
  if (!services_.reboot()) {
    const ZTResult r = ztResultFromWin32(u"ExitWindowsEx", static_cast<int32_t>(pal::lastError()));
    r.logError();
    return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  }
  if (services_.rebootReconnectPending) services_.rebootReconnectPending(ZTString(services_.meetingId(), 10));
  return ZTError::eNoError;
}

bool CLauncherPlatform::isUIAvailable() {
  const bool localSystem = services_.isLocalSystem();
  if (localSystem && !services_.startedByService()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - returning true from windows PE condition",
          u"CustomerUtils::isUIAvailable()");
    return true;
  }
  if (!localSystem) return true;
  uint32_t session = 0;
  if (!services_.consoleSession(session)) return false;
  return services_.sessionHasUser(session);
}

ZTString CLauncherPlatform::restoreEntryName() { return ZTString(u"*") + kProductName + u"_RestoreFromSafeMode"; }

ZTResult CLauncherPlatform::writeRestoreBootEntries(const ZTString& executableFolder) {
  const ZTString command = ZTString(u"\"") + executableFolder + ZTProcess::executableName(u"tvq_system_customer.exe") +
                           u"\" -restore_boot";
  ZTClearEntry runOnce(kRunOnceKey, Preferences::kMachineHive, 0);
  ZTResult r = runOnce.writeString(restoreEntryName(), command);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTClearEntry product(Preferences::productKey(), Preferences::kMachineHive, 0);
  r = product.writeString(restoreEntryName(), command);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CLauncherPlatform::removeRestoreBootEntries() {
  ZTClearEntry(kRunOnceKey, Preferences::kMachineHive, 0).deleteValue(restoreEntryName());
  ZTClearEntry(Preferences::productKey(), Preferences::kMachineHive, 0).deleteValue(restoreEntryName());
  return ZTError::eNoError;
}

ZTResult CLauncherPlatform::writeRebootRestartEntry() {
  ZTString options = u"\"/RestartReason RebootReconnect\"";
  for (const char16_t* key : {u"RDLAddress", u"RDLPort", u"RDLDNS", u"ServiceAllowed", u"StartAsService",
                              u"UninstallService", u"Debug", u"Stat", u"StatDb", u"LogLevel", u"LogPath", u"ResourceDll"}) {
    ZTString value;
    if (!valueOf(services_, key, value)) continue;
    const ZTString name = ZTString(key).equals(u"ResourceDll") == ZTStatus::eYes ? ZTString(u"ResourceDll_c") : ZTString(key);
    options += ZTString::formatFromString(u" \"/%s %s\"", name.c_str(), value.c_str());
  }
  int64_t meeting = services_.meetingId();
  ZTString given;
  if (meeting == -1 && valueOf(services_, u"MeetingID", given)) given.toInt64(meeting);
  options += ZTString::formatFromString(u" \"/MeetingID %s\" \"/Action Join\"", ZTString(meeting, 10).c_str());
  ZTString loader;
  if (!valueOf(services_, u"LoaderPath", loader)) return ztErrorAt(ZTError::eNotFound, u"no LoaderPath", ZT_HERE);
  const int32_t slash = loader.findLastOneOf(u"\\/");
  ZTString file;
  ZTResult r = ZTFile::getTempFileName(slash >= 0 ? loader.left(slash) : ZTString(u"."), u"tvq_", file);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTFile out;
  r = out.open(file, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::string text = pal::utf16ToUtf8(std::u16string(options.c_str()));
  text.push_back('\0');
  r = out.write(text.data(), static_cast<uint32_t>(text.size()));
  out.close();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const int32_t fileSlash = file.findLastOneOf(u"\\/");
  const ZTString data = ZTString(u"\"") + loader + u"\" \"/Filename " + file.substr(fileSlash + 1) + u"\"";
  r = ZTClearEntry(kRunOnceKey, Preferences::kUserHive, 0).writeString(ZTString(u"*") + kProductName, data);
  if (r.isError()) {
    r.logError();
    return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CLauncherPlatform::lockSession() {
  // The lock may wait on the session's screen locker: it runs on its own thread, joined here.
  CLockWorkStationThread thread;
  const ZTResult started = thread.start();
  if (started.isError()) return ztResultAt(started, ZT_HERE);
  thread.join(-1, true, false);
  if (thread.locked()) return ZTError::eNoError;
  return ztResultFromWin32(u"LockSession", static_cast<int32_t>(thread.error()));
}

ZTResult CLauncherPlatform::terminateSession(uint32_t sessionId) {
  if (pal::terminateSession(sessionId)) return ZTError::eNoError;
  return ztResultFromWin32(u"TerminateSession", static_cast<int32_t>(pal::lastError()));
}

ZTResult CLauncherPlatform::setAsActiveBuild(int32_t build, const ZTString& launcher) {
  uint32_t active = 0;
  if (Preferences::getActiveVersion(active).isError()) {
    Preferences::setActiveVersion(static_cast<uint32_t>(build));
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"This Build is being set as the Active Build (none -> %d)", build);
    return ZTError::eNoError;
  }
  if (active == static_cast<uint32_t>(build)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"This Build is already set as the Active Build (%d)", build);
    return ZTError::eNoError;
  }
  Preferences::setActiveVersion(static_cast<uint32_t>(build));
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"This Build is being set as the Active Build (%d -> %d)",
        static_cast<int32_t>(active), build);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Activation: Updating shortcuts (if they exist).");
  const ZTResult r = CShortcuts::activateShortcuts(launcher, ZTString());
  if (r.isError())
    r.logWarning(u"%s - could not update one or more icons", u"CLauncherCustomerPlugin::setAsActiveBuild()");
  bool runAtLogon = false;
  if (!Preferences::getRunAtLogon(runAtLogon).isError() && runAtLogon) Preferences::setRunAtLogon(true);
  return ZTError::eNoError;
}

ZTResult CLauncherPlatform::childTerminated(const ZTString& processName) {
  if (processName.compareNoCase(u"Host").getCode() == ZTStatus::eEqualTo) return ZTError::eNoError;
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - child process %s ended: ending this process",
        u"CLauncherCustomerPlugin::childTerminated()", processName.c_str());
  pal::terminateCurrentProcess(static_cast<uint32_t>(ZTError::eUnexpected));
}

namespace SecureAttention {
ZTResult startSAS() { return ztErrorAt(ZTError::eNotImplemented, u"no secure attention sequence here", ZT_HERE); }
}  // namespace SecureAttention
