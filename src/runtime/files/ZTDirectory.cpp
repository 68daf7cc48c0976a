#include "runtime/files/ZTDirectory.h"

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileFind.h"
#include "runtime/files/ZTFileSpec.h"

namespace {

ZTResult win32Error(const char16_t* method) { return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError())); }

std::u16string_view view(const ZTString& s) { return {s.c_str(), static_cast<size_t>(s.length())}; }

ZTResult folderInto(bool ok, const std::u16string& folder, ZTString& path, const char16_t* method) {
  if (!ok) return win32Error(method);
  path = folder.c_str();
  return ZTFileSpec::addTrailingBackslash(path);
}

}  // namespace

ZTResult ZTDirectory::create(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::createDirectory(view(path))) return win32Error(u"CreateDirectory()");
  return ZTError::eNoError;
}

ZTResult ZTDirectory::remove(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::removeDirectory(view(path))) return win32Error(u"RemoveDirectory()");
  return ZTError::eNoError;
}

ZTResult ZTDirectory::exists(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTString folder(path);
  ZTFileSpec::collapseBackslashes(folder);
  ZTFileSpec::addTrailingBackslash(folder);
  const uint32_t attributes = pal::getFileAttributes(view(folder));
  if (attributes != pal::file::INVALID_FILE_ATTRIBUTES_)
    return (attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_) != 0 ? ZTStatus::eYes : ZTStatus::eNo;
  const uint32_t error = pal::lastError();
  // A path through a file (ENOTDIR) is as missing as one that is not there.
  if (error == 0 || error == pal::win32::ERROR_FILE_NOT_FOUND_ || error == pal::win32::ERROR_PATH_NOT_FOUND_)
    return ZTStatus::eNo;
  ZTResult r = ztResultFromWin32(u"SHGetFileInfo", static_cast<int32_t>(error));
  r.setCode(ZTStatus::eNo);
  return r;
}

ZTResult ZTDirectory::createPath(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (exists(path).getCode() == ZTStatus::eYes) return ZTError::eNoError;
  ZTString parent(path);
  if (!ZTFileSpec::removePart(ZTFileSpec::eLastComponent, parent).isError() && !parent.empty()) {
    ZTResult r = createPath(parent);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTResult r = create(path);
  if (r.isError() && r.getCode() != ZTError::eExists) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTDirectory::removeTree(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult overall(ZTError::eNoError);
  ZTString folder(path);
  ZTFileSpec::addTrailingBackslash(folder);
  {
    ZTFileFind find(folder, u"*.*");
    ZTString name;
    while (true) {
      ZTResult r = find.getNext(name);
      if (r.isError()) {
        // A failed step ends the listing: asking again would only fail again.
        if (r.getCode() != ZTError::eEnd) {
          overall.setCode(ZTError::eSomeError);
          overall.appendMessage(u"ZTFileFind::getNext() error %d (%s)", r.getCode(), r.getMessage());
        }
        break;
      }
      if (name == u"." || name == u"..") continue;
      uint32_t bits = 0;
      r = find.getAttributes(bits);
      if (r.isError()) {
        find.close();
        return ztResultAt(r, ZT_HERE);
      }
      const ZTString full = folder + name;
      if ((bits & ZTFileAttributes::eDirectory) != 0) {
        r = removeTree(full);
        if (r.isError()) {
          overall.setCode(ZTError::eSomeError);
          overall.appendMessage(u"%s", r.getMessage());
        }
      } else {
        r = ZTFile::remove(full);
        if (r.isError()) {
          overall.setCode(ZTError::eSomeError);
          overall.appendMessage(u"Unable to delete file %s, error %d (%s)", full.c_str(), r.getCode(), r.getMessage());
        }
      }
    }
    find.close();
  }
  ZTResult r = remove(folder);
  if (r.isError()) {
    overall.setCode(ZTError::eSomeError);
    overall.appendMessage(u"ZTDirectory::remove(%s) error %d (%s)", folder.c_str(), r.getCode(), r.getMessage());
  }
  return overall;
}

ZTResult ZTDirectory::getSystemDirectory(ZTString& path) {
  std::u16string folder;
  return folderInto(pal::systemDirectory(folder), folder, path, u"GetSystemDirectory");
}

ZTResult ZTDirectory::getTempPath(ZTString& path) {
  std::u16string folder;
  return folderInto(pal::tempDirectory(folder), folder, path, u"GetTempPath()");
}

ZTResult ZTDirectory::getCurrentDirectory(ZTString& path) {
  std::u16string folder;
  return folderInto(pal::currentDirectory(folder), folder, path, u"GetCurrentDirectory()");
}

ZTResult ZTDirectory::setCurrentDirectory(const ZTString& path) {
  if (!pal::setCurrentDirectory(view(path))) return win32Error(u"SetCurrentDirectory()");
  return ZTError::eNoError;
}
