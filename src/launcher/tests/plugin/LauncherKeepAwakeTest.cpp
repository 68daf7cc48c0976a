// The keep-awake thread through the launcher: a host's authentication keeps the machine awake
// (logind's sleep inhibitor, on a bus of the test's own with a stand-in logind), the removal of
// unattended support and the launcher's stop release it, and a refused inhibitor is only logged.
#include <gtest/gtest.h>

#include <string>

#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/tests/plugin/LauncherNoticesFixture.h"
#include "pal/security/PalLockSession.h"
#include "pal/tests/PalLogindStandIn.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqTempFolder.h"

namespace launchertest {
namespace {

class LauncherKeepAwakeTest : public LauncherNoticesTest {
 protected:
  void SetUp() override {
    if (!pal::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is missing";
    ASSERT_TRUE(bus_.ready());
    ASSERT_TRUE(logind_.ok());
    pal::setLockSessionBusForTesting(bus_.address());
  }
  void TearDown() override { pal::setLockSessionBusForTesting(""); }
  // A launcher the service started, with the platform's own keep-awake call.
  LauncherServices serviceServices() {
    LauncherServices s = noticeServices(kNoticeStartLine);
    s.isRunningAsService = [] { return true; };
    PlatformServices& p = s.platform;
    p.isLocalSystem = [] { return true; };
    p.startedByService = [] { return true; };
    p.reboot = [] { return false; };
    p.setServiceStartType = [](int32_t) { return ZTResult(ZTError::eNoError); };
    p.keepAwake = PlatformServices::defaults().keepAwake;
    p.consoleSession = [](uint32_t&) { return false; };  // nobody logged on: no launcher UI
    return s;
  }
  static UnattendedSetupInfo hostAuthenticated(bool initial) {
    UnattendedSetupInfo record;
    record.setSetupState(eSetupHostAuthenticated);
    record.setHAT(ZTString(u"hat-1"));
    record.setInitialSetup(initial);
    return record;
  }
  int32_t inhibitCalls() {
    int32_t n = 0;
    for (const std::string& call : logind_.calls()) n += call.rfind("Inhibit ", 0) == 0 ? 1 : 0;
    return n;
  }

  tvqtest::TempFolder folder_{"tvq-keep-awake"};
  pal::testing::PrivateBus bus_{folder_};
  pal::testing::StandInLogind logind_{bus_.address()};
};

// The first authentication starts the thread, a later one finds it running; the stop releases it.
TEST_F(LauncherKeepAwakeTest, TheHostsAuthenticationKeepsTheMachineAwakeUntilTheStop) {
  CLauncherCustomerPlugin launcher(serviceServices());
  startReady(launcher);
  launcher.unattendedSetupEvent(hostAuthenticated(true));
  ASSERT_TRUE(tvqtest::eventually([&] { return logind_.inhibitors() == 1; }));
  EXPECT_EQ(logind_.calls(), std::vector<std::string>{
                                 "Inhibit sleep:idle Tessaly Ondrel Customer An expert may connect for unattended support block"});
  launcher.unattendedSetupEvent(hostAuthenticated(false));
  EXPECT_FALSE(logind_.released(0));
  stop(launcher);
  EXPECT_EQ(inhibitCalls(), 1) << "one keep-awake thread, joined by the stop";
  EXPECT_TRUE(tvqtest::eventually([&] { return logind_.released(0); }));
}

// Unattended support removed: the machine may sleep; set up again, it is kept awake again.
TEST_F(LauncherKeepAwakeTest, RemovedUnattendedSupportLetsTheMachineSleep) {
  CLauncherCustomerPlugin launcher(serviceServices());
  startReady(launcher);
  launcher.unattendedSetupEvent(hostAuthenticated(true));
  ASSERT_TRUE(tvqtest::eventually([&] { return logind_.inhibitors() == 1; }));
  launcher.unattendedRemovedEvent(ZTContainer());
  EXPECT_TRUE(tvqtest::eventually([&] { return logind_.released(0); }));
  launcher.unattendedSetupEvent(hostAuthenticated(false));
  ASSERT_TRUE(tvqtest::eventually([&] { return logind_.inhibitors() == 2; }));
  EXPECT_FALSE(logind_.released(1));
  stop(launcher);
  EXPECT_TRUE(tvqtest::eventually([&] { return logind_.released(1); }));
}

// A host's authentication that reports once the stop has begun keeps nothing awake: no thread
// starts (before, one started that only the launcher's destruction stopped).
TEST_F(LauncherKeepAwakeTest, AnAuthenticationDuringTheStopStartsNoKeepAwakeThread) {
  zttest::LogLines log;
  CLauncherCustomerPlugin launcher(serviceServices());
  startReady(launcher);
  stop(launcher);
  launcher.unattendedSetupEvent(hostAuthenticated(true));
  EXPECT_EQ(log.count(u"the launcher is stopping: the machine is not kept awake"), 1);
  EXPECT_EQ(inhibitCalls(), 0);
}

// logind refuses: the failure is logged and unattended support is set up all the same.
TEST_F(LauncherKeepAwakeTest, ARefusedInhibitorIsLoggedAndUnattendedSupportGoesOn) {
  logind_.refuseInhibit(true);
  zttest::LogLines log;
  CLauncherCustomerPlugin launcher(serviceServices());
  startReady(launcher);
  launcher.unattendedSetupEvent(hostAuthenticated(true));
  ASSERT_TRUE(tvqtest::eventually([&] { return log.count(u"the machine cannot be kept awake") == 1; }));
  EXPECT_EQ(inhibitCalls(), 1);
  EXPECT_TRUE(launcher.unattendedSetUp());
  EXPECT_TRUE(uiBool(50)) << "the launcher UI hears that unattended support is enabled";
  stop(launcher);
  int32_t status = -1;
  launcher.getStatus(status);
  EXPECT_EQ(status, PluginStatus::ePS_Stopped);
}

}  // namespace
}  // namespace launchertest
