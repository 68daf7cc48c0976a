#include "processes/installer/SelfDelete.h"

#include "pal/base/PalGuid.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/InstallerCustomer.h"
#include "processes/installer/InstallerLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

ZTString recordKey(const ZTString& name) { return ZTString(SelfDeleteInfo::kKey) + u"/" + name; }

void deletePath(const ZTString& path, const ZTString& installRoot) {
  if (ZTDirectory::exists(path).getCode() != ZTStatus::eYes) {
    if (ZTFile::exists(path).getCode() == ZTStatus::eYes) ZTFile::remove(path);
    return;
  }
  const bool inside = InstallerCustomer::isInsidePath(path, installRoot) == ZTStatus::eYes ||
                      InstallerCustomer::isSamePath(path, installRoot) == ZTStatus::eYes;
  if (inside && !installRoot.empty())
    ZTDirectory::removeTree(path);
  else
    ZTDirectory::remove(path);
}

}  // namespace

SelfDeleteInfo::SelfDeleteInfo(const std::vector<ZTString>& paths, int32_t root, const ZTString& recordName)
    : paths_(paths), root_(root), name_(recordName) {}

bool SelfDeleteInfo::store() {
  if (name_.empty()) name_ = newSelfDeleteRecordName();
  if (name_.empty()) return false;
  ZTClearEntry record(recordKey(name_), root_, 0);
  if (record.writeDWORD(u"ProcessHandle", pal::currentProcessId()).isError()) return false;
  ZTClearEntry files(recordKey(name_) + u"/FilesToDelete", root_, 0);
  for (size_t i = 0; i < paths_.size(); ++i)
    if (files.writeString(ZTString(static_cast<uint32_t>(i), 10), paths_[i]).isError()) return false;
  return true;
}

ZTString selfDeleteCommand(const ZTString& helperExecutable, const ZTString& recordName) {
  return ZTString::formatFromString(u"\"%s\" \"/DeleteExeAndDeleteSelf %s\"", helperExecutable.c_str(),
                                    recordName.c_str());
}

ZTString newSelfDeleteRecordName() {
  pal::GUID guid{};
  if (pal::createGuid(guid) != 0) return ZTString();
  const std::u16string text = pal::stringFromClsid(guid);
  ZTString name;
  name.assign(text.data() + 1, static_cast<int32_t>(text.size() - 2));
  return name;
}

bool startSelfDeleteHelper(const ZTString& helperExecutable, const ZTString& recordName, const ZTString& systemFolder) {
  const ZTString command = selfDeleteCommand(helperExecutable, recordName);
  installer_log::logLine(u"\tcommand:%s\n", command.c_str());
  pal::ProcessStart start;
  start.commandLine.assign(command.c_str(), static_cast<size_t>(command.length()));
  start.currentDirectory.assign(systemFolder.c_str(), static_cast<size_t>(systemFolder.length()));
  start.inheritHandles = true;
  pal::Handle process;
  uint32_t pid = 0;
  if (!pal::createProcess(start, process, pid)) return false;
  pal::closeHandle(process);
  return true;
}

bool arrangeSelfDelete(const std::vector<ZTString>& paths, const ZTString& systemFolder, bool administrator,
                       const ZTString& helperExecutable, const ZTString& recordName, bool helperStarted) {
  installer_log::logLine(u"arrangeSelfDelete()\n");
  if (systemFolder.empty()) return false;
  SelfDeleteInfo info(paths, SelfDeleteInfo::recordRoot(administrator), recordName);
  if (!info.store()) {
    installer_log::logLine(u"\t\tSelfDeleteInfo::store() failed.\n");
    return false;
  }
  if (info.getUniqueRecordName().empty()) {
    installer_log::logLine(u"\t\tSelfDeleteInfo::getUniqueRecordName() failed.\n");
    return false;
  }
  return helperStarted || startSelfDeleteHelper(helperExecutable, info.getUniqueRecordName(), systemFolder);
}

ZTResult deleteExeAndDeleteSelf(const ZTString& recordName, bool administrator, const ZTString& installRoot,
                                pal::Handle requester, int32_t requesterPid) {
  const int32_t root = SelfDeleteInfo::recordRoot(administrator);
  if (recordName.empty() || recordName.findOneOf(u"/\\") >= 0) return ZTError::eBadParameter;
  if (requester) pal::waitOne(requester, pal::win32::INFINITE_);
  ZTClearEntry parent(SelfDeleteInfo::kKey, root, 0);
  if (parent.subKeyExists(recordName).getCode() != ZTStatus::eYes) return ZTError::eNotFound;
  ZTClearEntry record(recordKey(recordName), root, 0);
  uint32_t pid = 0;
  record.readDWORD(u"ProcessHandle", pid, 0);
  if (requesterPid > 0 && pid != static_cast<uint32_t>(requesterPid)) return ZTError::eNoAccess;
  ZTClearEntry files(recordKey(recordName) + u"/FilesToDelete", root, 0);
  for (uint32_t i = 0;; ++i) {
    ZTString path;
    if (files.readString(ZTString(i, 10), path, nullptr).isError() || path.empty()) break;
    deletePath(path, installRoot);
  }
  return record.deleteKey();
}
