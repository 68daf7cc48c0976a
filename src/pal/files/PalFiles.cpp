#include "pal/files/PalFiles.h"

#include "pal/modules/PalModuleExports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "pal/clock/PalClock.h"
#include "pal/text/PalErrorText.h"
#include "pal/base/PalLastError.h"
#include "pal/registry/PalRegistry.h"
#include "pal/text/PalText.h"

namespace pal {

using namespace win32;
using namespace file;

namespace {

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}
bool failErrno() { return fail(win32ErrorFromErrno(errno)); }

// Windows tells a missing file (ERROR_FILE_NOT_FOUND) from a missing folder on the way to it
// (ERROR_PATH_NOT_FOUND); ENOENT is both.
bool failPath(const std::string& posix) {
  const int e = errno;
  if (e == ENOENT) {
    std::string parent = posix;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    parent.resize(parent.rfind('/') == std::string::npos ? 0 : std::max<size_t>(parent.rfind('/'), 1));
    struct stat st{};
    if (!parent.empty() && (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return fail(ERROR_PATH_NOT_FOUND_);
  }
  return fail(win32ErrorFromErrno(e));
}

uint64_t toFileTime(const timespec& t) {
  const int64_t units = static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
  const int64_t ft = units + static_cast<int64_t>(kFileTimeUnixEpoch);
  return ft > 0 ? static_cast<uint64_t>(ft) : 0;
}

timespec fromFileTime(const FILETIME& ft) {
  const int64_t units = static_cast<int64_t>(fileTimeToU64(ft)) - static_cast<int64_t>(kFileTimeUnixEpoch);
  int64_t sec = units / 10000000;
  int64_t rem = units % 10000000;
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  return timespec{static_cast<time_t>(sec), static_cast<long>(rem * 100)};
}

bool readOnlyMode(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

uint32_t attributesOf(const struct stat& st, std::string_view name) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY_;
  if (readOnlyMode(st)) a |= FILE_ATTRIBUTE_READONLY_;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN_;
  return a == 0 ? FILE_ATTRIBUTE_NORMAL_ : a;
}

std::string_view lastName(std::string_view posix) {
  while (posix.size() > 1 && posix.back() == '/') posix.remove_suffix(1);
  const size_t slash = posix.rfind('/');
  return slash == std::string_view::npos ? posix : posix.substr(slash + 1);
}

void fillFindData(const struct stat& st, std::string_view name, FindData& entry) {
  entry.name = utf8ToUtf16(name);
  entry.attributes = attributesOf(st, name);
  entry.lastAccessTime = toFileTime(st.st_atim);
  entry.lastWriteTime = toFileTime(st.st_mtim);
  // Linux keeps no creation time in struct stat; the last status change is the closest.
  entry.creationTime = std::min(toFileTime(st.st_ctim), entry.lastWriteTime);
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
}

// ---- share modes ----

// Announcement bytes at the top of the offset range, far from any data.
constexpr off_t kShareBase = LLONG_MAX - 16;
enum ShareByte : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

// F_OFD_SETLK of a read lock announces; F_OFD_GETLK of a write lock finds the announcements
// of other open file descriptions (never our own).
bool shareLock(int fd, off_t which, short type, int command, struct flock& l) {
  l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kShareBase + which;
  l.l_len = 1;
  return ::fcntl(fd, command, &l) == 0;
}

bool lockByte(int fd, off_t which) {
  struct flock l;
  return shareLock(fd, which, F_RDLCK, F_OFD_SETLK, l);
}

bool heldByOther(int fd, off_t which) {
  struct flock l;
  return shareLock(fd, which, F_WRLCK, F_OFD_GETLK, l) && l.l_type != F_UNLCK;
}

bool claimShare(int fd, bool read, bool write, uint32_t share) {
  const bool denyRead = (share & FILE_SHARE_READ_) == 0;
  const bool denyWrite = (share & FILE_SHARE_WRITE_) == 0;
  // Announce first, then look: of two racing opens at least one sees the other.
  if ((read && !lockByte(fd, kHasRead)) || (write && !lockByte(fd, kHasWrite)) ||
      (denyRead && !lockByte(fd, kDeniesRead)) || (denyWrite && !lockByte(fd, kDeniesWrite)))
    return false;
  return !((read && heldByOther(fd, kDeniesRead)) || (write && heldByOther(fd, kDeniesWrite)) ||
           (denyRead && heldByOther(fd, kHasRead)) || (denyWrite && heldByOther(fd, kHasWrite)));
}

bool copyContents(int from, int to) {
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failErrno();
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(to, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failErrno();
      off += w;
    }
  }
}

bool copyPosix(const std::string& from, const std::string& to, bool failIfExists) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failErrno();
  struct stat st{};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    errno = e;
    return failErrno();
  }
  struct stat target{};
  if (::stat(to.c_str(), &target) == 0 && !failIfExists && readOnlyMode(target)) {
    ::close(in);
    return fail(ERROR_ACCESS_DENIED_);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0666);
  if (out < 0) {
    const bool ok = errno == EEXIST ? fail(ERROR_FILE_EXISTS_) : failErrno();
    ::close(in);
    return ok;
  }
  bool ok = copyContents(in, out);
  const uint32_t error = lastError();
  if (ok) {
    // A copy keeps the last write time and the read-only attribute, as CopyFile does.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, st.st_mode & 07777);
  }
  if (::close(out) != 0 && ok) ok = failErrno();
  ::close(in);
  if (!ok) setLastError(error);
  return ok;
}

// ---- the recorded reboot-time operations ----

bool readPending(const RegKey& key, std::vector<std::u16string>& list) {
  list.clear();
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t e = key.queryValue(kPendingRenamesValue, &type, nullptr, &size);
  if (e == ERROR_FILE_NOT_FOUND_) return true;
  if (e != 0) return fail(e);
  std::vector<char16_t> units(size / 2 + 1, 0);
  e = key.queryValue(kPendingRenamesValue, &type, units.data(), &size);
  if (e != 0) return fail(e);
  units.resize(size / 2);
  // Strings end at each zero unit; the list ends at an empty string after the last pair.
  size_t start = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != 0) continue;
    list.emplace_back(units.data() + start, i - start);
    start = i + 1;
  }
  if (start < units.size()) list.emplace_back(units.data() + start, units.size() - start);
  if (list.size() % 2 == 1 && list.back().empty()) list.pop_back();
  return true;
}

bool writePending(const RegKey& key, const std::vector<std::u16string>& list) {
  std::u16string bytes;
  for (const auto& s : list) {
    bytes += s;
    bytes.push_back(0);
  }
  bytes.push_back(0);
  const uint32_t e = key.setValue(kPendingRenamesValue, reg::REG_MULTI_SZ_, bytes.data(),
                                  static_cast<uint32_t>(bytes.size() * 2));
  return e == 0 ? true : fail(e);
}

bool recordReboot(std::u16string_view from, std::u16string_view to, uint32_t flags) {
  std::u16string source, target;
  if (!fullPathName(from, source)) return false;
  if (!to.empty()) {
    if (!fullPathName(to, target)) return false;
    target = ((flags & MOVEFILE_REPLACE_EXISTING_) != 0 ? u"!\\??\\" : u"\\??\\") + target;
  }
  RegKey key;
  const uint32_t e = RegKey::create(RegRoot::LocalMachine, kSessionManagerKey, reg::KEY_QUERY_VALUE_ | reg::KEY_SET_VALUE_, key);
  if (e != 0) return fail(e);
  std::vector<std::u16string> list;
  if (!readPending(key, list)) return false;
  list.push_back(u"\\??\\" + source);
  list.push_back(target);
  return writePending(key, list);
}

std::u16string_view withoutNtPrefix(std::u16string_view p) {
  if (p.size() >= 4 && p.substr(0, 4) == u"\\??\\") p.remove_prefix(4);
  return p;
}

}  // namespace

// ---- File ----

File::File(File&& other) noexcept : fd_(other.fd_), access_(other.access_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    access_ = other.access_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

bool File::open(std::u16string_view path, uint32_t access, uint32_t share, uint32_t disposition,
                uint32_t flagsAndAttributes, uint32_t createPermissions) {
  if (isOpen()) return fail(ERROR_INVALID_PARAMETER_);
  if (disposition < CREATE_NEW_ || disposition > OPEN_ALWAYS_) return fail(ERROR_INVALID_PARAMETER_);
  std::string posix;
  if (!mapPath(path, posix)) return false;
  const bool read = (access & GENERIC_READ_) != 0;
  const bool write = (access & GENERIC_WRITE_) != 0;
  int flags = O_CLOEXEC;
  // Write opens ask for read too where they may, so the share announcements (read locks) work.
  flags |= write ? O_RDWR : O_RDONLY;
  if ((flagsAndAttributes & FILE_FLAG_WRITE_THROUGH_) != 0) flags |= O_DSYNC;
  const mode_t mode = static_cast<mode_t>(createPermissions & ((flagsAndAttributes & FILE_ATTRIBUTE_READONLY_) != 0 ? 0444 : 0777));

  bool existed = false;
  int fd = -1;
  const auto tryOpen = [&](int extra) {
    fd = ::open(posix.c_str(), flags | extra, mode);
    if (fd < 0 && write && errno == EACCES) fd = ::open(posix.c_str(), (flags & ~O_RDWR) | O_WRONLY | extra, mode);
    if (fd < 0 && !read && !write && errno == EACCES) fd = ::open(posix.c_str(), O_PATH | O_CLOEXEC);
  };
  if (disposition == CREATE_NEW_) {
    tryOpen(O_CREAT | O_EXCL);
    if (fd < 0) return errno == EEXIST ? fail(ERROR_FILE_EXISTS_) : failPath(posix);
  } else if (disposition == OPEN_EXISTING_) {
    tryOpen(0);
    existed = true;
    if (fd < 0) return failPath(posix);
  } else {
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
      tryOpen(O_CREAT | O_EXCL);
      if (fd >= 0 || errno != EEXIST) break;
      tryOpen(0);
      existed = fd >= 0;
      if (fd < 0 && errno != ENOENT) break;
    }
    if (fd < 0) return failPath(posix);
  }

  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return failErrno();
  }
  const auto refuse = [&](uint32_t error) {
    ::close(fd);
    return fail(error);
  };
  if (S_ISDIR(st.st_mode) && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS_) == 0) return refuse(ERROR_ACCESS_DENIED_);
  if (existed && write && readOnlyMode(st)) return refuse(ERROR_ACCESS_DENIED_);
  const int granted = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  if ((read || write) && granted != O_WRONLY && !S_ISDIR(st.st_mode) && !claimShare(fd, read, write, share))
    return refuse(ERROR_SHARING_VIOLATION_);
  if (existed && disposition == CREATE_ALWAYS_ && ::ftruncate(fd, 0) != 0) {
    const uint32_t e = win32ErrorFromErrno(errno);
    return refuse(e);
  }
  if ((flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN_) != 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  access_ = access;
  setLastError(existed && (disposition == CREATE_ALWAYS_ || disposition == OPEN_ALWAYS_) ? ERROR_ALREADY_EXISTS_ : 0);
  return true;
}

bool File::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone whatever close answers; an error only reports lost data.
  return ::close(fd) == 0 ? true : failErrno();
}

bool File::read(void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE_);
  if ((access_ & GENERIC_READ_) == 0) return fail(ERROR_ACCESS_DENIED_);
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failErrno();
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool File::write(const void* data, uint32_t count, uint32_t& done) {
  done = 0;
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE_);
  if ((access_ & GENERIC_WRITE_) == 0) return fail(ERROR_ACCESS_DENIED_);
  const auto* p = static_cast<const char*>(data);
  while (done < count) {
    const ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failErrno();
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool File::seek(int64_t distance, uint32_t origin, int64_t* position) {
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE_);
  const int whence = origin == FILE_END_ ? SEEK_END : origin == FILE_CURRENT_ ? SEEK_CUR : SEEK_SET;
  const off_t r = ::lseek(fd_, static_cast<off_t>(distance), whence);
  if (r < 0) return errno == EINVAL ? fail(ERROR_NEGATIVE_SEEK_) : failErrno();
  if (position) *position = static_cast<int64_t>(r);
  return true;
}

bool File::size(int64_t& bytes) const {
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE_);
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return failErrno();
  bytes = static_cast<int64_t>(st.st_size);
  return true;
}

bool File::setEndOfFile() {
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE_);
  if ((access_ & GENERIC_WRITE_) == 0) return fail(ERROR_ACCESS_DENIED_);
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(fd_, at) != 0) return failErrno();
  return true;
}

bool File::setTimes(const FILETIME* /*creation*/, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE_);
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (lastAccess) times[0] = fromFileTime(*lastAccess);
  if (lastWrite) times[1] = fromFileTime(*lastWrite);
  return ::futimens(fd_, times) == 0 ? true : failErrno();
}

// ---- whole files and folders ----

bool deleteFile(std::u16string_view path) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  struct stat st{};
  if (::lstat(posix.c_str(), &st) != 0) return failPath(posix);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && readOnlyMode(st))) return fail(ERROR_ACCESS_DENIED_);
  return ::unlink(posix.c_str()) == 0 ? true : failErrno();
}

bool copyFile(std::u16string_view from, std::u16string_view to, bool failIfExists) {
  std::string a, b;
  if (!mapPath(from, a) || !mapPath(to, b)) return false;
  return copyPosix(a, b, failIfExists);
}

bool moveFile(std::u16string_view from, std::u16string_view to, uint32_t flags) {
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT_) != 0) return recordReboot(from, to, flags);
  std::string a, b;
  if (!mapPath(from, a) || !mapPath(to, b)) return false;
  struct stat st{};
  if (::lstat(a.c_str(), &st) != 0) return failPath(a);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING_) != 0;
  const int r = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), replace ? 0 : RENAME_NOREPLACE);
  if (r == 0) return true;
  if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS_);
  if (errno == ENOENT) return fail(ERROR_PATH_NOT_FOUND_);  // the source is there: the target's folder is not
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED_) != 0 && S_ISREG(st.st_mode)) {
    if (!copyPosix(a, b, !replace)) return false;
    return ::unlink(a.c_str()) == 0 ? true : failErrno();
  }
  return failErrno();
}

uint32_t getFileAttributes(std::u16string_view path) {
  std::string posix;
  if (!mapPath(path, posix)) return INVALID_FILE_ATTRIBUTES_;
  struct stat st{};
  if (::stat(posix.c_str(), &st) != 0) {
    failPath(posix);
    return INVALID_FILE_ATTRIBUTES_;
  }
  return attributesOf(st, lastName(posix));
}

FileStamp fileStamp(std::u16string_view path) {
  FileStamp stamp;
  std::string posix;
  struct stat st{};
  if (!mapPath(path, posix) || ::stat(posix.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

bool setFileAttributes(std::u16string_view path, uint32_t attributes) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  struct stat st{};
  if (::stat(posix.c_str(), &st) != 0) return failErrno();
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY_) != 0)
    mode &= ~static_cast<mode_t>(0222);
  else if ((mode & 0222) == 0)
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(posix.c_str(), mode) == 0 ? true : failErrno();
}

bool addPermissions(std::u16string_view path, uint32_t bits, bool& changed) {
  changed = false;
  std::string posix;
  if (!mapPath(path, posix)) return false;
  struct stat st{};
  if (::lstat(posix.c_str(), &st) != 0) return failPath(posix);
  if (S_ISLNK(st.st_mode)) return fail(ERROR_ACCESS_DENIED_);
  const mode_t mode = (st.st_mode & 07777) | static_cast<mode_t>(bits & 0777);
  if (mode == (st.st_mode & 07777)) return true;
  if (::chmod(posix.c_str(), mode) != 0) return failErrno();
  changed = true;
  return true;
}

bool createDirectory(std::u16string_view path) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  if (::mkdir(posix.c_str(), 0777) == 0) return true;
  return errno == EEXIST ? fail(ERROR_ALREADY_EXISTS_) : failPath(posix);
}

bool removeDirectory(std::u16string_view path) {
  std::string posix;
  if (!mapPath(path, posix)) return false;
  if (::rmdir(posix.c_str()) == 0) return true;
  if (errno == ENOTEMPTY || errno == EEXIST) return fail(ERROR_DIR_NOT_EMPTY_);
  if (errno == ENOTDIR) return fail(ERROR_DIRECTORY_);
  return failErrno();
}

bool diskFreeSpace(std::u16string_view path, uint64_t& freeToCaller) {
  freeToCaller = 0;
  std::string posix;
  if (!mapPath(path, posix)) return false;
  struct statvfs v{};
  if (::statvfs(posix.c_str(), &v) != 0) return failErrno();
  freeToCaller = static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
  return true;
}

bool createTempFile(std::u16string_view folder, std::u16string_view prefix, std::u16string& name) {
  std::string posix;
  if (!mapPath(folder, posix)) return false;
  struct stat st{};
  if (::stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY_);
  if (posix.back() != '/') posix += '/';
  const std::u16string head(prefix.substr(0, 3));
  const std::string headUtf8 = utf16ToUtf8(head);
  // Start where another process is unlikely to be, then walk the 65,535 numbers.
  const uint32_t start = static_cast<uint32_t>(monotonicMicros() ^ static_cast<uint64_t>(::getpid()));
  for (uint32_t i = 0; i < 0xFFFF; ++i) {
    const uint32_t number = (start + i) % 0xFFFF + 1;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number);
    const std::string file = headUtf8 + hex + ".tmp";
    const int fd = ::open((posix + file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failErrno();
    ::close(fd);
    name.assign(folder);
    if (name.back() != u'\\' && name.back() != u'/') name.push_back(u'\\');
    name += head + utf8ToUtf16(std::string(hex)) + u".tmp";
    return true;
  }
  return fail(ERROR_FILE_EXISTS_);
}

// ---- finds ----

FileFind::~FileFind() { close(); }

bool FileFind::first(std::u16string_view pathAndPattern, FindData& entry) {
  if (isOpen()) return fail(ERROR_INVALID_PARAMETER_);
  if (!mapFindPath(pathAndPattern, folder_, pattern_)) return false;
  DIR* d = ::opendir(folder_.c_str());
  if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? fail(ERROR_PATH_NOT_FOUND_) : failErrno();
  dir_ = d;
  if (advance(entry)) return true;
  close();
  return fail(ERROR_FILE_NOT_FOUND_);
}

bool FileFind::next(FindData& entry) {
  if (!isOpen()) return fail(ERROR_INVALID_HANDLE_);
  return advance(entry) ? true : fail(ERROR_NO_MORE_FILES_);
}

bool FileFind::advance(FindData& entry) {
  auto* d = static_cast<DIR*>(dir_);
  const bool literal = pattern_.find_first_of(u"*?") == std::u16string::npos;
  while (dirent* e = ::readdir(d)) {
    const std::u16string name = utf8ToUtf16(e->d_name);
    if (literal ? name != pattern_ : !matchesPattern(name, pattern_)) continue;
    struct stat st{};
    // The entry itself, as Windows reports a link and not its target; an entry that vanished
    // between listing and looking is not reported.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    fillFindData(st, e->d_name, entry);
    return true;
  }
  return false;
}

bool FileFind::close() {
  if (!isOpen()) return true;
  DIR* d = static_cast<DIR*>(dir_);
  dir_ = nullptr;
  return ::closedir(d) == 0 ? true : failErrno();
}

// ---- reboot-time operations ----

bool applyPendingFileRenames(std::vector<std::u16string>* failures) {
  RegKey key;
  uint32_t e = RegKey::open(RegRoot::LocalMachine, kSessionManagerKey, reg::KEY_QUERY_VALUE_ | reg::KEY_SET_VALUE_, key);
  if (e == ERROR_FILE_NOT_FOUND_) return true;
  if (e != 0) return fail(e);
  std::vector<std::u16string> list;
  if (!readPending(key, list)) return false;
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    const std::u16string_view source = withoutNtPrefix(list[i]);
    std::u16string_view target = list[i + 1];
    bool ok;
    if (target.empty()) {
      const uint32_t attributes = getFileAttributes(source);
      const bool folder = attributes != INVALID_FILE_ATTRIBUTES_ && (attributes & FILE_ATTRIBUTE_DIRECTORY_) != 0;
      ok = folder ? removeDirectory(source) : deleteFile(source);
    } else {
      uint32_t flags = MOVEFILE_COPY_ALLOWED_;
      if (target[0] == u'!') {
        target.remove_prefix(1);
        flags |= MOVEFILE_REPLACE_EXISTING_;
      }
      ok = moveFile(source, withoutNtPrefix(target), flags);
    }
    if (!ok && failures) failures->emplace_back(source);
  }
  e = key.deleteValue(kPendingRenamesValue);
  return e == 0 || e == ERROR_FILE_NOT_FOUND_ ? true : fail(e);
}

namespace detail {

void addFileExports(ExportTable& table) {
  table.add(u"KERNEL32.DLL", "GetDiskFreeSpaceExW", reinterpret_cast<ProcAddress>(&diskFreeSpace));
}

}  // namespace detail
}  // namespace pal
