// Files and folders: Windows paths inside, POSIX at the boundary.
//
// Paths. Callers hand Windows paths ("\" or "/" between components). A full path names a drive:
// C: is the folder $TVQ_DRIVE_C below the system root (the system root itself when unset; a
// value that is absolute or climbs with ".." is ignored), Z: is the whole file system, so every
// folder has a Windows form (C: where it lies on C:); any other drive and UNC paths are not found. A path
// without a drive is taken from the current directory, one starting with "\" from its drive
// root. "." and ".." components are resolved by name, and ".." stops at the drive root, as
// Windows does, so no path leaves its drive's folder by climbing. A "\\?\" prefix is accepted.
// Names holding < > : " | ? * or control characters are refused (ERROR_INVALID_NAME); only a
// find's last component may hold the wildcards * and ?. Names compare as the file system does
// (with case); finds match wildcards without case.
//
// Attributes. Read-only is a file without any write bit (directories are never read-only),
// hidden a name that starts with "."; other attributes are not stored and setting them is
// accepted and ignored. A read-only file refuses write opens and deletion (ERROR_ACCESS_DENIED)
// even for root, as on Windows.
//
// Share modes. Opens with read or write access announce their access and what they refuse to
// share through advisory open-file-description locks at the top of the file's offset range, and
// then look for conflicting announcements of other opens, in this or another process. Two opens
// racing each other may therefore both fail with ERROR_SHARING_VIOLATION; never both succeed.
//
// Results: false (or the value a comment names) with the reason in pal::lastError(), Win32
// numbering. Times are FILETIME values (100-ns units since 1601).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pal/base/PalTypes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t ERROR_INVALID_DRIVE_ = 15;
inline constexpr uint32_t ERROR_NO_MORE_FILES_ = 18;
inline constexpr uint32_t ERROR_NOT_SUPPORTED_ = 50;
inline constexpr uint32_t ERROR_BAD_NETPATH_ = 53;
inline constexpr uint32_t ERROR_NEGATIVE_SEEK_ = 131;
inline constexpr uint32_t ERROR_DIR_NOT_EMPTY_ = 145;
inline constexpr uint32_t ERROR_DIRECTORY_ = 267;
}  // namespace win32

namespace file {
// Access.
inline constexpr uint32_t GENERIC_READ_ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE_ = 0x40000000u;
// Share.
inline constexpr uint32_t FILE_SHARE_READ_ = 1;
inline constexpr uint32_t FILE_SHARE_WRITE_ = 2;
// Dispositions.
inline constexpr uint32_t CREATE_NEW_ = 1;
inline constexpr uint32_t CREATE_ALWAYS_ = 2;
inline constexpr uint32_t OPEN_EXISTING_ = 3;
inline constexpr uint32_t OPEN_ALWAYS_ = 4;
// Attributes.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY_ = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN_ = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM_ = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY_ = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE_ = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL_ = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY_ = 0x100;
inline constexpr uint32_t FILE_ATTRIBUTE_COMPRESSED_ = 0x800;
inline constexpr uint32_t FILE_ATTRIBUTE_ENCRYPTED_ = 0x4000;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES_ = 0xFFFFFFFFu;
// Flags.
inline constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS_ = 0x02000000u;  // lets a directory be opened
inline constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN_ = 0x08000000u;
inline constexpr uint32_t FILE_FLAG_WRITE_THROUGH_ = 0x80000000u;
// Seek origins.
inline constexpr uint32_t FILE_BEGIN_ = 0;
inline constexpr uint32_t FILE_CURRENT_ = 1;
inline constexpr uint32_t FILE_END_ = 2;
// Move flags.
inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING_ = 0x1;
inline constexpr uint32_t MOVEFILE_COPY_ALLOWED_ = 0x2;
inline constexpr uint32_t MOVEFILE_DELAY_UNTIL_REBOOT_ = 0x4;
}  // namespace file

// ---- paths ----

// The full Windows form of a path ("C:\a\b"), resolved as described above. A trailing separator
// is kept.
bool fullPathName(std::u16string_view path, std::u16string& full);
// The POSIX path a Windows path names.
bool mapPath(std::u16string_view path, std::string& posix);
// For finds: the POSIX folder and the pattern (the last component, which may hold wildcards).
// ERROR_FILE_NOT_FOUND_ for a path without a last component.
bool mapFindPath(std::u16string_view path, std::string& folder, std::u16string& pattern);
// The Windows form of a POSIX path (C: preferred over Z:); ERROR_PATH_NOT_FOUND outside both.
bool unmapPath(std::string_view posix, std::u16string& path);
// Whether a name matches a find pattern (* and ?, without case; a trailing ".*" also matches a
// name without extension, so "*.*" matches every name).
bool matchesPattern(std::u16string_view name, std::u16string_view pattern);

// ---- open files ----

// One open file. Not copyable; moving leaves the source closed; the destructor closes.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // CreateFile's contract: `access` a set of GENERIC_READ_/GENERIC_WRITE_ (none: attributes
  // only), `share` FILE_SHARE_*, `disposition` CREATE_NEW_ to OPEN_ALWAYS_, `flagsAndAttributes`
  // FILE_ATTRIBUTE_* (READONLY_ is applied to a created file) and FILE_FLAG_*. On success
  // lastError() is ERROR_ALREADY_EXISTS_ when CREATE_ALWAYS_ or OPEN_ALWAYS_ found the file,
  // else 0. Fails when already open (ERROR_INVALID_PARAMETER_). A file it creates gets the
  // permission bits `createPermissions` (less the umask; READONLY_ drops every write bit), so a
  // caller whose files may hold private text can keep them from other users.
  bool open(std::u16string_view path, uint32_t access, uint32_t share, uint32_t disposition,
            uint32_t flagsAndAttributes, uint32_t createPermissions = 0666);
  bool isOpen() const { return fd_ >= 0; }
  // Closing a closed file succeeds.
  bool close();

  // Fewer bytes than asked only at the end of the file.
  bool read(void* buffer, uint32_t count, uint32_t& done);
  // Writes all bytes unless an error stops it; `done` counts what was written.
  bool write(const void* data, uint32_t count, uint32_t& done);
  // Moves the position; ERROR_NEGATIVE_SEEK_ before the start. `position` (may be null) is the
  // new one.
  bool seek(int64_t distance, uint32_t origin, int64_t* position);
  bool size(int64_t& bytes) const;
  // SetEndOfFile: the file ends at the current position (cut or grown with zeros); needs
  // GENERIC_WRITE_.
  bool setEndOfFile();
  // Null leaves a time alone. A creation time cannot be stored here and is ignored.
  bool setTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

 private:
  int fd_ = -1;
  uint32_t access_ = 0;
};

// ---- whole files and folders ----

bool deleteFile(std::u16string_view path);
bool copyFile(std::u16string_view from, std::u16string_view to, bool failIfExists);
// MoveFileEx. Without MOVEFILE_REPLACE_EXISTING_ an existing target gives ERROR_ALREADY_EXISTS_;
// MOVEFILE_COPY_ALLOWED_ moves a file to another file system by copying it. With
// MOVEFILE_DELAY_UNTIL_REBOOT_ nothing moves now: the operation is recorded for
// applyPendingFileRenames (an empty `to` records a deletion); recording needs the right to write
// the machine registry, as on Windows.
bool moveFile(std::u16string_view from, std::u16string_view to, uint32_t flags);
// INVALID_FILE_ATTRIBUTES_ on failure.
uint32_t getFileAttributes(std::u16string_view path);
bool setFileAttributes(std::u16string_view path, uint32_t attributes);
// What tells cheaply that a file changed: whether it is there, which file it is, its size and
// its times in nanoseconds. A write, a replacement by rename or a removal gives another stamp.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// A missing or unreadable file gives the stamp of no file.
FileStamp fileStamp(std::u16string_view path);
bool createDirectory(std::u16string_view path);
// Adds POSIX permission bits (of 0777) to a file or folder. A symbolic link is refused
// (ERROR_ACCESS_DENIED_), so that no link widens what it points to. `changed` tells whether a
// bit was missing.
bool addPermissions(std::u16string_view path, uint32_t bits, bool& changed);
// The folder must be empty (ERROR_DIR_NOT_EMPTY_).
bool removeDirectory(std::u16string_view path);
// Bytes the calling user may still use on the path's file system.
bool diskFreeSpace(std::u16string_view path, uint64_t& freeToCaller);
// Creates a new empty file "<prefix's first 3 units><hex number>.tmp" in the folder, choosing the
// number so that the create itself (exclusive, never over an existing name) succeeds; the full
// name is the folder as given, a "\" when missing, and the file name. ERROR_DIRECTORY_ when the
// folder does not exist.
bool createTempFile(std::u16string_view folder, std::u16string_view prefix, std::u16string& name);

// Folders in Windows form with a trailing "\".
bool currentDirectory(std::u16string& path);
bool setCurrentDirectory(std::u16string_view path);
// The system's library folder (<root>/usr/lib).
bool systemDirectory(std::u16string& path);
// <root>/tmp under a system root (made when missing), else $TMPDIR when absolute, else /tmp.
bool tempDirectory(std::u16string& path);
// A shell folder by its CSIDL number, mapped to the XDG folders (user-dirs.dirs for the user's
// Desktop, Documents, ...) or to the system's shared folders. With `create` a missing folder is
// made; without it a missing folder gives ERROR_FILE_NOT_FOUND_. ERROR_INVALID_PARAMETER_ for
// ids without a counterpart here.
bool specialFolderPath(int32_t csidl, bool create, std::u16string& path);
// The places a file picker offers: the user's home and the XDG user folders (user-dirs.dirs, or
// their default names below home). ERROR_FILE_NOT_FOUND_ for a folder that does not exist.
enum class UserPlace { eHome, eDesktop, eDocuments, eDownloads };
bool userPlacePath(UserPlace place, std::u16string& path);

// ---- finds ----

struct FindData {
  std::u16string name;
  uint32_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
  uint64_t size = 0;
};

// One enumeration of the entries of a folder that match a pattern (the last component of the
// path given to first). "." and ".." are listed as the file system lists them. A symbolic link
// is reported as itself (a file), never as what it points to.
class FileFind {
 public:
  FileFind() = default;
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;
  ~FileFind();

  // ERROR_PATH_NOT_FOUND_ when the folder is missing, ERROR_FILE_NOT_FOUND_ when nothing
  // matches (the find is then closed); ERROR_INVALID_PARAMETER_ while open.
  bool first(std::u16string_view pathAndPattern, FindData& entry);
  // ERROR_NO_MORE_FILES_ after the last entry.
  bool next(FindData& entry);
  bool isOpen() const { return dir_ != nullptr; }
  bool close();

 private:
  bool advance(FindData& entry);

  void* dir_ = nullptr;  // DIR*
  std::string folder_;
  std::u16string pattern_;
};

// ---- reboot-time operations ----

// Where recorded operations are kept, as Windows keeps them: pairs of a source ("\??\" and its
// full path) and a target (empty for a deletion, "!" in front when an existing target may be
// replaced) in the multi-string value below.
inline constexpr const char16_t* kSessionManagerKey = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr const char16_t* kPendingRenamesValue = u"PendingFileRenameOperations";

// Carries out the recorded operations in order and removes the value; the service calls it at
// its start, in place of the boot. An operation that fails is skipped and its source named in
// `failures` (may be null). False only when the value cannot be read or removed.
bool applyPendingFileRenames(std::vector<std::u16string>* failures);

}  // namespace pal
