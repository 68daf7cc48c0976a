// Where the sockets and class registrations of each uid lie, made so that no user can make or
// block the folder of another.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "pal/base/PalOwnedFd.h"
#include "pal/files/PalLocations.h"
#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {
namespace {

std::string baseFolder() { return systemRoot() + "/run/tvq/objcall"; }
std::string runtimeRoot() { return systemRoot() + "/run/user"; }
std::string runtimeFolder(uint32_t uid) { return runtimeRoot() + "/" + std::to_string(uid); }
constexpr const char* kRuntimeSubfolder = "/tvq-objcall";
const std::vector<std::string> kBaseNames{"run", "tvq", "objcall"};
const std::vector<std::string> kRuntimeNames{"run", "user"};

// A folder only root or one of `owners` can change: a directory owned by one of them that nobody
// else may write to, or may write to only where the sticky bit keeps them from moving what is
// not theirs.
bool safeFolderStat(const struct stat& st, uint32_t ownerA, uint32_t ownerB) {
  if (!S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != ownerA && st.st_uid != ownerB)) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}


int openFolderAt(int at, const char* name) { return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Walks from the system root down `names`, descriptor by descriptor and never through a link, so
// that a folder moved meanwhile cannot redirect the walk: every folder on the way must be safe
// (safeFolderStat) when it is reached. With `make`, a missing folder is made (mode 0755); with
// `repair` (root), an unsafe one below the system root is moved aside and made anew. The last
// folder's descriptor, or -1.
int walkSafe(const std::vector<std::string>& names, uint32_t ownerA, uint32_t ownerB, bool make, bool repair) {
  OwnedFd at(::open(systemRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st{};
  if (at.get() < 0 || ::fstat(at.get(), &st) != 0 || !safeFolderStat(st, ownerA, ownerB)) return -1;
  std::string path = systemRoot();
  for (const std::string& name : names) {
    path += "/" + name;
    if (make && ::mkdirat(at.get(), name.c_str(), 0755) == 0) ::fchmodat(at.get(), name.c_str(), 0755, 0);
    int next = openFolderAt(at.get(), name.c_str());
    if (next >= 0 && (::fstat(next, &st) != 0 || !safeFolderStat(st, ownerA, ownerB))) {
      ::close(next);
      next = -1;
    }
    if (next < 0 && repair) {
      struct stat seen{};
      if (::fstatat(at.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
        const std::string aside = name + ".unsafe." + std::to_string(::getpid()) + "." + std::to_string(std::time(nullptr));
        if (::renameat(at.get(), name.c_str(), at.get(), aside.c_str()) != 0) return -1;
        logRefusal("%s was not safe; moved to %s", path.c_str(), aside.c_str());
      }
      if (::mkdirat(at.get(), name.c_str(), 0755) != 0 || ::fchmodat(at.get(), name.c_str(), 0755, 0) != 0) return -1;
      next = openFolderAt(at.get(), name.c_str());
      if (next >= 0 && (::fstat(next, &st) != 0 || !safeFolderStat(st, ownerA, ownerB))) {
        ::close(next);
        next = -1;
      }
    }
    if (next < 0) return -1;
    at.reset(next);
  }
  return at.release();
}

// Whether `name` in the folder `at` is a folder of `uid` that nobody else may enter.
bool ownedPrivateAt(int at, const char* name, uint32_t uid) {
  struct stat st{};
  return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & 07777) == 0700;
}

// A folder of `uid` that nobody else may enter.
bool ownedPrivate(const std::string& path, uint32_t uid) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

bool makeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return errno == EEXIST;
  return ::chmod(path.c_str(), mode) == 0;  // past the umask
}

// The parent of the uid folders and every folder above it up to the system root: made by whoever
// comes first, used only while nobody but root (or the one user who made it) can change any of
// them. Root moves an unsafe one out of the way. The descriptor of the parent, or -1.
int safeBaseFd() {
  const uint32_t self = ::geteuid();
  return walkSafe(kBaseNames, self, self, true, self == 0);
}

bool safeBase() {
  const int fd = safeBaseFd();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool numeric(const char* name, uint32_t& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(name, &end, 10);
  if (end == name || *end != 0 || v > UINT32_MAX) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

void addNumericNames(const std::string& folder, std::vector<uint32_t>& out) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    uint32_t v = 0;
    if (numeric(e->d_name, v)) out.push_back(v);
  }
  ::closedir(d);
}

bool processGone(const std::string& pid) {
  uint32_t v = 0;
  return numeric(pid.c_str(), v) && v > 0 && v <= INT32_MAX && ::kill(static_cast<pid_t>(v), 0) != 0 && errno == ESRCH;
}

// The process an entry of a run folder belongs to: "<pid>.sock", "class-<clsid>" (the pid is its
// content) and "class-<clsid>.<pid>.tmp"; empty for anything else.
std::string ownerOfEntry(const std::string& folder, const std::string& name) {
  if (name.ends_with(".sock")) return name.substr(0, name.size() - 5);
  if (!name.starts_with("class-")) return {};
  if (name.ends_with(".tmp")) {
    const std::string rest = name.substr(0, name.size() - 4);
    return rest.substr(rest.rfind('.') + 1);
  }
  std::ifstream in(folder + "/" + name);
  std::string pid;
  in >> pid;
  return pid;
}

// What processes of this uid that are gone left in its folder. Only entries of our own uid: a
// door root made for us is ours too; anything of another user stays.
void sweepDeadEntries(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> dead;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const std::string path = folder + "/" + name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() || S_ISDIR(st.st_mode)) continue;
    if (processGone(ownerOfEntry(folder, name))) dead.push_back(path);
  }
  ::closedir(d);
  for (const std::string& path : dead) ::unlink(path.c_str());
}

}  // namespace

std::string chooseOwnFolder(HRESULT& failure) {
  const uint32_t uid = ::geteuid();
  const std::string name = std::to_string(uid);
  if (const int base = safeBaseFd(); base >= 0) {
    // Only root, or the user who owns the parent, may make a folder in it.
    if (::mkdirat(base, name.c_str(), 0700) == 0) ::fchmodat(base, name.c_str(), 0700, 0);
    const bool ours = ownedPrivateAt(base, name.c_str(), uid);
    ::close(base);
    if (ours) {
      const std::string folder = baseFolder() + "/" + name;
      sweepDeadEntries(folder);
      return folder;
    }
  }
  // The user's own runtime folder, made for it by the system.
  if (const int root = walkSafe(kRuntimeNames, uid, uid, false, false); root >= 0) {
    const bool ours = ownedPrivateAt(root, name.c_str(), uid);
    ::close(root);
    const std::string folder = runtimeFolder(uid) + kRuntimeSubfolder;
    if (ours) makeFolder(folder, 0700);
    if (ours && ownedPrivate(folder, uid)) {
      sweepDeadEntries(folder);
      return folder;
    }
  }
  failure = hr::E_ACCESSDENIED_;
  return {};
}

std::vector<std::string> foldersOfUid(uint32_t uid) {
  // Only where no third user could have moved a folder of the way there.
  const uint32_t self = ::geteuid();
  std::vector<std::string> folders;
  const std::string name = std::to_string(uid);
  if (const int base = walkSafe(kBaseNames, self, uid, false, false); base >= 0) {
    if (ownedPrivateAt(base, name.c_str(), uid)) folders.push_back(baseFolder() + "/" + name);
    ::close(base);
  }
  if (const int root = walkSafe(kRuntimeNames, self, uid, false, false); root >= 0) {
    if (ownedPrivateAt(root, name.c_str(), uid)) folders.push_back(runtimeFolder(uid) + kRuntimeSubfolder);
    ::close(root);
  }
  return folders;
}

std::string doorFolder(uint32_t uid) { return baseFolder() + "/" + std::to_string(uid); }

std::vector<uint32_t> uidsWithFolders() {
  std::vector<uint32_t> uids;
  addNumericNames(baseFolder(), uids);
  addNumericNames(runtimeRoot(), uids);
  return uids;
}

bool uidOfProcess(int32_t pid, uint32_t& uid) {
  // The effective uid, from status: a process that changed its uid no longer owns its /proc files.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    uint32_t real = 0, effective = 0;
    if (!(fields >> real >> effective)) return false;
    uid = effective;
    return true;
  }
  return false;
}

uint64_t processStartTime(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The name may hold anything, brackets included: the fields start after the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // State is field 3 and start time field 22, counted from the pid.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

}  // namespace pal::objcall

pal::HRESULT pal::prepareObjectCallFolder(uint32_t uid) {
  if (::geteuid() != 0) return hr::E_ACCESSDENIED_;
  if (!objcall::safeBase()) return hr::E_ACCESSDENIED_;
  const std::string folder = objcall::baseFolder() + "/" + std::to_string(uid);
  struct stat st{};
  if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(folder.c_str());
  if (!objcall::makeFolder(folder, 0700) || ::lchown(folder.c_str(), uid, static_cast<gid_t>(-1)) != 0 ||
      ::chmod(folder.c_str(), 0700) != 0)
    return objcall::errnoResult(errno);
  if (!objcall::ownedPrivate(folder, uid)) return hr::E_ACCESSDENIED_;
  // The processes of that uid cannot enter our folder: they reach us through a door in theirs.
  if (uid == 0) return hr::S_OK_;
  const HRESULT door = objcall::Endpoint::get().openDoor(uid);
  return hrFailed(door) ? door : hr::S_OK_;
}
