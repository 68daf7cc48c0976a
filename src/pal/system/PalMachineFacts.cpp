#include "pal/system/PalMachineFacts.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "pal/text/PalErrorText.h"
#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"

namespace pal {
namespace {

std::string readLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

uint32_t windowsType(const std::string& folder) {
  const long arp = std::strtol(readLine(folder + "/type").c_str(), nullptr, 10);
  struct stat st{};
  if (arp == ARPHRD_ETHER)
    return ::stat((folder + "/wireless").c_str(), &st) == 0 || ::stat((folder + "/phy80211").c_str(), &st) == 0
               ? iftype::IEEE80211_
               : iftype::ETHERNET_;
  if (arp == ARPHRD_PPP) return iftype::PPP_;
  return iftype::OTHER_;
}

std::vector<uint8_t> hardwareAddress(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

class RealFacts : public MachineFacts {
 public:
  uint32_t netAdapters(std::vector<NetAdapter>& adapters) override {
    adapters.clear();
    DIR* d = ::opendir("/sys/class/net");
    if (d == nullptr) return win32ErrorFromErrno(errno);
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string folder = std::string("/sys/class/net/") + e->d_name;
      if (std::strtol(readLine(folder + "/type").c_str(), nullptr, 10) == ARPHRD_LOOPBACK) continue;
      NetAdapter a;
      a.name = e->d_name;
      a.index = static_cast<uint32_t>(std::strtoul(readLine(folder + "/ifindex").c_str(), nullptr, 10));
      a.type = windowsType(folder);
      a.address = hardwareAddress(readLine(folder + "/address"));
      adapters.push_back(std::move(a));
    }
    ::closedir(d);
    std::sort(adapters.begin(), adapters.end(), [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });

    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return win32ErrorFromErrno(errno);
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_name == nullptr) continue;
      // An address label ("eth0:1") names its interface before the colon.
      std::string name(i->ifa_name);
      name = name.substr(0, name.find(':'));
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      for (auto& a : adapters)
        if (a.name == name) a.ipv4.emplace_back(text);
    }
    ::freeifaddrs(list);
    for (auto& a : adapters)
      if (a.ipv4.empty()) a.ipv4.emplace_back("0.0.0.0");
    return 0;
  }

  uint32_t volumeSerial(const std::string& posixPath, uint32_t& serial) override {
    struct stat st{};
    if (::stat(posixPath.c_str(), &st) != 0) return win32ErrorFromErrno(errno);
    if (fromDiskUuid(st.st_dev, serial)) return 0;
    struct statfs fs{};
    if (::statfs(posixPath.c_str(), &fs) != 0) return win32ErrorFromErrno(errno);
    int words[2];
    static_assert(sizeof(words) == sizeof(fs.f_fsid));
    std::memcpy(words, &fs.f_fsid, sizeof words);
    serial = static_cast<uint32_t>(words[0]) ^ static_cast<uint32_t>(words[1]);
    // A file system without an id (tmpfs, some overlays) has nothing stable to offer.
    return serial != 0 ? 0 : win32::ERROR_NOT_SUPPORTED_;
  }

 private:
  // The leading eight hexadecimal digits of the file-system UUID ("1A2B-3C4D" for FAT and NTFS,
  // which is their serial number already).
  static bool fromDiskUuid(dev_t device, uint32_t& serial) {
    DIR* d = ::opendir("/dev/disk/by-uuid");
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
      struct stat st{};
      if (e->d_name[0] == '.' || ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode) ||
          st.st_rdev != device)
        continue;
      std::string digits;
      for (const char* c = e->d_name; *c && digits.size() < 8; ++c)
        if (std::isxdigit(static_cast<unsigned char>(*c))) digits.push_back(*c);
      if (digits.size() != 8) continue;
      serial = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
      found = true;
      break;
    }
    ::closedir(d);
    return found;
  }
};

std::shared_ptr<MachineFacts>& installed() {
  static std::shared_ptr<MachineFacts> facts;
  return facts;
}

MachineFacts& facts() {
  static RealFacts real;
  const auto& f = installed();
  return f ? *f : real;
}

}  // namespace

void setMachineFacts(std::shared_ptr<MachineFacts> facts) { installed() = std::move(facts); }

uint32_t netAdapters(std::vector<NetAdapter>& adapters) { return facts().netAdapters(adapters); }

uint32_t volumeSerialNumber(std::u16string_view path, uint32_t& serial) {
  serial = 0;
  std::string posix;
  if (!mapPath(path, posix)) return lastError();
  return facts().volumeSerial(posix, serial);
}

}  // namespace pal
