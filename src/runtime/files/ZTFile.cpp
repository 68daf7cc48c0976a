#include "runtime/files/ZTFile.h"

#include <memory>

#include "pal/base/PalLastError.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/files/ZTFileFind.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"

namespace {

using namespace pal::file;
namespace A = ZTFileAttributes;

ZTResult win32Error(const char16_t* method) { return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError())); }

std::u16string_view view(const ZTString& s) { return {s.c_str(), static_cast<size_t>(s.length())}; }

struct BitPair {
  uint32_t runtime;
  uint32_t win32;
};
constexpr BitPair kAttributeBits[] = {
    {A::eArchive, FILE_ATTRIBUTE_ARCHIVE_},     {A::eCompressed, FILE_ATTRIBUTE_COMPRESSED_},
    {A::eEncrypted, FILE_ATTRIBUTE_ENCRYPTED_}, {A::eHidden, FILE_ATTRIBUTE_HIDDEN_},
    {A::eReadOnly, FILE_ATTRIBUTE_READONLY_},   {A::eSystem, FILE_ATTRIBUTE_SYSTEM_},
    {A::eTemporary, FILE_ATTRIBUTE_TEMPORARY_},
};

// A pattern for findFreeName: exactly one integer conversion, any other "%" doubled.
bool oneIntegerConversion(const ZTString& pattern) {
  int conversions = 0;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    if (pattern[i] != u'%') continue;
    if (++i < pattern.length() && pattern[i] == u'%') continue;
    while (i < pattern.length() && (pattern[i] == u'0' || pattern[i] == u'-' || pattern[i] == u'+' || pattern[i] == u' ' ||
                                    pattern[i] == u'#'))
      ++i;
    while (i < pattern.length() && pattern[i] >= u'0' && pattern[i] <= u'9') ++i;
    if (i >= pattern.length()) return false;
    const char16_t c = pattern[i];
    if (c != u'u' && c != u'd' && c != u'i' && c != u'x' && c != u'X') return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

uint32_t ZTFile::toWin32Attributes(uint32_t bits) {
  uint32_t out = 0;
  for (const auto& b : kAttributeBits)
    if ((bits & b.runtime) != 0) out |= b.win32;
  if ((bits & A::eDirectory) != 0) out |= FILE_FLAG_BACKUP_SEMANTICS_;
  return out == 0 ? FILE_ATTRIBUTE_NORMAL_ : out;
}

uint32_t ZTFile::fromWin32Attributes(uint32_t attributes) {
  if (attributes == FILE_ATTRIBUTE_NORMAL_) return A::eNormal;
  uint32_t out = 0;
  for (const auto& b : kAttributeBits)
    if ((attributes & b.win32) != 0) out |= b.runtime;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY_) != 0) out |= A::eDirectory;
  return out;
}

ZTFile::~ZTFile() { ztLogIfError(ZTLogLevel::eError, close(), ZT_HERE); }

ZTResultCode ZTFile::isOpen() const { return file_.isOpen() ? ZTStatus::eYes : ZTStatus::eNo; }

ZTResult ZTFile::open(const ZTString& path, uint8_t access, int32_t disposition, uint32_t flags, uint8_t share) {
  if (path.empty() || file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  uint32_t win32Access = 0;
  if ((access & ZTFileAccess::eRead) != 0) win32Access |= GENERIC_READ_;
  if ((access & ZTFileAccess::eWrite) != 0) win32Access |= GENERIC_WRITE_;
  if (disposition < ZTFileDisposition::eCreateNew || disposition > ZTFileDisposition::eOpenAlways)
    disposition = ZTFileDisposition::eOpenAlways;
  uint32_t win32Flags = toWin32Attributes(flags);
  if (disposition == ZTFileDisposition::eCreateAlways && win32Flags == FILE_ATTRIBUTE_NORMAL_)
    win32Flags = FILE_ATTRIBUTE_ARCHIVE_;
  if ((flags & A::eSequentialScan) != 0) win32Flags |= FILE_FLAG_SEQUENTIAL_SCAN_;
  if ((flags & A::eWriteThrough) != 0) win32Flags |= FILE_FLAG_WRITE_THROUGH_;
  uint32_t win32Share = 0;
  if ((share & ZTFileShare::eRead) != 0) win32Share |= FILE_SHARE_READ_;
  if ((share & ZTFileShare::eWrite) != 0) win32Share |= FILE_SHARE_WRITE_;
  if (!file_.open(view(path), win32Access, win32Share, static_cast<uint32_t>(disposition), win32Flags))
    return win32Error(u"CreateFile()");
  textMode_ = (flags & A::eTextMode) != 0;
  return ZTError::eNoError;
}

ZTResult ZTFile::close() {
  if (!file_.close()) return win32Error(u"CloseHandle()");
  return ZTError::eNoError;
}

ZTResult ZTFile::read(void* buffer, uint32_t n, bool* endReached, uint32_t* count) {
  if (!file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (n == 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  uint32_t done = 0;
  if (!file_.read(buffer, n, done)) return win32Error(u"ReadFile()");
  if (count) *count = done;
  if (endReached) *endReached = done < n;
  return ZTError::eNoError;
}

ZTResult ZTFile::write(const void* data, uint32_t n, uint32_t* written) {
  if (!file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  uint32_t done = 0;
  const bool ok = file_.write(data, n, done);
  if (written) *written = done;
  if (!ok) return win32Error(u"WriteFile()");
  return ZTError::eNoError;
}

ZTResult ZTFile::seek(int64_t distance, int32_t origin) {
  if (!file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t from = origin == 2 ? FILE_END_ : origin == 1 ? FILE_CURRENT_ : FILE_BEGIN_;
  if (!file_.seek(distance, from, nullptr) && pal::lastError() != 0) return win32Error(u"SetFilePointer()");
  return ZTError::eNoError;
}

ZTResult ZTFile::getSize(int64_t& size) {
  if (!file_.isOpen()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!file_.size(size)) return win32Error(ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  return ZTError::eNoError;
}

ZTResult ZTFile::readLine(ZTString& line) {
  line.clear();
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  bool collected = false;
  while (true) {
    uint8_t byte = 0;
    bool end = false;
    ZTResult r = read(&byte, 1, &end, nullptr);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (end) {
      if (!collected) return ZTResult(ZTError::eEnd, u"ZTFile::readLine() - End of file reached");
      break;
    }
    if (byte == '\n') break;
    if (byte == '\r') {
      uint8_t next = 0;
      r = read(&next, 1, &end, nullptr);
      if (!r.isError() && !end && next != '\n') {
        r = seek(-1, 1);
        if (r.isError()) return ztResultAt(r, ZT_HERE);
      }
      break;
    }
    r = writer.writeUInt8(byte);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    collected = true;
  }
  ZTResult r = writer.writeUInt8(0);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = line.fromUTF8(reinterpret_cast<const char*>(block.data()), static_cast<int32_t>(block.size()));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTFile::writeText(const char16_t* text, bool addLineEnd) {
  if (!text) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return writeText(ZTString(text), addLineEnd);
}

ZTResult ZTFile::writeText(const ZTString& text, bool addLineEnd) {
  ZTUTF8String utf8;
  ZTResult r = utf8.assign(text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const char* bytes = utf8.data();
  const uint32_t size = static_cast<uint32_t>(utf8.byteLength());
  const auto put = [this](const void* data, uint32_t n) -> ZTResult {
    if (n == 0) return ZTError::eNoError;
    ZTResult w = write(data, n, nullptr);
    return w.isError() ? ztResultAt(w, ZT_HERE) : w;
  };
  if (!textMode_) {
    r = put(bytes, size);
    if (!r.isError() && addLineEnd) r = put("\n", 1);
    return r;
  }
  uint32_t start = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    r = put(bytes + start, i - start);
    if (!r.isError()) r = put("\r\n", 2);
    if (r.isError()) return r;
    if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  r = put(bytes + start, size - start);
  if (!r.isError() && addLineEnd) r = put("\r\n", 2);
  return r;
}

// ---- static helpers ----

ZTResult ZTFile::remove(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::deleteFile(view(path))) return win32Error(u"DeleteFile()");
  return ZTError::eNoError;
}

ZTResult ZTFile::copyFile(const ZTString& from, const ZTString& to, bool failIfExists) {
  if (from.empty() || to.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::copyFile(view(from), view(to), failIfExists)) return win32Error(u"CopyFile()");
  return ZTError::eNoError;
}

ZTResult ZTFile::move(const ZTString& from, const ZTString& to) {
  if (from.empty() || to.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (pal::moveFile(view(from), view(to), MOVEFILE_COPY_ALLOWED_)) return ZTError::eNoError;
  const uint32_t error = pal::lastError();
  if (error == pal::win32::ERROR_PATH_NOT_FOUND_ && exists(from).getCode() == ZTStatus::eYes &&
      to.startsWith(u"\\\\?\\") != ZTStatus::eYes && to.length() + 1 > 260)
    return ztErrorAt(ZTError::eTooLong, ZT_HERE);
  return ztResultFromWin32(u"MoveFile()", static_cast<int32_t>(error));
}

ZTResult ZTFile::exists(const ZTString& path) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::FileFind find;
  pal::FindData entry;
  return find.first(view(path), entry) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ZTFile::getAttributes(const ZTString& path, uint32_t& bits) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t attributes = pal::getFileAttributes(view(path));
  if (attributes == INVALID_FILE_ATTRIBUTES_) return win32Error(u"GetFileAttributes()");
  bits = fromWin32Attributes(attributes);
  return ZTError::eNoError;
}

ZTResult ZTFile::setAttributes(const ZTString& path, uint32_t bits) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::setFileAttributes(view(path), toWin32Attributes(bits))) return win32Error(u"SetFileAttributes()");
  return ZTError::eNoError;
}

ZTResult ZTFile::getFileSize(const ZTString& path, int64_t& size) {
  ZTFile file;
  ZTResult r = file.open(path, ZTFileAccess::eAttributes, ZTFileDisposition::eOpenExisting, A::eNormal,
                         ZTFileShare::eRead | ZTFileShare::eWrite);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = file.getSize(size);
  ztLogIfError(ZTLogLevel::eError, file.close(), ZT_HERE);
  return r;
}

ZTResult ZTFile::setFileTimes(const ZTString& path, const ZTFileTime* lastAccess, const ZTFileTime* lastWrite) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTFile file;
  ZTResult r = file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eOpenExisting, A::eNormal, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const pal::FILETIME access = pal::u64ToFileTime(lastAccess ? lastAccess->value : 0);
  const pal::FILETIME written = pal::u64ToFileTime(lastWrite ? lastWrite->value : 0);
  if (!file.file_.setTimes(nullptr, lastAccess ? &access : nullptr, lastWrite ? &written : nullptr))
    return win32Error(u"SetFileTime()");
  return ZTError::eNoError;
}

ZTResult ZTFile::getFileTimes(const ZTString& path, ZTFileTime* creation, ZTFileTime* lastAccess,
                              ZTFileTime* lastWrite) {
  if (path.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::FileFind find;
  pal::FindData entry;
  if (!find.first(view(path), entry)) return win32Error(u"FindFirstFile()");
  if (creation) creation->value = entry.creationTime;
  if (lastAccess) lastAccess->value = entry.lastAccessTime;
  if (lastWrite) lastWrite->value = entry.lastWriteTime;
  return ZTError::eNoError;
}

ZTResult ZTFile::getDiskFreeSpace(const ZTString& path, int64_t& freeBytes) {
  ZTString folder = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, path);
  folder.append(u"\\");
  uint64_t bytes = 0;
  if (!pal::diskFreeSpace(view(folder), bytes)) {
    freeBytes = 0;
    return win32Error(u"GetDiskFreeSpaceEx()");
  }
  freeBytes = static_cast<int64_t>(bytes);
  return ZTError::eNoError;
}

ZTResult ZTFile::getTempFileName(const ZTString& directory, const ZTString& prefix, ZTString& name) {
  if (directory.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  std::u16string created;
  if (!pal::createTempFile(view(directory), view(prefix), created)) return win32Error(u"GetTempFileName()");
  if (created.empty()) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  name = created.c_str();
  return ZTError::eNoError;
}

ZTResult ZTFile::makeTempFileName(const ZTString& directory, const ZTString& prefix, ZTString& name) {
  ZTResult r = getTempFileName(directory, prefix, name);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return remove(name);
}

ZTResult ZTFile::findFreeName(const ZTString& pattern, int32_t limit, bool rotate, ZTString& name) {
  // The pattern is a format: anything but one number in it would read arguments that are not there.
  if (!oneIntegerConversion(pattern)) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const auto nameOf = [&pattern](int32_t index) {
    ZTString n;
    n.format(pattern.c_str(), static_cast<uint32_t>(index));
    return n;
  };
  int32_t chosen = -1;
  for (int32_t i = 0; i <= limit; ++i) {
    ZTString candidate = nameOf(i);
    if (exists(candidate).getCode() == ZTStatus::eNo) {
      chosen = i;
      name = candidate;
      break;
    }
  }
  if (chosen < 0) {
    name = nameOf(0);
    if (!rotate) return ztErrorAt(ZTError::eTooMany, ZT_HERE);
    ZTResult r = remove(name);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    chosen = 0;
  }
  if (rotate) {
    const ZTString following = nameOf(chosen + 1 > limit ? 0 : chosen + 1);
    if (exists(following).getCode() == ZTStatus::eYes) {
      ZTResult r = remove(following);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
  }
  return ZTError::eNoError;
}
