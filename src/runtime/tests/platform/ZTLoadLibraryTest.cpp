#include "runtime/platform/ZTLoadLibrary.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "pal/modules/PalModules.h"
#include "pal/system/PalSystemInfo.h"
#include "pal/wait/PalWait.h"
#include "runtime/platform/ZTCrypt32Api.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/platform/ZTSystemApi.h"
#include "runtime/platform/ZTWow64FsRedirectionGuard.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;

class DebugLines : public ::testing::Test {
 protected:
  void SetUp() override { ztEnableDebugLines(true); }
  void TearDown() override { ztEnableDebugLines(false); }
  // The level mark ("d: ", "W: ", ...) of the first line holding the text; empty when none does.
  std::u16string levelOf(const std::u16string& text) {
    for (const auto& line : log_.capture->lines()) {
      if (line.find(text) == std::u16string::npos) continue;
      const size_t mark = line.find(u": [");
      return mark == std::u16string::npos || mark < 1 ? u"?" : line.substr(mark - 1, 3);
    }
    return u"";
  }
  zttest::LogCaptureScope log_;
};

using ZTLoadLibraryTest = DebugLines;

TEST_F(ZTLoadLibraryTest, LoadLibraryBuildsThePathOfEachDirectoryKind) {
  const struct {
    const char16_t* name;
    int32_t kind;
    bool found;
  } cases[] = {
      {u"KERNEL32.DLL", 0, true},    {u"kernel32", ZTLoadLibrary::kWindowsDirectory, true},
      {u"CRYPT32.DLL", ZTLoadLibrary::kSystemDirectory, true}, {u"libc.so.6", 7, true},
      {u"nosuch.dll", 0, false},     {u"nosuch.dll", ZTLoadLibrary::kSystemDirectory, false},
  };
  for (const auto& c : cases) {
    pal::ModuleHandle module;
    const ZTResult r = ZTLoadLibrary::loadLibrary(c.name, c.kind, &module);
    EXPECT_EQ(static_cast<bool>(module), c.found) << narrow(c.name) << " kind " << c.kind;
    if (c.found) {
      EXPECT_EQ(r.getCode(), ZTError::eNoError);
      pal::freeModule(module);
      continue;
    }
    EXPECT_EQ(r.getCode(), ZTError::eNotFound) << narrow(c.name);
    const std::u16string message = r.getMessage();
    EXPECT_NE(message.find(u"\"LoadLibrary\" returned Win32 error [126]"), std::u16string::npos) << narrow(message);
    EXPECT_NE(message.find(u"The module could not be found."), std::u16string::npos) << narrow(message);
  }
}

TEST_F(ZTLoadLibraryTest, AMissingLibraryLeavesTheObjectUnusableAndLogsAtDebugLevel) {
  ZTLoadLibrary lib(u"nosuch.dll");
  EXPECT_FALSE(lib.isUsable());
  EXPECT_FALSE(lib.getModule());
  EXPECT_EQ(levelOf(u"ZTLoadLibrary::ZTLoadLibrary() failed"), u"d: ") << "the debug line is missing";
  log_.capture->clear();
  EXPECT_EQ(lib.getProcAddress("anything"), nullptr);
  EXPECT_FALSE(log_.capture->contains(u"GetProcAddress")) << "an unusable object asks nothing";
}

TEST_F(ZTLoadLibraryTest, TheExecutableFolderComesFirstThenTheSystemSearch) {
  const pal::ModuleHandle dbghelp = ZTLoadLibrary::loadFromExecutableFolder(u"dbghelp.dll");
  EXPECT_TRUE(dbghelp && dbghelp.isBuiltin());
  const pal::ModuleHandle libc = ZTLoadLibrary::loadFromExecutableFolder(u"libc.so.6");
  EXPECT_TRUE(libc) << "not beside the executable, but found by the system's search";
  pal::freeModule(libc);
  EXPECT_FALSE(ZTLoadLibrary::loadFromExecutableFolder(u"libtvq-no-such-library.so"));

  ZTLoadLibrary missing(u"libtvq-no-such-library.so", true);
  EXPECT_FALSE(missing.isUsable());
}

// A table over a real shared library whose second function does not exist.
struct LibcTable : ZTLoadLibrary {
  LibcTable() : ZTLoadLibrary(u"libc.so.6") {
    bind("getpid", getPid);
    bind("tvq_no_such_function", missing);
    bind("getppid", getPpid);
  }
  pid_t (*getPid)() = nullptr;
  pal::ProcAddress missing = nullptr;
  pid_t (*getPpid)() = nullptr;
};

TEST_F(ZTLoadLibraryTest, AMissingFunctionMakesTheTableUnusableAndLaterMembersStayNull) {
  LibcTable table;
  ASSERT_NE(table.getPid, nullptr);
  EXPECT_EQ(table.getPid(), pal::currentProcessId());
  EXPECT_EQ(table.missing, nullptr);
  EXPECT_EQ(table.getPpid, nullptr) << "bound after the table became unusable";
  EXPECT_FALSE(table.isUsable());
  EXPECT_TRUE(log_.capture->contains(u"libc.so.6:GetProcAddress(tvq_no_such_function) returned NULL"));
  EXPECT_FALSE(log_.capture->contains(u"GetProcAddress(getppid)"));
}

TEST(ZTSystemApi, BuiltinTablesBindWhatTheLayerExports) {
  // The disk and memory functions exist; the system table needs functions the layer does not
  // have, so it stays unusable even though IsWow64Process exists.
  ZTKernel32MemoryApi* memory = ztKernel32MemoryApi();
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory, ztKernel32MemoryApi()) << "one instance";
  EXPECT_TRUE(memory->getModule());
  EXPECT_TRUE(memory->isUsable());
  ASSERT_NE(memory->GetDiskFreeSpaceExW, nullptr);
  uint64_t free = 0;
  EXPECT_TRUE(memory->GetDiskFreeSpaceExW(u"C:\\", free));
  EXPECT_GT(free, 0u);
  EXPECT_NE(memory->GlobalMemoryStatusEx, nullptr);
  EXPECT_FALSE(ztKernel32SystemApi()->isUsable());

  for (ZTLoadLibrary* table : std::initializer_list<ZTLoadLibrary*>{
           ztKernel32DiskApi(), ztKernel32SystemApi(), ztKernel32ProcessApi(), ztKernel32Wow64Api(), ztPsapiApi(),
           ztPsapiImageApi(), ztAdvapi32Api(), ztAdvapi32LsaApi(), ztAdvapi32RegistryApi(), ztShlwapiApi(),
           ztWtsApi(), ztDbgHelpApi()}) {
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->getModule().isBuiltin()) << narrow(table->getName().c_str());
  }
  ztDestroySystemApiTables();
  EXPECT_NE(ztKernel32DiskApi(), nullptr) << "a getter makes a new instance after destruction";
  ztDestroySystemApiTables();
}

// Stand-ins for the functions the layer does not export, to see the tables and the WOW64 guard
// work once every function of a table exists.
int gDisabled = 0;
int gReverted = 0;
bool gRevertSucceeds = true;
int gToken = 0;
void stub() {}
bool fakeIsWow64(pal::Handle, bool* wow64) {
  *wow64 = true;
  return true;
}
bool fakeDisable(void** old) {
  ++gDisabled;
  *old = &gToken;
  return true;
}
bool fakeRevert(void* old) {
  ++gReverted;
  return old == &gToken && gRevertSucceeds;
}

// The exports the fixture replaces; the layer's own are put back afterwards, so later tests (and
// repeated runs) see the module as it was.
constexpr const char* kFakedExports[] = {"GetDiskFreeSpaceExW", "WTSGetActiveConsoleSessionId",
                                         "GetVolumePathNamesForVolumeNameW", "IsWow64Process",
                                         "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"};

class FakeKernel32 : public DebugLines {
 protected:
  void SetUp() override {
    DebugLines::SetUp();
    const pal::ModuleHandle kernel32 = pal::moduleHandle(u"KERNEL32.DLL");
    for (size_t i = 0; i < std::size(kFakedExports); ++i)
      original_[i] = kernel32 ? pal::moduleProc(kernel32, kFakedExports[i]) : nullptr;
    add("GetDiskFreeSpaceExW", &stub);
    add("WTSGetActiveConsoleSessionId", &stub);
    add("GetVolumePathNamesForVolumeNameW", &stub);
    add("IsWow64Process", reinterpret_cast<pal::ProcAddress>(&fakeIsWow64));
    add("Wow64DisableWow64FsRedirection", reinterpret_cast<pal::ProcAddress>(&fakeDisable));
    add("Wow64RevertWow64FsRedirection", reinterpret_cast<pal::ProcAddress>(&fakeRevert));
    ztDestroySystemApiTables();
    gDisabled = gReverted = 0;
    gRevertSucceeds = true;
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kFakedExports); ++i) {
      if (original_[i])
        add(kFakedExports[i], original_[i]);
      else
        pal::removeModuleExport(u"KERNEL32.DLL", kFakedExports[i]);
    }
    ztDestroySystemApiTables();
    DebugLines::TearDown();
  }
  static void add(const char* name, pal::ProcAddress f) { pal::addModuleExport(u"KERNEL32.DLL", name, f); }
  pal::ProcAddress original_[std::size(kFakedExports)] = {};
};

TEST_F(FakeKernel32, TablesAreUsableOnceEveryFunctionExists) {
  ZTKernel32Wow64Api* api = ztKernel32Wow64Api();
  EXPECT_TRUE(api->isUsable());
  EXPECT_NE(api->GlobalMemoryStatusEx, nullptr);
  pal::MemoryStatus status;
  EXPECT_TRUE(api->GlobalMemoryStatusEx(&status));
  EXPECT_TRUE(ZTPlatform::isWow64());
}

TEST_F(FakeKernel32, TheGuardSwitchesRedirectionOffAndBackUnderWow64) {
  ZTWow64FsRedirectionGuard guard;
  EXPECT_EQ(guard.revert(), ZTError::eNoError) << "nothing to revert yet";
  EXPECT_EQ(gReverted, 0);
  EXPECT_EQ(guard.disable(), ZTError::eNoError);
  EXPECT_EQ(gDisabled, 1);
  EXPECT_EQ(guard.revert(), ZTError::eNoError);
  EXPECT_EQ(gReverted, 1);
  EXPECT_EQ(guard.revert(), ZTError::eNoError);
  EXPECT_EQ(gReverted, 1) << "reverted once only";

  gRevertSucceeds = false;
  ASSERT_EQ(guard.disable(), ZTError::eNoError);
  EXPECT_EQ(guard.revert(), ZTError::eUnexpected);
  EXPECT_TRUE(log_.capture->contains(u"Failed to revert WOW64 FS redirection"));
}

TEST_F(FakeKernel32, TheGuardNeedsAUsableTable) {
  pal::removeModuleExport(u"KERNEL32.DLL", "Wow64RevertWow64FsRedirection");
  ztDestroySystemApiTables();
  ZTWow64FsRedirectionGuard guard;
  EXPECT_EQ(guard.disable(), ZTError::eNotInitialized);
  EXPECT_EQ(gDisabled, 0);
  EXPECT_EQ(guard.revert(), ZTError::eNoError);
}

TEST(ZTWow64FsRedirectionGuard, DoesNothingWithoutWow64) {
  ASSERT_FALSE(ZTPlatform::isWow64());
  ZTWow64FsRedirectionGuard guard;
  EXPECT_EQ(guard.disable(), ZTError::eNoError);
  EXPECT_EQ(guard.revert(), ZTError::eNoError);
}

TEST(ZTCrypt32Api, AvailableWhileBothFunctionsAreExported) {
  ZTCrypt32Api::destroyInstance();
  ASSERT_NE(ZTCrypt32Api::getInstance(), nullptr);
  EXPECT_TRUE(ZTCrypt32Api::getInstance()->getModule().isBuiltin());
  EXPECT_TRUE(ZTCrypt32Api::isAvailable());
  EXPECT_EQ(ZTCrypt32Api::getInstance()->CryptProtectData, &pal::protectData);

  const pal::ModuleHandle crypt32 = pal::moduleHandle(u"CRYPT32.DLL");
  const pal::ProcAddress unprotect = pal::moduleProc(crypt32, "CryptUnprotectData");
  pal::removeModuleExport(u"CRYPT32.DLL", "CryptUnprotectData");
  ZTCrypt32Api::destroyInstance();
  EXPECT_FALSE(ZTCrypt32Api::isAvailable());
  pal::addModuleExport(u"CRYPT32.DLL", "CryptUnprotectData", unprotect);
  ZTCrypt32Api::destroyInstance();
  EXPECT_TRUE(ZTCrypt32Api::isAvailable());
}

}  // namespace
