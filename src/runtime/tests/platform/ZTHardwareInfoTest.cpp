#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pal/system/PalMachineFacts.h"
#include "pal/tests/PalIpReport.h"
#include "testsupport/TvqSysRoot.h"
#include "runtime/platform/ZTHardwareInfo.h"
#include "runtime/platform/ZTHardwareUtils.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;

class FakeFacts : public pal::MachineFacts {
 public:
  uint32_t netAdapters(std::vector<pal::NetAdapter>& adapters) override {
    adapters = list;
    return adapterError;
  }
  uint32_t volumeSerial(const std::string&, uint32_t& out) override {
    out = serial;
    return serialError;
  }
  std::vector<pal::NetAdapter> list;
  uint32_t adapterError = 0;
  uint32_t serial = 0;
  uint32_t serialError = 0;
};

pal::NetAdapter adapter(uint32_t type, std::vector<uint8_t> mac, std::vector<std::string> ipv4) {
  pal::NetAdapter a;
  a.type = type;
  a.address = std::move(mac);
  a.ipv4 = std::move(ipv4);
  return a;
}

class ZTHardwareUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { pal::setMachineFacts(facts_); }
  void TearDown() override {
    pal::setMachineFacts(nullptr);
    ztUninstallLogLineSink();
  }
  std::shared_ptr<FakeFacts> facts_ = std::make_shared<FakeFacts>();
  std::shared_ptr<zttest::LogCapture> log_ = zttest::LogCapture::install();
};

TEST_F(ZTHardwareUtilsTest, MachineIdsJoinSerialMacsAndAddresses) {
  using namespace pal::iftype;
  const pal::NetAdapter eth1 = adapter(ETHERNET_, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {"10.0.0.5", "10.0.0.6"});
  const pal::NetAdapter eth2 = adapter(ETHERNET_, {0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd}, {"0.0.0.0"});
  const pal::NetAdapter wifi = adapter(IEEE80211_, {1, 2, 3, 4, 5, 6}, {"192.168.1.9"});
  const pal::NetAdapter ppp = adapter(PPP_, {}, {"172.16.0.1"});
  struct Row {
    const char* name;
    std::vector<pal::NetAdapter> adapters;
    uint32_t serialError;
    bool formatted;
    bool result;
    const char* hardwareIds;
    const char* ipAddresses;
    const char16_t* logged;  // a line expected in the log, or null
  } const rows[] = {
      {"two ethernet, formatted", {eth1, wifi, eth2}, 0, true, true, "00AB-CDEF,00-11-22-33-44-55,66-77-88-99-aa-bb",
       "10.0.0.5,10.0.0.6,0.0.0.0", nullptr},
      {"two ethernet, plain", {eth1, eth2}, 0, false, true, "00ABCDEF,001122334455,66778899aabb", "10.0.0.5,10.0.0.6,0.0.0.0",
       nullptr},
      {"no ethernet, unreadable volume", {wifi, ppp}, 21, true, true, "0000-0000", "172.16.0.1",
       u"ZTHardwareUtils::getMachineIDs() - Error while getting system serial number"},
      {"no address at all", {wifi}, 0, false, false, "00ABCDEF", "",
       u"ZTHardwareUtils::getMachineIDs() - Failed to fetch any IP addresses"},
  };
  for (const auto& row : rows) {
    facts_->list = row.adapters;
    facts_->serial = 0x00ABCDEF;
    facts_->serialError = row.serialError;
    log_->clear();
    ZTString ips(u"stale"), ids(u"stale");
    EXPECT_EQ(ZTHardwareUtils::getMachineIDs(ips, ids, row.formatted), row.result) << row.name;
    EXPECT_EQ(narrow(ids.c_str()), row.hardwareIds) << row.name;
    EXPECT_EQ(narrow(ips.c_str()), row.ipAddresses) << row.name;
    if (row.logged) {
      EXPECT_TRUE(log_->contains(row.logged)) << row.name;
    }
    // The identifiers go to the log at the private level only, whose text is suppressed.
    for (const auto& line : log_->lines()) EXPECT_EQ(line.find(u"00-11-22"), std::u16string::npos) << narrow(line);
  }
}

TEST_F(ZTHardwareUtilsTest, AdapterFailureLeavesTheSerial) {
  facts_->adapterError = 50;
  facts_->serial = 0x1A2B3C;
  ZTString ips, ids;
  EXPECT_FALSE(ZTHardwareUtils::getMachineIDs(ips, ids, false));
  EXPECT_EQ(narrow(ids.c_str()), "001A2B3C");
  EXPECT_TRUE(log_->contains(u"Error while getting MAC addresses of built-in ethernet interfaces"));
  EXPECT_TRUE(log_->contains(u"Error while getting IPv4 addresses"));
  std::vector<ZTString> macs;
  EXPECT_EQ(ZTHardwareInfo::getMacAddresses(macs).getCode(), ZTError::eSomeError);
  EXPECT_NE(std::u16string(ZTHardwareInfo::getMacAddresses(macs).getMessage()).find(u"GetAdaptersInfo"), std::u16string::npos);
  facts_->serialError = 21;
  ZTString serial(u"x");
  EXPECT_EQ(ZTHardwareInfo::getSystemVolumeSerial(serial).getCode(), ZTError::eNotReady);
  EXPECT_TRUE(serial.empty());
}

TEST(ZTHardwareInfo, RealMachineMatchesIp) {
  pal::testing::IpReport ip;
  if (!pal::testing::readIpReport(ip)) GTEST_SKIP() << "ip (iproute2) is not installed";
  std::vector<std::string> macs, ips;
  for (const auto& link : ip.links) {
    const bool ether = link.kind == "ether" && !std::filesystem::exists("/sys/class/net/" + link.name + "/wireless");
    if (ether) {
      std::string mac = link.address;
      mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
      macs.push_back(mac);
    }
    if (ether || link.kind == "ppp") {
      const auto& found = ip.ipv4Of[link.name];
      if (found.empty()) ips.push_back("0.0.0.0");
      ips.insert(ips.end(), found.begin(), found.end());
    }
  }
  std::vector<ZTString> gotMacs, gotIps;
  ASSERT_FALSE(ZTHardwareInfo::getMacAddresses(gotMacs).isError());
  ASSERT_FALSE(ZTHardwareInfo::getIPv4Addresses(gotIps).isError());
  std::vector<std::string> m, a;
  for (const auto& s : gotMacs) m.push_back(narrow(s.c_str()));
  for (const auto& s : gotIps) a.push_back(narrow(s.c_str()));
  EXPECT_EQ(m, macs);
  EXPECT_EQ(a, ips);

  tvqtest::SysRoot root;
  ZTString serial, again;
  if (ZTHardwareInfo::getSystemVolumeSerial(serial).isError()) GTEST_SKIP() << "no volume serial on this file system";
  ASSERT_EQ(serial.length(), 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_TRUE(std::isxdigit(serial[i]) && !std::islower(serial[i]));
  ASSERT_FALSE(ZTHardwareInfo::getSystemVolumeSerial(again).isError());
  EXPECT_EQ(narrow(serial.c_str()), narrow(again.c_str()));
}

}  // namespace
