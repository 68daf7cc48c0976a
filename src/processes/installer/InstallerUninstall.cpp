// Uninstall: ask, stop the running product through its service executable, have the service
// removed, delete every installed version and the registry entries, and arrange for the
// uninstaller's own files to go once it has ended.
#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/AddRemoveProgsMgr.h"
#include "processes/installer/InstallerCustomer.h"
#include "processes/installer/InstallerFileTable.h"
#include "processes/installer/SelfDelete.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"

namespace {

// The service executable's answer to a forced shutdown when nothing was running.
constexpr int32_t kForceShutdownNothingRunning = -90;

}  // namespace

ZTString InstallerCustomer::installRoot() const {
  return ZTString::formatFromString(u"%s\\%s\\%s", programFilesFolder_.c_str(), installer::kMakerName,
                                    installer::kProductName);
}

void InstallerCustomer::findInstalledVersion() {
  next_ = &InstallerCustomer::useOwnFolder;
  if (ZTClearEntry(productKey_, 1, 0).subKeyExists(installer::kBuildText).getCode() == ZTStatus::eYes)
    installer_log::logLine(u"\tVersion found in HKCU.\n");
  else if (ZTClearEntry(productKey_, 0, 0).subKeyExists(installer::kBuildText).getCode() == ZTStatus::eYes)
    installer_log::logLine(u"\tVersion found in HKLM.\n");
}

void InstallerCustomer::useOwnFolder() {
  next_ = &InstallerCustomer::confirmUninstall;
  installDir_ = installerFolder_;
  appFolder_ = installDir_.left(installDir_.findLastOneOf(u"\\"));
  // The uninstall deletes this folder before it ends: the helper starts while its files are here.
  selfDeleteRecord_ = newSelfDeleteRecordName();
  selfDeleteHelperStarted_ = startSelfDeleteHelper(executablePath_, selfDeleteRecord_, systemFolder_);
}

void InstallerCustomer::confirmUninstall() {
  next_ = nullptr;
  if (silent_ || (ui_ && ui_->showMessage(304, productTitle(), message(304)) == kDialogYes)) {
    next_ = &InstallerCustomer::shutdownRunningProduct;
    return;
  }
  installer_log::logLine(u"User cancelled.\n");
}

void InstallerCustomer::shutdownRunningProduct() {
  next_ = &InstallerCustomer::uninstallVersions;
  const pal::Handle canceled = pal::makeEvent(pal::EventReset::Manual, false);
  std::unique_ptr<IProgressDialog> wait;
  if (!silent_ && ui_) {
    wait = ui_->makeProgress(307, canceled);
    if (wait && !wait->start()) wait.reset();
  }
  ZTResult result = ZTError::eNoError;
  pal::Handle process;
  const ZTResult started = startupLoader(installDir_, serviceCommand(u"force_shutdown", true), &process);
  bool cancelled = false;
  if (started.isError()) {
    reporter_->addMessage(636);
    result = started;
  } else {
    const pal::Handle handles[] = {process, canceled};
    const uint32_t index = pal::waitAny(handles, pal::win32::INFINITE_);
    uint32_t code = 0;
    if (index == pal::win32::WAIT_OBJECT_0_) {
      if (!pal::processExitCode(process, code)) {
        reporter_->addMessage(638, {installer_log::formatSystemError(pal::lastError())});
        result = ZTError::eUnexpected;
      } else if (code != 0 && static_cast<int32_t>(code) != kForceShutdownNothingRunning) {
        reporter_->addMessage(636);
        result = ZTError::eBusy;
      }
    } else if (index == pal::win32::WAIT_OBJECT_0_ + 1) {
      installer_log::logLine(u"User cancelled.\n");
      next_ = nullptr;
      cancelled = true;
    } else {
      reporter_->addMessage(638, {installer_log::formatSystemError(pal::lastError())});
      result = ZTError::eUnexpected;
    }
    pal::closeHandle(process);
  }
  if (!cancelled) {
    if (wait) wait->disableCancel();
    recomputeServiceArguments();
    pal::Handle remover;
    const ZTResult removed = startupLoader(installDir_, serviceCommand(u"remove", true), &remover);
    // A product that could not be stopped keeps that failure: its files are in use.
    if (!result.isError()) result = removed;
    if (removed.isError()) {
      reporter_->addMessage(636);
    } else {
      pal::waitOne(remover, pal::win32::INFINITE_);
      pal::closeHandle(remover);
    }
  }
  if (wait) wait->close();
  pal::closeHandle(canceled);
  status_ = result;
}

void InstallerCustomer::uninstallVersions() {
  next_ = &InstallerCustomer::finishUninstall;
  if (hklmWritable_) {
    installer_log::logLine(u"\tregistry root key: %s\n", u"HKLM");
    ZTClearEntry product(productKey_, 0, 0);
    std::vector<ZTString> names;
    const ZTResult listed = product.enumSubKeys(names);
    if (listed.isError()) {
      installer_log::logLine(u"RegOpenKeyEx failed: %s\n", listed.getMessage());
    } else {
      for (const ZTString& name : names)
        if (isVersionKeyName(name)) uninstallVersion(name);
    }
  }
  selfDeletePending_ = true;
}

void InstallerCustomer::uninstallVersion(const ZTString& version) {
  installer_log::logLine(u"_uninstallVersion(%s)\n", version.c_str());
  // The versions are those of the machine.
  ZTClearEntry product(productKey_, 0, 0);
  if (product.subKeyExists(version).getCode() != ZTStatus::eYes) {
    installer_log::logLine(u"can't find version in registry.\n");
    return;
  }
  ZTClearEntry versionEntry(productKey_ + u"/" + version, 0, 0);
  ZTString directory;
  if (versionEntry.readString(u"InstallDirectory", directory, nullptr).isError() || directory.empty()) {
    installer_log::logLine(u"can't find directory of version.\n");
  } else if (isInsidePath(directory, installRoot()) != ZTStatus::eYes) {
    // The value is only a registry text: nothing outside the product's own folder is deleted for it.
    installer_log::logLine(u"Directory %s is outside the installation root; not removed.\n", directory.c_str());
  } else if (!hklmWritable_) {
    installer_log::logLine(u"User lacks permission to remove files.\n");
  } else {
    ZTDirectory::removeTree(directory);
  }
  versionEntry.deleteKey();
}

void InstallerCustomer::finishUninstall() {
  uint32_t finalMessage = 308;
  if (isInsidePath(installerFolder_, programFilesFolder_) == ZTStatus::eYes && !hklmWritable_) {
    installer_log::logLine(u"User lacks permission to remove files.\n");
    next_ = nullptr;
    finalMessage = 711;
  } else {
    next_ = &InstallerCustomer::cleanupMyDirectory;
  }
  if (hklmWritable_) {
    if (AddRemoveProgsMgr::appEntryExists(false, installer::kProductName).getCode() == ZTStatus::eYes)
      AddRemoveProgsMgr::removeAppEntry(false, installer::kProductName);
    ZTClearEntry maker(makerKey_, 0, 0);
    if (maker.subKeyExists(installer::kProductName).getCode() == ZTStatus::eYes) {
      ZTClearEntry product(productKey_, 0, 0);
      product.deleteValue(u"LatestVersion");
      if (!upgradeTrigger_) product.deleteKey();
    }
  }
  if (!silent_ && ui_) ui_->showMessage(static_cast<int32_t>(finalMessage), productTitle(), message(finalMessage));
}

void InstallerCustomer::cleanupMyDirectory() {
  installer_log::logLine(u"cleanupMyDirectory\n");
  next_ = nullptr;
  if (!selfDeletePending_) return;
  selfDeletePending_ = false;
  std::vector<ZTString> items;
  for (const file_table::Row& row : file_table::kRows) {
    bool selected = false;
    if (mode_ == eInstall || mode_ == eRunFromFolder)
      selected = (row.flags & file_table::kKeepAfterInstall) == 0 &&
                 ((row.flags & file_table::kDeleteOnlyFromTemp) == 0 || runsFromTemp_);
    else if (mode_ == eUninstall)
      selected = (row.flags & file_table::kKeepAfterUninstall) == 0;
    if (!selected) continue;
    const ZTString path = installerFolder_ + u"\\" + file_table::fileNameHere(row.targetName());
    if (ZTFile::exists(path).getCode() == ZTStatus::eYes) items.push_back(path);
    if (ZTFile::exists(path + u".sig").getCode() == ZTStatus::eYes) items.push_back(path + u".sig");
  }
  if ((mode_ == eInstall && runsFromTemp_) || mode_ == eRunFromFolder || mode_ == eUninstall)
    items.push_back(installerFolder_);
  if (mode_ == eUninstall && !upgradeTrigger_) items.push_back(appFolder_);
  if (items.empty()) return;
  installer_log::logLine(u"\titems to delete:\n");
  for (const ZTString& item : items) installer_log::logLine(u"\t\t%s\n", item.c_str());
  arrangeSelfDelete(items, systemFolder_, fullAdmin_, executablePath_, selfDeleteRecord_, selfDeleteHelperStarted_);
}
