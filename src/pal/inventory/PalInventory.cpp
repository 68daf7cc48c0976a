#include "pal/inventory/PalInventory.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace pal {

namespace {

bool isKernelPath(const std::string& path) {
  return path.rfind("/proc/", 0) == 0 || path.rfind("/sys/", 0) == 0;
}

bool readAll(int fd, std::string& out, size_t cap, bool& tooBig) {
  out.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<size_t>(n) > cap) {
      tooBig = true;
      return false;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

uint32_t prefixOf(const sockaddr* mask) {
  if (!mask) return 0;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    count = 4;
  } else {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    count = 16;
  }
  uint32_t bits = 0;
  for (size_t i = 0; i < count; ++i) bits += static_cast<uint32_t>(__builtin_popcount(bytes[i]));
  return bits;
}

}  // namespace

bool readSystemFile(const std::string& path, std::string& text, size_t cap, bool noFollow) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (isKernelPath(path) && !S_ISDIR(st.st_mode) &&
                                                               !S_ISFIFO(st.st_mode)));
  bool tooBig = false;
  ok = ok && readAll(fd, text, cap, tooBig);
  ::close(fd);
  return ok;
}

bool readRegularFile(const std::string& path, std::string& bytes, size_t cap, bool& tooBig) {
  tooBig = false;
  // Non-blocking, so that opening a FIFO with no writer does not wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && static_cast<uint64_t>(st.st_size) > cap) {
    tooBig = true;
    ok = false;
  }
  ok = ok && readAll(fd, bytes, cap, tooBig);
  ::close(fd);
  return ok;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string readLink(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool kernelName(KernelName& name) {
  struct utsname u {};
  if (::uname(&u) != 0) return false;
  name = KernelName{u.sysname, u.nodename, u.release, u.version, u.machine};
  return true;
}

bool fileSystemSize(const std::string& path, FileSystemSize& size) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return false;
  size.total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  size.free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  size.available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || (it->ifa_addr->sa_family != AF_INET && it->ifa_addr->sa_family != AF_INET6)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const bool v4 = it->ifa_addr->sa_family == AF_INET;
    const void* address = v4 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr)
                             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr);
    if (!::inet_ntop(it->ifa_addr->sa_family, address, text, sizeof text)) continue;
    out.push_back(InterfaceAddress{it->ifa_name, v4 ? 4 : 6, text, prefixOf(it->ifa_netmask)});
  }
  ::freeifaddrs(list);
  return out;
}

std::string userName() {
  passwd entry {};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::string();
}

LocalZone localZone() {
  LocalZone zone;
  ::tzset();
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  zone.daylightSaving = local.tm_isdst > 0;
  const long standardOffset = local.tm_gmtoff - (zone.daylightSaving ? 3600 : 0);
  zone.standardBiasMinutes = static_cast<int32_t>(-standardOffset / 60);
  zone.standardName = tzname[0] ? tzname[0] : "";
  return zone;
}

LocalTime localTimeNow() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

bool runProgram(const std::vector<std::string>& argv, std::string& output, size_t cap) {
  output.clear();
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return false;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return false;
  }
  bool tooBig = false;
  const bool read = readAll(pipeFds[0], output, cap, tooBig);
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pal
