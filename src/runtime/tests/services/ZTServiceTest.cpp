// The service layer against the own service manager: a real service process (ZTServiceChild)
// installed, started, controlled, stopped and removed, plus the helpers and the systemd forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pal/clock/PalClock.h"
#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/process/PalProcess.h"
#include "pal/service/PalService.h"
#include "pal/wait/PalWait.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "runtime/services/ZTService.h"
#include "runtime/services/ZTServiceManager.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/services/ZTServiceTestFixture.h"

namespace {

using namespace pal::svc;
using tvqtest::eventually;
using zttest::ServiceTest;
using zttest::kServiceName;

TEST_F(ServiceTest, InstallStartControlStopAndRemove) {
  pal::setEnvironmentVariable("TVQ_TEST_HOLD", "1");
  ASSERT_EQ(runChild(u"install_auto"), 0u);

  pal::ServiceHandle service;
  ASSERT_TRUE(manager_->openService(kServiceName, SERVICE_ALL_ACCESS_, service));
  pal::ServiceConfig config;
  ASSERT_TRUE(manager_->queryConfig(service, config));
  EXPECT_EQ(zttest::narrow(config.binaryPathName), "\"" + zttest::narrow(exe_) + "\" \"Start=service\"");
  EXPECT_EQ(config.startType, SERVICE_AUTO_START_);
  EXPECT_EQ(config.serviceType, SERVICE_WIN32_OWN_PROCESS_);
  EXPECT_EQ(config.dependencies, std::vector<std::u16string>{u"RpcSs"});

  // Started, the service reports START_PENDING twice, each time with a higher check point.
  ASSERT_TRUE(manager_->startService(service));
  ASSERT_TRUE(eventually([&] { return status().checkPoint > 0; }));
  const pal::ServiceStatus first = status();
  EXPECT_EQ(first.currentState, SERVICE_START_PENDING_);
  EXPECT_EQ(first.controlsAccepted, 0u);
  EXPECT_EQ(first.waitHint, 20000u);
  signal("Global\\svc_go1");
  ASSERT_TRUE(eventually([&] { return status().checkPoint != first.checkPoint; }));
  const pal::ServiceStatus second = status();
  EXPECT_EQ(second.currentState, SERVICE_START_PENDING_);
  EXPECT_GT(second.checkPoint, first.checkPoint);
  pal::ServiceStatus reply;
  EXPECT_FALSE(manager_->controlService(service, SERVICE_CONTROL_STOP_, reply));
  EXPECT_EQ(pal::lastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL_) << "a pending service takes no controls";
  signal("Global\\svc_go2");

  ZTServiceManager waiter;
  ASSERT_FALSE(waiter.openService(kServiceName, 0).isError());
  ASSERT_FALSE(waiter.waitForState(true).isError());

  ASSERT_TRUE(manager_->controlService(service, SERVICE_CONTROL_INTERROGATE_, reply));
  EXPECT_EQ(reply.currentState, SERVICE_RUNNING_);
  EXPECT_EQ(reply.checkPoint, 0u);
  EXPECT_EQ(reply.controlsAccepted, SERVICE_ACCEPT_STOP_ | SERVICE_ACCEPT_SHUTDOWN_ | SERVICE_ACCEPT_SESSIONCHANGE_);
  EXPECT_FALSE(manager_->controlService(service, SERVICE_CONTROL_PAUSE_, reply));
  EXPECT_EQ(pal::lastError(), ERROR_INVALID_SERVICE_CONTROL_);

  // Each session change reaches its callback; an unknown type calls nothing but is answered.
  const struct {
    uint32_t type;
    const char* event;
  } kChanges[] = {{WTS_CONSOLE_CONNECT_, "console_connect"},   {WTS_CONSOLE_DISCONNECT_, "console_disconnect"},
                  {WTS_REMOTE_CONNECT_, "remote_connect"},     {WTS_REMOTE_DISCONNECT_, "remote_disconnect"},
                  {WTS_SESSION_LOGON_, "logon"},               {WTS_SESSION_LOGOFF_, "logoff"},
                  {WTS_SESSION_LOCK_, "lock"},                 {WTS_SESSION_UNLOCK_, "unlock"},
                  {9, nullptr},                                {0, nullptr}};
  std::vector<std::string> expected;
  for (const auto& change : kChanges) {
    EXPECT_TRUE(manager_->sendSessionChange(kServiceName, change.type, 40 + change.type)) << "event type " << change.type;
    if (change.event != nullptr) expected.push_back(std::string(change.event) + " " + std::to_string(40 + change.type));
    EXPECT_EQ(status().currentState, SERVICE_RUNNING_);
  }
  EXPECT_EQ(events(), expected);

  // Stopped, it stays STOP_PENDING until onRunning returns.
  ASSERT_TRUE(manager_->controlService(service, SERVICE_CONTROL_STOP_, reply));
  EXPECT_EQ(reply.currentState, SERVICE_STOP_PENDING_);
  EXPECT_GT(reply.checkPoint, second.checkPoint);
  bool autoStart = false, running = true, stopped = true;
  ASSERT_FALSE(ZTServiceInfo::getServiceState(kServiceName, autoStart, running, stopped).isError());
  EXPECT_TRUE(autoStart);
  EXPECT_FALSE(running);
  EXPECT_FALSE(stopped);
  signal("Global\\svc_release");
  ASSERT_FALSE(waiter.waitForState(false).isError());
  EXPECT_EQ(status().win32ExitCode, 0u);
  EXPECT_FALSE(manager_->controlService(service, SERVICE_CONTROL_INTERROGATE_, reply));
  EXPECT_EQ(pal::lastError(), ERROR_SERVICE_NOT_ACTIVE_);

  // Installing over the existing service changes its start type, then fails to create it.
  EXPECT_EQ(runChild(u"install_manual"), 1u);
  int32_t startType = 0;
  ASSERT_FALSE(ZTServiceInfo::getInstalledStartType(kServiceName, startType).isError());
  EXPECT_EQ(startType, 3);

  EXPECT_EQ(runChild(u"remove"), 0u);
  EXPECT_FALSE(manager_->openService(kServiceName, SERVICE_QUERY_STATUS_, service));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_SERVICE_DOES_NOT_EXIST_);
}

// A service has no console: started by the manager, its standard streams are /dev/null, never
// the starter's terminal or pipe (which a reader would otherwise wait on until the service ends).
TEST_F(ServiceTest, TheServiceHoldsNoneOfTheStartersStreams) {
  installAndStart();
  const std::string fds = "/proc/" + std::to_string(status().processId) + "/fd/";
  for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(std::filesystem::read_symlink(fds + fd), "/dev/null") << fd;
  stopAndWait();
}

// A service that never reaches its dispatcher: time-outs, deletion while running, and a process
// that dies reading as STOPPED.
TEST_F(ServiceTest, StuckServiceTimesOutAndIsDeletedOnceGone) {
  ZTServiceManager manager;
  ASSERT_FALSE(manager.create(kServiceName, u"sleep 60", 3, u"stuck", false).isError());
  std::u16string description;
  ASSERT_TRUE(manager_->queryDescription(manager.serviceHandle(), description));
  EXPECT_EQ(zttest::narrow(description), "stuck");
  ZTServiceManager second;
  EXPECT_EQ(second.create(kServiceName, u"sleep 60", 3, u"again", false).getCode(), ZTError::eExists);
  ASSERT_TRUE(manager_->startService(manager.serviceHandle()));
  const uint32_t pid = status().processId;
  ASSERT_NE(pid, 0u);

  // The 20 s limit passes on a hand-moved clock.
  static std::shared_ptr<pal::ManualClock> clock;
  clock = std::make_shared<pal::ManualClock>();
  pal::setClock(clock);
  ZTServiceManager::setSleepForTesting([](uint32_t ms) { clock->advanceMillis(ms); });
  const uint64_t before = clock->monotonicMicros();
  EXPECT_EQ(manager.waitForState(true).getCode(), ZTError::eUserCanceled);
  EXPECT_GE(clock->monotonicMicros() - before, 20000u * 1000);
  ZTServiceManager::setSleepForTesting(nullptr);
  pal::setClock(nullptr);

  EXPECT_FALSE(manager.remove().isError()) << "a running service is marked for deletion";
  EXPECT_EQ(manager.remove().getCode(), ZTError::eBadStatus);
  ZTServiceManager other;
  EXPECT_EQ(other.create(kServiceName, u"sleep 60", 3, u"new", false).getCode(), ZTError::eBadStatus);

  tvqtest::killProcess(static_cast<int32_t>(pid));
  pal::ServiceStatus last;
  ASSERT_TRUE(eventually([&] {
    return manager_->queryStatus(manager.serviceHandle(), last) && last.currentState == SERVICE_STOPPED_;
  }));
  EXPECT_EQ(last.win32ExitCode, ERROR_PROCESS_ABORTED_) << "it died without saying it stopped";
  pal::ServiceHandle gone;
  EXPECT_FALSE(manager_->openService(kServiceName, SERVICE_QUERY_STATUS_, gone)) << "deleted once seen stopped";
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_SERVICE_DOES_NOT_EXIST_);

  // The name is free again; a service without a description installs too.
  ZTServiceManager fresh;
  ASSERT_FALSE(fresh.create(kServiceName, u"sleep 60", 2, nullptr, true).isError());
  bool delayed = false;
  ASSERT_TRUE(manager_->queryDelayedAutoStart(fresh.serviceHandle(), delayed));
  EXPECT_TRUE(delayed);
}

TEST(ServiceInfoTest, RunModesAndTheirTexts) {
  const struct {
    const char16_t* text;
    int32_t mode;
  } kModes[] = {{u"logon", 0},          {u"service", 1},         {u"Service", 1},      {u"INSTALL_AUTO", 2},
                {u"install_manual", 3}, {u"update", 4},          {u"remove", 5},       {u"uninstall", 6},
                {u"force_shutdown", 7}, {u"start_session", 8},   {nullptr, 9},         {u"", 9},
                {u"services", 10},      {u"serv", 10},           {u"install auto", 10}};
  for (const auto& c : kModes)
    EXPECT_EQ(ZTServiceInfo::parseRunMode(c.text), c.mode) << (c.text ? zttest::narrow(c.text) : "null");
  EXPECT_EQ(zttest::narrow(ZTServiceInfo::runModeText(2)), "run as auto startup service");
  EXPECT_EQ(zttest::narrow(ZTServiceInfo::runModeText(3)), "run as manual start up service");
  EXPECT_EQ(zttest::narrow(ZTServiceInfo::runModeText(-1)), "Unknown/unsupport mode installed");
  EXPECT_EQ(zttest::narrow(ZTServiceInfo::runModeText(4)), "invalid run mode");
}

TEST(ServiceInfoTest, CommandLineKeepsPathAndModeOneArgumentEach) {
  const struct {
    const char16_t* mode;
    const char16_t* exe;
    const char* line;  // null: only the split is checked
  } kCases[] = {
      {u"service", u"C:\\x\\svc.exe", "\"C:\\x\\svc.exe\" \"Start=service\""},
      {u"service", u"C:\\Program Files\\x\\svc.exe", "\"C:\\Program Files\\x\\svc.exe\" \"Start=service\""},
      {nullptr, u"C:\\x\\svc.exe", "\"C:\\x\\svc.exe\""},
      {u"service\" \"Start=remove", u"C:\\x\\svc.exe", nullptr},
      {u"a\\", u"C:\\x\\svc.exe", nullptr},
      {u"service", u"C:\\x\" \"Start=remove", nullptr},
  };
  for (const auto& c : kCases) {
    const ZTString line = ZTServiceInfo::buildCommandLine(c.mode, c.exe);
    if (c.line != nullptr) {
      EXPECT_EQ(zttest::narrow(line.c_str()), c.line);
    }
    const auto args = pal::splitCommandLine(line.c_str());
    ASSERT_EQ(args.size(), c.mode != nullptr ? 2u : 1u) << zttest::narrow(line.c_str());
    if (c.mode != nullptr) {
      EXPECT_EQ(args[1], std::u16string(u"Start=") + c.mode) << zttest::narrow(line.c_str());
    }
  }
}

TEST(ServiceInfoTest, CallsBeforeInitAnswerNotInitialized) {
  ZTService service(20000, 20000);
  EXPECT_EQ(service.main().getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(service.install(2, false).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(service.remove().getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(service.stop().getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(service.reportStatus(SERVICE_RUNNING_, 0).getCode(), ZTError::eNotInitialized);
  EXPECT_FALSE(service.init(nullptr, u"start_session", kServiceName, nullptr).isError());
  EXPECT_EQ(service.init(nullptr, u"service", kServiceName, nullptr).getCode(), ZTError::eNotInitialized);
  // The device, power and binding controls are answered as not implemented.
  for (uint32_t control = 7; control <= 13; ++control)
    EXPECT_EQ(service.ctrlHandlerEx(control, 0, 0), pal::win32::ERROR_CALL_NOT_IMPLEMENTED_);
}

TEST(SystemdServiceTest, UnitTextQuotesEveryArgument) {
  tvqtest::SysRoot root;
  pal::ServiceConfig config;
  config.binaryPathName = u"\"C:\\opt\\my svc\\run\" \"Start=service\" \"a\\\"b\" $HOME %h x\\y";
  config.displayName = u"Name\nExecStart=/bin/evil";
  std::string text;
  ASSERT_TRUE(pal::systemdUnitText(u"My Svc", config, u"", text));
  EXPECT_NE(text.find("\nDescription=Name ExecStart=/bin/evil\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExecStart=\"" + root.path() +
                      "/opt/my svc/run\" \"Start=service\" \"a\\\"b\" \"$$HOME\" \"%%h\" \"x\\\\y\"\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\nExecStart="), text.rfind("\nExecStart="));
  EXPECT_EQ(text.find("\nUser="), std::string::npos) << "LocalSystem runs as root";
  config.serviceStartName = u".\\nobody";
  ASSERT_TRUE(pal::systemdUnitText(u"My Svc", config, u"", text));
  EXPECT_NE(text.find("\nUser=nobody\n"), std::string::npos) << text;
  EXPECT_EQ(pal::systemdUnitName(u"My Svc"), "My\\x20Svc.service");
  EXPECT_EQ(pal::systemdUnitName(u"../x-y"), "\\x2e.-x\\x2dy.service");
}

TEST(SystemdServiceTest, SystemctlIsRunByArgumentVector) {
  tvqtest::SysRoot root;
  std::vector<std::vector<std::string>> calls;
  auto manager = pal::makeSystemdServiceManager([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return 0;
  });
  pal::ServiceConfig config;
  config.binaryPathName = u"/bin/true";
  config.startType = SERVICE_AUTO_START_;
  pal::ServiceHandle service;
  ASSERT_TRUE(manager->createService(u"unit test", config, SERVICE_ALL_ACCESS_, service));
  EXPECT_TRUE(root.exists("etc/systemd/system/unit\\x20test.service"));
  ASSERT_TRUE(manager->startService(service));
  ASSERT_TRUE(manager->deleteService(service));
  const std::vector<std::vector<std::string>> expected{{"systemctl", "daemon-reload"},
                                                       {"systemctl", "enable", "unit\\x20test.service"},
                                                       {"systemctl", "start", "unit\\x20test.service"},
                                                       {"systemctl", "disable", "unit\\x20test.service"},
                                                       {"systemctl", "daemon-reload"}};
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(root.exists("etc/systemd/system/unit\\x20test.service"));
}

}  // namespace

// The stored failure actions reach the unit: a first action that restarts becomes systemd's
// restart rule with its delay, any other first action (or none) leaves systemd's default.
TEST(SystemdServiceTest, TheUnitRestartsAFailedServiceAsTheFailureActionsSay) {
  tvqtest::SysRoot root;
  std::vector<std::vector<std::string>> calls;
  auto manager = pal::makeSystemdServiceManager([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return 0;
  });
  pal::ServiceConfig config;
  config.binaryPathName = u"/bin/true";
  pal::ServiceHandle service;
  ASSERT_TRUE(manager->createService(u"restarting", config, SERVICE_ALL_ACCESS_, service));
  const std::string unit = "etc/systemd/system/restarting.service";
  EXPECT_EQ(root.read(unit).find("Restart="), std::string::npos) << root.read(unit);
  struct Case {
    std::vector<pal::ServiceAction> actions;
    const char* expected;  // null: no restart rule
  };
  const std::vector<Case> cases = {
      {{{pal::svc::SC_ACTION_RESTART_, 1000}}, "\nRestart=on-failure\nRestartSec=1000ms\n"},
      {{{pal::svc::SC_ACTION_RESTART_, 60000}, {pal::svc::SC_ACTION_NONE_, 0}}, "\nRestart=on-failure\nRestartSec=60000ms\n"},
      {{{pal::svc::SC_ACTION_REBOOT_, 1000}}, nullptr},
      {{}, nullptr}};
  for (const Case& c : cases) {
    pal::ServiceFailureActions actions;
    actions.resetPeriod = 300;
    actions.actions = c.actions;
    calls.clear();
    ASSERT_TRUE(manager->setFailureActions(service, actions));
    const std::string text = root.read(unit);
    if (c.expected)
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("Restart="), std::string::npos) << text;
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"systemctl", "daemon-reload"}}));
  }
  ASSERT_TRUE(manager->deleteService(service));
}
