#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pal/exception/PalException.h"
#include "pal/system/PalVirtualMemory.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/crash/CrashTestSupport.h"

namespace {

using zttest::narrow;

std::vector<std::string> narrowLines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(narrow(l));
  return out;
}

// The text after `marker` in a log line, or npos.
size_t after(const std::string& line, const std::string& marker) {
  const size_t at = line.find(marker);
  return at == std::string::npos ? at : at + marker.size();
}

TEST(CrashReport, AssertionWritesDumpAndContextAndGoesOn) {
  zttest::LogCaptureScope log;
  ztAssertFailed(u"value %d out of range", u"check, thing.cpp:12", 42);
  const auto lines = narrowLines(log.capture->lines());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("Assertion failure at check, thing.cpp:12. value 42 out of range"), std::string::npos);

  std::string joined;
  int32_t announced = -1;
  bool ended = false, registers = false, codeBytes = false, walk = false;
  for (const auto& l : lines) {
    if (size_t a = after(l, "MDUMP BEGIN "); a != std::string::npos) announced = std::stoi(l.substr(a));
    if (size_t a = after(l, "MDUMP="); a != std::string::npos) {
      EXPECT_LE(l.size() - a, 900u);
      joined += l.substr(a);
    }
    ended |= l.find("MDUMP END") != std::string::npos;
    registers |= l.find(" RAX=") != std::string::npos;
    codeBytes |= l.find("Bytes at RIP:") != std::string::npos;
    walk |= l.find("RBP walk -> ") != std::string::npos;
  }
  EXPECT_TRUE(ended && registers && codeBytes && walk);
  EXPECT_EQ(announced, static_cast<int32_t>(joined.size()));

  const std::string out = zttest::readMinidump(joined, "tvq_runtime_tests");
  ASSERT_FALSE(out.empty()) << "python3 could not read the dump";
  const std::string tid = std::to_string(pal::currentThreadId());
  EXPECT_NE(out.find("MDMP 5"), std::string::npos) << out;
  EXPECT_NE(out.find("exception " + tid + " E0000002"), std::string::npos) << out;
  EXPECT_NE(out.find("threads 1 " + tid + " True"), std::string::npos) << out;
  const size_t modules = out.find("modules ");
  ASSERT_NE(modules, std::string::npos) << out;
  EXPECT_NE(out.find(" True", modules), std::string::npos) << "the test executable is among the modules: " << out;
}

TEST(CrashReport, AssertionIntoTheCallersBufferReportsNoStack) {
  zttest::LogCaptureScope log;
  char16_t buffer[16];
  ztAssertFailedInto(buffer, 16, u"%s", u"here, a.cpp:1", u"a message longer than sixteen units");
  ztAssertFailedInto(nullptr, 0, u"n=%d", u"here, a.cpp:2", 5);
  const auto lines = narrowLines(log.capture->lines());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Assertion failure at here, a.cpp:1. a message longe"), std::string::npos);
  EXPECT_NE(lines[1].find("Assertion failure at here, a.cpp:2. n=5"), std::string::npos);
}

ZTDelayLoadInfo delayLoad(const char* library, const char* function, uint32_t ordinal) {
  ZTDelayLoadInfo info{};
  info.size = sizeof(info);
  info.library = library;
  info.importByName = function != nullptr;
  if (function)
    info.function.name = function;
  else
    info.function.ordinal = ordinal;
  return info;
}

TEST(CrashReport, ExceptionRecordLines) {
  static const ZTDelayLoadInfo missingDll = delayLoad("missing.dll", nullptr, 0);
  static const ZTDelayLoadInfo byName = delayLoad("helper.dll", "Frobnicate", 0);
  static const ZTDelayLoadInfo byOrdinal = delayLoad("helper.dll", nullptr, 17);
  const auto at = [](const ZTDelayLoadInfo& info) { return reinterpret_cast<uintptr_t>(&info); };
  struct Case {
    uint32_t code;
    std::vector<uintptr_t> params;
    const char* third;
  };
  const Case cases[] = {
      {0xC0000005, {1, 0}, "ACCESS_VIOLATION while writing 0000000000000000"},
      {0xC0000005, {0, 0x10}, "ACCESS_VIOLATION while reading 0000000000000010"},
      {0xC0000005, {0}, "EXCEPTION_ACCESS_VIOLATION"},  // not the two-parameter form
      {0xE0000009, {}, "EX_PURE_VIRT_CALL"},
      {0xE0001234, {}, "Unknown exception"},
      {0xC06D007E, {at(missingDll)}, "Dll not found: missing.dll"},
      {0xC06D007F, {at(byName)}, "Function Frobnicate was not found in helper.dll"},
      {0xC06D007F, {at(byOrdinal)}, "Function ordinal 17 was not found in helper.dll"},
      {0xC06D007E, {0x10}, "Unknown exception"},  // the information cannot be read
      {0xC06D007F, {}, "Unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third);
    zttest::LogCaptureScope log;
    pal::ExceptionRecord r;
    r.code = c.code;
    r.address = reinterpret_cast<const void*>(&ZTDebug::logExceptionRecord);
    r.numberParameters = static_cast<uint32_t>(c.params.size());
    for (size_t i = 0; i < c.params.size(); ++i) r.information[i] = c.params[i];
    ZTDebug::logExceptionRecord(r);
    const auto lines = narrowLines(log.capture->lines());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("*** Crash ***"), std::string::npos);
    char head[32];
    snprintf(head, sizeof(head), "Exception: %08X at ", c.code);
    EXPECT_NE(lines[1].find(head), std::string::npos);
    EXPECT_NE(lines[1].find("tvq_runtime_tests"), std::string::npos) << "the module holding the address";
    EXPECT_NE(lines[2].find(c.third), std::string::npos) << lines[2];
  }
}

TEST(CrashReport, BreakpointIsLoggedAndPassedOn) {
  zttest::LogCaptureScope log;
  pal::ExceptionRecord r;
  r.code = pal::kStatusBreakpoint;
  pal::ExceptionContext ctx;
  pal::ExceptionPointers ep{&r, &ctx};
  EXPECT_EQ(ZTDebugExceptionHandler(&ep), pal::kExceptionContinueSearch);
  EXPECT_FALSE(ztIsInCrashHandler());
  EXPECT_TRUE(log.capture->contains(u"STATUS_BREAKPOINT"));
  EXPECT_FALSE(log.capture->contains(u"MDUMP BEGIN"));
}

TEST(CrashReport, ModuleListIsCappedAt250) {
  ztEnableDebugLines(true);
  std::vector<ZTDebug::ModuleEntry> many;
  for (int i = 0; i < 300; ++i)
    many.push_back({reinterpret_cast<const void*>(0x10000ull * (i + 1)), 0x1000, u"/lib/m" + std::u16string(1, u'a' + i % 26)});
  zttest::LogCaptureScope log;
  ZTDebug::logModules(many);
  const auto lines = narrowLines(log.capture->lines());
  int entries = 0;
  for (const auto& l : lines) entries += l.find("Load Addr: 0x") != std::string::npos;
  EXPECT_EQ(entries, 250);
  EXPECT_NE(lines.front().find("Buffer of 250 modules is too small in ZTDebug::logLoadedModules()"), std::string::npos);
  EXPECT_NE(lines.back().find("LOADED MODULES DUMP END <<<<<<<<<<<<<<<<<<<<<<<"), std::string::npos);

  log.capture->clear();
  ZTDebug::logModules({});
  EXPECT_TRUE(log.capture->contains(u"EnumProcessModules failed!"));

  log.capture->clear();
  ZTDebug::logLoadedModules();
  EXPECT_TRUE(log.capture->contains(u"tvq_runtime_tests"));
  EXPECT_TRUE(log.capture->contains(u"libc.so"));
  ztEnableDebugLines(false);
}

TEST(CrashReport, UnreadableStackAndCodeAreNamedWhereMet) {
  const size_t page = pal::pageSize();
  auto* mem = static_cast<uint8_t*>(pal::allocatePages(page * 2));
  ASSERT_NE(mem, nullptr);
  ASSERT_TRUE(pal::protectPages(mem + page, page, false));
  pal::ExceptionContext ctx;
  ctx.valid = true;
  ctx.rsp = reinterpret_cast<uint64_t>(mem + page - 128);  // two lines, then the closed page
  ctx.rip = reinterpret_cast<uint64_t>(mem + page);
  ctx.rbp = 0;
  zttest::LogCaptureScope log;
  ZTDebug::logContext(ctx);
  const auto lines = narrowLines(log.capture->lines());
  int stackLines = 0;
  for (const auto& l : lines) stackLines += l.find(": 0000000000000000 0000000000000000") != std::string::npos;
  EXPECT_EQ(stackLines, 2);
  char expected[64];
  snprintf(expected, sizeof(expected), " Could not read memory at %016llX", static_cast<unsigned long long>(ctx.rip));
  EXPECT_TRUE(log.capture->contains(std::u16string(expected, expected + strlen(expected))));
  EXPECT_TRUE(log.capture->contains(u"Could not read memory at RIP ("));
  pal::freePages(mem, page * 2);
}

TEST(CrashReport, SnapshotKeepsTheStateForLater) {
  const ZTContextSnapshot snapshot(ZTContextSnapshot::current());
  zttest::LogCaptureScope log;
  snapshot.log();
  EXPECT_TRUE(log.capture->contains(u" RAX="));
  EXPECT_TRUE(log.capture->contains(u"Bytes at RIP:"));
  EXPECT_GT(log.capture->lines().size(), 8u) << "registers and stack lines";
}

struct StderrSink : ZTLogLineSink {
  int32_t writeLine(const char16_t* line) override {
    fprintf(stderr, "%s\n", narrow(line).c_str());
    return 0;
  }
};

TEST(CrashReportDeathTest, CrashInsideTheHandlerIsOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ztInstallLogLineSink(std::make_shared<StderrSink>(), 0);
        ztSetInCrashHandler(true);
        pal::raiseException(0xE0000006, pal::kExceptionNoncontinuable, 0, nullptr);
      },
      "^[^\n]*ZTDebugExceptionHandler crashed ![^\n]*\n$");
}

}  // namespace
