// Processor faults reported from a child process that crashes on purpose: the report must reach the
// log and the process must end, also when the faulting thread holds the log's or the heap's lock.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/crash/CrashTestSupport.h"

namespace {

// Far above what a report takes; a child still running then is hanging.
constexpr int kHangSeconds = 30;

struct ChildRun {
  std::string log;  // its standard error
  int status = 0;
  bool hung = false;
  pid_t pid = 0;
};

ChildRun runCrashChild(const char* mode) {
  ChildRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  const pid_t pid = fork();
  run.pid = pid;
  if (pid == 0) {
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    execl(TVQ_CRASH_CHILD, TVQ_CRASH_CHILD, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out[0], chunk, sizeof(chunk));
    if (n <= 0) break;  // the child is gone
    run.log.append(chunk, static_cast<size_t>(n));
  }
  close(out[0]);
  waitpid(pid, &run.status, 0);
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
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << "\n" << run.log;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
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
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.log;
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  expectTextReport(run);
  EXPECT_TRUE(has(run, "MDUMP END")) << run.log;
  EXPECT_LT(run.log.find("LOADED MODULES DUMP END"), run.log.find("handled")) << run.log;
}

}  // namespace
