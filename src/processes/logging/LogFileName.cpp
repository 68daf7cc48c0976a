#include "processes/logging/LogFileName.h"

#include <string>

#include "pal/files/PalFiles.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr int32_t kLastIndex = 99;

// findFreeName reads every lone "%" as a conversion.
ZTString escapePercent(const ZTString& text) {
  ZTString out(text);
  out.replaceAll(u"%", u"%%");
  return out;
}

ZTResult rotationPattern(const ZTString& path, ZTString& pattern) {
  const ZTString folder = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, path);
  const ZTString file = ZTFileSpec::getPart(ZTFileSpec::eFileName, path);
  if (file.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const ZTString base = fileNameUpToFirstDot(file);
  const ZTString rest = file.substr(base.length());
  if (base.find(u"%") >= 0) {
    pattern = escapePercent(folder) + file;
    return ZTError::eNoError;
  }
  pattern = escapePercent(folder) + escapePercent(base) + u"_%02u" + escapePercent(rest);
  return ZTError::eNoError;
}

}  // namespace

ZTString fileNameUpToFirstDot(const ZTString& path) {
  // An executable outside the mapped drives has a POSIX path.
  const int32_t cut = path.findLastOneOf(u"\\/");
  const ZTString file = cut < 0 ? path : path.substr(cut + 1);
  const int32_t dot = file.find(u".");
  return dot < 0 ? file : file.left(dot);
}

ZTString processIndexSuffix(int32_t index) {
  ZTString suffix;
  if (index > 0) suffix.format(u"_%02u", static_cast<uint32_t>(index));
  return suffix;
}

ZTString fullFolderName(const ZTString& folder) {
  std::u16string full;
  if (folder.empty() || !pal::fullPathName(std::u16string_view(folder.c_str(), folder.length()), full))
    return ZTString();
  ZTString out(full.c_str());
  ZTFileSpec::addTrailingBackslash(out);
  return out;
}

ZTResult resolveLogFileName(const ZTString& name, bool rotation, ZTString& resolved) {
  resolved.clear();
  if (name.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  ZTString path(name);
  if (ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, path).empty()) {
    ZTString exe;
    ZTResult r = ZTProcess::getExecutablePath(exe);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    path = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, exe) + name;
  }
  if (!rotation) {
    resolved = path;
  } else {
    ZTString pattern;
    ZTResult r = rotationPattern(path, pattern);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    r = ZTFile::findFreeName(pattern, kLastIndex, true, resolved);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (resolved.empty()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult placeInLogFolder(const ZTString& name, const ZTString& folder, ZTString& placed) {
  placed.clear();
  if (name.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const ZTString logFolder = fullFolderName(folder);
  if (logFolder.empty()) return ztErrorAt(ZTError::eNoAccess, u"no log folder", ZT_HERE);
  const ZTString given = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, name);
  const ZTString file = ZTFileSpec::getPart(ZTFileSpec::eFileName, name);
  if (file.empty() || file == u"." || file == u"..") return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  if (!given.empty() && fullFolderName(given) != logFolder)
    return ztErrorAt(ZTError::eNoAccess, u"outside the log folder", ZT_HERE);
  placed = logFolder + file;
  return ZTError::eNoError;
}
