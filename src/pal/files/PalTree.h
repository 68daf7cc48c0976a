// Work inside one folder tree through descriptors, for files that a remote peer names: every
// component is opened relative to its parent with O_NOFOLLOW, so a symbolic link planted in the
// tree (or swapped in while the work runs) is refused instead of being followed out of it.
//
// Names given to these calls are single components (no "/"); callers check them first. Results:
// false with the reason in pal::lastError() (Win32 numbering), as elsewhere in pal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pal {

// One open folder of a tree (O_DIRECTORY). Not copyable; moving leaves the source closed.
class TreeDir {
 public:
  TreeDir() = default;
  TreeDir(TreeDir&& other) noexcept;
  TreeDir& operator=(TreeDir&& other) noexcept;
  TreeDir(const TreeDir&) = delete;
  TreeDir& operator=(const TreeDir&) = delete;
  ~TreeDir();
  // The tree's top: a POSIX path the local user chose (it may itself be reached through links).
  bool openRoot(const std::string& posixPath);
  // A sub-folder named by components below `parent`, each opened without following links; with
  // `create` missing folders are made (mode 0755 less the umask).
  bool openBelow(const TreeDir& parent, const std::vector<std::string>& components, bool create);
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

// What lstat-style calls tell about one name.
struct TreeEntry {
  bool exists = false;
  bool isDirectory = false;
  bool isLink = false;
  bool isRegular = false;
  uint64_t size = 0;
  int64_t mtimeSeconds = 0;
  bool readOnly = false;
};

// One open regular file of a tree. Not copyable; the destructor closes.
class TreeFile {
 public:
  TreeFile() = default;
  TreeFile(TreeFile&& other) noexcept;
  TreeFile& operator=(TreeFile&& other) noexcept;
  TreeFile(const TreeFile&) = delete;
  TreeFile& operator=(const TreeFile&) = delete;
  ~TreeFile();
  // A new file "<prefix><16 hex digits>.tmp" in `dir`, made with O_EXCL | O_NOFOLLOW and mode 0600,
  // open for writing; its name comes back.
  bool createTemp(const TreeDir& dir, std::string_view prefix, std::string& name);
  // An existing regular file for reading; a link or anything else is refused.
  bool openRead(const std::string& posixPath);
  bool isOpen() const { return fd_ >= 0; }
  bool write(const void* data, size_t count);
  // Fewer bytes than asked only at the end.
  bool read(void* buffer, size_t count, size_t& done);
  bool size(uint64_t& bytes) const;
  // The modification time in whole seconds since 1970; mode 0444 for read-only, else 0644 (never
  // an execute or set-id bit).
  bool setTimeAndMode(int64_t mtimeSeconds, bool readOnly);
  bool close();

 private:
  int fd_ = -1;
};

// The name in `dir` without following it.
bool treeLookup(const TreeDir& dir, const std::string& name, TreeEntry& entry);
// rename(2) inside one folder: the target is replaced atomically (a link at the target is
// replaced, never followed). A folder at the target is refused.
bool treeRename(const TreeDir& dir, const std::string& from, const std::string& to);
bool treeUnlink(const TreeDir& dir, const std::string& name);
// Bytes the calling user may still write on the folder's file system (statvfs).
bool treeFreeBytes(const TreeDir& dir, uint64_t& bytes);

// mkdir -p of a folder the local user chose (links in it are the user's own and followed).
bool makeLocalFolders(const std::string& posixPath, bool& existed);

// lstat of a local path: links are reported as links and never followed.
bool pathLookup(const std::string& posixPath, TreeEntry& entry);
// The names in a folder (without "." and ".."), sorted; the folder itself must not be a link.
bool listFolder(const std::string& posixPath, std::vector<std::string>& names);

}  // namespace pal
