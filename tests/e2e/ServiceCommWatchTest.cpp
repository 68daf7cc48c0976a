// The service program run as an ordinary process under a temporary system root: it launches the
// real comm process (with the stand-in initial plug-in), relaunches one that dies without its
// clean-exit event, and ends its run without a relaunch when the comm process ends in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/objcall/PalOleAuto.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "processes/service/CStartHereLoader.h"
#include "processes/tests/service/RecordingServiceListener.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqSysRoot.h"
#include "RootProcesses.h"

namespace {

constexpr const char* kWatchLine = "Waiting for the CommAgent to exit (pid=";

// The loader's class id of the launch line ("StartID={...}"); false when there is none.
bool startIdOf(const std::string& log, pal::GUID& id) {
  const size_t at = log.find("StartID={");
  if (at == std::string::npos) return false;
  unsigned b[8] = {};
  unsigned short w1 = 0, w2 = 0;
  if (std::sscanf(log.c_str() + at + 8, "{%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x}", &id.Data1, &w1, &w2, &b[0], &b[1],
                  &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
    return false;
  id.Data2 = w1;
  id.Data3 = w2;
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

class ServiceCommWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::copy_file(TVQ_E2E_SERVICE, root_ / "bin/tvq_service");
    std::filesystem::copy_file(TVQ_E2E_COMM, root_ / "bin/tvq_comm_customer");
    std::filesystem::copy_file(TVQ_E2E_STANDIN, root_ / "bin/tvq_system_customer");
    std::filesystem::copy_file(TVQ_E2E_HOST, root_ / "bin/tvq_host");
    root_.write("bin/res.strings", "1=resources\n");
  }
  void TearDown() override {
    // Nothing of the root's programs may outlive a failed test.
    for (int32_t pid : programPids("")) tvqtest::killProcess(pid);
    pal::setEnvironmentVariable("TVQ_STANDIN", std::nullopt);
  }

  // The service as an ordinary process ("Start" of no mode), its comm process steered by `standIn`.
  pal::Handle startService(const std::string& standIn) {
    pal::setEnvironmentVariable("TVQ_STANDIN", standIn);
    pal::ProcessStart s;
    s.commandLine = u"C:\\bin\\tvq_service \"Start=here&ResourceDll=res.strings&Debug=On\"";
    pal::Handle process;
    uint32_t pid = 0;
    if (!pal::createProcess(s, process, pid)) return pal::Handle();
    return process;
  }
  // The exit code, or -1 when the process did not end in time.
  static int64_t finish(pal::Handle process) { return e2e::finish(process, tvqtest::kLongMs); }
  // The live processes of the root's bin folder whose path ends in `name`.
  std::vector<int32_t> programPids(const std::string& name) const { return e2e::programPids(root_ / "bin", name); }
  // The one live comm process, or 0 while there is none.
  int32_t commPid() const {
    const std::vector<int32_t> pids = programPids("tvq_comm_customer");
    return pids.size() == 1 ? pids[0] : 0;
  }
  // The service's own log files, together.
  std::string serviceLog() const {
    std::string log;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (entry.path().filename().string().rfind("pqt_service-", 0) != 0) continue;
      std::ifstream in(entry.path());
      log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return log;
  }
  // How many comm processes the service has watched.
  size_t watches() const {
    const std::string log = serviceLog();
    size_t count = 0;
    for (size_t at = log.find(kWatchLine); at != std::string::npos; at = log.find(kWatchLine, at + 1)) ++count;
    return count;
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
};

// Killed with exit code 0 but without the clean-exit event: relaunched. The relaunched one ends in
// order once its plug-in stops, and that ends the service's run with no third launch.
TEST_F(ServiceCommWatchTest, AKilledCommProcessIsRelaunchedAndAnOrderlyEndIsNot) {
  const pal::Handle service = startService("StayMs=4000");
  ASSERT_TRUE(service);
  int32_t first = 0;
  ASSERT_TRUE(tvqtest::eventually([&] { return (first = commPid()) != 0 && watches() == 1; })) << serviceLog();
  const pal::Handle comm = pal::openProcess(first);
  ASSERT_TRUE(comm);
  ASSERT_TRUE(pal::terminateProcess(comm, 0));
  pal::closeHandle(comm);
  int32_t second = 0;
  EXPECT_TRUE(tvqtest::eventually([&] { return (second = commPid()) != 0 && second != first; })) << serviceLog();
  EXPECT_EQ(finish(service), 0) << serviceLog();
  EXPECT_EQ(watches(), 2u) << serviceLog();
  EXPECT_TRUE(tvqtest::eventually([&] { return programPids("").empty(); })) << "processes left behind";
}

// A comm process that ends in order at once ends the run: one launch only.
TEST_F(ServiceCommWatchTest, ACommProcessEndingInOrderEndsTheRunWithoutARelaunch) {
  const pal::Handle service = startService("StayMs=300");
  ASSERT_TRUE(service);
  EXPECT_EQ(finish(service), 0) << serviceLog();
  const std::string log = serviceLog();
  EXPECT_EQ(watches(), 1u) << log;
  EXPECT_NE(log.find("CommAgent gone"), std::string::npos) << log;
  EXPECT_TRUE(programPids("tvq_comm_customer").empty());
}

// The relaunched comm process gets the service's own keys again, not a second meeting join.
TEST_F(ServiceCommWatchTest, TheRelaunchedCommandLineHasNoMeetingOrAction) {
  pal::setEnvironmentVariable("TVQ_STANDIN", "StayMs=4000");
  pal::ProcessStart s;
  s.commandLine = u"C:\\bin\\tvq_service \"Start=here&ResourceDll=res.strings&MeetingID=m123&Action=Join\"";
  pal::Handle service;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(s, service, pid));
  int32_t first = 0;
  ASSERT_TRUE(tvqtest::eventually([&] { return (first = commPid()) != 0 && watches() == 1; })) << serviceLog();
  const pal::Handle comm = pal::openProcess(first);
  ASSERT_TRUE(comm);
  ASSERT_TRUE(pal::terminateProcess(comm, 1));
  pal::closeHandle(comm);
  EXPECT_TRUE(tvqtest::eventually([&] { return watches() == 2; })) << serviceLog();
  EXPECT_EQ(finish(service), 0);
  // The launch lines: the first with the meeting, the second without.
  const std::string log = serviceLog();
  const size_t firstLaunch = log.find("Launching: ");
  ASSERT_NE(firstLaunch, std::string::npos) << log;
  const size_t secondLaunch = log.find("Launching: ", firstLaunch + 1);
  ASSERT_NE(secondLaunch, std::string::npos) << log;
  const std::string one = log.substr(firstLaunch, log.find('\n', firstLaunch) - firstLaunch);
  const std::string two = log.substr(secondLaunch, log.find('\n', secondLaunch) - secondLaunch);
  EXPECT_NE(one.find("MeetingID=m123"), std::string::npos) << one;
  EXPECT_EQ(two.find("MeetingID"), std::string::npos) << two;
  EXPECT_EQ(two.find("Action="), std::string::npos) << two;
}

// The "logon" mode, run beside the service, reaches the running service's hidden window and,
// through it, the service's listeners as the logon of session 0.
TEST_F(ServiceCommWatchTest, TheLogonModeReachesTheRunningService) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the logon mode's window is the one of a root service";
  const pal::Handle service = startService("StayMs=6000");
  ASSERT_TRUE(service);
  pal::GUID id{};
  ASSERT_TRUE(tvqtest::eventually([&] { return startIdOf(serviceLog(), id) && watches() == 1; })) << serviceLog();
  // The first listener lets the start go on into the run, which makes the window.
  CStartHereLoader marshallers;
  marshallers.setupInterfaceMarshallers();
  pal::coInitializeEx(true);
  void* object = nullptr;
  ASSERT_FALSE(pal::hrFailed(pal::coGetClassObject(id, IServiceConnectionPointIpcAdapter::kIid, &object)));
  auto* point = static_cast<IServiceConnectionPointIpcAdapter*>(object);
  const auto listener = RecordingServiceListener::shared();
  int32_t cookie = 0;
  ASSERT_EQ(point->registerListener(listener.get(), &cookie), pal::hr::S_OK_);
  const auto running = [&] {
    return serviceLog().find(">>> WindowsShutDownMonitorThread::run()") != std::string::npos;
  };
  ASSERT_TRUE(tvqtest::eventually(running)) << serviceLog();
  pal::ProcessStart s;
  s.commandLine = u"C:\\bin\\tvq_service \"Start=Logon&ResourceDll=res.strings\"";
  pal::Handle logon;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(s, logon, pid));
  EXPECT_EQ(finish(logon), 0);
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->logons.load() == 1; })) << serviceLog();
  EXPECT_EQ(listener->lastLogon.load(), 0);
  EXPECT_NE(serviceLog().find("Logon message successfully sent."), std::string::npos) << serviceLog();
  point->unregisterListener(cookie);
  point->Release();
  EXPECT_EQ(finish(service), 0) << serviceLog();
  // What the service held of the listener is given back here after it ended, on the object-call
  // threads: the listener lives until then.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->heldByOthers() == 0; })) << listener->heldByOthers();
}

// nobody reaches for the service's loader: the object-call layer admits neither the class lookup
// nor any call of its, so no checked call and no smuggled session start reaches the loader.
TEST_F(ServiceCommWatchTest, NobodyGetsNoCallThroughToTheLoader) {
  if (!tvqtest::canBecomeNobody()) GTEST_SKIP() << "needs root and the nobody account to act as another user";
  const pal::Handle service = startService("StayMs=3000");
  ASSERT_TRUE(service);
  pal::GUID id{};
  ASSERT_TRUE(tvqtest::eventually([&] { return startIdOf(serviceLog(), id) && watches() == 1; })) << serviceLog();
  // 0: the lookup was refused; 1: it was not, but every call was; above: something got through.
  const int outcome = tvqtest::asNobody([&] {
    CStartHereLoader marshallers;
    marshallers.setupInterfaceMarshallers();
    pal::coInitializeEx(true);
    void* object = nullptr;
    if (pal::hrFailed(pal::coGetClassObject(id, IServiceConnectionPointIpcAdapter::kIid, &object)) || !object) return 0;
    auto* point = static_cast<IServiceConnectionPointIpcAdapter*>(object);
    int32_t pid = 0;
    int bad = point->getServiceProcessId(&pid) == pal::hr::E_ACCESSDENIED_ ? 0 : 10;
    bad += point->setUnattendedSupport(1) == pal::hr::E_ACCESSDENIED_ ? 0 : 20;
    point->Release();
    object = nullptr;
    if (!pal::hrFailed(pal::coGetClassObject(id, IPreinstalledServiceIpcAdapter::kIid, &object)) && object) {
      auto* start = static_cast<IPreinstalledServiceIpcAdapter*>(object);
      pal::BSTR line = pal::sysAllocString(u"MeetingID=x%26StartID={0}%26ExecuteFile=/bin/sh");
      int32_t code = 0;
      pal::BSTR message = nullptr;
      start->startSession(line, &code, &message);
      pal::sysFreeString(line);
      pal::sysFreeString(message);
      start->Release();
    }
    return 1 + bad;
  });
  ASSERT_NE(outcome, -1);
  EXPECT_EQ(outcome, 0) << "the object-call layer let nobody reach the loader (1: refused by the loader)";
  EXPECT_EQ(finish(service), 0) << serviceLog();
  const std::string log = serviceLog();
  EXPECT_EQ(watches(), 1u) << log;
  EXPECT_EQ(log.find("ExecuteFile"), std::string::npos) << log;
}

}  // namespace
