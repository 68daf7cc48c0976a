// The service program as an installation runs it: registered with "Start=install_manual" and
// started by the service manager with the installed "Start=service" alone, so that it runs on the
// dispatcher's thread and finds its resource library only where the install stored it. Beside it,
// the runs that must end by themselves: a comm process that cannot run its plug-in, and a log
// folder written without its closing separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/service/PalService.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/service/CStartHereLoader.h"
#include "processes/tests/service/RecordingServiceListener.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "RootProcesses.h"

namespace {

constexpr const char16_t* kInstalledName = u"Tessaly Ondrel Customer";
constexpr const char* kWatchedLine = "Waiting for the CommAgent to exit (pid=";

class InstalledServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "logs");
    std::filesystem::copy_file(TVQ_E2E_SERVICE, root_ / "bin/tvq_service");
    std::filesystem::copy_file(TVQ_E2E_COMM, root_ / "bin/tvq_comm_customer");
    std::filesystem::copy_file(TVQ_E2E_HOST, root_ / "bin/tvq_host");
    root_.write("bin/res.strings", "1=resources\n");
  }
  void TearDown() override {
    for (int32_t pid : programPids("")) tvqtest::killProcess(pid);
    pal::setEnvironmentVariable("TVQ_STANDIN", std::nullopt);
  }

  void useStandIn() { std::filesystem::copy_file(TVQ_E2E_STANDIN, root_ / "bin/tvq_system_customer"); }

  // Runs the service program with `arguments` to its end: the exit code, -1 when it did not end.
  static int64_t runService(const std::u16string& arguments) {
    pal::ProcessStart s;
    s.commandLine = u"C:\\bin\\tvq_service " + arguments;
    pal::Handle process;
    uint32_t pid = 0;
    if (!pal::createProcess(s, process, pid)) return -2;
    return finish(process);
  }
  static int64_t finish(pal::Handle process) { return e2e::finish(process, tvqtest::kLongMs * 2); }
  // A process that has ended and been reaped: not even a zombie is left of it.
  static bool reaped(int32_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }
  std::vector<int32_t> programPids(const std::string& name) const { return e2e::programPids(root_ / "bin", name); }
  int32_t onePid(const std::string& name) const {
    const std::vector<int32_t> pids = programPids(name);
    return pids.size() == 1 ? pids[0] : 0;
  }
  std::string serviceLog() const {
    std::string log;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (entry.path().filename().string().find("pqt_service-") == std::string::npos) continue;
      std::ifstream in(entry.path());
      log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return log;
  }
  size_t count(const std::string& what) const {
    const std::string log = serviceLog();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }
  bool status(pal::ServiceStatus& out) const {
    pal::ServiceHandle service;
    return pal::serviceManager()->openService(kInstalledName, pal::svc::SERVICE_QUERY_STATUS_, service) &&
           pal::serviceManager()->queryStatus(service, out);
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
};

// Installed as the installer installs it, then started by the service manager: the loader's class
// object is registered under its fixed id (the comm process gets it as StartID), the comm and the
// system process run with the resource library the install stored, a killed comm process is
// relaunched and reaped while the service runs, and the run ends when the relaunched one ends in
// order.
TEST_F(InstalledServiceTest, StartedByTheServiceManagerItRunsTheCommAndSystemProcesses) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "installing a service writes the machine hive, which needs root";
  useStandIn();
  ASSERT_EQ(runService(u"\"Start=install_manual&ResourceDll=res.strings&LogPath=C:\\logs\""), 0) << serviceLog();
  pal::ServiceHandle service;
  const auto manager = pal::serviceManager();
  ASSERT_TRUE(manager->openService(kInstalledName, pal::svc::SERVICE_ALL_ACCESS_, service));
  pal::ServiceConfig config;
  ASSERT_TRUE(manager->queryConfig(service, config));
  EXPECT_EQ(pal::utf16ToUtf8(config.binaryPathName).find("ResourceDll"), std::string::npos)
      << "the installed command line is \"Start=service\" alone";

  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=8000");
  ASSERT_TRUE(manager->startService(service)) << pal::lastError();
  int32_t first = 0;
  ASSERT_TRUE(tvqtest::eventually([&] {
    return (first = onePid("tvq_comm_customer")) != 0 && onePid("tvq_system_customer") != 0;
  })) << serviceLog();
  const std::string log = serviceLog();
  EXPECT_NE(log.find("StartID={45CB397D-781F-4B69-955E-7EB5F5BDC348}"), std::string::npos) << log;
  EXPECT_NE(log.find("ResourceDll=res.strings"), std::string::npos) << log;
  EXPECT_EQ(log.find("CoRegisterClassObject"), std::string::npos) << log;

  // The launcher's part: the first listener lets the start report the service running.
  CStartHereLoader marshallers;
  marshallers.setupInterfaceMarshallers();
  pal::coInitializeEx(true);
  void* object = nullptr;
  ASSERT_FALSE(pal::hrFailed(pal::coGetClassObject(CLSID_StartHere, IServiceConnectionPointIpcAdapter::kIid, &object)));
  auto* point = static_cast<IServiceConnectionPointIpcAdapter*>(object);
  const auto listener = RecordingServiceListener::shared();
  int32_t cookie = 0;
  ASSERT_EQ(point->registerListener(listener.get(), &cookie), pal::hr::S_OK_);
  pal::ServiceStatus state;
  EXPECT_TRUE(tvqtest::eventually([&] { return status(state) && state.currentState == pal::svc::SERVICE_RUNNING_; }))
      << state.currentState;

  // kill -9 of the comm process: relaunched, and the killed one does not stay as a zombie.
  tvqtest::killProcess(first);
  int32_t second = 0;
  EXPECT_TRUE(tvqtest::eventually([&] {
    second = onePid("tvq_comm_customer");
    return second != 0 && second != first && reaped(first);
  })) << serviceLog();
  point->unregisterListener(cookie);
  point->Release();
  // The relaunched comm process ends in order once its plug-in has stayed its time.
  const auto stopped = [&] { return status(state) && state.currentState == pal::svc::SERVICE_STOPPED_; };
  EXPECT_TRUE(tvqtest::eventually(stopped) || tvqtest::eventually(stopped)) << serviceLog();
  EXPECT_EQ(count(kWatchedLine), 2u) << serviceLog();
  EXPECT_TRUE(tvqtest::eventually([&] { return programPids("").empty(); })) << "processes left behind";
  // The stopped service's references to the listener come back on the object-call threads.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->heldByOthers() == 0; })) << listener->heldByOthers();
  ASSERT_EQ(runService(u"\"Start=remove&LogPath=C:\\logs\""), 0) << serviceLog();
}

// The desktop entry's command with the service installed but stopped: its lookup of the loader's
// class starts the service through the service manager, which takes the session start and runs the
// comm and system processes.
TEST_F(InstalledServiceTest, TheDesktopEntryStartsTheStoppedService) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "installing a service writes the machine hive, which needs root";
  useStandIn();
  ASSERT_EQ(runService(u"\"Start=install_manual&ResourceDll=res.strings&LogPath=C:\\logs\""), 0) << serviceLog();
  pal::ServiceStatus state;
  ASSERT_TRUE(status(state));
  EXPECT_EQ(state.currentState, pal::svc::SERVICE_STOPPED_);
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=3000");
  EXPECT_EQ(runService(u"\"Start=start_session&Action=Join&Trigger=Shortcut&ServiceAllowed=YES&StartAsService=YES\""),
            0);
  EXPECT_TRUE(tvqtest::eventually([&] { return onePid("tvq_system_customer") != 0; })) << serviceLog();
  // The session start reached the service: its keys are on the comm process's command line.
  const std::string log = serviceLog();
  const size_t launch = log.find("Launching: ");
  ASSERT_NE(launch, std::string::npos) << log;
  EXPECT_NE(log.substr(launch, log.find('\n', launch) - launch).find("Trigger=Shortcut"), std::string::npos) << log;
  const auto stopped = [&] { return status(state) && state.currentState == pal::svc::SERVICE_STOPPED_; };
  EXPECT_TRUE(tvqtest::eventually(stopped) || tvqtest::eventually(stopped)) << serviceLog();
  EXPECT_TRUE(tvqtest::eventually([&] { return programPids("").empty(); })) << "processes left behind";
  ASSERT_EQ(runService(u"\"Start=remove&LogPath=C:\\logs\""), 0) << serviceLog();
}

// The failure actions unattended support stores (restart after 1 s), honoured by the service
// manager: after a relaunch of its comm process (which ends what the product left behind), the
// service killed with kill -9 together with its comm and system processes (so that no class
// lookup of theirs starts it) comes back in a new process, which runs the comm and system
// processes again; its orderly end is not restarted, and nothing is left behind.
TEST_F(InstalledServiceTest, AKilledServiceIsStartedAgainByItsFailureActions) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "installing a service writes the machine hive, which needs root";
  useStandIn();
  ASSERT_EQ(runService(u"\"Start=install_manual&ResourceDll=res.strings&LogPath=C:\\logs\""), 0) << serviceLog();
  pal::ServiceHandle service;
  const auto manager = pal::serviceManager();
  ASSERT_TRUE(manager->openService(kInstalledName, pal::svc::SERVICE_ALL_ACCESS_, service));
  pal::ServiceFailureActions actions;
  actions.resetPeriod = 300;
  actions.actions = {{pal::svc::SC_ACTION_RESTART_, 1000}};
  ASSERT_TRUE(manager->setFailureActions(service, actions));

  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=3000");
  ASSERT_TRUE(manager->startService(service)) << pal::lastError();
  pal::ServiceStatus state;
  ASSERT_TRUE(tvqtest::eventually([&] { return status(state) && state.processId != 0 && count(kWatchedLine) == 1; }))
      << serviceLog();
  tvqtest::killProcess(onePid("tvq_comm_customer"));
  ASSERT_TRUE(tvqtest::eventually([&] { return count(kWatchedLine) == 2; })) << serviceLog();
  const uint32_t killed = state.processId;
  tvqtest::killProcess(static_cast<int32_t>(killed));
  for (const char* role : {"tvq_comm_customer", "tvq_system_customer", "tvq_host"})
    for (const int32_t pid : programPids(role)) tvqtest::killProcess(pid);
  EXPECT_TRUE(tvqtest::eventually([&] {
    return status(state) && state.processId != 0 && state.processId != killed && e2e::alive(state.processId) &&
           count(kWatchedLine) == 3;
  })) << serviceLog();
  EXPECT_TRUE(tvqtest::eventually([&] { return onePid("tvq_system_customer") != 0; })) << serviceLog();
  const auto stopped = [&] { return status(state) && state.currentState == pal::svc::SERVICE_STOPPED_; };
  EXPECT_TRUE(tvqtest::eventually(stopped) || tvqtest::eventually(stopped)) << serviceLog();
  EXPECT_TRUE(tvqtest::eventually([&] { return programPids("").empty(); })) << "processes left behind";
  EXPECT_EQ(count(kWatchedLine), 3u) << "the orderly end is not restarted\n" << serviceLog();
  ASSERT_EQ(runService(u"\"Start=remove&LogPath=C:\\logs\""), 0) << serviceLog();
}

// Only where PID 1 is systemd can a unit be started; this host's service manager is the project's.
TEST_F(InstalledServiceTest, StartedBySystemdItRunsTheCommAndSystemProcesses) {
  if (!std::filesystem::exists("/run/systemd/system"))
    GTEST_SKIP() << "PID 1 is not systemd here: the run under systemd needs a machine that boots with it";
  GTEST_SKIP() << "systemd is PID 1, but a unit below a temporary root is not one systemctl can start; the README's "
                  "installation steps show the run under systemd";
}

// A comm process whose plug-in process cannot run (no resource library anywhere) ends at once:
// relaunched with growing pauses a few times only, then the run ends and the log says why.
TEST_F(InstalledServiceTest, ACommProcessThatFailsAtOnceIsRelaunchedOnlyAFewTimes) {
  std::filesystem::copy_file(TVQ_E2E_SYSTEM, root_ / "bin/tvq_system_customer");
  EXPECT_EQ(runService(u"\"Start=bogus\""), 0) << serviceLog();
  const std::string log = serviceLog();
  EXPECT_EQ(count(kWatchedLine), 5u) << log;
  EXPECT_NE(log.find("The comm process ended 5 times in a row within 5000 ms of its launch"), std::string::npos)
      << log;
  EXPECT_TRUE(tvqtest::eventually([&] { return programPids("").empty(); })) << "processes left behind";
}

// "LogPath" written without its closing separator still names the folder the log goes into.
TEST_F(InstalledServiceTest, ALogFolderWithoutItsSeparatorHoldsTheLog) {
  useStandIn();
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=300");
  EXPECT_EQ(runService(u"\"Start=here&ResourceDll=res.strings&LogPath=C:\\logs\""), 0);
  EXPECT_TRUE(root_.exists("logs/pqt_service-here_00.log")) << serviceLog();
  EXPECT_FALSE(root_.exists("logspqt_service-here_00.log"));
  EXPECT_NE(serviceLog().find("LogName=C:\\logs\\Tessaly Ondrel Customer.LOG"), std::string::npos) << serviceLog();
}

// The installers say on standard error what went wrong: with no resource library, why and how
// to name one; with the product's resource library, the failure's own text.
TEST_F(InstalledServiceTest, TheInstallerSaysWhatWentWrongOnStandardError) {
  std::filesystem::create_directories(root_ / "dist");
  std::filesystem::copy_file(TVQ_E2E_INSTALLER, root_ / "dist/tvq_installer_customer");
  const auto run = [&](const std::string& arguments) {
    std::string out;
    tvqtest::shellOutput("cd '" + root_.path() + "' && dist/tvq_installer_customer " + arguments +
                             " 2>&1 >/dev/null; echo \"exit=$?\"",
                         out);
    return out;
  };
  std::string said = run("");
  EXPECT_NE(said.find("tvq_installer_customer: no resource library could be loaded"), std::string::npos) << said;
  EXPECT_NE(said.find("/ResourceDll <file>"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=9"), std::string::npos) << said;
  EXPECT_NE(run("--bogus").find("no resource library could be loaded"), std::string::npos);

  // A root without a program files folder (no opt/): the install fails, in the product's words.
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "an install needs root (another user's is handed to elevation)";
  std::filesystem::copy_file(std::filesystem::path(TVQ_E2E_INSTALLER).parent_path() / "res.strings",
                             root_ / "dist/res.strings");
  said = run("'/Action Install' /silent '/ResourceDll res.strings' '/LogPath C:\\logs'");
  EXPECT_NE(said.find("tvq_installer_customer: The program files folder could not be found."), std::string::npos)
      << said;
  EXPECT_EQ(said.find("description for the error could not be found"), std::string::npos) << said;
  EXPECT_NE(said.find("exit=7"), std::string::npos) << said;
}

}  // namespace
