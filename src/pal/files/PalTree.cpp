/*
 * Walks, reads and changes folders through descriptors that two move-only owners hold, with -1
 * meaning closed. A TreeDir is opened at a root, further ones are opened below it, and the tree
 * calls and temporary files then work relative to its descriptor. A new file goes through
 * createTemp, write, setTimeAndMode and close before treeRename gives it its final name. The
 * functions at the end take whole local paths and need no open folder.
 */
#include "pal/files/PalTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "pal/base/PalLastError.h"
#include "pal/text/PalErrorText.h"

namespace pal {

namespace {

// Reads errno as it stands, so a caller that closes something first has to save errno and put it
// back.
bool failErrno() {
  setLastError(win32ErrorFromErrno(errno));
  return false;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void fill(const struct stat& st, TreeEntry& entry) {
  entry.exists = true;
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.isLink = S_ISLNK(st.st_mode);
  entry.isRegular = S_ISREG(st.st_mode);
  entry.size = static_cast<uint64_t>(st.st_size);
  entry.mtimeSeconds = st.st_mtim.tv_sec;
  // Read-only means that nobody has a write bit: 0444 gives true, 0644 gives false.
  entry.readOnly = (st.st_mode & 0222) == 0;
}

}  // namespace

TreeDir::TreeDir(TreeDir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TreeDir& TreeDir::operator=(TreeDir&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TreeDir::~TreeDir() { close(); }

void TreeDir::close() { closeFd(fd_); }

bool TreeDir::openRoot(const std::string& posixPath) {
  close();
  const int fd = ::open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failErrno();
  fd_ = fd;
  return true;
}

// The object is closed before the parent is looked at, so passing the object as its own parent
// fails with ERROR_DIRECTORY_. Folders already made stay when a later component fails.
bool TreeDir::openBelow(const TreeDir& parent, const std::vector<std::string>& components, bool create) {
  close();
  if (!parent.isOpen()) {
    setLastError(win32::ERROR_DIRECTORY_);
    return false;
  }
  // A duplicate lets the loop close every level alike without touching the parent's descriptor;
  // with no components the result is a second descriptor for the parent itself.
  int current = ::fcntl(parent.fd(), F_DUPFD_CLOEXEC, 0);
  if (current < 0) return failErrno();
  for (const std::string& name : components) {
    // O_NOFOLLOW does not stop ".." and guards only the last part of a name with slashes, so both
    // are refused before any call sees them.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      closeFd(current);
      setLastError(win32::ERROR_INVALID_NAME_);
      return false;
    }
    // EEXIST is no failure here: the openat below decides whether what is there is a real folder.
    if (create && ::mkdirat(current, name.c_str(), 0755) != 0 && errno != EEXIST) {
      const int e = errno;
      closeFd(current);
      errno = e;
      return failErrno();
    }
    const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once because closing the upper level may overwrite it.
    const int e = errno;
    closeFd(current);
    if (next < 0) {
      errno = e;
      return failErrno();
    }
    current = next;
  }
  fd_ = current;
  return true;
}

TreeFile::TreeFile(TreeFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TreeFile& TreeFile::operator=(TreeFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TreeFile::~TreeFile() { close(); }

bool TreeFile::createTemp(const TreeDir& dir, std::string_view prefix, std::string& name) {
  close();
  if (!dir.isOpen()) {
    setLastError(win32::ERROR_DIRECTORY_);
    return false;
  }
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Only a name that is already taken leads to another try; O_EXCL makes the test and the creation
  // one step. The buffer holds 16 digits and the terminating zero.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random()));
    std::string candidate = std::string(prefix) + hex + ".tmp";
    const int fd = ::openat(dir.fd(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      name = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return failErrno();
  }
  setLastError(win32::ERROR_FILE_EXISTS_);
  return false;
}

bool TreeFile::openRead(const std::string& posixPath) {
  close();
  const int fd = ::open(posixPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failErrno();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    setLastError(win32::ERROR_DIRECTORY_);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TreeFile::write(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The kernel may take less than offered: if 6 of 10 bytes go out, p moves by 6 and the next
  // round offers 4. After a failure the earlier bytes remain in the file.
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno();
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool TreeFile::read(void* buffer, size_t count, size_t& done) {
  done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno();
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TreeFile::size(uint64_t& bytes) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return failErrno();
  bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

// Call this after the last write, since a later write would set the modification time anew.
// UTIME_OMIT leaves the access time alone.
bool TreeFile::setTimeAndMode(int64_t mtimeSeconds, bool readOnly) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = mtimeSeconds;
  times[1].tv_nsec = 0;
  if (::futimens(fd_, times) != 0) return failErrno();
  if (::fchmod(fd_, readOnly ? 0444 : 0644) != 0) return failErrno();
  return true;
}

bool TreeFile::close() {
  if (fd_ < 0) return true;
  const int r = ::close(fd_);
  // Marked closed even when close fails, so the number is never closed twice. The destructor drops
  // the result, so a writer that needs to hear of a late error calls close itself.
  fd_ = -1;
  return r == 0 || failErrno();
}

bool treeLookup(const TreeDir& dir, const std::string& name, TreeEntry& entry) {
  entry = TreeEntry{};
  struct stat st {};
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing name is a successful answer with exists left false; pathLookup reports the same
    // case as a failure.
    if (errno == ENOENT) return true;
    return failErrno();
  }
  fill(st, entry);
  return true;
}

bool treeRename(const TreeDir& dir, const std::string& from, const std::string& to) {
  TreeEntry target;
  if (!treeLookup(dir, to, target)) return false;
  if (target.isDirectory) {
    setLastError(win32::ERROR_ALREADY_EXISTS_);
    return false;
  }
  if (::renameat(dir.fd(), from.c_str(), dir.fd(), to.c_str()) != 0) return failErrno();
  return true;
}

bool treeUnlink(const TreeDir& dir, const std::string& name) {
  if (::unlinkat(dir.fd(), name.c_str(), 0) != 0) return failErrno();
  return true;
}

bool treeFreeBytes(const TreeDir& dir, uint64_t& bytes) {
  struct statvfs st {};
  if (::fstatvfs(dir.fd(), &st) != 0) return failErrno();
  // The available blocks are counted in f_frsize units, so 1000 blocks of 4096 give 4096000 bytes;
  // the cast comes first to multiply in 64 bits.
  bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

bool makeLocalFolders(const std::string& posixPath, bool& existed) {
  struct stat st {};
  existed = ::stat(posixPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (existed) return true;
  std::string path = posixPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  // A slash at index 0 means the parent is the root, which ends the recursion.
  if (slash != std::string::npos && slash > 0) {
    bool parentExisted = false;
    if (!makeLocalFolders(path.substr(0, slash), parentExisted)) return false;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return failErrno();
  return true;
}

bool pathLookup(const std::string& posixPath, TreeEntry& entry) {
  entry = TreeEntry{};
  struct stat st {};
  if (::lstat(posixPath.c_str(), &st) != 0) return failErrno();
  fill(st, entry);
  return true;
}

bool listFolder(const std::string& posixPath, std::vector<std::string>& names) {
  names.clear();
  const int fd = ::open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failErrno();
  // On success the stream owns the descriptor and closedir closes it; only on failure is it still
  // ours to close.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return failErrno();
  }
  while (const dirent* ent = ::readdir(d)) {
    const std::string name = ent->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace pal
