// The launch of the comm process, its watch on "Watcher" and the relaunch rules.
#include <array>

#include "pal/wait/PalWait.h"
#include "processes/service/CService.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/processes/ZTProcess.h"

namespace {

class CWatchTask : public ZTTask {
 public:
  CWatchTask(CService& service, int32_t id) : ZTTask(u"WatchCommAgent", id), service_(service) {}
  ZTResult run(ZTThread*) override {
    service_.watchCommAgent();
    return ZTError::eNoError;
  }

 private:
  CService& service_;
};

}  // namespace

bool CService::prepareCommandLine() {
  if (commandLinePrepared_) return true;
  commandLinePrepared_ = true;
  if (startHere_.isClassObjectRegistered()) {
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_[u"StartID"] = startHere_.classIdText();
  }
  if (!runningAsService_) return true;
  {
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_[u"RunningAsService"] = u"YES";
  }
  if (rebootReconnectRestart_) {
    ZTString meeting, uninstall;
    startHere_.readString(u"MeetingId", meeting);
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_[u"MeetingID"] = meeting;
    commandLine_[u"Action"] = u"Join";
    if (!startHere_.readString(u"UninstallService", uninstall).isError()) commandLine_[u"UninstallService"] = uninstall;
    return true;
  }
  if (startHere_.sessionInfoAvailable().wait(kSessionInfoWaitMs).getCode() != ZTError::eTimeout) {
    if (startHere_.isSessionCancelled()) return false;
    // Only the keys of a session start, each value encoded (CStartHereLoader.h).
    const ZTQueryString request = startHere_.sessionInfo();
    const ZTString text = request.encode(false);
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_.update(text, false);
  }
  setupServiceLog();
  return true;
}

void CService::setRestartReason() {
  ZTGuard<ZTMutex> guard(&commandLineMutex_);
  if (rebootReconnectRestart_) {
    commandLine_[u"RestartReason"] = u"RebootReconnect";
  } else if (runningAsService_) {
    ZTString reason;
    if (commandLine_.getValue(u"RestartReason", reason).isError() || reason.equals(u"UpgradeToService") != ZTStatus::eYes)
      commandLine_[u"RestartReason"] = u"Start";
  }
}

bool CService::launchCommAgent() {
  if (!prepareCommandLine()) return false;
  setRestartReason();
  ZTString arguments;
  {
    ZTGuard<ZTMutex> guard(&commandLineMutex_);
    commandLine_[u"ResourceDll"] = resourceDll_;
    ZTString logPath;
    commandLine_.getValue(u"LogPath", logPath);
    commandLine_[u"LogName"].format(u"%s%s.LOG", logPath.c_str(), kServiceName);
    commandLine_[u"UniqueId"].format(u"%u", pal::currentProcessId());
    arguments.format(u"\"%s\"", commandLine_.encode(false).c_str());
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Launching: %s with commandline %s", commPath_.c_str(), arguments.c_str());
  ZTString full;
  full.format(u"%s %s", commPath_.c_str(), arguments.c_str());
  ++launchCount_;
  launchTick_ = ztGetTickCount();
  ZTProcessInformation pi;
  if (!ZTProcess::createProcess(full, &pi, nullptr)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Failed to launch %s", full.c_str());
    return false;
  }
  // Kept for the watch: the child is reaped when its last handle closes after its end, so a
  // killed comm process does not stay behind as a zombie.
  if (commProcess_) pal::closeHandle(commProcess_);
  commProcess_ = pi.process;
  commPid_ = pi.processId;
  ZTGuard<ZTMutex> guard(&commandLineMutex_);
  commandLine_[u"MeetingID"].clear();
  commandLine_[u"Action"].clear();
  return true;
}

void CService::startWatch() {
  if (watcher_->isRunning().getCode() != ZTStatus::eYes) {
    watchStop_.reset();
    watcher_->start();
  }
  watcher_->addTask(std::make_shared<CWatchTask>(*this, launchCount_));
}

bool CService::isCleanExit(pal::Handle process) {
  uint32_t code = 259;
  if (!pal::processExitCode(process, code)) code = 259;
  return commExitOkEvent_.isSet() == ZTStatus::eYes && code == 0;
}

int32_t CService::relaunchPause(uint32_t exitCode) {
  if (ztGetTickCount() - launchTick_ >= kQuickEndMs) {
    quickEnds_ = 0;
    return kRelaunchPauseMs;
  }
  if (++quickEnds_ < kQuickEndLimit) return kRelaunchPauseMs << (quickEnds_ - 1);
  ztLog(ZTLogLevel::eError, nullptr, nullptr,
        u"The comm process ended %d times in a row within %u ms of its launch (last exit code %u): it is not "
        u"launched again, and the service's run ends",
        kQuickEndLimit, kQuickEndMs, exitCode);
  return -1;
}

void CService::watchCommAgent() {
  const uint32_t pid = commPid_.load();
  pal::Handle process = commProcess_ ? commProcess_ : pal::openProcess(static_cast<int32_t>(pid));
  commProcess_ = pal::Handle();
  if (!process) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Could not open a handle to the CommAgent process (pid=%u)", pid);
  } else {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Waiting for the CommAgent to exit (pid=%u)", pid);
    const std::array<pal::Handle, 2> handles{process, watchStop_.handle()};
    const uint32_t answer = pal::waitAny(handles, pal::win32::INFINITE_);
    if (answer == pal::win32::WAIT_OBJECT_0_ + 1) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Watcher thread is stopped");
    } else {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"CommAgent gone");
      uint32_t exitCode = 259;
      if (!pal::processExitCode(process, exitCode)) exitCode = 259;
      const bool relaunch = !startHere_.isManagedByClient() && !isRebootReconnectPending() && !isCleanExit(process);
      const int32_t pause = relaunch ? relaunchPause(exitCode) : -1;
      if (pause >= 0) {
        killLeftBehindProcesses();
        commExitOkEvent_.reset();
        ZTSleep(pause);
        if (launchCommAgent()) {
          startWatch();
          pal::closeHandle(process);
          return;
        }
      }
    }
  }
  if (watchStop_.isSet() == ZTStatus::eYes || watcher_->isStopping())
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Watcher thread stopped");
  else
    evStop_.set();
  if (process) pal::closeHandle(process);
}
