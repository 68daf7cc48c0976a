// File installation: the signature check and copy of every file of the table into the
// installation directory (a newer file in place is kept), and the run from the installer's own
// folder that installs nothing.
#include <algorithm>
#include <string>
#include "processes/installer/FileTrustChecker.h"
#include "processes/installer/InstallerCustomer.h"
#include "processes/installer/InstallerFileTable.h"

#include "pal/wait/PalWait.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileEx.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr uint32_t kChunk = 65536;

bool fileExists(const ZTString& path) { return ZTFile::exists(path).getCode() == ZTStatus::eYes; }

ZTString joinPath(const ZTString& folder, const ZTString& name) { return folder + u"\\" + name; }

}  // namespace

namespace file_table {
ZTString fileNameHere(const char16_t* name) {
  const ZTString n(name);
  if (n.compareNoCase(u"tvq_combined_customer.dll").getCode() == ZTStatus::eEqualTo)
    return ZTString(u"libtvq_combined_customer.so");
  return ZTProcess::executableName(n);
}
}  // namespace file_table

namespace installer_files {

// The 64-bit file version a signature file names ("a.b.c.d"); 2008 without one.
ZTResult getFileVersion(const ZTString& path, uint64_t& version) {
  FileSignature signature;
  if (!FileTrustChecker::readSignature(path, signature) || signature.version.empty()) return ZTError::eNotFound;
  uint64_t parts[4] = {};
  ZTString part;
  int32_t position = 0;
  for (int32_t i = 0; i < 4; ++i) {
    int32_t value = 0;
    if (signature.version.tokenize(part, position, u".").isError() || part.toInt32(value).isError() || value < 0 ||
        value > 0xFFFF)
      return ZTError::eBadFormat;
    parts[i] = static_cast<uint64_t>(value);
  }
  version = parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
  return ZTError::eNoError;
}

ZTResult filesIdentical(const ZTString& a, const ZTString& b) {
  int64_t sizeA = 0, sizeB = 0;
  ZTResult r = ZTFile::getFileSize(a, sizeA);
  if (!r.isError()) r = ZTFile::getFileSize(b, sizeB);
  if (r.isError()) return r;
  if (sizeA != sizeB) return ZTStatus::eNo;
  ZTFile fa, fb;
  const uint8_t share = ZTFileShare::eRead | ZTFileShare::eWrite;
  r = fa.open(a, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0, share);
  if (!r.isError()) r = fb.open(b, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0, share);
  if (r.isError()) return r;
  const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(sizeA, kChunk));
  std::string bufA(chunk, '\0'), bufB(chunk, '\0');
  for (int64_t left = sizeA; left > 0;) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, chunk));
    uint32_t gotA = 0, gotB = 0;
    if (fa.read(bufA.data(), n, nullptr, &gotA).isError() || fb.read(bufB.data(), n, nullptr, &gotB).isError() ||
        gotA != n || gotB != n)
      return ZTError::eIOError;
    if (bufA.compare(0, n, bufB, 0, n) != 0) return ZTStatus::eNo;
    left -= n;
  }
  return ZTStatus::eYes;
}

// 0 when no pending operation names the path any longer.
int32_t cancelPendingFileOperations(const ZTString& path) {
  const ZTResult r = ZTFileEx::cancelPendingRename(path);
  return r.isError() && r.getCode() != ZTError::eNotFound ? 1 : 0;
}

}  // namespace installer_files

ZTResult InstallerCustomer::copyFile(const ZTString& source, const ZTString& target, const ZTString& sourceFolder,
                                     const ZTString& targetFolder, bool replaceOlder, bool replaceSameVersion) {
  const ZTString from = joinPath(sourceFolder, source), to = joinPath(targetFolder, target);
  installer_log::logLine(u"_copyFile from %s to %s\n", from.c_str(), to.c_str());
  if (!fileExists(from)) {
    installer_log::logLine(u"\tSource file does not exist.\n");
    return ZTError::eNoError;
  }
  if (fileExists(to)) {
    uint64_t have = 0, offered = 0;
    installer_files::getFileVersion(to, have);
    installer_files::getFileVersion(from, offered);
    installer_log::logLine(u"\ttarget exists, version: %hu.%hu.%hu.%hu.\n", static_cast<uint32_t>(have >> 48 & 0xFFFF),
                           static_cast<uint32_t>(have >> 32 & 0xFFFF), static_cast<uint32_t>(have >> 16 & 0xFFFF),
                           static_cast<uint32_t>(have & 0xFFFF));
    if (have > offered) return ZTError::eNoError;
    if (have == offered) {
      if (installer_files::filesIdentical(from, to).getCode() == ZTStatus::eYes) {
        installer_log::logLine(u"\tfiles are identical.\n");
        return ZTError::eNoError;
      }
      if (!replaceSameVersion) return ZTError::eExists;
    } else if (!replaceOlder) {
      return ZTError::eExists;
    }
  }
  ZTResult r = ZTFile::copyFile(from, to, false);
  if (r.isError()) return r;
  // The signature goes along: it carries the installed file's version.
  if (fileExists(from + u".sig"))
    r = ZTFile::copyFile(from + u".sig", to + u".sig", false);
  else if (fileExists(to + u".sig"))
    ZTFile::remove(to + u".sig");
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

void InstallerCustomer::copyFiles() {
  next_ = &InstallerCustomer::registerInstallation;
  openProgress(message(650, {productTitle()}));
  setProgress(0);
  setProgressText(message(652));
  ZTResult r = ZTDirectory::createPath(installDir_);
  if (r.getCode() == ZTError::eExists) {
    reporter_->clear();
  } else if (r.isError()) {
    if (serviceStartRun()) {
      installer_log::logLine(u"Failed to create folder: %s\n", installDir_.c_str());
      installer_log::logLine(u"Running from the current folder\n");
      next_ = &InstallerCustomer::runFromCurrentFolder;
      return;
    }
    reporter_->addMessage(627, {installDir_});
    status_ = r;
    return;
  }
  setProgress(0.1);
  removeServiceBeforeCopy();
  if (status_.getCode() != ZTError::eNoError) return;
  int32_t count = 0;
  for (const file_table::Row& row : file_table::kRows) {
    if (!file_table::applies(row)) continue;
    const ZTString path = joinPath(installDir_, file_table::fileNameHere(row.targetName()));
    if (installer_files::cancelPendingFileOperations(path) != 0) {
      if (serviceStartRun()) {
        installer_log::logLine(u"File \"%s\" will be deleted or moved after reboot\n", path.c_str());
        installer_log::logLine(u"Switching to run from the current folder mode\n");
        rebootRequired_ = true;
        args_.set(u"NotRunningServiceReason", u"RebootRequired", CmdLineArg::kSlash, true);
        next_ = &InstallerCustomer::runFromCurrentFolder;
        return;
      }
      reporter_->addMessage(628, {file_table::fileNameHere(row.targetName()), installDir_, message(36510)});
      status_ = ZTError::eIncomplete;
      exitCode_ = 1;
      return;
    }
    ++count;
  }
  if (!copyTableFiles(count == 0 ? 0.5 : 0.5 / count)) return;
  if (const CmdLineArg* resource = args_.find(u"ResourceDll"); resource && !resource->value.empty()) {
    // Only a file of the installer's own folder: the value came from the command line.
    if (resource->value.findOneOf(u"\\/:") >= 0 || resource->value == u".." || resource->value == u".") {
      installer_log::logLine(u"ResourceDll \"%s\" is not a file of the installer's folder; not copied\n",
                             resource->value.c_str());
    } else if ((r = copyFile(resource->value, resource->value, installerFolder_, installDir_, true, true)).isError()) {
      reporter_->addMessage(628, {resource->value, installDir_, ZTString(r.getMessage())});
      status_ = r;
    }
  }
}

// A service installed from this directory is removed while its own files are still in place: its
// removal stops the product and deletes the program files it knows, which must not be the new ones.
void InstallerCustomer::removeServiceBeforeCopy() {
  const ZTString service = joinPath(installDir_, ZTProcess::executableName(installer::kServiceExe));
  const ZTResult running = system_->serviceRunning(installer::kProductName);
  if (!fileExists(service) || running.isError()) return;
  // An upgrade over a running service runs the new one once it is registered.
  restartServiceAfterInstall_ = running.getCode() == ZTStatus::eYes;
  installer_log::logLine(u"Removing the installed service before its files are replaced\n");
  pal::Handle process;
  if (startupLoader(installDir_, serviceCommand(u"remove", false), &process).isError()) return;
  pal::waitOne(process, pal::win32::INFINITE_);
  pal::closeHandle(process);
  if (system_->serviceRunning(installer::kProductName).getCode() == ZTStatus::eYes) {
    // Its files cannot be replaced under it.
    installer_log::logLine(u"The installed service still runs after its removal\n");
    reporter_->addMessage(636);
    status_ = ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  }
}

bool InstallerCustomer::copyTableFiles(double step) {
  // A machine that trusts no key of the product yet takes the one its package carries.
  if (const int32_t stored = FileTrustChecker::installPackageKeys(installerFolder_); stored > 0)
    installer_log::logLine(u"%d file-trust key(s) of the package installed\n", stored);
  FileTrustChecker trust;
  trust.init();
  double progress = 0.1;
  for (const file_table::Row& row : file_table::kRows) {
    if (!file_table::applies(row)) continue;
    const ZTString source = file_table::fileNameHere(row.source), target = file_table::fileNameHere(row.targetName());
    if ((row.flags & file_table::kCopy) != 0 && fileExists(joinPath(installerFolder_, source))) {
      if (!trust.initialized()) {
        installer_log::logLine(u"unable to check files (initialization/support error).\n");
        reporter_->addMessage(628, {source, installDir_, u"Unable to authenticate file"});
        status_ = ZTError::eVerifyFailed;
        return false;
      }
      const uint32_t code = trust.checkFile(joinPath(installerFolder_, source), file_trust::acceptedSigners());
      if (code != 0) {
        installer_log::logLine(u"trust error 0x%X, while authenticating file %s\n", code, source.c_str());
        reporter_->addMessage(628, {source, installDir_, u"File authentication failed"});
        status_ = ZTError::eVerifyFailed;
        return false;
      }
      installer_log::logLine(u"file \"%s\" authenticated successfully\n", source.c_str());
      const ZTResult r = copyFile(source, target, installerFolder_, installDir_, true, true);
      if (r.isError()) {
        if (sameVersionInstalled_ && (source == u"tvq_processfactory" || source == u"tvq_winlogon.dll")) {
          installer_log::logLine(u"Copying of %s failed.\n", source.c_str());
        } else if (serviceStartRun()) {
          installer_log::logLine(u"Copy to file \"%s\" faiiled: %s\n", target.c_str(), r.getMessage());
          installer_log::logLine(u"Running from the current folder\n");
          rebootRequired_ = true;
          args_.set(u"NotRunningServiceReason", u"RebootRequired", CmdLineArg::kSlash, true);
          next_ = &InstallerCustomer::runFromCurrentFolder;
          return false;
        } else {
          reporter_->addMessage(628, {target, installDir_, ZTString(r.getMessage())});
          status_ = r;
          return false;
        }
      }
    }
    progress += step;
    setProgress(progress);
  }
  trust.unload();
  return true;
}

void InstallerCustomer::runFromCurrentFolder() {
  installer_log::logLine(u"runFromCurrentFolder\n");
  closeProgress();
  if (mutex_) pal::closeHandle(mutex_);
  mutex_ = pal::Handle();
  next_ = nullptr;
  for (const file_table::Row& row : file_table::kRows) {
    if (row.target == nullptr || ZTString(row.target) == row.source || !file_table::applies(row) ||
        (row.flags & file_table::kNotRunFromFolder) != 0)
      continue;
    const ZTString target = file_table::fileNameHere(row.target);
    const ZTResult r =
        copyFile(file_table::fileNameHere(row.source), target, installerFolder_, installerFolder_, true, true);
    if (r.isError()) {
      reporter_->addMessage(628, {target, installerFolder_, ZTString(r.getMessage())});
      status_ = r;
      return;
    }
  }
  recomputeServiceArguments();
  pal::Handle process;
  const ZTResult started = startupLoader(installerFolder_, serviceCommand(u"start_session", true), &process);
  if (started.isError()) {
    status_ = started;
    return;
  }
  pal::waitOne(process, pal::win32::INFINITE_);
  pal::closeHandle(process);
  cleanupMyDirectory();
}
