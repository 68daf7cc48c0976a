#include "pal/base/PalOwnedFd.h"
#include "pal/boot/PalBoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/files/PalLocations.h"
#include "pal/process/PalArgvChild.h"
#include "pal/text/PalErrorText.h"

namespace pal {
namespace {

std::mutex gBootToolLock;
std::string gBootToolFolder;

// Marks a backup taken while no custom menu existed: restoring removes the menu again.
constexpr const char* kNoCustomMenu = "no-custom.cfg";

bool bootFail(uint32_t error) {
  setLastError(error);
  return false;
}

bool bootFailErrno() {
  const int e = errno;
  return bootFail(e == ELOOP ? win32::ERROR_ACCESS_DENIED_ : win32ErrorFromErrno(e));
}


bool bootRead(const std::string& path, std::string& out) {
  out.clear();
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return bootFailErrno();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return bootFailErrno();
  if (!S_ISREG(st.st_mode)) return bootFail(win32::ERROR_ACCESS_DENIED_);
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return bootFailErrno();
    if (got == 0) return true;
    out.append(block, static_cast<size_t>(got));
  }
}

// Written to a new file beside `path` and renamed over it, so a reader never sees half a file and
// a link in its place is replaced rather than written through.
bool bootWrite(const std::string& path, const std::string& data, mode_t mode) {
  const std::string temporary = path + ".tvq-new";
  ::unlink(temporary.c_str());
  OwnedFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) return bootFailErrno();
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t put = ::write(file.get(), data.data() + written, data.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) break;
    written += static_cast<size_t>(put);
  }
  const bool ok = written == data.size() && ::fchmod(file.get(), mode) == 0 && ::fsync(file.get()) == 0 &&
                  file.closeNow() && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (ok) return true;
  const int e = errno;
  ::unlink(temporary.c_str());
  return bootFail(win32ErrorFromErrno(e));
}

bool bootEntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The backup folder, checked through a handle opened without following a link: a real folder of
// the calling user with no access for anyone else.
bool checkBackupFolder(const std::string& path) {
  OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0)
    return bootFail(errno == ELOOP || errno == ENOTDIR ? win32::ERROR_ACCESS_DENIED_ : win32ErrorFromErrno(errno));
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return bootFailErrno();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return bootFail(win32::ERROR_ACCESS_DENIED_);
  if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), st.st_mode & 0700) != 0) return bootFailErrno();
  return true;
}

bool bootMakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return bootFailErrno();
  }
  return true;
}

// The boot tools of the system whose boot configuration is changed: below the system root, as
// the environment block and the menu are.
std::string bootToolPath(const char* name) {
  std::lock_guard<std::mutex> hold(gBootToolLock);
  return (gBootToolFolder.empty() ? systemRoot() + "/usr/sbin" : gBootToolFolder) + "/" + name;
}

bool bootRunTool(const char* name, const std::vector<std::string>& args) {
  const std::string program = bootToolPath(name);
  if (::access(program.c_str(), X_OK) != 0) return bootFail(win32::ERROR_NOT_SUPPORTED_);
  const ArgvChild child = spawnArgv(program, args);
  if (child.pid < 0) return false;
  const ChildEnd end = waitChildEnd(child.pid, true);
  return end.exited && end.exitCode == 0 ? true : bootFail(win32::ERROR_NOT_SUPPORTED_);
}

// A text in GRUB's single quotes.
std::string grubQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The custom menu's text with the entry `id` (from an earlier change) left out.
std::string withoutEntry(const std::string& menu, const std::string& id) {
  const std::string begin = "### tvq entry " + id + " begin\n";
  const std::string end = "### tvq entry " + id + " end\n";
  const size_t from = menu.find(begin);
  if (from == std::string::npos) return menu;
  const size_t to = menu.find(end, from);
  if (to == std::string::npos) return menu.substr(0, from);
  return menu.substr(0, from) + menu.substr(to + end.size());
}

bool menuEntry(const std::string& id, const std::string& title, const std::string& extraArgument,
               std::string& entry) {
  std::vector<std::string> arguments;
  if (!kernelArguments(arguments)) return false;
  std::string image;
  std::string line;
  for (const std::string& a : arguments) {
    if (a.rfind("BOOT_IMAGE=", 0) == 0) {
      image = a.substr(11);
    } else if (a != extraArgument && a.rfind("systemd.unit=", 0) != 0) {
      line += " " + a;
    }
  }
  // "(hd0,gpt2)/vmlinuz-..." names the partition as well; the search below finds it.
  if (!image.empty() && image[0] == '(') image = image.find(')') == std::string::npos ? "" : image.substr(image.find(')') + 1);
  if (image.empty() || image[0] != '/') return bootFail(win32::ERROR_NOT_SUPPORTED_);
  std::string initrd;
  const size_t slash = image.rfind('/');
  if (image.compare(slash + 1, 8, "vmlinuz-") == 0) initrd = image.substr(0, slash + 1) + "initrd.img-" + image.substr(slash + 9);
  std::ostringstream text;
  text << "### tvq entry " << id << " begin\n"
       << "menuentry " << grubQuoted(title) << " --id " << grubQuoted(id) << " {\n"
       << "\tsearch --no-floppy --set=root --file " << grubQuoted(image) << "\n"
       << "\tlinux " << grubQuoted(image);
  std::istringstream words(line + " " + extraArgument);
  for (std::string w; words >> w;) text << " " << grubQuoted(w);
  text << "\n";
  if (!initrd.empty()) text << "\tinitrd " << grubQuoted(initrd) << "\n";
  text << "}\n### tvq entry " << id << " end\n";
  entry = text.str();
  return true;
}

}  // namespace

BootLocations bootLocations() {
  const std::string root = systemRoot();
  BootLocations where;
  where.grubEnvironment = root + "/boot/grub/grubenv";
  where.customMenu = root + "/boot/grub/custom.cfg";
  where.backupFolder = root + "/var/lib/tvq/boot-backup";
  where.kernelCommandLine = root.empty() ? std::string("/proc/cmdline") : root + "/proc/cmdline";
  return where;
}

bool kernelArguments(std::vector<std::string>& arguments) {
  arguments.clear();
  std::string text;
  if (!bootRead(bootLocations().kernelCommandLine, text)) return false;
  std::istringstream words(text);
  for (std::string w; words >> w;) arguments.push_back(w);
  return true;
}

bool oneShotBootPending(bool& pending) {
  pending = false;
  std::string text;
  if (!bootRead(bootLocations().grubEnvironment, text)) return lastError() == win32::ERROR_FILE_NOT_FOUND_;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("next_entry=", 0) == 0 && l.size() > 11) pending = true;
  }
  return true;
}

bool bootBackupExists() { return bootEntryExists(bootLocations().backupFolder); }

bool createBootBackup() {
  const BootLocations where = bootLocations();
  if (bootEntryExists(where.backupFolder)) return bootFail(win32::ERROR_ALREADY_EXISTS_);
  if (!bootMakeParents(where.backupFolder)) return false;
  if (::mkdir(where.backupFolder.c_str(), 0700) != 0) return bootFailErrno();
  bool ok = checkBackupFolder(where.backupFolder);
  std::string data;
  if (ok) ok = bootRead(where.grubEnvironment, data) && bootWrite(where.backupFolder + "/grubenv", data, 0600);
  if (ok && bootEntryExists(where.customMenu)) {
    ok = bootRead(where.customMenu, data) && bootWrite(where.backupFolder + "/custom.cfg", data, 0600);
  } else if (ok) {
    ok = bootWrite(where.backupFolder + "/" + kNoCustomMenu, "", 0600);
  }
  if (ok) return true;
  const uint32_t error = lastError();
  removeBootBackup();
  return bootFail(error);
}

bool restoreBootBackup() {
  const BootLocations where = bootLocations();
  if (!bootEntryExists(where.backupFolder)) return bootFail(win32::ERROR_FILE_NOT_FOUND_);
  if (!checkBackupFolder(where.backupFolder)) return false;
  std::string data;
  if (!bootRead(where.backupFolder + "/grubenv", data) || !bootWrite(where.grubEnvironment, data, 0644)) return false;
  if (bootEntryExists(where.backupFolder + "/" + kNoCustomMenu)) {
    if (::unlink(where.customMenu.c_str()) != 0 && errno != ENOENT) return bootFailErrno();
    return true;
  }
  return bootRead(where.backupFolder + "/custom.cfg", data) && bootWrite(where.customMenu, data, 0644);
}

bool removeBootBackup() {
  const std::string folder = bootLocations().backupFolder;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? true : bootFailErrno();
  if (!S_ISDIR(st.st_mode)) return ::unlink(folder.c_str()) == 0 ? true : bootFailErrno();
  // The folder holds only plain files of its own making; a link in it is removed, not followed.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  return ::rmdir(folder.c_str()) == 0 ? true : bootFailErrno();
}

bool setOneShotBoot(const std::string& id, const std::string& title, const std::string& extraArgument) {
  const BootLocations where = bootLocations();
  std::string entry;
  if (!menuEntry(id, title, extraArgument, entry)) return false;
  std::string menu;
  if (bootEntryExists(where.customMenu) && !bootRead(where.customMenu, menu)) return false;
  menu = withoutEntry(menu, id);
  if (!menu.empty() && menu.back() != '\n') menu += '\n';
  if (!bootWrite(where.customMenu, menu + entry, 0644)) return false;
  return bootRunTool("grub-reboot", {"--boot-directory=" + systemRoot() + "/boot", id});
}

bool clearOneShotBoot() {
  return bootRunTool("grub-editenv", {bootLocations().grubEnvironment, "unset", "next_entry"});
}

void setBootToolFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(gBootToolLock);
  gBootToolFolder = folder;
}

}  // namespace pal
