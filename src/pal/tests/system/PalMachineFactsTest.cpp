#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pal/system/PalMachineFacts.h"
#include "pal/tests/PalIpReport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string macText(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, i ? ":%02x" : "%02x", bytes[i]);
    out += two;
  }
  return out;
}

TEST(PalMachineFacts, AdaptersMatchWhatIpReports) {
  pal::testing::IpReport ip;
  if (!pal::testing::readIpReport(ip)) GTEST_SKIP() << "ip (iproute2) is not installed";
  std::vector<pal::NetAdapter> adapters;
  ASSERT_EQ(pal::netAdapters(adapters), 0u);
  std::map<std::string, std::string> etherOf;  // every link/ether interface and its address
  for (const auto& link : ip.links)
    if (link.kind == "ether") etherOf[link.name] = link.address;
  auto& ipv4Of = ip.ipv4Of;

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
  tvqtest::SysRoot root;
  uint32_t first = 0, second = 0;
  const uint32_t error = pal::volumeSerialNumber(u"C:\\", first);
  // coreutils prints the file-system id as one 64-bit hexadecimal number.
  FILE* pipe = ::popen(("stat -f -c %i '" + root.path() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  unsigned long long id = 0;
  const int fields = std::fscanf(pipe, "%llx", &id);
  ::pclose(pipe);
  ASSERT_EQ(fields, 1) << "stat -f printed no id";
  const uint32_t folded = static_cast<uint32_t>(id >> 32) ^ static_cast<uint32_t>(id);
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
