// Processor faults reported from a child process that crashes on purpose: the report must reach the
// log and the process must end, also when the faulting thread holds the log's or the heap's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/crash/CrashTestSupport.h"
#include "testsupport/TvqChild.h"

namespace {

// Far above what a report takes; a child still running then is hanging.
constexpr int kHangSeconds = 30;
// SIGSEGV, which ends a process whose fault nothing handled.
constexpr int kSegmentationFault = 11;

// The child's log (its standard error) and how it ended.
struct ChildRun {
  std::string log;
  bool hung = false;
  bool exited = false;
  int exitCode = 0;
  int signal = 0;
  int32_t pid = 0;
};

ChildRun runCrashChild(const char* mode) {
  const tvqtest::ChildRun child = tvqtest::runCollectingErrors(TVQ_CRASH_CHILD, {mode}, kHangSeconds);
  ChildRun run;
  run.log = child.errorOutput;
  run.hung = child.hung;
  run.exited = child.exited;
  run.exitCode = child.exitCode;
  run.signal = child.signal;
  run.pid = child.pid;
  return run;
}

bool has(const ChildRun& run, const std::string& text) { return run.log.find(text) != std::string::npos; }

// The text-only report: record, registers, stack, code bytes, frame walk and modules.
void expectTextReport(const ChildRun& run) {
  EXPECT_TRUE(has(run, "*** Crash ***")) << run.log;
  EXPECT_TRUE(has(run, "Exception: C0000005 at ")) << run.log;
  EXPECT_TRUE(has(run, "ACCESS_VIOLATION while writing 0000000000000000")) << run.log;
  EXPECT_TRUE(has(run, " RAX=")) << run.log;
  EXPECT_TRUE(has(run, "RBP walk -> ")) << run.log;
  EXPECT_TRUE(has(run, "tvq_crash_child")) << "the executable among the modules: " << run.log;
  EXPECT_TRUE(has(run, "LOADED MODULES DUMP END <<<<<<<<<<<<<<<<<<<<<<<")) << run.log;
}

void expectEndedByTheFault(const ChildRun& run) {
  ASSERT_FALSE(run.hung) << "the crashing process hung; its log so far:\n" << run.log;
  ASSERT_FALSE(run.exited) << "exit code " << run.exitCode << "\n" << run.log;
  EXPECT_EQ(run.signal, kSegmentationFault);
}

// The log line's text after its level, context and the separator, from where `text` starts.
std::string prefixOf(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return "";
  const size_t begin = log.rfind('\n', at);
  const std::string line = log.substr(begin == std::string::npos ? 0 : begin + 1, at - (begin == std::string::npos ? 0 : begin + 1));
  const size_t zone = line.find("PST ");
  return zone == std::string::npos ? line : line.substr(zone);
}

TEST(FaultReport, ReportGoesThroughTheLogAsTheFaultingThreadsLines) {
  const ChildRun run = runCrashChild("plain");
  expectEndedByTheFault(run);
  expectTextReport(run);
  EXPECT_TRUE(has(run, "First chance EXCEPTION_ACCESS_VIOLATION at ")) << run.log;
  EXPECT_TRUE(has(run, "MDUMP END")) << run.log;
  // Level and context as on the faulting thread's own lines, though another thread wrote them.
  EXPECT_EQ(prefixOf(run.log, "*** Crash ***"), prefixOf(run.log, "ready")) << run.log;
  EXPECT_EQ(prefixOf(run.log, "MDUMP END"), prefixOf(run.log, "ready")) << run.log;

  // The dump is of the faulting thread: the child's main thread, whose id is the process id.
  std::string pieces;
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find("MDUMP="); at != std::string::npos) pieces += line.substr(at + 6);
  const std::string dump = zttest::readMinidump(pieces, "tvq_crash_child");
  ASSERT_FALSE(dump.empty()) << "python3 could not read the dump";
  const std::string tid = std::to_string(run.pid);
  EXPECT_NE(dump.find("exception " + tid + " C0000005"), std::string::npos) << dump;
  EXPECT_NE(dump.find("threads 1 " + tid + " True"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" True", dump.find("modules ")), std::string::npos) << dump;
}

TEST(FaultReport, FaultHoldingTheLogWritersLockIsStillReported) {
  const ChildRun run = runCrashChild("logger");
  expectEndedByTheFault(run);
  expectTextReport(run);
}

TEST(FaultReport, FaultInsideTheHeapIsStillReported) {
  const ChildRun run = runCrashChild("heap");
  expectEndedByTheFault(run);
  expectTextReport(run);
}

TEST(FaultReport, FaultWhileReportingIsOneLineAndEndsTheProcess) {
  const ChildRun run = runCrashChild("nested");
  expectEndedByTheFault(run);
  EXPECT_TRUE(has(run, "ZTDebugExceptionHandler crashed !")) << run.log;
  EXPECT_FALSE(has(run, "MDUMP BEGIN")) << run.log;
}

TEST(FaultReport, GuardedRegionsFilterReportsThroughTheCrashFilterAndGoesOn) {
  const ChildRun run = runCrashChild("guarded");
  ASSERT_FALSE(run.hung) << run.log;
  ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.log;
  EXPECT_EQ(run.exitCode, 3);
  expectTextReport(run);
  EXPECT_TRUE(has(run, "MDUMP END")) << run.log;
  EXPECT_LT(run.log.find("LOADED MODULES DUMP END"), run.log.find("handled")) << run.log;
}

}  // namespace
