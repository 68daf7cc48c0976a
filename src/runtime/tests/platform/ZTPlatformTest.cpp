#include "runtime/platform/ZTPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/registry/PalRegistry.h"
#include "pal/base/PalTypes.h"
#include "pal/security/PalSecurity.h"
#include "pal/tests/PalFakeSessions.h"
#include "testsupport/TvqShell.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// Tests run natively, so the machine is the one the build targets.
#if defined(__x86_64__)
constexpr bool kBuiltForX64 = true;
#else
constexpr bool kBuiltForX64 = false;
#endif

using zttest::narrow;

using tvqtest::shellFirstLine;

struct Version {
  uint32_t platform, major, minor, build;
  const char16_t* servicePack;
  uint16_t spMajor, suite;
  uint8_t productType;
};

pal::OsVersionInfo record(const Version& v) {
  pal::OsVersionInfo info;
  info.platformId = v.platform;
  info.majorVersion = v.major;
  info.minorVersion = v.minor;
  info.buildNumber = v.build;
  info.servicePack = v.servicePack;
  info.servicePackMajor = v.spMajor;
  info.suiteMask = v.suite;
  info.productType = v.productType;
  return info;
}

// Puts a version record (and a native architecture) in place of the system's while it lives.
class InjectedSystem {
 public:
  InjectedSystem(const Version& v, int32_t architecture, bool extendedValid = true) : info_(record(v)) {
    overrides_.version = &info_;
    overrides_.extendedValid = extendedValid;
    overrides_.nativeArchitecture = architecture;
    ZTPlatform::setOverridesForTesting(&overrides_);
  }
  explicit InjectedSystem(bool (*userName)(uint32_t, std::u16string&)) {
    overrides_.userName = userName;
    ZTPlatform::setOverridesForTesting(&overrides_);
  }
  ~InjectedSystem() { ZTPlatform::setOverridesForTesting(nullptr); }

 private:
  pal::OsVersionInfo info_;
  ZTPlatformOverrides overrides_;
};

constexpr int32_t kX86 = 0, kAmd64 = 9, kIa64 = 6;

TEST(ZTPlatformOSName, NamesEveryVersionAndEdition) {
  const struct {
    Version v;
    int32_t architecture;
    const char16_t* name;
  } cases[] = {
      {{2, 5, 1, 2600, u"Service Pack 3", 3, 0, 1}, kX86,
       u"Microsoft Windows XP Professional Service Pack 3 (Build 2600)"},
      {{2, 5, 1, 2600, u"Service Pack 2", 2, 0x200, 1}, kX86,
       u"Microsoft Windows XP Home Edition Service Pack 2 (Build 2600)"},
      {{2, 5, 2, 3790, u"Service Pack 2", 2, 0, 1}, kAmd64,
       u"Microsoft Windows XP Professional x64 Edition Service Pack 2 (Build 3790)"},
      {{2, 5, 2, 3790, u"Service Pack 2", 2, 0x2, 3}, kAmd64,
       u"Microsoft Windows Server 2003, Enterprise x64 Edition Service Pack 2 (Build 3790)"},
      {{2, 5, 2, 3790, u"Service Pack 1", 1, 0, 3}, kX86,
       u"Microsoft Windows Server 2003, Standard Edition Service Pack 1 (Build 3790)"},
      {{2, 5, 2, 3790, u"", 0, 0x80, 2}, kIa64, u"Microsoft Windows Server 2003, Datacenter Itanium Edition  (Build 3790)"},
      {{2, 5, 2, 3790, u"", 0, 0x400, 3}, kX86, u"Microsoft Windows Server 2003, Web Edition  (Build 3790)"},
      {{2, 5, 2, 3790, u"", 0, 0x4000, 3}, kX86, u"Microsoft Windows Server 2003, Compute Cluster Edition  (Build 3790)"},
      {{2, 5, 2, 3790, u"Service Pack 2", 2, 0x8000, 3}, kX86,
       u"Microsoft Windows Home Server 2003 Service Pack 2 (Build 3790)"},
      {{2, 6, 1, 7601, u"Service Pack 1", 1, 0x100, 1}, kAmd64,
       u"Microsoft Windows 7 Professional x64 Edition Service Pack 1 (Build 7601)"},
      {{2, 6, 1, 7601, u"Service Pack 1", 1, 0x2000, 3}, kAmd64,
       u"Microsoft Windows Storage Server 2008 R2 x64 Edition Service Pack 1 (Build 7601)"},
      {{2, 6, 0, 6002, u"Service Pack 2", 2, 0x2, 3}, kAmd64,
       u"Microsoft Windows Server 2008, Enterprise x64 Edition Service Pack 2 (Build 6002)"},
      {{2, 6, 0, 6000, u"", 0, 0, 1}, kIa64, u"Microsoft Windows Vista Professional Itanium Edition  (Build 6000)"},
      {{2, 6, 2, 9200, u"", 0, 0, 1}, kAmd64, u"Microsoft Windows 6.2 Professional x64 Edition  (Build 9200)"},
      {{2, 6, 2, 9200, u"", 0, 0x80, 3}, kAmd64, u"Microsoft Windows Server 6.2, Datacenter x64 Edition  (Build 9200)"},
      {{2, 5, 0, 2195, u"Service Pack 4", 4, 0, 1}, kX86, u"Microsoft Windows 2000 Professional Service Pack 4 (Build 2195)"},
      {{2, 5, 0, 2195, u"Service Pack 4", 4, 0x2, 3}, kX86,
       u"Microsoft Windows 2000 Advanced Server Service Pack 4 (Build 2195)"},
      {{2, 5, 0, 2195, u"Service Pack 4", 4, 0x82, 2}, kX86,
       u"Microsoft Windows 2000 Datacenter Server Service Pack 4 (Build 2195)"},
      {{2, 5, 0, 2195, u"", 0, 0, 3}, kX86, u"Microsoft Windows 2000 Server  (Build 2195)"},
      {{2, 4, 0, 1381, u"Service Pack 5", 5, 0, 1}, kAmd64,
       u"Microsoft Windows NT Workstation 4.0 Service Pack 5 (Build 1381)"},
      {{2, 4, 0, 1381, u"Service Pack 5", 5, 0x2, 3}, kX86,
       u"Microsoft Windows NT Server 4.0, Enterprise Edition Service Pack 5 (Build 1381)"},
      {{2, 4, 0, 1381, u"Service Pack 5", 5, 0, 2}, kX86, u"Microsoft Windows NT Server 4.0 Service Pack 5 (Build 1381)"},
      {{1, 4, 0, 950, u" C", 0, 0, 0}, kX86, u"Microsoft Windows 95 OSR2"},
      {{1, 4, 0, 950, u" B", 0, 0, 0}, kX86, u"Microsoft Windows 95 OSR2"},
      {{1, 4, 0, 950, u"", 0, 0, 0}, kX86, u"Microsoft Windows 95"},
      {{1, 3, 0, 950, u"", 0, 0, 0}, kX86, u"Microsoft Windows"},
      {{1, 4, 10, 1998, u" A", 0, 0, 0}, kX86, u"Microsoft Windows 98 SE"},
      {{1, 4, 10, 1998, u" ", 0, 0, 0}, kX86, u"Microsoft Windows 98"},
      {{1, 4, 90, 3000, u"", 0, 0, 0}, kX86, u"Microsoft Windows Millennium Edition"},
      {{0, 3, 10, 0, u"", 0, 0, 0}, kX86, u"Microsoft Windows Win32s"},
  };
  for (const auto& c : cases) {
    InjectedSystem system(c.v, c.architecture);
    EXPECT_EQ(std::u16string(ZTPlatform::getOSName().c_str()), std::u16string(c.name));
  }
}

TEST(ZTPlatformOSName, TheEmulatedSystemIsWindows7) {
  ZTPlatform::setOverridesForTesting(nullptr);
  const std::u16string x64 = kBuiltForX64 ? u" x64 Edition" : u"";
  EXPECT_EQ(std::u16string(ZTPlatform::getOSName().c_str()),
            u"Microsoft Windows 7 Professional" + x64 + u" Service Pack 1 (Build 7601)");
}

// Without extended fields the edition comes from the registry, which runs in a temporary root.
class ZTPlatformRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the machine hive is written by root only";
    root_ = std::make_unique<tvqtest::SysRoot>();
    ASSERT_FALSE(root_->path().empty());
  }
  static void setProductType(const char16_t* value) {
    pal::RegKey key;
    ASSERT_EQ(pal::RegKey::create(pal::RegRoot::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                                  pal::reg::KEY_ALL_ACCESS_, key),
              0u);
    const std::u16string v = value;
    ASSERT_EQ(key.setValue(u"ProductType", pal::reg::REG_SZ_, v.c_str(), static_cast<uint32_t>((v.size() + 1) * 2)),
              0u);
  }
  static std::u16string nameOf(const Version& v) {
    InjectedSystem system(v, kX86, false);
    return ZTPlatform::getOSName().c_str();
  }
  std::unique_ptr<tvqtest::SysRoot> root_;
};

TEST_F(ZTPlatformRegistry, TheProductTypeValueNamesTheEdition) {
  const Version nt4{2, 4, 0, 1381, u"Service Pack 5", 0, 0, 0};
  EXPECT_EQ(nameOf(nt4), u"Microsoft Windows NT 4.0 Service Pack 5 (Build 1381)") << "no value, no edition";
  const struct {
    const char16_t* value;
    const char16_t* name;
  } cases[] = {
      {u"LanmanNT", u"Microsoft Windows NT Server 4.0 Service Pack 5 (Build 1381)"},
      {u"SERVERNT", u"Microsoft Windows NT Advanced Server 4.0 Service Pack 5 (Build 1381)"},
      {u"WinNT", u"Microsoft Windows NT Professional 4.0 Service Pack 5 (Build 1381)"},
  };
  for (const auto& c : cases) {
    setProductType(c.value);
    EXPECT_EQ(nameOf(nt4), c.name) << narrow(c.value);
  }
}

TEST_F(ZTPlatformRegistry, ServicePack6aNeedsItsHotfixKey) {
  const Version sp6{2, 4, 0, 1381, u"service pack 6", 6, 0, 1};
  EXPECT_EQ(nameOf(sp6), u"Microsoft Windows NT 4.0 service pack 6 (Build 1381)");
  pal::RegKey key;
  ASSERT_EQ(pal::RegKey::create(pal::RegRoot::LocalMachine,
                                u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009",
                                pal::reg::KEY_ALL_ACCESS_, key),
            0u);
  EXPECT_EQ(nameOf(sp6), u"Microsoft Windows NT 4.0 Service Pack 6a (Build 1381)");
  const Version w2k{2, 5, 0, 2195, u"Service Pack 6", 6, 0, 1};
  EXPECT_EQ(nameOf(w2k), u"Microsoft Windows 2000 5.0 Service Pack 6 (Build 2195)") << "NT 4 only";
}

TEST(ZTPlatformVersion, VersionTestsFollowTheTable) {
  const Version nt4{2, 4, 0, 1381, u"", 0, 0, 1}, w2k{2, 5, 0, 2195, u"", 0, 0, 1}, xp{2, 5, 1, 2600, u"", 0, 0, 1},
      w2003{2, 5, 2, 3790, u"", 0, 0, 3}, vista{2, 6, 0, 6000, u"", 0, 0, 1}, win7{2, 6, 1, 7601, u"", 0, 0, 1},
      me{1, 4, 90, 3000, u"", 0, 0, 0};
  // exact and orLater for 2000, XP, 2003, Vista
  const struct {
    Version v;
    bool answers[8];
  } cases[] = {
      {nt4, {false, false, false, false, false, false, false, false}},
      {w2k, {true, true, false, false, false, false, false, false}},
      {xp, {false, true, true, true, false, false, false, false}},
      {w2003, {false, true, false, true, true, true, false, false}},
      {vista, {false, true, false, true, false, true, true, true}},
      {win7, {false, true, false, true, false, true, false, true}},
      {me, {false, false, false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    InjectedSystem system(c.v, kX86);
    const bool got[8] = {ZTPlatform::isWindows2000(false),  ZTPlatform::isWindows2000(true),
                         ZTPlatform::isWindowsXP(false),    ZTPlatform::isWindowsXP(true),
                         ZTPlatform::isWindows2003(false),  ZTPlatform::isWindows2003(true),
                         ZTPlatform::isWindowsVista(false), ZTPlatform::isWindowsVista(true)};
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(got[i], c.answers[i]) << c.v.major << "." << c.v.minor << " platform " << c.v.platform << " test " << i;
  }
}

TEST(ZTPlatformVersion, ServicePacksFromTheRecordOrItsText) {
  const struct {
    Version v;
    bool extended;
    int32_t servicePack;  // getServicePack
    int32_t reported;     // the third output of getVersion
  } cases[] = {
      {{2, 5, 1, 2600, u"Service Pack 3", 3, 0, 1}, true, 3, 3},
      {{2, 5, 1, 2600, u"Service Pack 3", 2, 0, 1}, true, 2, 2},  // the number wins over the text
      {{2, 5, 1, 2600, u"Service Pack 3", 0, 0, 1}, false, 3, 3},
      {{2, 5, 1, 2600, u"Service Pack  12", 0, 0, 1}, false, 12, 12},
      {{2, 5, 1, 2600, u"", 0, 0, 1}, false, -1, -1},
      {{2, 5, 1, 2600, u"service pack 3", 0, 0, 1}, false, -1, -1},
      {{1, 4, 0, 950, u" C", 0, 0, 0}, true, -1, 1},
      {{1, 4, 0, 950, u" A", 0, 0, 0}, true, -1, 0},
      {{1, 4, 10, 2222, u" A", 0, 0, 0}, true, -1, 1},
      {{1, 4, 10, 1998, u" ", 0, 0, 0}, true, -1, 0},
  };
  for (const auto& c : cases) {
    InjectedSystem system(c.v, kX86, c.extended);
    EXPECT_EQ(ZTPlatform::getServicePack(), c.servicePack) << narrow(c.v.servicePack);
    int32_t major = 0, minor = 0, sp = 99;
    ASSERT_EQ(ZTPlatform::getVersion(major, minor, sp).getCode(), ZTError::eNoError);
    EXPECT_EQ(major, static_cast<int32_t>(c.v.major));
    EXPECT_EQ(minor, static_cast<int32_t>(c.v.minor));
    EXPECT_EQ(sp, c.reported) << narrow(c.v.servicePack);
  }
  ZTPlatform::setOverridesForTesting(nullptr);
  int32_t major = 0, minor = 0, sp = 0;
  ASSERT_EQ(ZTPlatform::getVersion(major, minor, sp).getCode(), ZTError::eNoError);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(sp, 1);
}

TEST(ZTPlatformArchitecture, ANativeProcessSeesItsMachine) {
  ZTPlatform::setOverridesForTesting(nullptr);
  EXPECT_FALSE(ZTPlatform::isWow64());
  uint16_t architecture = 0xFFFF;
  ASSERT_TRUE(ZTPlatform::getNativeArchitecture(architecture));
  const bool x64 = kBuiltForX64;
  if (x64) {
    EXPECT_EQ(architecture, 9);
  }
  EXPECT_EQ(ZTPlatform::isWindows64(), x64);
  EXPECT_FALSE(ZTPlatform::isItanium());
  EXPECT_EQ(ZTPlatform::isAny64Bit(), x64);

  InjectedSystem w2k({2, 5, 0, 2195, u"", 0, 0, 1}, kAmd64);
  EXPECT_FALSE(ZTPlatform::getNativeArchitecture(architecture)) << "asked on Windows XP or later only";
}

bool samName(uint32_t format, std::u16string& name) {
  if (format != pal::name_format::kSamCompatible) {
    pal::setLastError(pal::win32::ERROR_NONE_MAPPED_);
    return false;
  }
  name = u"CORP\\jdoe";
  return true;
}
bool nestedName(uint32_t, std::u16string& name) {
  name = u"A\\B\\c";
  return true;
}
bool plainName(uint32_t, std::u16string& name) {
  name = u"jdoe";
  return true;
}
bool unmapped(uint32_t, std::u16string&) {
  pal::setLastError(pal::win32::ERROR_NONE_MAPPED_);
  return false;
}
bool denied(uint32_t, std::u16string&) {
  pal::setLastError(pal::win32::ERROR_ACCESS_DENIED_);
  return false;
}

TEST(ZTPlatformUserName, StripsTheDomainAndMapsFailures) {
  // A console with nobody logged on: a LocalSystem caller falls back to its own user at once.
  pal::testing::FakeSessionsScope scope;
  scope.sessions->console = 1;
  scope.sessions->users[1] = std::nullopt;
  const struct {
    bool (*source)(uint32_t, std::u16string&);
    bool display;
    ZTResultCode code;
    const char16_t* name;
  } cases[] = {
      {&samName, false, ZTError::eNoError, u"jdoe"},     {&samName, true, ZTError::eNoError, u""},
      {&nestedName, false, ZTError::eNoError, u"B\\c"},  {&plainName, true, ZTError::eNoError, u"jdoe"},
      {&unmapped, true, ZTError::eNoError, u""},          {&unmapped, false, ZTError::eNotFound, u""},
      {&denied, true, ZTError::eNotFound, u""},
  };
  for (const auto& c : cases) {
    InjectedSystem system(c.source);
    ZTString name(u"stale");
    const ZTResult r = ZTPlatform::getUserName(name, c.display);
    EXPECT_EQ(r.getCode(), c.code);
    EXPECT_EQ(std::u16string(name.c_str()), c.name);
    if (c.code == ZTError::eNotFound) {
      EXPECT_NE(std::u16string(r.getMessage()).find(u"\"GetUserNameEx\""), std::u16string::npos) << narrow(r.getMessage());
    }
  }
}

TEST(ZTPlatformUserName, ALocalSystemCallerNamesTheSessionUser) {
  pal::Token self;
  ASSERT_TRUE(pal::currentProcessToken(self));
  if (!pal::isLocalSystem(self)) GTEST_SKIP() << "needs a LocalSystem process (root outside every user session)";
  pal::testing::FakeSessionsScope scope;
  scope.sessions->console = 1;
  scope.sessions->users[1] = 65534u;
  ZTPlatform::setOverridesForTesting(nullptr);
  ZTString user;
  ASSERT_EQ(ZTPlatform::getUserName(user, false).getCode(), ZTError::eNoError);
  if (const auto login = shellFirstLine("id -un 65534")) {
    EXPECT_EQ(narrow(user.c_str()), *login);
  }
  // The impersonation ends with the call.
  pal::Token after;
  EXPECT_FALSE(pal::threadToken(after));
}

TEST(ZTPlatformUserName, TheRealUserAndComputer) {
  pal::testing::FakeSessionsScope scope;
  scope.sessions->console = 1;
  scope.sessions->users[1] = std::nullopt;
  ZTPlatform::setOverridesForTesting(nullptr);
  ZTString user;
  ASSERT_EQ(ZTPlatform::getUserName(user, false).getCode(), ZTError::eNoError);
  if (const auto login = shellFirstLine("id -un")) {
    EXPECT_EQ(narrow(user.c_str()), *login);
  }
  ZTString display;
  EXPECT_EQ(ZTPlatform::getUserName(display, true).getCode(), ZTError::eNoError);

  ZTString computer;
  ASSERT_EQ(ZTPlatform::getComputerName(computer).getCode(), ZTError::eNoError);
  if (const auto host = shellFirstLine("hostname")) {
    EXPECT_EQ(narrow(computer.c_str()), host->substr(0, host->find('.')));
  }
}

TEST(ZTPlatformLanguage, TheUsersLocaleLanguage) {
  if (!std::filesystem::exists("/usr/share/iso-codes/json/iso_639-2.json")) GTEST_SKIP() << "iso-codes is not installed";
  const std::optional<std::string> saved = pal::environmentVariable("LC_ALL");
  pal::setEnvironmentVariable("LC_ALL", "de_AT.UTF-8");
  EXPECT_EQ(std::u16string(ZTPlatform::getLanguageString().c_str()), u"German");
  pal::setEnvironmentVariable("LC_ALL", "C");
  EXPECT_EQ(std::u16string(ZTPlatform::getLanguageString().c_str()), u"English");
  pal::setEnvironmentVariable("LC_ALL", saved);
}

// Processor facts for countProcessors.
uint32_t gCpuid0[4], gCpuid1[4];
bool gHasCpuid;
bool fakeCpuid(uint32_t leaf, uint32_t regs[4]) {
  if (!gHasCpuid || leaf > 1) return false;
  std::memcpy(regs, leaf == 0 ? gCpuid0 : gCpuid1, sizeof(gCpuid0));
  return true;
}
void setVendor(const char* vendor, uint32_t eax1, uint32_t ebx1, uint32_t edx1) {
  gHasCpuid = vendor != nullptr;
  if (!vendor) return;
  gCpuid0[0] = 1;
  std::memcpy(&gCpuid0[1], vendor, 4);
  std::memcpy(&gCpuid0[3], vendor + 4, 4);
  std::memcpy(&gCpuid0[2], vendor + 8, 4);
  gCpuid1[0] = eax1;
  gCpuid1[1] = ebx1;
  gCpuid1[2] = 0;
  gCpuid1[3] = edx1;
}
bool twoCores(pal::LogicalProcessorInformation* buffer, uint32_t* length) {
  const pal::LogicalProcessorInformation records[] = {{0b0011, 0}, {0b1100, 0}, {0b1111, 3}};
  if (buffer == nullptr || *length < sizeof(records)) {
    *length = sizeof(records);
    pal::setLastError(pal::win32::ERROR_INSUFFICIENT_BUFFER_);
    return false;
  }
  std::memcpy(buffer, records, sizeof(records));
  *length = sizeof(records);
  return true;
}
bool brokenInformation(pal::LogicalProcessorInformation*, uint32_t*) {
  pal::setLastError(pal::win32::ERROR_NOT_READY_);
  return false;
}

TEST(ZTPlatformProcessors, CountsFromRecordsOrFromTheProcessor) {
  constexpr uint32_t kHT = 1u << 28;
  const struct {
    const char* what;
    bool (*information)(pal::LogicalProcessorInformation*, uint32_t*);
    const char* vendor;
    uint32_t eax1, ebx1, edx1, processors;
    ZTResultCode code;
    uint32_t cores, logical;
  } cases[] = {
      {"records", &twoCores, nullptr, 0, 0, 0, 16, ZTError::eNoError, 2, 4},
      {"no records, other vendor", nullptr, "AuthenticAMD", 0xF00, 0x20000, kHT, 8, ZTError::eNoError, 8, 8},
      {"no records, no cpuid", nullptr, nullptr, 0, 0, 0, 6, ZTError::eNoError, 6, 6},
      {"failing records", &brokenInformation, nullptr, 0, 0, 0, 4, ZTError::eNoError, 4, 4},
      {"Intel family 15 with HT", nullptr, "GenuineIntel", 0xF00, 0x020000, kHT, 8, ZTError::eNoError, 4, 8},
      {"Intel extended family with HT", nullptr, "GenuineIntel", 0x100600, 0x040000, kHT, 8, ZTError::eNoError, 2, 8},
      {"Intel without HT", nullptr, "GenuineIntel", 0xF00, 0x020000, 0, 8, ZTError::eNoError, 8, 8},
      {"Intel family 6 with HT", nullptr, "GenuineIntel", 0x600, 0x020000, kHT, 8, ZTError::eNoError, 8, 8},
      {"Intel with no count per package", nullptr, "GenuineIntel", 0xF00, 0, kHT, 8, ZTError::eNoError, 8, 8},
      {"more per package than logical", nullptr, "GenuineIntel", 0xF00, 0x100000, kHT, 8, ZTError::eSomeError, 0, 8},
      {"no processors", nullptr, nullptr, 0, 0, 0, 0, ZTError::eSomeError, 0, 0},
  };
  for (const auto& c : cases) {
    setVendor(c.vendor, c.eax1, c.ebx1, c.edx1);
    ZTProcessorSources sources;
    sources.logicalProcessorInformation = c.information;
    sources.numberOfProcessors = c.processors;
    sources.cpuid = &fakeCpuid;
    uint32_t cores = 99, logical = 99;
    EXPECT_EQ(ZTPlatform::countProcessors(sources, cores, logical), c.code) << c.what;
    EXPECT_EQ(cores, c.cores) << c.what;
    EXPECT_EQ(logical, c.logical) << c.what;
  }
}

TEST(ZTPlatformProcessors, TheMachinesCountsAgreeWithNproc) {
  uint32_t cores = 0, logical = 0;
  ASSERT_EQ(ZTPlatform::getProcessorCounts(cores, logical).getCode(), ZTError::eNoError);
  EXPECT_GE(cores, 1u);
  EXPECT_LE(cores, logical);
  const auto usable = shellFirstLine("nproc");
  const auto all = shellFirstLine("nproc --all");
  if (!usable || !all) GTEST_SKIP() << "nproc is not available";
  EXPECT_GE(logical, std::stoul(*usable));
  EXPECT_LE(logical, std::stoul(*all));
}

TEST(ZTPlatformModules, LibrariesCarryNoVersion) {
  uint32_t ms = 1, ls = 1;
  EXPECT_EQ(ZTPlatform::getModuleVersion(u"KERNEL32.DLL", ms, ls), 0);
  EXPECT_EQ(ms, 0u);
  EXPECT_EQ(ls, 0u);
}

}  // namespace
