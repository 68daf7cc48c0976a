// Where the sockets and class registrations of each uid lie, made so that no user can make or
// block the folder of another.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pal/files/PalLocations.h"
#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {
namespace {

std::string baseFolder() { return systemRoot() + "/run/tvq/objcall"; }
std::string runtimeRoot() { return systemRoot() + "/run/user"; }
std::string runtimeFolder(uint32_t uid) { return runtimeRoot() + "/" + std::to_string(uid); }
constexpr const char* kRuntimeSubfolder = "/tvq-objcall";

// A folder only root or `owner` can change.
bool safeParent(const std::string& path, uint32_t owner) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_uid == 0 || st.st_uid == owner) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

// The parent of the uid folders: made by whoever comes first, used only while nobody but root
// (or the one user who made it) can write to it. Root moves an unsafe one out of the way.
bool safeBase() {
  std::error_code ec;
  std::filesystem::create_directories(systemRoot() + "/run/tvq", ec);
  const std::string base = baseFolder();
  const uint32_t self = ::geteuid();
  makeFolder(base, 0755);
  if (safeParent(base, self)) return true;
  if (self != 0) return false;
  const std::string aside = base + ".unsafe." + std::to_string(::getpid()) + "." + std::to_string(std::time(nullptr));
  if (::rename(base.c_str(), aside.c_str()) != 0) return false;
  logRefusal("%s was not safe; moved to %s", base.c_str(), aside.c_str());
  return makeFolder(base, 0755) && safeParent(base, self);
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
  if (safeBase()) {
    const std::string folder = baseFolder() + "/" + std::to_string(uid);
    // Only root, or the user who owns the parent, may make a folder in it.
    makeFolder(folder, 0700);
    if (ownedPrivate(folder, uid)) {
      sweepDeadEntries(folder);
      return folder;
    }
  }
  // The user's own runtime folder, made for it by the system.
  const std::string runtime = runtimeFolder(uid);
  if (safeParent(runtimeRoot(), uid) && ownedPrivate(runtime, uid)) {
    const std::string folder = runtime + kRuntimeSubfolder;
    makeFolder(folder, 0700);
    if (ownedPrivate(folder, uid)) {
      sweepDeadEntries(folder);
      return folder;
    }
  }
  failure = hr::E_ACCESSDENIED_;
  return {};
}

std::vector<std::string> foldersOfUid(uint32_t uid) {
  return {baseFolder() + "/" + std::to_string(uid), runtimeFolder(uid) + kRuntimeSubfolder};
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
