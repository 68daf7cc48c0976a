#include "runtime/files/ZTFileFind.h"

#include "pal/base/PalLastError.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileSpec.h"

ZTFileFind::ZTFileFind(const ZTString& directory, const ZTString& pattern) : directory_(directory), pattern_(pattern) {
  if (!directory_.empty()) ZTFileSpec::addTrailingBackslash(directory_);
}

ZTFileFind::~ZTFileFind() { ztLogIfError(ZTLogLevel::eError, close(), ZT_HERE); }

ZTResultCode ZTFileFind::isOpen() const { return find_.isOpen() ? ZTStatus::eYes : ZTStatus::eNo; }

ZTResult ZTFileFind::getFirst(ZTString& name) {
  if (directory_.empty() || pattern_.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (find_.isOpen()) return ztErrorAt(ZTError::eExists, ZT_HERE);
  const ZTString path = directory_ + pattern_;
  if (!find_.first({path.c_str(), static_cast<size_t>(path.length())}, current_))
    return ztResultFromWin32(u"FindFirstFile()", static_cast<int32_t>(pal::lastError()));
  name = current_.name.c_str();
  return ZTError::eNoError;
}

ZTResult ZTFileFind::getNext(ZTString& name) {
  if (!find_.isOpen()) return getFirst(name);
  if (!find_.next(current_)) {
    const uint32_t error = pal::lastError();
    if (error == pal::win32::ERROR_NO_MORE_FILES_)
      return ZTResult(ZTError::eEnd, u"ZTFileFind::getNext() - No more files to find");
    return ztResultFromWin32(u"FindNextFile()", static_cast<int32_t>(error));
  }
  name = current_.name.c_str();
  return ZTError::eNoError;
}

ZTResult ZTFileFind::getAttributes(uint32_t& bits) {
  if (!find_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  bits = ZTFile::fromWin32Attributes(current_.attributes);
  return ZTError::eNoError;
}

ZTResult ZTFileFind::close() {
  if (!find_.close()) return ztResultFromWin32(u"FindClose", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}
