/*
 * Checks how module names become handles, how handles and export names become callable addresses,
 * and how the loaded modules are listed. A name leads either to a built-in module, whatever its
 * case, folder or missing extension, or to a real shared library, and moduleProc serves both
 * kinds. Where a test checks the last error, it first sets it to 0, so that a code left by an
 * earlier call cannot pass for the expected one. Modules made by adding exports outlive the test
 * that made them, which matters when tests are repeated in one process.
 */
#include "pal/modules/PalModules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/system/PalSystemInfo.h"
#include "pal/base/PalTypes.h"
#include "pal/process/PalProcessInfo.h"

namespace pal {
namespace {

// Cuts each UTF-16 unit to one byte, which is right for ASCII names only; it serves the failure
// messages. The string must be non-null and end with a zero.
std::string narrow(const char16_t* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

TEST(PalModules, SystemLibraryNamesResolveToBuiltinModules) {
  const char16_t* names[] = {u"KERNEL32.DLL", u"kernel32.dll", u"kernel32", u"C:\\Windows\\System32\\KERNEL32.DLL",
                             u"/opt/any/Kernel32.Dll", u"PSAPI.DLL", u"ADVAPI32.DLL", u"shlwapi.dll",
                             u"wtsapi32.dll", u"dbghelp.dll", u"CRYPT32.DLL"};
  for (const char16_t* name : names) {
    const ModuleHandle loaded = loadModule(name);
    EXPECT_TRUE(loaded && loaded.isBuiltin()) << "not a built-in module: " << narrow(name);
    // Asked while the module is still loaded: a lookup must give the very handle that loading
    // gave.
    EXPECT_EQ(moduleHandle(name), loaded);
    freeModule(loaded);
  }
  // Equal handles show that both spellings reach one module; the unequal pair below rules out one
  // handle shared by all built-in names.
  EXPECT_EQ(loadModule(u"kernel32"), loadModule(u"KERNEL32.DLL"));
  EXPECT_NE(loadModule(u"PSAPI.DLL"), loadModule(u"KERNEL32.DLL"));
}

TEST(PalModules, UnknownNamesAreNotFound) {
  // The empty name is not found when loading, although moduleHandle answers it with the
  // executable.
  for (const char16_t* name : {u"nosuch.dll", u"libtvq-no-such-library.so", u"/nonexistent/libx.so.1", u""}) {
    setLastError(0);
    EXPECT_FALSE(loadModule(name));
    EXPECT_EQ(lastError(), win32::ERROR_MOD_NOT_FOUND_);
  }
  setLastError(0);
  EXPECT_FALSE(moduleHandle(u"libtvq-no-such-library.so"));
  EXPECT_EQ(lastError(), win32::ERROR_MOD_NOT_FOUND_);
}

TEST(PalModules, SharedLibrariesLoadAndBindWithTheirOwnSymbols) {
  const ModuleHandle libc = loadModule(u"libc.so.6");
  ASSERT_TRUE(libc);
  EXPECT_FALSE(libc.isBuiltin());
  EXPECT_TRUE(moduleHandle(u"libc.so.6"));  // loaded already by the process itself

  // getpid can be proved by calling it: the result must equal that of the directly linked
  // function. The cast is unchecked, so the pointer type has to match the real signature.
  auto* getPid = reinterpret_cast<pid_t (*)()>(moduleProc(libc, "getpid"));
  ASSERT_NE(getPid, nullptr);
  EXPECT_EQ(getPid(), ::getpid());

  setLastError(0);
  EXPECT_EQ(moduleProc(libc, "tvq_no_such_function"), nullptr);
  EXPECT_EQ(lastError(), win32::ERROR_PROC_NOT_FOUND_);
  freeModule(libc);

  EXPECT_TRUE(moduleHandle(u""));  // the executable
}

TEST(PalModules, ExportTablesAnswerWhatTheLayerImplements) {
  const ModuleHandle kernel32 = loadModule(u"KERNEL32.DLL");
  ASSERT_TRUE(kernel32);
  for (const char* name : {"IsWow64Process", "GetNativeSystemInfo", "GlobalMemoryStatusEx", "GetLogicalProcessorInformation"})
    EXPECT_NE(moduleProc(kernel32, name), nullptr) << name;
  // Only the first letter differs from the name found above; module names ignore case, export
  // names do not.
  EXPECT_EQ(moduleProc(kernel32, "isWow64Process"), nullptr) << "export names keep their case";

  auto* memoryStatus = reinterpret_cast<bool (*)(MemoryStatus*)>(moduleProc(kernel32, "GlobalMemoryStatusEx"));
  MemoryStatus status;
  EXPECT_TRUE(memoryStatus(&status));
  EXPECT_GT(status.totalPhys, 0u);

  setLastError(0);
  // An empty handle gives the invalid-handle error, not the one for a missing export, so callers
  // can tell the two apart.
  EXPECT_EQ(moduleProc(ModuleHandle(), "IsWow64Process"), nullptr);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_HANDLE_);
}

int fortyTwo() { return 42; }

TEST(PalModules, ExportsCanBeAddedAndRemoved) {
  // A module made by adding an export stays for the process: each run names its own.
  static char16_t run = u'a';
  // The first run uses "tvqtesta" and "TVQTESTA", the next in the same process, as with
  // --gtest_repeat, "tvqtestb" and "TVQTESTB". After 'z' the letter starts again at 'a', so 26
  // runs get names of their own.
  const std::u16string lower = std::u16string(u"tvqtest") + run;
  const std::u16string upper = std::u16string(u"TVQTEST") + static_cast<char16_t>(run - u'a' + u'A');
  run = run == u'z' ? u'a' : static_cast<char16_t>(run + 1);
  // Shows that the name is unknown beforehand, so the module found below exists through the added
  // export alone.
  EXPECT_FALSE(loadModule(lower + u".dll"));
  addModuleExport(upper + u".DLL", "FortyTwo", reinterpret_cast<ProcAddress>(&fortyTwo));
  const ModuleHandle module = loadModule(lower);
  ASSERT_TRUE(module);
  auto* f = reinterpret_cast<int (*)()>(moduleProc(module, "FortyTwo"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), 42);
  // The export was added under the upper-case name and is removed under the lower-case one: both
  // must reach the same module. The handle stays usable, and only the lookup fails afterwards.
  removeModuleExport(lower + u".dll", "FortyTwo");
  EXPECT_EQ(moduleProc(module, "FortyTwo"), nullptr);
}

TEST(PalModules, EmulatedFoldersHaveTheirWindowsForm) {
  EXPECT_EQ(windowsDirectory(), u"C:\\Windows");
  EXPECT_EQ(systemDirectory(), u"C:\\Windows\\System32");
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

// The range is half open: a module at 0x1000 of size 0x200 holds 0x11FF but not 0x1200. Addresses
// are compared as integers because ordering pointers into unrelated objects has no defined result.
// The answer points into the vector and lasts only while that is unchanged.
const LoadedModule* holding(const std::vector<LoadedModule>& modules, const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (const LoadedModule& m : modules) {
    const auto base = reinterpret_cast<uintptr_t>(m.base);
    if (at >= base && at < base + m.size) return &m;
  }
  return nullptr;
}

TEST(PalModules, LoadedModulesListTheExecutableFirstAndHoldTheirCode) {
  // A null list of length 0 asks for the count alone. No library may be loaded or unloaded before
  // the second call, which must give the same count.
  const size_t total = listLoadedModules(nullptr, 0);
  // With more than two modules, the list of two below is really too short.
  ASSERT_GT(total, 2u);
  std::vector<LoadedModule> modules(total);
  ASSERT_EQ(listLoadedModules(modules.data(), modules.size()), total);
  EXPECT_EQ(std::string(modules[0].path), executablePath());

  // A short list is filled as far as it goes and still answers the whole count.
  LoadedModule two[2];
  EXPECT_EQ(listLoadedModules(two, 2), total);
  EXPECT_EQ(two[1].base, modules[1].base);

  // Code of the executable and of the C library lies inside the module each names.
  const void* own = reinterpret_cast<const void*>(&listLoadedModules);
  const void* libc = reinterpret_cast<const void*>(&::getpid);
  const LoadedModule* ownModule = holding(modules, own);
  const LoadedModule* libcModule = holding(modules, libc);
  ASSERT_NE(ownModule, nullptr);
  ASSERT_NE(libcModule, nullptr);
  EXPECT_NE(std::string(libcModule->path).find("libc.so"), std::string::npos) << libcModule->path;
  // Checked first because building a std::string from a null pointer is undefined.
  ASSERT_NE(modulePathOf(libc), nullptr);
  EXPECT_EQ(std::string(modulePathOf(libc)), libcModule->path);
  EXPECT_EQ(modulePathOf(nullptr), nullptr);
}

}  // namespace
}  // namespace pal
