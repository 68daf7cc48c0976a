#include "pal/system/PalSystemInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/system/PalVirtualMemory.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

using tvqtest::shellFirstLine;

TEST(PalSystemInfo, VersionIsTheEmulatedWindows7Workstation) {
  OsVersionInfo v;
  ASSERT_TRUE(getVersion(v, true));
  EXPECT_EQ(v.platformId, 2u);
  EXPECT_EQ(v.majorVersion, 6u);
  EXPECT_EQ(v.minorVersion, 1u);
  EXPECT_EQ(v.buildNumber, 7601u);
  EXPECT_EQ(v.servicePack, u"Service Pack 1");
  EXPECT_EQ(v.servicePackMajor, 1);
  EXPECT_EQ(v.productType, 1);

  OsVersionInfo basic;
  ASSERT_TRUE(getVersion(basic, false));
  EXPECT_EQ(basic.majorVersion, 6u);
  EXPECT_EQ(basic.servicePackMajor, 0) << "the basic record has no extended fields";
  EXPECT_EQ(basic.productType, 0);
}

TEST(PalSystemInfo, SystemInfoIsTheHosts) {
  SystemInfo info;
  getSystemInfo(&info);
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  if (std::string(u.machine) == "x86_64") {
    EXPECT_EQ(info.processorArchitecture, arch::kAmd64);
  }
  if (std::string(u.machine) == "aarch64") {
    EXPECT_EQ(info.processorArchitecture, arch::kArm64);
  }
  EXPECT_EQ(info.pageSize, static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)));

  const auto usable = shellFirstLine("nproc");
  const auto all = shellFirstLine("nproc --all");
  if (!usable || !all) GTEST_SKIP() << "nproc is not available";
  EXPECT_GE(info.numberOfProcessors, std::stoul(*usable));
  EXPECT_LE(info.numberOfProcessors, std::stoul(*all));
}

TEST(PalSystemInfo, MemoryStatusMatchesProcMeminfo) {
  MemoryStatus s;
  ASSERT_TRUE(globalMemoryStatus(&s));
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  ASSERT_TRUE(meminfo >> key >> kb);
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(s.totalPhys, kb * 1024);
  EXPECT_LE(s.availPhys, s.totalPhys);
  EXPECT_LE(s.memoryLoad, 100u);
  EXPECT_GE(s.totalPageFile, s.totalPhys);
  EXPECT_GT(s.totalVirtual, 0u);
  EXPECT_LT(s.availVirtual, s.totalVirtual);

  setLastError(0);
  EXPECT_FALSE(globalMemoryStatus(nullptr));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
}

class CpuTree : public ::testing::Test {
 protected:
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + rel).parent_path());
    std::ofstream(dir_ + "/" + rel) << text;
  }
  void siblings(int cpu, const std::string& list) {
    write("cpu" + std::to_string(cpu) + "/topology/thread_siblings_list", list + "\n");
  }
  std::vector<uint64_t> masks() {
    std::vector<LogicalProcessorInformation> cores;
    EXPECT_TRUE(detail::readProcessorCores(dir_, cores));
    std::vector<uint64_t> out;
    for (const auto& c : cores) {
      EXPECT_EQ(c.relationship, kRelationProcessorCore);
      out.push_back(c.processorMask);
    }
    return out;
  }
  tvqtest::TempFolder folder_{"tvq-cpu"};
  const std::string dir_ = folder_.path();
};

TEST_F(CpuTree, CoresAreTheSetsOfSiblingThreads) {
  write("online", "0-3\n");
  siblings(0, "0,2");
  siblings(1, "1,3");
  siblings(2, "0,2");
  siblings(3, "1,3");
  EXPECT_EQ(masks(), (std::vector<uint64_t>{0b0101, 0b1010}));
}

TEST_F(CpuTree, OfflineSiblingsAndMissingTopology) {
  write("online", "0,1,4-5\n");
  siblings(0, "0-1");
  siblings(1, "0-1");
  siblings(4, "4,6");  // cpu 6 is offline
  // cpu 5 has no topology: a core of its own
  EXPECT_EQ(masks(), (std::vector<uint64_t>{0b11, 0b010000, 0b100000}));
}

TEST_F(CpuTree, NoOnlineListIsNoTopology) {
  std::vector<LogicalProcessorInformation> cores;
  EXPECT_FALSE(detail::readProcessorCores(dir_, cores));
  write("online", "3-1\n");
  EXPECT_FALSE(detail::readProcessorCores(dir_, cores));
}

TEST(PalSystemInfo, LogicalProcessorInformationFollowsTheSizeContract) {
  uint32_t length = 0;
  setLastError(0);
  ASSERT_FALSE(getLogicalProcessorInformation(nullptr, &length));
  ASSERT_EQ(lastError(), win32::ERROR_INSUFFICIENT_BUFFER_);
  ASSERT_GT(length, 0u);
  ASSERT_EQ(length % sizeof(LogicalProcessorInformation), 0u);

  std::vector<LogicalProcessorInformation> records(length / sizeof(LogicalProcessorInformation));
  uint32_t small = length - 1;
  EXPECT_FALSE(getLogicalProcessorInformation(records.data(), &small));
  EXPECT_EQ(small, length);
  ASSERT_TRUE(getLogicalProcessorInformation(records.data(), &length));
  uint32_t logical = 0;
  for (const auto& r : records) logical += static_cast<uint32_t>(std::popcount(r.processorMask));
  SystemInfo info;
  getSystemInfo(&info);
  EXPECT_EQ(logical, info.numberOfProcessors);
  EXPECT_LE(records.size(), logical);
}

TEST(PalSystemInfo, NoProcessRunsUnderWow64) {
  const Handle self = openProcess(static_cast<int32_t>(currentProcessId()));
  ASSERT_TRUE(self);
  bool wow64 = true;
  EXPECT_TRUE(isWow64Process(self, &wow64));
  EXPECT_FALSE(wow64);
  setLastError(0);
  EXPECT_FALSE(isWow64Process(self, nullptr));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
  closeHandle(self);
  EXPECT_FALSE(isWow64Process(self, &wow64));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_HANDLE_);
}

TEST(PalSystemInfo, CpuidOnX86) {
  uint32_t regs[4] = {};
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_TRUE(cpuid(0, regs));
  EXPECT_GE(regs[0], 1u) << "highest leaf";
#else
  EXPECT_FALSE(cpuid(0, regs));
#endif
}

TEST(PalSystemInfo, NamesAreTheHostsAndTheUsers) {
  std::u16string host;
  ASSERT_TRUE(computerName(host));
  if (const auto h = shellFirstLine("hostname")) {
    EXPECT_EQ(utf16ToUtf8(host), h->substr(0, h->find('.')));
  }

  std::u16string sam;
  ASSERT_TRUE(userName(name_format::kSamCompatible, sam));
  if (const auto login = shellFirstLine("id -un")) {
    EXPECT_EQ(utf16ToUtf8(sam), utf16ToUtf8(host) + "\\" + *login);
  }

  const auto gecos = shellFirstLine("getent passwd $(id -u) | cut -d: -f5 | cut -d, -f1");
  std::u16string display;
  const bool ok = userName(name_format::kDisplay, display);
  if (gecos) {
    if (gecos->empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(lastError(), win32::ERROR_NONE_MAPPED_);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(utf16ToUtf8(display), *gecos);
    }
  }

  setLastError(0);
  EXPECT_FALSE(userName(7, display));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
}

TEST(PalSystemInfo, LanguageNamesComeFromTheIsoTables) {
  const std::string iso = "/usr/share/iso-codes/json/iso_639-2.json";
  if (!std::filesystem::exists(iso)) GTEST_SKIP() << "iso-codes is not installed";
  const struct {
    const char* locale;
    const char16_t* name;
  } cases[] = {
      {"de_DE.UTF-8", u"German"}, {"es_ES", u"Spanish"},    {"el_GR.UTF-8", u"Greek"},  {"fr", u"French"},
      {"nl_BE@euro", u"Dutch"},   {"fil_PH", u"Filipino"},  {"en_US.UTF-8", u"English"}, {"C", u"English"},
      {"C.UTF-8", u"English"},    {"POSIX", u"English"},    {"", u"English"},           {"xq_ZZ", u"xq"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::languageNameForLocale(c.locale, iso), c.name) << "locale " << c.locale;
  EXPECT_EQ(detail::languageNameForLocale("de_DE", "/nonexistent.json"), u"de");
}

TEST(PalSystemInfo, UserLanguageReadsTheLocaleVariablesInOrder) {
  if (!std::filesystem::exists("/usr/share/iso-codes/json/iso_639-2.json")) GTEST_SKIP() << "iso-codes is not installed";
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", {}}};
  for (auto& s : saved) {
    if (const char* v = std::getenv(s.name)) s.value = v;
    ::unsetenv(s.name);
  }
  EXPECT_EQ(userLanguageName(), u"English");
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(userLanguageName(), u"French");
  ::setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
  EXPECT_EQ(userLanguageName(), u"German");
  ::setenv("LC_ALL", "it_IT.UTF-8", 1);
  EXPECT_EQ(userLanguageName(), u"Italian");
  for (auto& s : saved) {
    if (s.value)
      ::setenv(s.name, s.value->c_str(), 1);
    else
      ::unsetenv(s.name);
  }
}

TEST(PalVirtualMemoryDeathTest, PagesAreZeroedAndAGuardPageFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const size_t page = pageSize();
  ASSERT_EQ(page, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
  auto* p = static_cast<volatile uint8_t*>(allocatePages(2 * page));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[2 * page - 1], 0);
  p[page - 1] = 1;
  ASSERT_TRUE(protectPages(const_cast<uint8_t*>(p) + page, page, false));
  EXPECT_DEATH(p[page] = 1, "");
  ASSERT_TRUE(protectPages(const_cast<uint8_t*>(p) + page, page, true));
  p[page] = 2;
  EXPECT_EQ(p[page - 1], 1);
  EXPECT_TRUE(freePages(const_cast<uint8_t*>(p), 2 * page));
}

}  // namespace
}  // namespace pal
