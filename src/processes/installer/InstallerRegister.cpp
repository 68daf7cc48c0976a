// Registration and service start: the installation's registry record and program list entry, and
// the hand-over to the product's service executable, which the installer talks to only through
// its command line ("Start" with a run mode, then "&" and the service arguments).
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/AddRemoveProgsMgr.h"
#include "processes/installer/InstallerCustomer.h"
#include "runtime/core/ZTClock.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr uint32_t kVersionMajor = 1;
constexpr uint32_t kVersionMinor = 6;
constexpr uint32_t kAppEntryFlags = 0x4A8F;
constexpr int32_t kFinishedPauseMs = 1000;

}  // namespace

ZTString InstallerCustomer::serviceCommand(const char16_t* runMode, bool withArguments) const {
  ZTString command;
  command.format(u"\"Start=%s", runMode);
  if (withArguments && !serviceArgs_.empty()) command.append(u"&" + serviceArgs_);
  command.append(u"\"");
  return command;
}

ZTString InstallerCustomer::uninstallCommand() const {
  ZTString command;
  command.format(u"\"%s\\%s\" /uninstall", installDir_.c_str(),
                 ZTProcess::executableName(installer::kUninstaller).c_str());
  if (const CmdLineArg* resource = args_.find(u"ResourceDll"); resource && !resource->value.empty())
    command.append(ZTString::formatFromString(u" \"/ResourceDll %s\"", resource->value.c_str()));
  return command;
}

void InstallerCustomer::registerInstallation() {
  setProgressText(message(36513));
  next_ = &InstallerCustomer::startService;
  ZTClearEntry(versionKey_, registrationRoot_, 0).writeString(u"InstallDirectory", installDir_);
  const ZTString uninstall = uninstallCommand();
  ZTClearEntry product(productKey_, registrationRoot_, 0);
  product.writeDWORD(u"LatestVersion", installer::kBuildNumber);
  product.writeString(u"UninstallString", uninstall);
  AppEntryInfo info;
  info.presence = kAppEntryFlags;
  info.displayName = message(716, {productTitle(), u"1", u"6", u"0", installer::kBuildText});
  if (info.displayName.empty()) info.displayName = productTitle();
  info.uninstallString = uninstall;
  info.displayVersion.format(u"%d.%d.0.%d", kVersionMajor, kVersionMinor, installer::kBuildNumber);
  info.version = 1;
  // The numbers of the version installed, as DisplayVersion shows them.
  info.majorVersion = kVersionMajor;
  info.minorVersion = kVersionMinor;
  info.publisher.format(u"%s Online", installer::kMakerName);
  product.readString(u"SupportAddress", info.helpAddress, u"");
  // There is nothing to modify: the product installs as one piece.
  info.noModify = true;
  info.displayIcon = installDir_ + u"\\" + ZTProcess::executableName(installer::kUninstaller);
  info.launchProgram = installDir_ + u"\\" + ZTProcess::executableName(installer::kServiceExe);
  info.launchArguments = u"Start=start_session&StartAsService=yes&Trigger=Shortcut";
  const ZTResult entry = AddRemoveProgsMgr::createAppEntry(false, installer::kProductName, info);
  if (entry.isError()) installer_log::logLine(u"Program list entry not written: %s\n", entry.getMessage());
  status_ = ZTError::eNoError;
  setProgress(0.7);
}

void InstallerCustomer::startService() {
  next_ = &InstallerCustomer::cleanupMyDirectory;
  ZTResult installed = ZTError::eNoError;
  if (mode_ == eInstall) {
    setProgressText(message(36511, {productTitle()}));
    pal::Handle process;
    installed = startupLoader(installDir_, serviceCommand(u"install_manual", true), &process);
    setProgress(0.9);
    if (!installed.isError()) {
      pal::waitOne(process, pal::win32::INFINITE_);
      uint32_t code = 0;
      // A service that was not registered is a failed installation, with the service's code.
      if (pal::processExitCode(process, code) && code != 0) {
        installer_log::logLine(u"The service registration failed with exit code %u\n", code);
        reporter_->addMessage(629, {installer_log::maskSecrets(serviceCommand(u"install_manual", true)),
                                    ZTString::formatFromString(u"it ended with exit code %u", code)});
        status_ = ztErrorAt(ZTError::eSomeError, ZT_HERE);
        exitCode_ = static_cast<int32_t>(code);
        pal::closeHandle(process);
        closeProgress();
        return;
      }
      pal::closeHandle(process);
    }
    if (!installed.isError() && restartServiceAfterInstall_) {
      installer_log::logLine(u"Starting the upgraded service again\n");
      const ZTResult started = system_->startService(installer::kProductName);
      if (started.isError()) {
        reporter_->addMessage(629, {installer_log::maskSecrets(serviceCommand(u"service", false)),
                                    ZTString(started.getMessage())});
        status_ = started;
        closeProgress();
        return;
      }
    }
  }
  if (progress_) {
    progress_->setProgress(1.0);
    progress_->setHeading(message(36512));
    progress_->setText(u" ");
  }
  if (installOnly_) {
    status_ = installed;
    if (!silent_ && ui_) {
      ZTSleep(kFinishedPauseMs);
      ui_->showMessage(303, productTitle(), message(303));
    }
    closeProgress();
    return;
  }
  closeProgress();
  status_ = startupLoader(installDir_, serviceCommand(u"start_session", true), nullptr);
}

ZTResult InstallerCustomer::startupLoader(const ZTString& folder, const ZTString& command, pal::Handle* process) {
  installer_log::logLine(u"_startupLoader:\n");
  ZTString line;
  line.format(u"\"%s\\%s\" %s", folder.c_str(), ZTProcess::executableName(installer::kServiceExe).c_str(),
              command.c_str());
  const ZTResult r = createProcess(line, folder, process, nullptr);
  if (r.isError()) reporter_->addMessage(629, {installer_log::maskSecrets(line), ZTString(r.getMessage())});
  return r;
}

ZTResult InstallerCustomer::createProcess(const ZTString& commandLine, const ZTString& folder, pal::Handle* process,
                                          uint32_t* exitCode) {
  installer_log::logLine(u"\t_createProcess: %s\n", installer_log::maskSecrets(commandLine).c_str());
  pal::ProcessStart start;
  start.commandLine.assign(commandLine.c_str(), static_cast<size_t>(commandLine.length()));
  start.currentDirectory.assign(folder.c_str(), static_cast<size_t>(folder.length()));
  pal::Handle handle;
  uint32_t pid = 0;
  if (!pal::createProcess(start, handle, pid))
    return ztResultFromWin32(u"CreateProcess[WithTokenW]", static_cast<int32_t>(pal::lastError()));
  if (exitCode) {
    pal::waitOne(handle, pal::win32::INFINITE_);
    if (!pal::processExitCode(handle, *exitCode)) *exitCode = 0xFFFFFFFFu;
  }
  if (process)
    *process = handle;
  else
    pal::closeHandle(handle);
  return ZTError::eNoError;
}
