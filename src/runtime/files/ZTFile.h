// ZTFile: one open file, and static helpers for whole files. Paths are Windows paths; the
// platform layer maps them (pal/PalFiles.h).
#pragma once

#include <cstdint>

#include "pal/files/PalFiles.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// Runtime file attribute bits, and the extra open flags that share their word.
namespace ZTFileAttributes {
inline constexpr uint32_t eNormal = 0x001;
inline constexpr uint32_t eArchive = 0x002;
inline constexpr uint32_t eCompressed = 0x004;
inline constexpr uint32_t eDirectory = 0x008;
inline constexpr uint32_t eEncrypted = 0x010;
inline constexpr uint32_t eHidden = 0x020;
inline constexpr uint32_t eReadOnly = 0x040;
inline constexpr uint32_t eSystem = 0x080;
inline constexpr uint32_t eTemporary = 0x100;
inline constexpr uint32_t eSequentialScan = 0x200;
inline constexpr uint32_t eTextMode = 0x400;  // kept in the object: writeText writes CR LF
inline constexpr uint32_t eWriteThrough = 0x800;
}  // namespace ZTFileAttributes

namespace ZTFileAccess {
inline constexpr uint8_t eAttributes = 0;
inline constexpr uint8_t eRead = 1;
inline constexpr uint8_t eWrite = 2;
}  // namespace ZTFileAccess

namespace ZTFileShare {
inline constexpr uint8_t eNone = 0;
inline constexpr uint8_t eRead = 1;
inline constexpr uint8_t eWrite = 2;
}  // namespace ZTFileShare

// Any other value opens always.
namespace ZTFileDisposition {
inline constexpr int32_t eCreateNew = 1;
inline constexpr int32_t eCreateAlways = 2;
inline constexpr int32_t eOpenExisting = 3;
inline constexpr int32_t eOpenAlways = 4;
}  // namespace ZTFileDisposition

// A FILETIME: 100-ns intervals since 1601-01-01 UTC.
struct ZTFileTime {
  uint64_t value = 0;
};

class ZTFile {
 public:
  ZTFile() = default;
  ZTFile(const ZTFile&) = delete;
  ZTFile& operator=(const ZTFile&) = delete;
  // Closes; a failure is logged at the error level.
  ~ZTFile();

  ZTResultCode isOpen() const;
  ZTResult open(const ZTString& path, uint8_t access, int32_t disposition, uint32_t flags, uint8_t share);
  ZTResult close();
  // One read; at the end of the file the count is 0 and endReached is set, without an error.
  ZTResult read(void* buffer, uint32_t n, bool* endReached = nullptr, uint32_t* count = nullptr);
  ZTResult write(const void* data, uint32_t n, uint32_t* written = nullptr);
  // Origin 2 from the end, 1 from the current position, anything else from the start.
  ZTResult seek(int64_t distance, int32_t origin);
  ZTResult getSize(int64_t& size);
  // A line ends at LF, CR LF or a lone CR; the bytes are UTF-8. ZTError::eEnd at the end.
  ZTResult readLine(ZTString& line);
  // UTF-8; in text mode every line end is written as CR LF, and addLineEnd adds CR LF (else LF).
  ZTResult writeText(const ZTString& text, bool addLineEnd);
  ZTResult writeText(const char16_t* text, bool addLineEnd);

  static ZTResult remove(const ZTString& path);
  static ZTResult copyFile(const ZTString& from, const ZTString& to, bool failIfExists);
  static ZTResult move(const ZTString& from, const ZTString& to);
  // ZTStatus::eYes when anything matches the path (wildcards allowed in its last component).
  static ZTResult exists(const ZTString& path);
  static ZTResult getAttributes(const ZTString& path, uint32_t& bits);
  static ZTResult setAttributes(const ZTString& path, uint32_t bits);
  static ZTResult getFileSize(const ZTString& path, int64_t& size);
  static ZTResult setFileTimes(const ZTString& path, const ZTFileTime* lastAccess, const ZTFileTime* lastWrite);
  static ZTResult getFileTimes(const ZTString& path, ZTFileTime* creation, ZTFileTime* lastAccess,
                               ZTFileTime* lastWrite);
  static ZTResult getDiskFreeSpace(const ZTString& path, int64_t& freeBytes);
  // Creates a new empty file with a unique name in the folder and returns the name.
  static ZTResult getTempFileName(const ZTString& directory, const ZTString& prefix, ZTString& name);
  // getTempFileName, then the file is removed again; the name was free when it was removed.
  static ZTResult makeTempFileName(const ZTString& directory, const ZTString& prefix, ZTString& name);
  // The first of the names that `pattern` (one unsigned conversion such as "%02u", "%%" for a
  // percent sign) gives for 0 to `limit` that does not exist. With `rotate`, index 0 is taken
  // (its file deleted) when all exist, and the file of the next index (0 after the limit) is
  // deleted so the next call finds it free. Without `rotate`, ZTError::eTooMany when all exist.
  static ZTResult findFreeName(const ZTString& pattern, int32_t limit, bool rotate, ZTString& name);

  // Conversions between the runtime bits and Win32 attributes. For opening and setting, the
  // directory bit becomes FILE_FLAG_BACKUP_SEMANTICS.
  static uint32_t toWin32Attributes(uint32_t bits);
  static uint32_t fromWin32Attributes(uint32_t attributes);

 private:
  pal::File file_;
  bool textMode_ = false;
};
