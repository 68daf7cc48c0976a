// The launcher with a real plug-in process: the child's command line, the call-back through the
// start-here object, the failures of a launch, and who may call back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "processes/launch/CStartHere.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/manager/CPluginManager.h"
#include "processes/tests/support/ProcessesTestSupport.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTimeScale.h"
#include "testsupport/TvqMatch.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using proctest::childModuleName;
using proctest::LogCapture;
using proctest::narrow;

// The manager gets no plug-in host, and its line turns both statistics switches off. The tests
// below that pass a different line or a host build their own manager instead.
class PluginLaunchTest : public ::testing::Test {
 protected:
  CPluginManager manager_{u"tvq_comm_customer \"Stat=Off&StatDb=off&ResourceDll=\"", nullptr};
};

TEST_F(PluginLaunchTest, ValuesOfTheParentsLineCannotAddKeysToTheChildsLine) {
  // The parent's value decodes to "yes&Index=7+x" and "r%25s.dll" to "r%s.dll". Copied to the
  // child unescaped, the first would split at '&' and bring in a second Index key.
  CPluginManager manager(u"tvq_comm_customer \"RunningAsService=yes%26Index%3D7%2bx&ResourceDll=r%25s.dll\"", nullptr);
  CPluginFile* file = nullptr;
  ASSERT_EQ(manager.declareProcess(u"tvq_never_started.exe", true, 0, false, u"", &file).getCode(), ZTError::eNoError);
  const ZTString line = file->host().childParameters(u"{G}");
  // '&', '+' and '%' are escaped again, while '=' inside a value stays bare because it cannot
  // start a new pair. Debug, Stat and StatDb are absent from the parent's line, so this also pins
  // their defaults.
  EXPECT_EQ(narrow(line),
            "StartID={G}&ResourceDll=r%25s.dll&RunningAsService=yes%26Index=7%2Bx&Debug=Off&Stat=On&StatDb=On&Index=0");
  // Parsed with the same constructor arguments as the child's main uses, so the check covers what
  // a child would really read.
  const ZTQueryString decoded(line, true);
  ZTString value;
  decoded.getValue(u"Index", value);
  EXPECT_EQ(narrow(value), "0") << "the value's \"&Index=7\" stays inside the value";
  decoded.getValue(u"RunningAsService", value);
  EXPECT_EQ(narrow(value), "yes&Index=7+x");
}

TEST_F(PluginLaunchTest, AMissingExecutableAndIndexRules) {
  LogCapture log;
  CPluginFile* missing = nullptr;
  ASSERT_EQ(manager_.declareProcess(u"tvq_no_such_module.exe", true, 0, false, u"", &missing).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager_.addPlugin(missing, u"NOWHERE").getCode(), ZTError::eNoError);
  pal::IUnknown* plugin = nullptr;
  // Declaring a process does not look for its executable, so the missing file only shows up here,
  // at the first request.
  const ZTResult r = manager_.getPlugin(u"NOWHERE", &plugin);
  EXPECT_EQ(r.getCode(), ZTError::eUnexpected);
  EXPECT_NE(narrow(ZTString(r.getMessage())).find("Creating \"tvq_no_such_module.exe\" process failed."), std::string::npos);
  EXPECT_TRUE(log.contains("plugin does not exists, path["));

  EXPECT_EQ(manager_.getIndexedPlugin(u"NOWHERE", 3, &plugin).getCode(), ZTError::eBadIndex)
      << "a single-instance plug-in takes no index";
  CPluginFile* multi = nullptr;
  ASSERT_EQ(manager_.declareProcess(u"tvq_multi.exe", false, 0, false, u"", &multi).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager_.addPlugin(multi, u"SESSION").getCode(), ZTError::eNoError);
  EXPECT_EQ(manager_.getPlugin(u"SESSION", &plugin).getCode(), ZTError::eBadIndex) << "a multi-instance plug-in needs one";
  EXPECT_EQ(manager_.getPlugin(u"UNDECLARED", &plugin).getCode(), ZTError::eNotFound);
  // Built directly, the launch skips the manager's own index check, which answered eBadIndex
  // above. This reaches the launch's separate check and its different code.
  PluginLaunch launch(u"NOWHERE", missing);
  const ZTResult invalid = launch.getPlugin(2, &plugin);
  EXPECT_EQ(invalid.getCode(), ZTError::eInvalidType);
  EXPECT_NE(narrow(ZTString(invalid.getMessage())).find("Invalid index value (2) for plugin (NOWHERE)"), std::string::npos);
}

TEST_F(PluginLaunchTest, AnInstanceOfTheRunningExecutableIsServedInProcessAndNeverLaunched) {
  CPluginApplication application(u"tvq_comm_customer");
  // A running file "x" is declared as "x.EXE", so the extension and its upper case must not hide
  // that this is the current process.
  const std::string own = std::filesystem::path(pal::executablePath()).filename().string() + ".EXE";
  CPluginManager manager(u"tvq_comm_customer", &application.host());
  CPluginFile* file = nullptr;
  ASSERT_EQ(manager.declareProcess(ZTString(own.c_str()), true, 0, false, u"", &file).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.addPlugin(file, u"LOCALONLY").getCode(), ZTError::eNoError);
  EXPECT_TRUE(file->host().isInProcess());
  pal::IUnknown* plugin = nullptr;
  EXPECT_EQ(manager.getPlugin(u"LOCALONLY", &plugin).getCode(), ZTError::eNotFound) << "the local host's own answer";
  std::vector<int32_t> pids;
  // An in-process instance is listed under the current pid, although no process was launched for
  // it.
  manager.getProcessIds(pids);
  EXPECT_EQ(pids, std::vector<int32_t>{static_cast<int32_t>(pal::currentProcessId())});
}

TEST_F(PluginLaunchTest, TheProcessItselfMayHandOverItsHostOnlyOnce) {
  auto* startHere = new CStartHere(&manager_);
  // The object is reference counted: the test takes its own reference here and gives it up with
  // Release at the end.
  startHere->AddRef();
  // No launched process has been set, and the call comes from this process itself. A null host
  // still uses up the single hand-over, which is why isHandedOver is true below while
  // takePluginHost returns null.
  EXPECT_EQ(startHere->setPluginHost(nullptr), pal::hr::S_OK_);
  EXPECT_EQ(startHere->setPluginHost(nullptr), pal::hr::E_ACCESSDENIED_) << "a second hand-over is refused";
  EXPECT_TRUE(startHere->isHandedOver());
  EXPECT_EQ(startHere->takePluginHost(), nullptr);
  startHere->Release();
}

TEST_F(PluginLaunchTest, ANonAdministratorCallerMayNotMakeARootParentLaunch) {
  LogCapture log;
  EXPECT_TRUE(CStartHere::checkCallerToken()) << "a call from inside the process";
  EXPECT_FALSE(log.contains("Escalation of priveleges denied."));
  // checkCallerToken has no remote caller to look at here, so the decision itself is tested
  // through callerMayLaunch with hand-made identities.
  pal::CallerIdentity nobody;
  nobody.pid = 1;
  nobody.uid = 65534;
  nobody.gid = 65534;
  EXPECT_FALSE(CStartHere::callerMayLaunch(nobody));
  EXPECT_TRUE(log.contains("Escalation of priveleges denied."));
  // Left at its default fields, the identity must count as an administrator.
  pal::CallerIdentity root;
  EXPECT_TRUE(CStartHere::callerMayLaunch(root));
}

TEST_F(PluginLaunchTest, AChildThatQuitsAtOnceEndsTheWaitWithPluginProcessQuit) {
  auto* startHere = new CStartHere(&manager_);
  startHere->AddRef();
  pal::ProcessStart start;
  // This command ends at once with success and knows nothing of the start-here object, so the
  // process ending is the only event the wait can see.
  start.commandLine = u"true";
  pal::Handle process;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(start, process, pid));
  // The wait must watch the process as well as the hand-over. If it watched only the hand-over, it
  // would run the full 30 seconds and report a timeout instead of eEnd.
  const ZTResult r = startHere->waitForPluginHost(process, 30000);
  EXPECT_EQ(r.getCode(), ZTError::eEnd);
  EXPECT_NE(narrow(ZTString(r.getMessage())).find("Plugin process quit"), std::string::npos);
  pal::closeHandle(process);
  startHere->Release();
}

// A root parent and a child it starts as nobody: the child reaches the start-here object through
// the door the start opened, hands over its host, and both sides call each other; another process
// of nobody's is refused.
TEST_F(PluginLaunchTest, AChildStartedAsAnotherUserByRootHandsOverItsHost) {
  const std::optional<tvqtest::UserIds> nobody = tvqtest::nobodyIds();
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and a nobody account";
  tvqtest::SysRoot root;
  // The child runs as nobody and needs to pass through this directory to reach its executable.
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  std::filesystem::create_directories(root / "bin");
  std::filesystem::copy_file(TVQ_PROCESSES_LAUNCH_CHILD, root / "bin/tvq_plugin_a");
  // Started afresh in this root: a stopped endpoint is not restarted by a registration.
  pal::stopObjectCalls();
  ASSERT_FALSE(pal::hrFailed(pal::startObjectCalls()));
  ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
  auto* startHere = new CStartHere(&manager_);
  startHere->AddRef();
  ASSERT_FALSE(startHere->registerClassObject().isError());
  // Both children get the same StartID and the same user, so only their pid and behaviour tell
  // them apart. "intruder" does not read StayMs.
  auto startAsNobody = [&](const char16_t* behaviour, pal::Handle& process, uint32_t& pid) {
    pal::ProcessStart start;
    start.commandLine = u"C:\\bin\\tvq_plugin_a \"StartID=" +
                        std::u16string(startHere->classIdText().c_str()) + u"&Behaviour=" + behaviour + u"&StayMs=20000\"";
    start.user = pal::Credentials{nobody->uid, nobody->gid, {}};
    return pal::createProcess(start, process, pid);
  };
  pal::Handle child;
  uint32_t pid = 0;
  ASSERT_TRUE(startAsNobody(u"serve", child, pid));
  // Only this pid is admitted and named as the launched process. The intruder started below gets
  // neither step, although it runs under the same user.
  pal::admitPeerProcess(static_cast<int32_t>(pid));
  startHere->setLaunchedProcess(static_cast<int32_t>(pid));
  const ZTResult handedOver = startHere->waitForPluginHost(child, 20000);
  EXPECT_EQ(handedOver.getCode(), ZTError::eNoError) << narrow(ZTString(handedOver.getMessage()));
  // The host reference passes to the test, which releases it after the call.
  IPluginHostIpcAdapter* host = startHere->takePluginHost();
  ASSERT_NE(host, nullptr);
  int32_t reported = 0;
  EXPECT_EQ(host->getProcessId(&reported), pal::hr::S_OK_) << "the parent calls the child";
  EXPECT_EQ(reported, static_cast<int32_t>(pid));
  host->Release();

  pal::Handle intruder;
  uint32_t intruderPid = 0;
  // The object is still registered and the first child still runs, so a refusal cannot be mistaken
  // for a missing object, which would end the intruder with 12.
  ASSERT_TRUE(startAsNobody(u"intruder", intruder, intruderPid));
  uint32_t exitCode = 0;
  ASSERT_EQ(pal::waitOne(intruder, tvqtest::kLongMs), pal::win32::WAIT_OBJECT_0_);
  ASSERT_TRUE(pal::processExitCode(intruder, exitCode));
  // The child program returns 10 whether access is denied on getting the object or on calling
  // setPluginHost, so either place of refusal passes.
  EXPECT_EQ(exitCode, 10u) << "another process of the child's user is refused";
  pal::closeHandle(intruder);

  // The serving child would otherwise stay for its 20 seconds.
  pal::terminateProcess(child, 0);
  pal::closeHandle(child);
  startHere->revokeClassObject();
  startHere->Release();
  pal::stopObjectCalls();
  pal::coUninitialize();
}

// ---- with a comm-side program and real plug-in processes, run from a system root ----

class PluginProcessTest : public ::testing::Test {
 protected:
  // The same child program is copied under two names because the cascade scenario needs two
  // separate modules, one as parent and one as child.
  void SetUp() override {
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::copy_file(TVQ_PROCESSES_LAUNCH_PARENT, root_ / "bin/tvq_comm_test");
    std::filesystem::copy_file(TVQ_PROCESSES_LAUNCH_CHILD, root_ / "bin/tvq_plugin_a");
    std::filesystem::copy_file(TVQ_PROCESSES_LAUNCH_CHILD, root_ / "bin/tvq_plugin_b");
  }
  // Runs the comm-side program and collects its "key=value" lines.
  std::map<std::string, std::string> run(const std::u16string& arguments) {
    pal::Pipe out;
    pal::ProcessStart start;
    start.commandLine = u"C:\\bin\\tvq_comm_test " + arguments;
    start.standardFds[1] = out.writeEnd();
    pal::Handle process;
    uint32_t pid = 0;
    std::map<std::string, std::string> seen;
    // A program that cannot start gives an empty map, so later lookups yield empty strings and the
    // comparisons with expected codes fail.
    if (!pal::createProcess(start, process, pid)) return seen;
    // While this process holds a write end open, the read below would never reach the end of the
    // output.
    out.closeWriteEnd();
    std::string text;
    // Reading comes before waiting: a program that fills the pipe would block on its output and
    // never exit.
    out.readAll(text);
    pal::waitOne(process, tvqtest::kLongMs);
    pal::closeHandle(process);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t eq = line.find('=');
      // Splits at the first '=' only, so "message=a=b" gives "a=b". A key printed twice keeps its
      // last value.
      if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return seen;
  }
  std::string outFile() const { return root_ / "child.txt"; }
  // The pid and parameters the child wrote.
  bool childReport(uint32_t& pid, std::string& parameters) const {
    // Reads the first record only. The result is false when the file is missing or the parameter
    // line is absent, that is, when no child reported its start.
    std::ifstream in(outFile());
    return static_cast<bool>(in >> pid) && std::getline(in >> std::ws, parameters);
  }
  // The pids of every child that started, in order.
  std::vector<std::string> childPids() const {
    // Each start appends two lines, pid then parameters, so the number of pids is the number of
    // processes launched.
    std::ifstream in(outFile());
    std::vector<std::string> pids;
    std::string pid, parameters;
    while (std::getline(in, pid) && std::getline(in, parameters)) pids.push_back(pid);
    return pids;
  }
  static bool gone(uint32_t pid) {
    const pal::Handle h = pal::openProcess(static_cast<int32_t>(pid));
    // An ended process may still be openable while its handle is already signalled, so both cases
    // count as gone. The zero timeout makes this a poll.
    if (!h) return true;
    const bool ended = pal::waitOne(h, 0) == pal::win32::WAIT_OBJECT_0_;
    pal::closeHandle(h);
    return ended;
  }

  tvqtest::SysRoot root_;
};

TEST_F(PluginProcessTest, TheChildConnectsBackHandsOverItsHostAndReadsItsBootstrapLine) {
  auto seen = run(u"launch Behaviour=serve&Out=" + pal::utf8ToUtf16(outFile()));
  // The child's host has no ECHO factory: its own answer comes back through the host adapter.
  EXPECT_EQ(seen["code"], "2008") << seen["message"];
  uint32_t pid = 0;
  std::string parameters;
  ASSERT_TRUE(childReport(pid, parameters));
  EXPECT_EQ(seen["pid"], std::to_string(pid)) << "the host keeps the child that called back";
  EXPECT_EQ(seen["pids"], std::to_string(pid) + ",");
  // The parent's line says "StatDb=off" and the child receives "StatDb=Off", so switches are
  // written in one spelling. The extra parameters follow Index.
  const std::string expected(
      R"(StartID=\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}&Debug=Off&Stat=Off&StatDb=Off&Index=0&Behaviour=serve&Out=.*)");
  EXPECT_TRUE(tvqtest::matchesWhole(parameters, expected)) << parameters;
}

TEST_F(PluginProcessTest, AChildThatExitsBeforeItsCallBackGivesItsExitCode) {
  // The child returns 3 from main before it creates its plug-in application, so no call-back can
  // have begun.
  auto seen = run(u"launch Behaviour=exit3");
  EXPECT_EQ(seen["code"], "2014");
  EXPECT_NE(seen["message"].find("Plugin process quit"), std::string::npos) << seen["message"];
  EXPECT_NE(seen["message"].find("process exited with code 3 before establishing connection"), std::string::npos)
      << seen["message"];
  EXPECT_EQ(seen["pids"], "") << "a failed launch leaves the instance idle";
}

TEST_F(PluginProcessTest, AChildThatNeverCallsBackTimesOutAndIsKilled) {
  // The parent program shortens the call-back wait to 2 seconds when its argument contains
  // "silent".
  auto seen = run(u"launch Behaviour=silent&Out=" + pal::utf8ToUtf16(outFile()));
  EXPECT_EQ(seen["code"], "2024");
  EXPECT_EQ(seen["level"], std::to_string(ZTLogLevel::eError));
  EXPECT_NE(seen["message"].find("\"tvq_plugin_a.exe\" process did not respond within 2 seconds."), std::string::npos)
      << seen["message"];
  uint32_t pid = 0;
  std::string parameters;
  ASSERT_TRUE(childReport(pid, parameters));
  // The child sleeps for 60 seconds by itself, so its early end shows that the launcher killed it.
  EXPECT_TRUE(tvqtest::eventually([&] { return gone(pid); })) << "the silent child is killed";
}

TEST_F(PluginProcessTest, TwoPluginsOfOneProcessAskedAtOnceShareOneChild) {
  // The second request waits for the first one's launch, then asks the child it started; the
  // flaky child fails that ask once.
  for (const char16_t* behaviour : {u"serve", u"flaky&FailFrom=2&FailCalls=1"}) {
    // Children append to this file, so pids left from the previous round would look like extra
    // launches.
    std::filesystem::remove(outFile());
    auto seen = run(u"pair Behaviour=" + std::u16string(behaviour) + u"&Out=" + pal::utf8ToUtf16(outFile()));
    const std::string name = narrow(ZTString(behaviour));
    EXPECT_EQ(seen["code1"], "2008") << name;
    // In the flaky round getPlugin call 1 is answered, call 2 fails and call 3 is answered. Both
    // requests therefore succeed only if the failed call is repeated.
    EXPECT_EQ(seen["code2"], "2008") << name << ": " << seen["message2"];
    EXPECT_EQ(childPids(), std::vector<std::string>{seen["pid"]})
        << name << ": the second request is served by the first child";
  }
}

TEST_F(PluginProcessTest, ALiveChildWhoseHostFailsACallIsAskedAgainAndNotReplaced) {
  // Calls 2 and 3 fail. The first request uses call 1, so the second must get past two failures in
  // a row and is answered by call 4.
  auto seen = run(u"twice Behaviour=flaky&FailFrom=2&FailCalls=2&Out=" + pal::utf8ToUtf16(outFile()));
  EXPECT_EQ(seen["code1"], "2008");
  EXPECT_EQ(seen["code2"], "2008") << seen["message2"];
  EXPECT_EQ(childPids(), std::vector<std::string>{seen["pid"]}) << "no second process for a failed call";
}

TEST_F(PluginProcessTest, AChildThatDiedIsReplacedOnTheNextRequest) {
  // The scenario waits for the killed child to end before it asks again, so the second request
  // meets a dead process and not a dying one.
  auto seen = run(u"relaunch");
  EXPECT_EQ(seen["code"], "2008") << seen["message"];
  EXPECT_NE(seen["pid2"], "0");
  EXPECT_NE(seen["pid2"], seen["pid1"]);
}

TEST_F(PluginProcessTest, OnlyTheLaunchedChildMayCallBack) {
  // The start-here object expects a pid 100000 above the parent's own, while the program actually
  // started calls it. Exit code 99 would mean that it never ran.
  auto seen = run(u"intruder");
  EXPECT_EQ(seen["intruder"], "10") << "a process other than the launched one is refused";
  EXPECT_EQ(seen["handedOver"], "no");
}

TEST_F(PluginProcessTest, WhenAWatchedParentEndsUnannouncedItsChildIsKilledWithCodeFive) {
  auto seen = run(u"cascade 0");
  // The child would stay for 60 seconds and then end with 0, so 5 can only come from the watcher's
  // kill. The scenario's own clean-up kill uses 0 and comes after this code is read.
  EXPECT_EQ(seen["childExit"], "5");
}

TEST_F(PluginProcessTest, AParentThatAnnouncesItsExitLeavesItsChildRunning) {
  // The parent must outlive the child's launch, which sanitized builds make slow.
  auto seen = run(u"cascade " + pal::utf8ToUtf16(std::to_string(1500 * tvqtest::timeScale())));
  // At time scale 1 the parent stays 1500 ms and stops by itself, and the child is then watched
  // for 2500 ms. Had the parent ended before its process was opened, the scenario would print no
  // childExit at all.
  EXPECT_EQ(seen["childExit"], "running");
}

}  // namespace
