// Install, removal and clean-up: the hooks around installing and removing the service, the
// registrations beside it, the processes left behind, the program files and the uninstaller.
//
// Windows-only parts keep their registry entries, so that the stored state reads as the system
// expects, and do nothing else: the Winlogon notification library, the credential provider and
// its registration, the credential-provider fallback policy, the safe-boot network entry (a Linux
// boot has no safe mode with networking).
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crypto/entry/ZTSecureEntry.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessParent.h"
#include "pal/service/PalService.h"
#include "pal/wait/PalWait.h"
#include "processes/service/CService.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileEx.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/services/ZTServiceManager.h"

namespace {

constexpr const char16_t* kAppId = u"{64FD9200-88DA-4d0b-9443-1543114691CB}";
constexpr const char16_t* kClassId = u"{45CB397D-781F-4B69-955E-7EB5F5BDC348}";
constexpr const char16_t* kClassDescription = u"tvq_StartHereLoader";
constexpr const char16_t* kSafeBootKey = u"System/CurrentControlSet/Control/SafeBoot/Network/";
constexpr const char16_t* kWinlogonKey = u"SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon/Notify/";
constexpr int32_t kUninstallWaitMs = 15000;
constexpr int32_t kGoneWaitMs = 10000;
constexpr int32_t kGonePollMs = 500;
constexpr int32_t kStoppedWaitMs = 60000;
constexpr const char16_t* kPasswordPrivacyKey = u"Software/Orvane/Tessaly Ondrel Customer/Secure";

constexpr std::array<const char16_t*, 7> kLeftBehind = {
    u"tvq_service.exe",       u"tvq_comm_customer.exe", u"tvq_system_customer.exe", u"tvq_user_customer.exe",
    u"tvq_host.exe",          u"tvq_user_medium_customer.exe", u"tvq_user_high_customer.exe"};
constexpr std::array<const char16_t*, 11> kProgramFiles = {
    u"tvq_host.exe",           u"tvq_user_medium_customer.exe", u"tvq_user_high_customer.exe",
    u"tvq_user_customer.exe",  u"tvq_system_customer.exe",      u"tvq_comm_customer.exe",
    u"tvq_processfactory.exe", u"tvq_winlogon.dll",             u"tvq_winlogonx64.dll",
    u"tvq_credential_provider.dll", u"tvq_credential_provider64.dll"};

ZTString programFolder() {
  ZTString folder;
  ZTProcess::executableFolder(folder);
  return folder;
}

ZTString programId() {
  ZTString id;
  id.format(u"%s.%s", CService::kServiceName, kClassDescription);
  return id;
}

void writeDefault(const ZTString& key, const ZTString& value) {
  const ZTResult r = ZTClearEntry(key, 2, 0).writeString(u"", value.c_str());
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

void writeNamed(const ZTString& key, const char16_t* name, const ZTString& value) {
  const ZTResult r = ZTClearEntry(key, 2, 0).writeString(name, value.c_str());
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

void deleteTree(const ZTString& key, int32_t root) { ZTClearEntry(key, root, 0).deleteKey(); }

bool isInstallerName(const std::u16string& name) {
  for (const char16_t* installer :
       {u"tvq_installer_customer.exe", u"tvq_installer_customer_admin.exe", u"tvq_uninstaller_customer.exe"})
    if (name == ZTProcess::executableName(installer).c_str()) return true;
  return false;
}

// The processes no clean-up may end: this one and its parents, and every running installer with
// every process it started (its service runs), except those this process started. The same names in
// the same folder cannot tell them apart; the lineage can. (A service that ends its run while an
// installer's removal run stops it must not end that run.)
std::set<int32_t> sparedProcesses() {
  std::vector<pal::ProcessEntry> all;
  pal::listProcesses(all);
  std::map<int32_t, const pal::ProcessEntry*> byPid;
  std::map<int32_t, int32_t> parents;
  for (const pal::ProcessEntry& entry : all) {
    byPid[entry.pid] = &entry;
    parents[entry.pid] = pal::parentProcessId(entry.pid);
  }
  const auto descendsFrom = [&](int32_t pid, int32_t ancestor) {
    for (int32_t hops = 0; pid > 0 && hops < 4096; ++hops) {
      if (pid == ancestor) return true;
      const auto it = parents.find(pid);
      pid = it == parents.end() ? 0 : it->second;
    }
    return false;
  };
  const int32_t self = static_cast<int32_t>(pal::currentProcessId());
  std::set<int32_t> spared{self};
  for (int32_t pid = self, hops = 0; pid > 0 && hops < 4096; ++hops) {
    spared.insert(pid);
    if (byPid.find(pid) == byPid.end()) break;
    pid = parents[pid];
  }
  for (const pal::ProcessEntry& installer : all) {
    if (!isInstallerName(installer.name)) continue;
    for (const pal::ProcessEntry& entry : all)
      if (descendsFrom(entry.pid, installer.pid) && (entry.pid == self || !descendsFrom(entry.pid, self)))
        spared.insert(entry.pid);
  }
  // A child running our own program is the keeper the service manager leaves beside this
  // instance to restart it after a failure; without it the failure actions would be lost.
  if (const auto own = byPid.find(self); own != byPid.end())
    for (const pal::ProcessEntry& entry : all)
      if (parents[entry.pid] == self && entry.path == own->second->path) spared.insert(entry.pid);
  return spared;
}

// Finds and ends the product's processes of the program folder, except the spared ones.
class LeftBehindKiller : public ZTProcessFinder::ICallback {
 public:
  LeftBehindKiller(const ZTString& folder, std::set<int32_t> spared) : folder_(folder), spared_(std::move(spared)) {}
  ZTResult onProcess(const char16_t*, const char16_t* path, uint32_t processId) override {
    if (spared_.count(static_cast<int32_t>(processId)) != 0 || !path) return ZTError::eNoError;
    for (const char16_t* name : kLeftBehind) {
      ZTString wanted = folder_;
      wanted.append(ZTProcess::executableName(name));
      if (wanted.compareNoCase(path).getCode() != ZTStatus::eEqualTo) continue;
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Found %s left behind. Terminating the process", path);
      bool stillRunning = false;
      if (!ZTProcess::killProcess(processId, 4) || !ZTProcess::waitForProcess(processId, 5000, stillRunning))
        ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Failed to terminate process %s. Last error = %d", path, 0);
      break;
    }
    return ZTError::eNoError;
  }

 private:
  ZTString folder_;
  std::set<int32_t> spared_;
};

}  // namespace

ZTResult CService::onInstalling() {
  ZTServiceManager manager;
  if (manager.openService(kServiceName, 0).isError()) return ZTError::eNoError;
  ZTServiceConfig holder;
  ZTResult r = manager.queryConfig(holder);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The installed command line is the quoted executable, a blank and the quoted "Start" argument.
  const ZTString installed(holder.config.binaryPathName.c_str());
  const ZTString installedExe = installed.left(installed.length() - 16);
  ZTString ownPath;
  ZTProcess::getExecutablePath(ownPath);
  if (installedExe.compareNoCase(ZTString::formatFromString(u"\"%s\"", ownPath.c_str())).getCode() ==
      ZTStatus::eEqualTo)
    return replaceOwnRegistration(manager);
  ZTString command;
  command.format(u"%s \"Start=uninstall\"", installedExe.c_str());
  ZTProcessInformation pi;
  if (!ZTProcess::createProcess(command, &pi, nullptr)) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  const uint32_t waited = pal::waitOne(pi.process, kUninstallWaitMs);
  pal::closeHandle(pi.process);
  if (waited == pal::win32::WAIT_FAILED_) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  for (int32_t elapsed = 0; elapsed < kGoneWaitMs; elapsed += kGonePollMs) {
    ZTServiceManager probe;
    if (probe.openService(kServiceName, 0).isError()) break;
    ZTServiceManager::sleep(kGonePollMs);
  }
  return ZTError::eNoError;
}

// An upgrade in place: the installer has already replaced the files of the installed copy with
// this one's, so that copy's uninstall run would delete the new files. The running service is
// stopped instead and its registration removed; onInstalled starts the new one again.
ZTResult CService::replaceOwnRegistration(ZTServiceManager& manager) {
  bool autoStart = false, running = false, stopped = true;
  if (!ZTServiceInfo::getServiceState(kServiceName, autoStart, running, stopped).isError() && !stopped) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - stopping the running service for the upgrade",
          u"CService::onBeforeInstall()");
    ZTServiceManager control;
    ZTResult r = control.openService(kServiceName, 1);
    if (!r.isError()) r = control.stopService();
    // The stop may take the service's full wait for its comm process (30 s) and the kill after.
    for (int32_t elapsed = 0; r.isError() && elapsed < kStoppedWaitMs; elapsed += kGonePollMs) {
      ZTServiceManager::sleep(kGonePollMs);
      if (!ZTServiceInfo::getServiceState(kServiceName, autoStart, running, stopped).isError() && stopped)
        r = ZTError::eNoError;
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    restartAfterInstall_ = true;
  }
  killLeftBehindProcesses();
  const ZTResult removed = manager.remove();
  if (removed.isError()) return ztResultAt(removed, ZT_HERE);
  for (int32_t elapsed = 0; elapsed < kGoneWaitMs; elapsed += kGonePollMs) {
    ZTServiceManager probe;
    if (probe.openService(kServiceName, 0).isError()) break;
    ZTServiceManager::sleep(kGonePollMs);
  }
  return ZTError::eNoError;
}

void CService::writeRunAsUserClass() {
  ZTString path;
  ZTProcess::getExecutablePath(path);
  const ZTString exe = ZTProcess::executableName(u"tvq_service.exe");
  const ZTString progId = programId();
  ZTString progId2;
  progId2.format(u"%s.2", progId.c_str());
  writeNamed(ZTString::formatFromString(u"AppID/%s", exe.c_str()), u"AppID", kAppId);
  const ZTString appKey = ZTString::formatFromString(u"AppID/%s", kAppId);
  writeDefault(appKey, kServiceName);
  writeNamed(appKey, u"LocalService", kServiceName);
  writeNamed(appKey, u"ServiceParameters", u"-Service");
  const ZTString classKey = ZTString::formatFromString(u"CLSID/%s", kClassId);
  writeDefault(classKey, kClassDescription);
  writeNamed(classKey, u"AppID", kAppId);
  writeDefault(ZTString::formatFromString(u"CLSID/%s/LocalServer32", kClassId), path);
  writeDefault(ZTString::formatFromString(u"CLSID/%s/ProgID", kClassId), progId2);
  writeDefault(ZTString::formatFromString(u"CLSID/%s/VersionIndependentProgID", kClassId), progId);
  writeDefault(progId, kClassDescription);
  writeDefault(ZTString::formatFromString(u"%s/CLSID", progId.c_str()), kClassId);
  writeDefault(ZTString::formatFromString(u"%s/CurVer", progId.c_str()), progId2);
  writeDefault(progId2, kClassDescription);
  writeDefault(ZTString::formatFromString(u"%s/CLSID", progId2.c_str()), kClassId);
  writeWinlogonNotify();
}

void CService::writeWinlogonNotify() {
  // Kept for the stored state; no Winlogon loads it here.
  const ZTString key = ZTString::formatFromString(u"%s%s", kWinlogonKey, kServiceName);
  ZTClearEntry entry(key, 0, 0);
  ZTString library = programFolder();
  library.append(u"tvq_winlogon.dll");
  entry.writeString(u"DLLName", library.c_str());
  entry.writeString(u"Logoff", u"Logoff");
  entry.writeDWORD(u"Asynchronous", 0);
  entry.writeString(u"Logon", u"Logon");
  entry.writeString(u"Startup", u"Startup");
  entry.writeDWORD(u"Impersonate", 0);
  entry.writeString(u"Shutdown", u"Shutdown");
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no Winlogon notification on this system", u"CService::registerRunAsUserClass()");
}

void CService::removeRunAsUserClass() {
  const ZTString progId = programId();
  deleteTree(ZTString::formatFromString(u"AppID/%s", ZTProcess::executableName(u"tvq_service.exe").c_str()), 2);
  deleteTree(ZTString::formatFromString(u"AppID/%s", kAppId), 2);
  deleteTree(ZTString::formatFromString(u"CLSID/%s", kClassId), 2);
  deleteTree(progId, 2);
  deleteTree(ZTString::formatFromString(u"%s.2", progId.c_str()), 2);
  deleteTree(ZTString::formatFromString(u"%s%s", kWinlogonKey, kServiceName), 0);
}

ZTResult CService::onInstalled() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Registering \"run as user\" service class");
  writeRunAsUserClass();
  const ZTString key = ZTString::formatFromString(u"%s%s", kSafeBootKey, kServiceName);
  // Kept for the stored state; a Linux boot has no safe mode with networking to start it in.
  ZTClearEntry(key, 0, 0).writeString(u"", u"Service");
  createShortcuts();
  if (restartAfterInstall_) {
    // The upgrade stopped it: it runs again, from the new files.
    // Not waited for: it reports running once the launcher has registered with it.
    const auto scm = pal::serviceManager();
    pal::ServiceHandle service;
    if (!scm->openService(kServiceName, pal::svc::SERVICE_START_, service) ||
        (!scm->startService(service) && pal::lastError() != pal::win32::ERROR_SERVICE_ALREADY_RUNNING_))
      return ztErrorAt(ZTError::eSomeError, ZT_HERE);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the service runs again", u"CService::onAfterInstall()");
  }
  return ZTError::eNoError;
}

void CService::onRemoved() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Unregistering \"run as user\" service class");
  removeRunAsUserClass();
  ZTClearEntry safeBoot(kSafeBootKey, 0, 0);
  if (safeBoot.subKeyExists(kServiceName).getCode() == ZTStatus::eYes) {
    deleteTree(ZTString::formatFromString(u"%s%s", kSafeBootKey, kServiceName), 0);
  }
  removeShortcuts();
  unregisterCredentialProvider();
  if (triggerUpgrade_) return;
  // The launcher's stored password-privacy values go with the product; an upgrade keeps them.
  std::unique_ptr<ZTRegistryEntry> store(ZTSecureEntry::create(kPasswordPrivacyKey, u"", 0, 0));
  store->deleteValue(u"PPKey1");
  store->deleteValue(u"PPSecret");
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no credential-provider fallback policy on this system",
        u"CService::onAfterRemove()");
}

void CService::registerCredentialProvider() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no credential provider on this system",
        u"CService::registerCredentialProvider()");
}

void CService::unregisterCredentialProvider() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no credential provider on this system",
        u"CService::unregisterCredentialProvider()");
}

void CService::onForceShutdown() {
  const ZTResult stopped = service_.stop();
  if (stopped.isError()) ztLogResultAt(ZTLogLevel::eInfo, stopped, ZT_HERE);
  killLeftBehindProcesses();
}

void CService::killLeftBehindProcesses() {
  LeftBehindKiller killer(programFolder(), sparedProcesses());
  ZTProcessFinder::find(&killer, false);
}

void CService::notifyUnattendedSupportChanged(bool enabled) {
  ZTServiceManager manager;
  if (manager.openService(kServiceName, 1).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - failed to open service %s",
          u"CService::notifyUnattendedSupportChanged()", kServiceName);
    return;
  }
  ZTServiceFailureActions actions;
  actions.resetPeriod = 300;
  actions.rebootMessage.format(u"Service %s is being restarted.", kServiceName);
  if (enabled) actions.actions.push_back({pal::svc::SC_ACTION_RESTART_, 1000});
  const ZTResult set = manager.setFailureActions(actions);
  if (set.isError()) ztLogResultAt(ZTLogLevel::eWarning, set, ZT_HERE);
  if (enabled)
    registerCredentialProvider();
  else
    unregisterCredentialProvider();
}

ZTString CService::programFolderPath() const {
  return programFolderForTesting_.empty() ? programFolder() : programFolderForTesting_;
}

void CService::deleteProgramFiles() {
  startHere_.deleteUninstallService();
  const ZTString folder = programFolderPath();
  for (const char16_t* name : kProgramFiles) {
    ZTString path = folder;
    path.append(ZTProcess::executableName(name));
    if (ZTFile::exists(path).getCode() != ZTStatus::eYes) continue;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Deleting file %s", path.c_str());
    if (!ZTFile::remove(path).isError()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Deleted %s", path.c_str());
      continue;
    }
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"DeleteFile()");
    if (ZTFile::setAttributes(path, ZTFileAttributes::eNormal).isError())
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"SetFileAttributes()");
    if (!ZTFile::remove(path).isError()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Deleted %s", path.c_str());
      continue;
    }
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"DeleteFile()");
    if (!ZTFileEx::deleteOnReboot(path).isError()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s is marked for deletion on reboot", path.c_str());
      continue;
    }
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"MoveFileEx(MOVEFILE_DELAY_UNTIL_REBOOT)");
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unable to mark %s for deletion on reboot", path.c_str());
    moveAsideAndDelete(path, name);
  }
}

void CService::moveAsideAndDelete(const ZTString& path, const char16_t* name) {
  ZTString temp;
  if (ZTDirectory::getTempPath(temp).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"GetTempPath()");
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unable to obtain the Temp Directory");
    return;
  }
  if (!temp.empty() && temp.endsWith(u"\\") != ZTStatus::eYes) temp.append(u"\\");
  temp.append(ZTProcess::executableName(name));
  ZTFile::remove(temp);
  if (ZTFile::move(path, temp).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"MoveFileEx()");
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unable to move %s to %s", path.c_str(), temp.c_str());
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Trying to delete %s", temp.c_str());
  if (!ZTFile::remove(temp).isError())
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Deleted %s", temp.c_str());
  else
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s failed", u"DeleteFile()");
}

void CService::startUninstaller() {
  ZTString command;
  command.format(u"\"%s%s\" /uninstall /silent \"/WaitOnProcessIdFirst %u\" ", programFolder().c_str(),
                 ZTProcess::executableName(u"tvq_uninstaller_customer.exe").c_str(), pal::currentProcessId());
  const ZTString logPath = commandLineValue(u"LogPath");
  if (!logPath.empty()) command.append(ZTString::formatFromString(u"\"/LogPath %s\"", logPath.c_str()));
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Calling uninstaller: %s", command.c_str());
  ZTProcess::createProcess(command, nullptr, nullptr);
}
