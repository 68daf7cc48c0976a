// The process roles started from their executables: the comm process with the stand-in initial
// plug-in, and the plug-in mains' own early exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NobodyRoot.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

class ProcessRolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::copy_file(TVQ_E2E_COMM, root_ / "bin/tvq_comm_customer");
    std::filesystem::copy_file(TVQ_E2E_STANDIN, root_ / "bin/tvq_system_customer");
    std::filesystem::copy_file(TVQ_E2E_HOST, root_ / "bin/tvq_host");
    std::filesystem::copy_file(TVQ_E2E_HIGH, root_ / "bin/tvq_user_high_customer");
    root_.write("bin/res.strings", "1=resources\n");
  }
  void TearDown() override {
    pal::setEnvironmentVariable("TVQ_STANDIN", std::nullopt);
  }

  // Starts a program of the root's bin folder; the handle is null when it did not start.
  pal::Handle start(const std::u16string& program, const std::u16string& parameters,
                    std::optional<pal::Credentials> user = std::nullopt) {
    pal::ProcessStart s;
    s.commandLine = u"C:\\bin\\" + program + u" \"" + parameters + u"\"";
    s.user = std::move(user);
    pal::Handle process;
    uint32_t pid = 0;
    if (!pal::createProcess(s, process, pid)) return pal::Handle();
    return process;
  }
  // The exit code, or -1 when the process did not end in time.
  static int64_t finish(pal::Handle process) {
    int64_t code = -1;
    uint32_t exit = 0;
    if (pal::waitOne(process, tvqtest::kLongMs) == pal::win32::WAIT_OBJECT_0_ && pal::processExitCode(process, exit))
      code = exit;
    else
      pal::terminateProcess(process, 0);  // a hung comm process would outlive the test
    pal::closeHandle(process);
    return code;
  }
  std::string outFile() const { return root_ / "standin.txt"; }
  // The comm process's parameters: UniqueId names its clean-exit event; its debug lines reach the
  // log, so that a test sees when it watches the initial plug-in.
  static constexpr const char16_t* kCommParameters = u"ResourceDll=res.strings&UniqueId=4711&Debug=On";
  // Starts the comm process with the stand-in steered by `standIn`.
  pal::Handle startComm(const std::string& standIn) {
    pal::setEnvironmentVariable("TVQ_STANDIN", standIn + "&Out=" + outFile());
    return start(u"tvq_comm_customer", kCommParameters);
  }
  // All log files below the root.
  std::string logs() const {
    std::string log;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return log;
  }
  // Until the comm process watches its initial plug-in's process: killed before, the plug-in's
  // start fails, or its process is gone before the comm process can open it.
  bool watching() const {
    constexpr const char* kWaiting = "Waiting for the initial plugin to be stopped...";
    return tvqtest::eventually([&] { return logs().find(kWaiting) != std::string::npos; });
  }
  // The stand-in's pid once its plug-in runs.
  int32_t running() const {
    int32_t pid = 0;
    tvqtest::eventually([&] {
      std::ifstream in(outFile());
      return static_cast<bool>(in >> pid) && pid != 0;
    });
    return pid;
  }
  static bool gone(int32_t pid) {
    const pal::Handle h = pal::openProcess(pid);
    if (!h) return true;
    const bool ended = pal::waitOne(h, 0) == pal::win32::WAIT_OBJECT_0_;
    pal::closeHandle(h);
    return ended;
  }

  // The running processes of the root's programs.
  std::vector<int32_t> treeProcesses() const {
    std::u16string bin;
    std::vector<pal::ProcessEntry> all;
    std::vector<int32_t> found;
    if (!pal::unmapPath(root_ / "bin", bin) || !pal::listProcesses(all)) return found;
    for (const auto& p : all)
      if (p.path.rfind(bin, 0) == 0 && !gone(p.pid)) found.push_back(p.pid);
    return found;
  }
  // The pids of object-call sockets below the root whose process is gone.
  std::vector<int32_t> staleSockets() const {
    std::vector<int32_t> stale;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (entry.path().extension() != ".sock") continue;
      const int32_t pid = std::atoi(entry.path().stem().c_str());
      if (pid > 0 && gone(pid)) stale.push_back(pid);
    }
    return stale;
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  ZTEvent cleanExit_{u"COMM_AGENT_EXIT_OK_4711", 1, ZTSyncScope::eGlobal};
};

TEST_F(ProcessRolesTest, AnOrderlyStopEndsWithZeroAndTheCleanExitEvent) {
  const pal::Handle comm = startComm("StayMs=500");
  ASSERT_TRUE(comm);
  const int32_t standIn = running();
  ASSERT_NE(standIn, 0);
  EXPECT_EQ(finish(comm), 0);
  EXPECT_EQ(cleanExit_.isSet(), ZTStatus::eYes);
  EXPECT_TRUE(gone(standIn));
}

// From the application on, ModuleName and Index name the process's lines.
TEST_F(ProcessRolesTest, ModuleNameAndIndexNameTheProcesssLinesInTheCommLog) {
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=300&Out=" + outFile());
  const pal::Handle comm = start(u"tvq_comm_customer", std::u16string(kCommParameters) + u"&ModuleName=tvq_named&Index=3");
  ASSERT_TRUE(comm);
  EXPECT_EQ(finish(comm), 0);
  const std::string log = logs();
  EXPECT_NE(log.find("[tvq_named_03] <Main>"), std::string::npos) << log;
}

TEST_F(ProcessRolesTest, ThePluginProcessReachesTheCommProcesssNetworkService) {
  const pal::Handle comm = startComm("StayMs=300");
  ASSERT_TRUE(comm);
  std::string lookup;
  tvqtest::eventually([&] {
    std::ifstream in(outFile());
    std::string pid, asked;
    return std::getline(in, pid) && std::getline(in, asked) && std::getline(in, lookup);
  });
  EXPECT_EQ(lookup.rfind("inet 2000 ", 0), 0u) << lookup;
  EXPECT_NE(lookup.find("127.0.0.1"), std::string::npos) << lookup;
  EXPECT_EQ(finish(comm), 0);
}

TEST_F(ProcessRolesTest, AKilledInitialProcessGives2019) {
  const pal::Handle comm = startComm("StayMs=60000");
  ASSERT_TRUE(comm);
  const pal::Handle standIn = pal::openProcess(running());
  ASSERT_TRUE(standIn);
  ASSERT_TRUE(watching()) << logs();
  ASSERT_TRUE(pal::terminateProcess(standIn, 0)) << "even with exit code 0 the death is unexpected";
  pal::closeHandle(standIn);
  EXPECT_EQ(finish(comm), 2019);
  EXPECT_NE(cleanExit_.isSet(), ZTStatus::eYes);
  const std::string log = logs();
  EXPECT_NE(log.find("The initial plug-in terminated unexpectedly."), std::string::npos) << log;
}

// The other plug-in processes go with a killed initial process (the comm process as nobody when
// run by root: NobodyRoot.h).
TEST_F(ProcessRolesTest, AKilledInitialProcessTakesTheOtherPluginProcessesWithIt) {
  const e2e::NobodyRoot nobody(root_);
  if (!nobody.available()) GTEST_SKIP() << "no account to run the comm process as";
  const std::optional<pal::Credentials>& user = nobody.user();
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=60000&Ask=Host&Out=" + outFile());
  const pal::Handle comm = start(u"tvq_comm_customer", kCommParameters, user);
  ASSERT_TRUE(comm);
  int32_t standIn = 0, host = 0;
  tvqtest::eventually([&] {
    std::ifstream in(outFile());
    return static_cast<bool>(in >> standIn >> host) && standIn != 0;
  });
  ASSERT_NE(host, 0) << "the host process did not start";
  ASSERT_FALSE(gone(host));
  const pal::Handle initial = pal::openProcess(standIn);
  ASSERT_TRUE(initial);
  ASSERT_TRUE(watching()) << logs();
  ASSERT_TRUE(pal::terminateProcess(initial, 0));
  pal::closeHandle(initial);
  EXPECT_EQ(finish(comm), 2019);
  EXPECT_TRUE(tvqtest::eventually([&] { return gone(host); })) << "the host process outlived the comm process";
  if (!gone(host)) tvqtest::killProcess(host);
}

// A comm process killed outright cannot stop its plug-in processes: each notices the death itself
// and ends (within two seconds), taking its object-call socket with it. Killed at once, as it
// starts its first plug-in process, and once two plug-in processes run.
TEST_F(ProcessRolesTest, ThePluginProcessesOfAKilledCommProcessEndAndLeaveNoSockets) {
  std::vector<int32_t> killed;
  for (const int moment : {0, 1, 2}) {
    SCOPED_TRACE(moment);
    std::filesystem::remove(outFile());
    pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=60000&Ask=Host&Out=" + outFile());
    const pal::Handle comm = start(u"tvq_comm_customer", kCommParameters);
    ASSERT_TRUE(comm);
    int32_t commPid = 0;
    pal::processIdOf(comm, commPid);
    killed.push_back(commPid);
    if (moment == 1) {
      ASSERT_TRUE(tvqtest::eventually([&] { return logs().find("Creating process:") != std::string::npos; }));
    }
    if (moment == 2) {
      ASSERT_NE(running(), 0);
    }
    ASSERT_TRUE(pal::terminateProcess(comm, 9));
    pal::waitOne(comm, tvqtest::kLongMs);
    pal::closeHandle(comm);
    EXPECT_TRUE(tvqtest::eventually([&] { return treeProcesses().empty(); })) << "plug-in processes outlived the comm process";
    for (const int32_t left : treeProcesses()) tvqtest::killProcess(left);
    std::vector<int32_t> stale = staleSockets();
    // A killed process's own socket stays: only a process that ends itself can remove it.
    std::erase_if(stale, [&](int32_t pid) { return std::find(killed.begin(), killed.end(), pid) != killed.end(); });
    EXPECT_TRUE(stale.empty()) << "a socket of process " << stale.front() << " stayed";
  }
}

// Ended at once, the initial plug-in's process may be gone before its start's answer (the start
// fails, 12503), before the comm process asks for its process id (no such process, 2008) or
// before it opens the process (2019); it must never be waited for without end.
TEST_F(ProcessRolesTest, AnInitialProcessEndingRightAfterItsStartIsNotWaitedForWithoutEnd) {
  for (const char* delayMs : {"0", "1", "3", "10"}) {
    const pal::Handle comm = startComm(std::string("EndAfterStartMs=") + delayMs);
    ASSERT_TRUE(comm);
    const int64_t code = finish(comm);
    EXPECT_TRUE(code == 2019 || code == 12503 || code == 2008) << "ended after " << delayMs << " ms: " << code << "\n" << logs();
    // 2008 only for a plug-in that did answer its start.
    if (code == 2008) {
      EXPECT_NE(logs().find("Got response from tvq_system_customer plugin."), std::string::npos) << logs();
    }
    EXPECT_NE(cleanExit_.isSet(), ZTStatus::eYes);
  }
}

TEST_F(ProcessRolesTest, ANonZeroInitialExitGives2001) {
  const pal::Handle comm = startComm("StayMs=200&ExitCode=5");
  ASSERT_TRUE(comm);
  EXPECT_EQ(finish(comm), 2001);
  EXPECT_NE(cleanExit_.isSet(), ZTStatus::eYes);
}

TEST_F(ProcessRolesTest, APluginProcessWithoutAResourceLibraryEndsWith2008) {
  EXPECT_EQ(finish(start(u"tvq_host", u"Index=0")), 2008);
}

TEST_F(ProcessRolesTest, TheSystemMainRestoringTheBootConfigurationEndsWithZeroBeforeItsResources) {
  std::filesystem::copy_file(TVQ_E2E_SYSTEM, root_ / "bin/tvq_system_main");
  const struct {
    const char16_t* parameters;
    int64_t exitCode;
  } cases[] = {{u"Index=0", 2008}, {u"Index=0 -restore_boot", 0}, {u"-restore_boot&ResourceDll=missing.strings", 0}};
  for (const auto& c : cases) EXPECT_EQ(finish(start(u"tvq_system_main", c.parameters)), c.exitCode);
}

TEST_F(ProcessRolesTest, ASecondHighProcessEndsWith2009) {
  ZTMutex held(u"FdCustomerProcessSync4711", ZTSyncScope::eGlobal);
  ASSERT_EQ(held.lock(), ZTError::eNoError);
  EXPECT_EQ(finish(start(u"tvq_user_high_customer", u"ResourceDll=res.strings&FdCustomerSyncMutexName=FdCustomerProcessSync4711")),
            2009);
  held.unlock();
}

// The medium process runs the high main's body itself here; its log-off monitor does not keep it.
TEST_F(ProcessRolesTest, AMediumProcessRunningTheHighBodyEndsLikeTheHighProcess) {
  std::filesystem::copy_file(TVQ_E2E_MEDIUM, root_ / "bin/tvq_user_medium_customer");
  ZTMutex held(u"FdCustomerProcessSync4712", ZTSyncScope::eGlobal);
  ASSERT_EQ(held.lock(), ZTError::eNoError);
  EXPECT_EQ(finish(start(u"tvq_user_medium_customer",
                         u"ResourceDll=res.strings&FdCustomerSyncMutexName=FdCustomerProcessSync4712")),
            2009);
  held.unlock();
  EXPECT_EQ(finish(start(u"tvq_user_medium_customer", u"Index=0")), 2008);
}

}  // namespace
