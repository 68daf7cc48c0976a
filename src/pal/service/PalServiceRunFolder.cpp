// Each service's folder in the run folder: making it safely, its status record and its lock.
#include <fcntl.h>
#include <openssl/sha.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalLocations.h"
#include "pal/security/PalSecurity.h"
#include "pal/service/PalServiceInternal.h"
#include "pal/text/PalText.h"

namespace pal::detail {

namespace {

using namespace svc;

constexpr uint32_t kStatusMagic = 0x53565354;  // "TSVS"
constexpr mode_t kRunFolderMode = 01733;
constexpr int kPrepareAttempts = 5;

struct StatusRecord {
  uint32_t magic = kStatusMagic;
  ServiceStatus status;
  uint64_t startTime = 0;
};

// The process's start time from /proc (clock ticks since boot); 0 when it has gone or is a zombie.
uint64_t processStartTime(uint32_t pid) {
  if (pid == 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < text.size() && fields.size() < 20) {
    const size_t end = std::min(text.find(' ', pos), text.size());
    fields.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // fields[0] is the state (field 3), fields[19] the start time (field 22).
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return 0;
  return std::strtoull(fields[19].c_str(), nullptr, 10);
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toUpperUnit(a[i]) != toUpperUnit(b[i])) return false;
  return true;
}

// The run folder, made when missing. A root caller makes it root's and replaces anything else
// found under its name; other callers take it as it is.
bool ensureRunFolder() {
  const std::string folder = serviceRunFolder();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
      if (::chmod(folder.c_str(), kRunFolderMode) != 0) return serviceFail(serviceErrno(errno));
      return true;
    }
    if (errno != EEXIST) return serviceFail(serviceErrno(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) continue;
    const bool ours = S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid());
    if (ours && (!isRoot() || st.st_uid == 0)) {
      if ((st.st_mode & 07777) != kRunFolderMode && st.st_uid == ::geteuid()) ::chmod(folder.c_str(), kRunFolderMode);
      return true;
    }
    if (!isRoot()) return serviceFail(win32::ERROR_ACCESS_DENIED_);
    std::filesystem::remove_all(folder, ec);
  }
  return serviceFail(win32::ERROR_ACCESS_DENIED_);
}

// A name for a file being made beside `base`, in a folder only we can write to.
std::string temporaryName(const std::string& base) {
  static std::atomic<uint32_t> counter{0};
  return base + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

// A new folder for the account with a STOPPED record and the lock, moved into place whole, so a
// folder under the service's name is never seen half made. False with EEXIST when one came first.
bool makeFolder(const std::string& path, const Credentials& account) {
  // A random name: in the shared run folder, a predictable one could be taken first.
  std::string temp = path + ".new.XXXXXX";
  if (::mkdtemp(temp.data()) == nullptr) return serviceFail(serviceErrno(errno));
  bool ok = true;
  const int lockFd = ::open((temp + "/lock").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  ok = lockFd >= 0;
  if (lockFd >= 0) ::close(lockFd);
  if (ok) {
    const int dirFd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    ServiceStatus stopped;
    StatusRecord record;
    record.status = stopped;
    const int fd = dirFd < 0 ? -1 : ::openat(dirFd, "status", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ok = fd >= 0 && ::write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record) && ::fchmod(fd, 0644) == 0;
    if (fd >= 0) ::close(fd);
    if (ok && account.uid != ::geteuid())
      ok = ::fchownat(dirFd, "lock", account.uid, account.gid, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fchownat(dirFd, "status", account.uid, account.gid, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fchown(dirFd, account.uid, account.gid) == 0;
    ok = ok && ::fchmod(dirFd, 0755) == 0;
    if (dirFd >= 0) ::close(dirFd);
  }
  const int e = errno;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  const int renameErrno = ok ? errno : e;
  std::error_code ec;
  std::filesystem::remove_all(temp, ec);
  if (renameErrno == EEXIST || renameErrno == ENOTEMPTY) errno = EEXIST;
  return serviceFail(serviceErrno(renameErrno));
}

}  // namespace

std::string serviceRunFolder() { return systemRoot() + "/run/tvq/services"; }

std::string serviceFolder(std::u16string_view name) {
  std::u16string upper(name);
  for (auto& c : upper) c = toUpperUnit(c);
  const std::string utf8 = utf16ToUtf8(upper);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string stem;
  for (int i = 0; i < 16; ++i) {
    stem += hex[digest[i] >> 4];
    stem += hex[digest[i] & 15];
  }
  return serviceRunFolder() + "/" + stem;
}

std::u16string serviceUserName(std::u16string_view objectName) {
  const size_t slash = objectName.rfind(u'\\');
  const std::u16string_view user = slash == std::u16string_view::npos ? objectName : objectName.substr(slash + 1);
  if (equalsIgnoringCase(user, u"LocalSystem") || equalsIgnoringCase(user, u"SYSTEM")) return {};
  return std::u16string(user);
}

bool serviceAccount(const RegKey& key, Credentials& account) {
  const std::u16string user = serviceUserName(readString(key, u"ObjectName"));
  if (user.empty()) {
    account = Credentials{0, 0, {}};
    return true;
  }
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  const std::string utf8 = utf16ToUtf8(user);
  if (::getpwnam_r(utf8.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return serviceFail(ERROR_SERVICE_LOGON_FAILED_);
  Token token;
  if (!userToken(entry.pw_uid, 0, token)) return serviceFail(ERROR_SERVICE_LOGON_FAILED_);
  account = token.credentials();
  return true;
}

// ---- ServiceFolder ----

ServiceFolder::~ServiceFolder() { close(); }

void ServiceFolder::close() {
  unlock();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ServiceFolder::open(std::u16string_view name, uint32_t accountUid) {
  if (fd_ >= 0) ::close(fd_);
  path_ = serviceFolder(name);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    const int e = errno;
    // A link or a file under the name is foreign, as is a folder of someone else's.
    return serviceFail(e == ENOENT || e == ELOOP || e == ENOTDIR ? win32::ERROR_FILE_NOT_FOUND_ : serviceErrno(e));
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_uid != accountUid || (st.st_mode & 022) != 0) {
    ::close(fd_);
    fd_ = -1;
    return serviceFail(win32::ERROR_FILE_NOT_FOUND_);
  }
  return true;
}

bool ServiceFolder::prepare(std::u16string_view name, const Credentials& account) {
  if (!isRoot() && ::geteuid() != account.uid) return serviceFail(win32::ERROR_ACCESS_DENIED_);
  if (!ensureRunFolder()) return false;
  for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
    if (open(name, account.uid)) return true;
    if (lastError() != win32::ERROR_FILE_NOT_FOUND_) return false;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
      // Something else holds the name. Moved aside first so nothing can be slipped in between
      // looking at it and removing it.
      if (!isRoot()) return serviceFail(win32::ERROR_ACCESS_DENIED_);
      std::string aside = path_ + ".old.XXXXXX";
      if (::mkdtemp(aside.data()) == nullptr) return serviceFail(serviceErrno(errno));
      ::rename(path_.c_str(), (aside + "/entry").c_str());
      std::error_code ec;
      std::filesystem::remove_all(aside, ec);
      continue;
    }
    if (!makeFolder(path_, account) && errno != EEXIST) return false;
  }
  return serviceFail(win32::ERROR_ACCESS_DENIED_);
}

bool ServiceFolder::lock() {
  if (lockFd_ >= 0) return true;
  lockFd_ = ::openat(fd_, "lock", O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (lockFd_ < 0) return serviceFail(serviceErrno(errno));
  while (::flock(lockFd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    unlock();
    return serviceFail(serviceErrno(e));
  }
  return true;
}

void ServiceFolder::unlock() {
  if (lockFd_ < 0) return;
  ::close(lockFd_);  // closing drops the lock
  lockFd_ = -1;
}

bool ServiceFolder::readRecord(ServiceStatus& status, uint64_t& startTime) const {
  const int fd = ::openat(fd_, "status", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return serviceFail(errno == ENOENT ? win32::ERROR_INVALID_DATA_ : serviceErrno(errno));
  StatusRecord record;
  const bool ok = ::read(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
  ::close(fd);
  if (!ok || record.magic != kStatusMagic || record.status.currentState < SERVICE_STOPPED_ ||
      record.status.currentState > SERVICE_PAUSED_)
    return serviceFail(win32::ERROR_INVALID_DATA_);
  status = record.status;
  startTime = record.startTime;
  return true;
}

bool ServiceFolder::readStatus(ServiceStatus& status) const {
  ServiceStatus record;
  uint64_t startTime = 0;
  if (!readRecord(record, startTime)) return false;
  status = ServiceStatus{};
  if (record.currentState == SERVICE_STOPPED_) {
    status = record;
    status.processId = 0;
    status.controlsAccepted = 0;
    return true;
  }
  // The process that reported is gone (or its id now belongs to another): the service stopped.
  if (startTime == 0 || processStartTime(record.processId) != startTime) {
    status.serviceType = record.serviceType;
    status.win32ExitCode = ERROR_PROCESS_ABORTED_;
    return true;
  }
  status = record;
  return true;
}

bool ServiceFolder::liveInstance(uint32_t& pid) const {
  ServiceStatus status;
  pid = 0;
  if (readStatus(status)) {
    pid = status.processId;
    return status.currentState != SERVICE_STOPPED_;
  }
  // A damaged record: an instance lives while its endpoint takes connections.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = path_ + "/" + kControlSocketName;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool listening = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return listening;
}

bool ServiceFolder::writeStatus(const ServiceStatus& status) const {
  StatusRecord record;
  record.status = status;
  record.startTime = processStartTime(status.processId);
  const std::string temp = temporaryName("status");
  const int fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return serviceFail(serviceErrno(errno));
  const bool written = ::write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record) && ::fchmod(fd, 0644) == 0;
  ::close(fd);
  if (!written || ::renameat(fd_, temp.c_str(), fd_, "status") != 0) {
    const int e = errno;
    ::unlinkat(fd_, temp.c_str(), 0);
    return serviceFail(serviceErrno(written ? e : ENOSPC));
  }
  return true;
}

}  // namespace pal::detail
