// Where the installer runs from, the standard folders, whether it may write the machine-wide
// registry, whether the product is installed already, and which installation directory to use.
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/InstallerCustomer.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr int32_t kUninstallSliceMs = 200;

ZTString withoutTrailingSlash(std::u16string path) {
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  ZTString out;
  if (!path.empty()) out.assign(path.data(), static_cast<int32_t>(path.size()));
  return out;
}

bool shellFolder(int32_t csidl, ZTString& out) {
  std::u16string path;
  if (!pal::specialFolderPath(csidl, false, path)) return false;
  out = withoutTrailingSlash(path);
  return true;
}

bool existsHere(const ZTString& path) {
  return ZTFile::exists(path).getCode() == ZTStatus::eYes || ZTDirectory::exists(path).getCode() == ZTStatus::eYes;
}

}  // namespace

ZTResultCode InstallerCustomer::isSamePath(const ZTString& a, const ZTString& b) {
  if (a.empty() && b.empty()) return ZTStatus::eYes;
  return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResultCode InstallerCustomer::isInsidePath(const ZTString& inner, const ZTString& outer) {
  if (outer.empty() || inner.length() <= outer.length()) return ZTStatus::eNo;
  if (inner.compareNoCase(outer, outer.length()).getCode() != ZTStatus::eEqualTo) return ZTStatus::eNo;
  // A leading part that ends inside a name ("C:\opt" of "C:\optional") is no folder of it.
  const char16_t next = inner.charAt(outer.length());
  const char16_t last = outer.charAt(outer.length() - 1);
  return next == u'\\' || next == u'/' || last == u'\\' || last == u'/' ? ZTStatus::eYes : ZTStatus::eNo;
}

void InstallerCustomer::prepare() {
  next_ = mode_ == eInstall         ? &InstallerCustomer::locateInstallKeys
          : mode_ == eUninstall     ? &InstallerCustomer::findInstalledVersion
          : mode_ == eRunFromFolder ? &InstallerCustomer::runFromCurrentFolder
                                    : nullptr;
  hklmWritable_ = !canWriteRegistryKey(versionKey_, 0).isError();
  ZTString path;
  std::u16string folder;
  const auto fail = [this](uint32_t id) {
    reporter_->addMessage(id);
    status_ = ZTError::eUnexpected;
  };
  if (!shellFolder(0x26, programFilesFolder_)) return fail(622);
  path = executablePath_;
  if (path.findLastOneOf(u"\\") < 0) return fail(623);
  installerFolder_ = path.left(path.findLastOneOf(u"\\"));
  if (!pal::systemDirectory(folder)) return fail(624);
  systemFolder_ = withoutTrailingSlash(folder);
  if (!pal::tempDirectory(folder)) return fail(703);
  tempFolder_ = withoutTrailingSlash(folder);
  runsFromTemp_ = isInsidePath(installerFolder_, tempFolder_) == ZTStatus::eYes;
  if (!shellFolder(0x1C, appDataFolder_) && !shellFolder(0x1A, appDataFolder_)) return fail(625);
}

void InstallerCustomer::locateInstallKeys() {
  next_ = &InstallerCustomer::locateInstallDirs;
  registrationRoot_ = 0;
  ZTClearEntry product(productKey_, 0, 0);
  uint32_t latest = 0;
  if (product.valueExists(u"LatestVersion").getCode() == ZTStatus::eYes &&
      !product.readDWORD(u"LatestVersion", latest, 0).isError()) {
    installer_log::logLine(u"Found existing installation\n");
    existingInstallation_ = true;
    if (latest == installer::kBuildNumber) {
      sameVersionInstalled_ = true;
      return;
    }
    ZTString command;
    if (!product.readString(u"UninstallString", command, nullptr).isError() && !command.empty())
      runOlderUninstaller(command);
    return;
  }
  if (hklmWritable_) return;
  installer_log::logLine(u"Insufficient access to HKLM.\n");
  if (canWriteRegistryKey(versionKey_, 1).isError()) {
    reporter_->addMessage(630);
    status_ = ZTError::eNoAccess;
  }
}

void InstallerCustomer::runOlderUninstaller(const ZTString& stored) {
  ZTString command = stored;
  command.append(u" /silent /SingleInstanceNotRequired");
  if (upgradeTrigger_) command.append(u" \"/Trigger Upgrade\"");
  openProgress(message(36509, {productTitle()}));
  setProgress(0.1);
  pal::Handle process;
  if (!createProcess(command, installerFolder_, &process, nullptr).isError()) {
    double progress = 0.2;
    setProgress(progress);
    while (pal::waitOne(process, kUninstallSliceMs) == pal::win32::WAIT_TIMEOUT_) {
      progress += 0.1;
      if (progress > 1.0) progress = 0.1;
      setProgress(progress);
    }
    pal::closeHandle(process);
    setProgress(1.0);
  }
  closeProgress();
}

void InstallerCustomer::locateInstallDirs() {
  installer_log::logLine(u"locateInstallDirs\n");
  installer_log::logLine(u"trying install directory <Program Files>\n");
  ZTString sub;
  sub.format(u"%s\\%s\\%s", installer::kMakerName, installer::kProductName, installer::kBuildText);
  if (evalCandidateDir(programFilesFolder_, sub, installer::kMinimumFreeBytes).isError()) {
    if (serviceStartRun()) {
      installer_log::logLine(u"No access to the folder: %s\n", programFilesFolder_.c_str());
      installer_log::logLine(u"Running from the current folder\n");
      next_ = &InstallerCustomer::runFromCurrentFolder;
      return;
    }
    reporter_->addMessage(626);
    status_ = ZTError::eNoAccess;
    return;
  }
  installBase_ = programFilesFolder_;
  installDir_ = installBase_ + u"\\" + sub;
  appFolder_ = installDir_.left(installDir_.findLastOneOf(u"\\"));
  installer_log::logLine(u"\t_appDir: %s\n", appFolder_.c_str());
  if (isSamePath(installDir_, installerFolder_) == ZTStatus::eYes) {
    installer_log::logLine(u"Installer running from target directory.\n");
    copyNeeded_ = false;
    next_ = &InstallerCustomer::registerInstallation;
    return;
  }
  next_ = &InstallerCustomer::copyFiles;
}

ZTResult InstallerCustomer::evalCandidateDir(const ZTString& base, const ZTString& sub, int64_t minimumFree) {
  ZTString candidate = base;
  if (!sub.empty()) candidate.append(u"\\" + sub);
  installer_log::logLine(u"\t_evalCandidateDir %s.\n", candidate.c_str());
  if (ZTDirectory::exists(base).getCode() != ZTStatus::eYes) return ZTError::eNotFound;
  int64_t free = 0;
  const ZTResult space = system_->freeSpace(base, free);
  if (space.isError()) return space;
  if (free < minimumFree) return ZTError::eDiskFull;
  if (ZTDirectory::exists(candidate).getCode() == ZTStatus::eYes) return probeWriteAccess(candidate, false);
  while (true) {
    const int32_t slash = candidate.findLastOneOf(u"\\");
    if (slash < 0) return ZTError::eUnexpected;
    candidate.truncate(slash);
    if (ZTDirectory::exists(candidate).getCode() == ZTStatus::eYes) return probeWriteAccess(candidate, true);
    if (candidate.length() <= base.length()) return ZTError::eNoAccess;
  }
}

ZTResult InstallerCustomer::findUniqueName(const ZTString& folder, ZTString& name) {
  for (int32_t i = 0; i < 1000; ++i) {
    ZTString path;
    path.format(u"%s\\%s%d", folder.c_str(), installer::kProbeStem, i);
    if (!existsHere(path)) {
      name = path;
      return ZTError::eNoError;
    }
  }
  return ZTError::eExists;
}

ZTResult InstallerCustomer::probeWriteAccess(const ZTString& folder, bool inNewSubfolder) {
  ZTString where = folder;
  if (inNewSubfolder) {
    ZTResult r = findUniqueName(folder, where);
    if (!r.isError()) r = ZTDirectory::create(where);
    if (r.isError()) return r;
  }
  ZTString probe;
  ZTResult r = findUniqueName(where, probe);
  if (!r.isError()) {
    ZTFile file;
    r = file.open(probe, ZTFileAccess::eRead | ZTFileAccess::eWrite, ZTFileDisposition::eCreateNew, 0,
                  ZTFileShare::eRead);
    if (!r.isError()) {
      file.close();
      ZTFile::remove(probe);
    }
  }
  if (inNewSubfolder) ZTDirectory::remove(where);
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

ZTResult InstallerCustomer::canWriteRegistryKey(const ZTString& keyPath, int32_t root) {
  std::vector<ZTString> created;
  ZTString path, part;
  int32_t position = 0;
  while (!keyPath.tokenize(part, position, u"/").isError()) {
    if (part.empty()) continue;
    ZTClearEntry parent(path, root, 0);
    const bool existed = parent.subKeyExists(part).getCode() == ZTStatus::eYes;
    if (!path.empty()) path.append(u"/");
    path.append(part);
    if (!existed) created.push_back(path);
  }
  ZTClearEntry entry(path, root, 0);
  ZTResult answer = entry.writeString(u"_x_CInstB+TEST_x_", u"test");
  if (!answer.isError()) {
    entry.deleteValue(u"_x_CInstB+TEST_x_");
    answer = ZTError::eNoError;
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it) ZTClearEntry(*it, root, 0).deleteKey();
  return answer;
}
