#include "pal/wait/PalNamedNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/text/PalErrorText.h"
#include "pal/wait/PalNamedObjects.h"

namespace pal {
namespace detail {
namespace {

constexpr const char* kShmDir = "/dev/shm/";
constexpr size_t kEncodedNameLimit = 150;  // longer encodings are replaced by a hash

uint64_t fnv1a(std::string_view s, uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string hex16(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string runRoot() {
  const std::string root = systemRoot();
  return root.empty() ? std::string("/") : root;
}

// UTF-16 length of well-formed UTF-8 text, -1 for malformed text or a NUL.
long utf16Length(std::string_view s) {
  long units = 0;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c == 0) return -1;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return -1;
    }
    if (i + len > s.size()) return -1;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

// Who must own the folder of the scope: the user for session objects; for the machine's objects
// the owner of the run root (root's for "/", and for a root that does not exist).
uid_t rightfulOwner(bool global) {
  if (!global) return ::geteuid();
  struct stat st;
  return ::stat(runRoot().c_str(), &st) == 0 ? st.st_uid : 0;
}

// Renames a folder someone else put in our place; the rename never follows what it moves.
bool moveAside(const std::string& path) {
  static std::atomic<uint32_t> counter{0};
  const std::string aside = path + ".taken." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  return ::rename(path.c_str(), aside.c_str()) == 0 || errno == ENOENT;
}

bool removedFolder(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

bool lockFolder(int fd, int how) {
  while (::flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Every remover of a folder goes through here. Someone in it is about to make an object there:
// it stays, and goes with that one. The folder opened may have been removed and made again since,
// and then the path names another one, which is not ours to remove.
void removeFolderIfEmpty(int fd, const std::string& path) {
  if (!lockFolder(fd, LOCK_EX | LOCK_NB)) return;
  if (!removedFolder(fd)) ::rmdir(path.c_str());
  lockFolder(fd, LOCK_UN);
}

// Whether `rest` (a folder's name after the root tag) is one this process may sweep: its own
// user's session folder or the machine's; never another user's name (even one we own, put in
// its way), a folder root prepared for a user, or one moved aside.
bool sweepable(std::string_view rest) { return rest == "g" || rest == "u" + std::to_string(::geteuid()); }

bool processGone(std::string_view pid) {
  char* end = nullptr;
  const std::string digits(pid);
  const long v = std::strtol(digits.c_str(), &end, 10);
  return v > 0 && *end == '\0' && ::kill(static_cast<pid_t>(v), 0) != 0 && errno == ESRCH;
}

// Removes the segments of the folder that no living process holds, and the half-built ones
// whose creator is gone (they are not locked until they are built).
void sweepFolder(int dir, uid_t self) {
  const int listing = ::dup(dir);
  DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
  if (d == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (const size_t at = name.rfind(".new."); at != std::string_view::npos) {
      const std::string_view tail = name.substr(at + 5);
      if (processGone(tail.substr(0, tail.find('.')))) ::unlinkat(dir, e->d_name, 0);
      continue;
    }
    const int fd = ::openat(dir, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == self && segmentLock(fd, F_WRLCK, false) == 0 &&
        ::fstat(fd, &st) == 0 && st.st_nlink > 0)
      ::unlinkat(dir, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

void sweepLeftovers() {
  const uid_t self = ::geteuid();
  DIR* shm = ::opendir(kShmDir);
  if (shm == nullptr) return;
  const size_t tagLength = segmentPrefix().size();  // "tvq." + 16 hex digits + "."
  while (dirent* e = ::readdir(shm)) {
    const std::string_view name = e->d_name;
    if (name.size() <= tagLength || !name.starts_with("tvq.") || name[tagLength - 1] != '.' ||
        !sweepable(name.substr(tagLength)))
      continue;
    const std::string path = kShmDir + std::string(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_uid == self) {
      sweepFolder(fd, self);
      removeFolderIfEmpty(fd, path);
    }
    ::close(fd);
  }
  ::closedir(shm);
}

}  // namespace

Folder::~Folder() { ::close(fd); }

int segmentLock(int fd, short type, bool block) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool enterFolder(const Folder& folder) {
  lockFolder(folder.fd, LOCK_SH);
  if (!removedFolder(folder.fd)) return true;
  lockFolder(folder.fd, LOCK_UN);
  return false;
}

void leaveFolder(const Folder& folder) { lockFolder(folder.fd, LOCK_UN); }

void removeIfEmpty(const Folder& folder) {
  if (folder.removable) removeFolderIfEmpty(folder.fd, folder.path);
}

void sweepLeftoversOnce() {
  static std::once_flag once;
  std::call_once(once, sweepLeftovers);
}

std::string segmentPrefix() { return "tvq." + hex16(fnv1a(runRoot())) + "."; }

std::string folderPath(bool global) {
  return kShmDir + segmentPrefix() + (global ? std::string("g") : "u" + std::to_string(::geteuid()));
}

std::shared_ptr<Folder> openFolder(bool global, bool create, uint32_t& error) {
  const std::string path = folderPath(global);
  const uid_t owner = rightfulOwner(global);
  const bool mine = ::geteuid() == owner;
  const mode_t mode = global ? 0755 : 0700;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) {
        error = win32::ERROR_FILE_NOT_FOUND_;
        return nullptr;
      }
      if (!mine) {
        error = win32::ERROR_ACCESS_DENIED_;
        return nullptr;
      }
      if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        error = win32ErrorFromErrno(errno);
        return nullptr;
      }
      continue;
    }
    if (fd < 0 && errno != ENOTDIR && errno != ELOOP) {
      error = win32ErrorFromErrno(errno);
      return nullptr;
    }
    struct stat st{};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == owner) {
      // The owner's own folder: put its modes right (a umask may have narrowed them).
      if ((st.st_mode & 07777) != mode && mine) ::fchmod(fd, mode);
      if (mine || (st.st_mode & 022) == 0) return std::make_shared<Folder>(fd, owner, path, mine);
    }
    if (fd >= 0) ::close(fd);
    // Not the rightful owner's (or not a folder): never used. Its owner or root moves it aside.
    if (!(mine || ::geteuid() == 0) || !moveAside(path)) {
      error = win32::ERROR_ACCESS_DENIED_;
      return nullptr;
    }
  }
  error = win32::ERROR_ACCESS_DENIED_;
  return nullptr;
}

std::string userGlobalFolderPath(uint32_t uid) { return folderPath(true) + ".u" + std::to_string(uid); }

bool globalIsNotMine() { return ::geteuid() != rightfulOwner(true); }

std::shared_ptr<Folder> openUserGlobalFolder(uint32_t& error) {
  const uid_t self = ::geteuid();
  const std::string path = userGlobalFolderPath(self);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st{};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == self && (st.st_mode & 07777) == 0755)
    return std::make_shared<Folder>(fd, self, path);
  if (fd >= 0) ::close(fd);
  error = win32::ERROR_ACCESS_DENIED_;
  return nullptr;
}

uint32_t resolveName(std::string_view name, ResolvedName& out) {
  const long units = utf16Length(name);
  if (units < 0) return win32::ERROR_INVALID_NAME_;
  if (static_cast<size_t>(units) > kMaxObjectNameLength) return win32::ERROR_FILENAME_EXCED_RANGE_;
  std::string_view rest = name;
  bool global = false;
  if (rest.starts_with("Global\\")) {
    global = true;
    rest.remove_prefix(7);
  } else if (rest.starts_with("Local\\")) {
    rest.remove_prefix(6);
  }
  if (rest.empty()) return win32::ERROR_INVALID_NAME_;
  if (rest.find('\\') != std::string_view::npos) return win32::ERROR_PATH_NOT_FOUND_;

  std::string encoded;
  for (unsigned char c : rest) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      encoded += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
  }
  if (encoded.size() > kEncodedNameLimit) encoded = "~" + hex16(fnv1a(rest)) + hex16(fnv1a(rest, 0x84222325cbf29ce4ull));
  out.file = (global ? std::string("g.") : "s" + std::to_string(currentSessionId()) + ".") + encoded;
  out.rest = std::string(rest);
  out.global = global;
  return 0;
}

std::string segmentPrefixForTest() { return segmentPrefix(); }
std::string sessionFolderForTest() { return folderPath(false); }
std::string globalFolderForTest() { return folderPath(true); }

}  // namespace detail

uint32_t prepareGlobalObjectFolder(uint32_t uid) {
  if (::geteuid() != 0) return win32::ERROR_ACCESS_DENIED_;
  const std::string path = detail::userGlobalFolderPath(uid);
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return win32ErrorFromErrno(errno);
      // Made root's first, so that nobody sees it half made.
      if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return win32ErrorFromErrno(errno);
      continue;
    }
    if (S_ISDIR(st.st_mode) && (st.st_uid == uid || st.st_uid == 0)) {
      if (::lchown(path.c_str(), uid, static_cast<gid_t>(-1)) != 0 || ::chmod(path.c_str(), 0755) != 0)
        return win32ErrorFromErrno(errno);
      return 0;
    }
    // Someone else's, or not a folder: never that user's.
    if (!detail::moveAside(path)) return win32::ERROR_ACCESS_DENIED_;
  }
  return win32::ERROR_ACCESS_DENIED_;
}

uint32_t currentSessionId() {
  if (const char* e = std::getenv("TVQ_SESSION_ID"); e != nullptr && *e != '\0') {
    char* end = nullptr;
    const unsigned long v = std::strtoul(e, &end, 10);
    if (end != nullptr && *end == '\0' && v <= 0xFFFFFFFFul) return static_cast<uint32_t>(v);
  }
  static const uint32_t login = [] {
    std::ifstream in("/proc/self/sessionid");
    unsigned long v = 0;
    if (!(in >> v) || v >= 0xFFFFFFFFul) return 0u;
    return static_cast<uint32_t>(v);
  }();
  return login;
}

}  // namespace pal
