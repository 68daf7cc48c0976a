// The first step: the command line and the facts about the user become one of the modes, and the
// run may hand itself to an elevated copy, wait for an earlier process or refuse because another
// installer runs.
#include "pal/base/PalLastError.h"
#include "pal/wait/PalNamedObjects.h"
#include "processes/installer/InstallerCustomer.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTProcessManager.h"

namespace {

constexpr int32_t kServicePolls = 20;
constexpr int32_t kServicePollMs = 500;
constexpr int32_t kWaitFirstMs = 10000;

bool valueIs(const CmdLineArg* arg, const char16_t* value) {
  return arg != nullptr && arg->value.compareNoCase(value).getCode() == ZTStatus::eEqualTo;
}

// The executable of a running process, or empty.
class ImageOfPid : public ZTProcessFinder::ICallback {
 public:
  explicit ImageOfPid(uint32_t pid) : pid_(pid) {}
  ZTResult onProcess(const char16_t*, const char16_t* path, uint32_t processId) override {
    if (processId != pid_) return ZTError::eNoError;
    if (path) image = path;
    return ZTError::eEnd;
  }
  ZTString image;

 private:
  uint32_t pid_;
};

}  // namespace

bool InstallerCustomer::serviceStartRun() const {
  return mode_ == eInstall && startAsService_ && action_.compareNoCase(u"Install").getCode() != ZTStatus::eEqualTo &&
         !upgradeToService_;
}

void InstallerCustomer::fallBackToFolder(const char16_t* reason) {
  notRunningReason_ = reason;
  args_.set(u"NotRunningServiceReason", reason, CmdLineArg::kSlash, true);
  mode_ = eRunFromFolder;
}

void InstallerCustomer::recomputeServiceArguments() { serviceArgs_ = args_.toQueryString(true, false); }

void InstallerCustomer::checkArguments() {
  next_ = nullptr;
  args_.clear();
  args_.parse(commandLine_);
  args_.removePlaceholders();
  if (!args_.find(u"LogPath")) args_.set(u"LogPath", logFolder_, CmdLineArg::kSlash, true);
  if (const CmdLineArg* action = args_.find(u"Action")) action_ = action->value;
  installOnly_ = action_.compareNoCase(u"Install").getCode() == ZTStatus::eEqualTo;
  for (const char16_t* v : {u"SetupUnattended", u"SetupUnattendedSilent", u"SetupUnattendedTerse"})
    if (action_.compareNoCase(v).getCode() == ZTStatus::eEqualTo) unattendedSetup_ = true;
  if ((installOnly_ || unattendedSetup_) && !fullAdmin_) {
    if (executableName_.compareNoCase(ZTProcess::executableName(installer::kAdminInstaller)).getCode() !=
        ZTStatus::eEqualTo)
      system_->runInstallerElevated(args_.toCommandLine());
    return;
  }
  upgradeTrigger_ = valueIs(args_.find(u"Trigger"), u"Upgrade");
  if (args_.remove(u"SingleInstanceNotRequired")) singleInstanceNotRequired_ = true;
  if (args_.find(u"UpgradeToService")) {
    upgradeToService_ = true;
    if (!filteredAdmin_) args_.remove(u"UpgradeToService");
    if (!fullAdmin_ && !filteredAdmin_) {
      installer_log::logLine(u"Administrator credentials NOT provided while upgrading to service mode\n");
      reporter_->addMessage(36507);
      status_ = ZTError::eNoAccess;
      exitCode_ = 4;
      return;
    }
  }
  if (const CmdLineArg* wait = args_.find(u"WaitOnProcessIdFirst"); wait && !wait->value.empty())
    waitOnProcessFirst(wait->value);
  if (args_.remove(u"silent")) silent_ = true;
  if (args_.remove(u"delself")) selfDeletePending_ = true;
  startAsService_ = valueIs(args_.find(u"StartAsService"), u"yes");
  chooseMode(startAsService_);
  if (args_.find(u"uninstall")) mode_ = eUninstall;
  if (!elevateIfNeeded()) return;
  if (!takeSingleInstance()) return;
  installer_log::logLine(mode_ == eInstall ? u"install.\n" : mode_ == eUninstall ? u"uninstall.\n" : u"run.\n");
  if (mode_ == eInstall || mode_ == eUninstall || mode_ == eRunFromFolder) next_ = &InstallerCustomer::prepare;
  recomputeServiceArguments();
}

void InstallerCustomer::chooseMode(bool startAsService) {
  if (upgradeToService_ || installOnly_ || unattendedSetup_) {
    mode_ = eInstall;
    return;
  }
  if (!startAsService) {
    mode_ = eRunFromFolder;
    return;
  }
  mode_ = eInstall;
  if (!fullAdmin_ && !filteredAdmin_) return fallBackToFolder(u"NoPrivilege");
  ZTResult running = system_->serviceRunning(installer::kProductName);
  for (int32_t i = 1; i < kServicePolls && running.getCode() == ZTStatus::eYes; ++i) {
    system_->sleepMs(kServicePollMs);
    running = system_->serviceRunning(installer::kProductName);
  }
  if (running.getCode() == ZTStatus::eYes) return fallBackToFolder(u"ServiceRunning");
  if (system_->rebootRequiredToRunAsService()) {
    rebootRequired_ = true;
    fallBackToFolder(u"RebootRequired");
  }
}

// False when the run ends here (handed to the admin installer, or its start failed).
bool InstallerCustomer::elevateIfNeeded() {
  const ZTString admin = ZTProcess::executableName(installer::kAdminInstaller);
  if (mode_ != eInstall || !filteredAdmin_ || executableName_.compareNoCase(admin).getCode() == ZTStatus::eEqualTo)
    return true;
  ZTString parameters = args_.toCommandLine();
  // The relaunched installer must stay as quiet as this one was asked to be.
  if (silent_) parameters.append(parameters.empty() ? u"/silent" : u" /silent");
  uint32_t code = 0;
  const ZTResult r = system_->runElevated(exeFolder_ + u"\\" + admin, parameters, code);
  if (!r.isError()) {
    exitCode_ = static_cast<int32_t>(code);
    return false;
  }
  if (serviceStartRun()) {
    fallBackToFolder(u"UserDeclinedElevationOnVista");
    return true;
  }
  status_ = r;
  exitCode_ = 8;
  return false;
}

bool InstallerCustomer::takeSingleInstance() {
  if (mode_ != eInstall && !(mode_ == eUninstall && !singleInstanceNotRequired_)) return true;
  mutex_ = pal::makeNamedMutex(installer::kMutexName, false, pal::NamedAccess::Everyone);
  const uint32_t error = pal::lastError();
  if (mutex_ && error != pal::win32::ERROR_ALREADY_EXISTS_) return true;
  if (mutex_) {
    pal::closeHandle(mutex_);
    mutex_ = pal::Handle();
    reporter_->addMessage(704);
  } else {
    reporter_->addMessage(705, {ZTString(installer::kMutexName), installer_log::formatSystemError(error)});
  }
  const ZTResult failure = ztResultFromWin32(u"CreateMutex", static_cast<int32_t>(error ? error : 183));
  if (mode_ == eUninstall) {
    installer_log::logLine(u"\nCan not UNinstall, because another instance of the installer is currently running\n");
  } else {
    installer_log::logLine(
        u"Can not install as service, because another instance of the installer is currently running\n");
    if (serviceStartRun()) {
      fallBackToFolder(u"AnotherInstallationIsInProgress");
      return true;
    }
  }
  status_ = failure;
  exitCode_ = 2;
  return false;
}

void InstallerCustomer::waitOnProcessFirst(const ZTString& value) {
  int32_t pid = 0;
  if (value.toInt32(pid).isError() || pid <= 0) return;
  std::shared_ptr<ZTProcessManager> manager = ZTProcessManager::getInstance();
  ZTProcessPtr process;
  if (!manager || manager->openProcess(static_cast<uint32_t>(pid), process).isError() || !process) return;
  if (process->wait(kWaitFirstMs).getCode() != ZTError::eTimeout) return;
  // Only the product's own service executable beside this installer is asked to shut down: the
  // number came from the command line and may name any process.
  ImageOfPid finder(static_cast<uint32_t>(pid));
  ZTProcessFinder::find(&finder, false);
  const ZTString service = exeFolder_ + u"\\" + ZTProcess::executableName(installer::kServiceExe);
  ZTProcessPtr stopper;
  if (!finder.image.empty() && isSamePath(finder.image, service) == ZTStatus::eYes &&
      !manager->launch(stopper, ZTString::formatFromString(u"\"%s\" \"Start=force_shutdown\"", finder.image.c_str()))
           .isError() &&
      stopper) {
    stopper->wait(-1);
  } else {
    installer_log::logLine(u"Process %d is not the product's service; waiting for it to end\n", pid);
  }
  process->wait(-1);
}
