#include "runtime/files/ZTFileEx.h"

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/registry/ZTRegMultiString.h"

ZTResult ZTFileEx::deleteOnReboot(const ZTString& path) {
  if (!pal::moveFile({path.c_str(), static_cast<size_t>(path.length())}, {}, pal::file::MOVEFILE_DELAY_UNTIL_REBOOT_))
    return ztResultFromWin32(u"MoveFileEx", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

ZTResult ZTFileEx::deleteNowOrOnReboot(const ZTString& path) {
  ZTResult r = ZTFile::remove(path);
  if (!r.isError()) return ZTError::eNoError;
  ztLogIfError(ZTLogLevel::eInfo, r, ZT_HERE);
  ztLogIfError(ZTLogLevel::eWarning, deleteOnReboot(path), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTFileEx::cancelPendingRename(const ZTString& target) {
  ZTClearEntry entry(pal::kSessionManagerKey, pal::RegRoot::LocalMachine, 0);
  ZTResult r = entry.valueExists(pal::kPendingRenamesValue);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (r.getCode() != ZTStatus::eYes) return ZTError::eNoError;
  ZTRegMultiString list;
  r = entry.readMultiString(pal::kPendingRenamesValue, list, ZTRegMultiString());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTRegMultiString kept;
  bool matched = false;
  for (size_t i = 0; i < list.count(); i += 2) {
    ZTString source(list.at(i));
    source.trimLeft(u"\\?");
    if (ZTFileSpec::comparePaths(source, target) == 1) {
      matched = true;
      continue;
    }
    kept.append(list.at(i));
    if (i + 1 < list.count()) kept.append(list.at(i + 1));
  }
  if (!matched) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  r = entry.writeMultiString(pal::kPendingRenamesValue, kept);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTFileEx::copyReplacing(const ZTString& from, const ZTString& to) {
  ZTResult r = ZTFile::copyFile(from, to, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = cancelPendingRename(to);
  if (r.getCode() != ZTError::eNotFound) ztLogIfError(ZTLogLevel::eWarning, r, ZT_HERE);
  return ZTError::eNoError;
}
