#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pal/PalMachineFacts.h"
#include "pal/tests/PalSysRoot.h"

namespace {

// What a command prints; false when it cannot run.
bool run(const std::string& command, std::string& out) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  out.clear();
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  return ::pclose(pipe) == 0;
}

std::string macText(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, i ? ":%02x" : "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// The interface name of an "ip -o" line ("4: eth0@if9: ..." or "4: eth0    inet ...").
std::string ipName(const std::string& line) {
  std::istringstream in(line);
  std::string index, name;
  in >> index >> name;
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name.substr(0, name.find('@'));
}

TEST(PalMachineFacts, AdaptersMatchWhatIpReports) {
  std::string links, addresses;
  if (!run("ip -o link", links) || !run("ip -4 -o addr", addresses)) GTEST_SKIP() << "ip (iproute2) is not installed";
  std::vector<pal::NetAdapter> adapters;
  ASSERT_EQ(pal::netAdapters(adapters), 0u);

  std::map<std::string, std::string> etherOf;  // every link/ether interface and its address
  std::istringstream linkLines(links);
  for (std::string line; std::getline(linkLines, line);) {
    const size_t at = line.find("link/ether ");
    if (at != std::string::npos) etherOf[ipName(line)] = line.substr(at + 11, 17);
  }
  std::map<std::string, std::vector<std::string>> ipv4Of;
  std::istringstream addrLines(addresses);
  for (std::string line; std::getline(addrLines, line);) {
    const size_t at = line.find(" inet ");
    if (at == std::string::npos) continue;
    const std::string cidr = line.substr(at + 6, line.find(' ', at + 6) - at - 6);
    ipv4Of[ipName(line)].push_back(cidr.substr(0, cidr.find('/')));
  }

  uint32_t lastIndex = 0;
  size_t ethernet = 0;
  for (const auto& a : adapters) {
    EXPECT_GT(a.index, lastIndex) << "adapters in interface order";
    lastIndex = a.index;
    EXPECT_NE(a.name, "lo");
    if (a.type == pal::iftype::ETHERNET_) {
      ++ethernet;
      ASSERT_TRUE(etherOf.count(a.name)) << a.name << " is not an ethernet link for ip";
      EXPECT_EQ(macText(a.address), etherOf[a.name]) << a.name;
    }
    const auto expected = ipv4Of.count(a.name) ? ipv4Of[a.name] : std::vector<std::string>{"0.0.0.0"};
    EXPECT_EQ(a.ipv4, expected) << a.name;
  }
  size_t wireless = 0;
  for (const auto& [name, mac] : etherOf)
    if (std::filesystem::exists("/sys/class/net/" + name + "/wireless")) ++wireless;
  EXPECT_EQ(ethernet + wireless, etherOf.size());
}

TEST(PalMachineFacts, VolumeSerialIsStableAndFromTheFileSystem) {
  pal::testing::SysRoot root;
  uint32_t first = 0, second = 0;
  const uint32_t error = pal::volumeSerialNumber(u"C:\\", first);
  struct statfs fs{};
  ASSERT_EQ(::statfs(root.path().c_str(), &fs), 0);
  int words[2];
  std::memcpy(words, &fs.f_fsid, sizeof words);
  const uint32_t folded = static_cast<uint32_t>(words[0]) ^ static_cast<uint32_t>(words[1]);
  if (!std::filesystem::exists("/dev/disk/by-uuid")) {
    if (folded == 0) {
      EXPECT_EQ(error, 50u) << "a file system without an id has no serial";
      return;
    }
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(first, folded);
  } else {
    ASSERT_EQ(error, 0u);
  }
  ASSERT_EQ(pal::volumeSerialNumber(u"C:\\somewhere\\..", second), 0u);
  EXPECT_EQ(first, second);
}

}  // namespace
