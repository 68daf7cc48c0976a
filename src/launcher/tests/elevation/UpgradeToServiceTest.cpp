// Session control's upgrade event reaches the upgrade work: the in-session manager of a joined
// session runs it on its own thread with the session's meeting id and answers with command 17.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/elevation/ElevationHelpers.h"
#include "launcher/plugin/CInSessionManager.h"
#include "launcher/tests/plugin/LauncherPluginFakes.h"
#include "pal/text/PalText.h"
#include "processes/installer/IInstallerSystem.h"
#include "runtime/sync/ZTEvent.h"
#include "testsupport/TvqEventually.h"

namespace {

std::string upgradeU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

class StoppedService : public IInstallerSystem {
 public:
  Admin adminState() override { return Admin::eNone; }
  ZTResult freeSpace(const ZTString&, int64_t& bytes) override {
    bytes = 0;
    return ZTError::eNoError;
  }
  ZTResult serviceRunning(const ZTString&) override { return ZTStatus::eNo; }
  ZTResult startService(const ZTString&) override { return ZTError::eNoError; }
  bool rebootRequiredToRunAsService() override { return false; }
  ZTResult runElevated(const ZTString&, const ZTString&, uint32_t&) override { return ZTError::eNotImplemented; }
  void sleepMs(int32_t) override {}
  void runInstallerElevated(const ZTString&) override {}
};

class UpgradeToServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.isLocalSystem = [] { return false; };
    system_.startedByService = [] { return false; };
    system_.alreadyElevated = [] { return true; };
    system_.elevationPossible = [] { return false; };
    system_.agentAvailable = [] { return false; };
    system_.trustCheck = [](const ZTString&) { return 0u; };
    system_.runProcess = [this](const ZTString& program, const ZTString& arguments, uint32_t& code) {
      journal_.add("installer " + upgradeU8(program) + " " + upgradeU8(arguments));
      // The installer is still at work while session control waits for the answer.
      installerMayEnd_.wait(20000);
      code = 4;
      return ZTResult(ZTError::eNoError);
    };
    system_.runElevated = system_.runProcess;
    system_.commandLineValue = [](const char16_t*, ZTString&) { return false; };
    system_.executableFolder = [] { return ZTString(u"C:\\bin\\"); };
    system_.installer = std::make_shared<StoppedService>();
  }

  launchertest::Journal journal_;
  ElevationSystem system_;
  ZTEvent installerMayEnd_{nullptr, 1};
};

TEST_F(UpgradeToServiceTest, TheThreadRunsTheWorkAndRepliesWithItsOutcome) {
  std::atomic<int32_t> outcome{-1};
  installerMayEnd_.set();
  {
    UpgradeToServiceThread thread(system_, 77, [&](int32_t value) { outcome = value; });
    ASSERT_FALSE(thread.start().isError());
  }
  EXPECT_EQ(outcome, 5);  // installer exit 4
  EXPECT_NE(journal_.lines().at(0).find("\"/MeetingID 77\""), std::string::npos);
}

TEST_F(UpgradeToServiceTest, TheSessionsUpgradeEventRunsTheInstallerAndAnswersWithCommand17) {
  auto plugin = std::make_shared<launchertest::FakeSessionControlPlugin>(journal_);
  InSessionServices services;
  services.getPlugin = [plugin](const ZTString&, std::shared_ptr<IPlugin>& out) {
    out = plugin;
    return ZTResult(ZTError::eNoError);
  };
  auto logging = std::make_shared<launchertest::FakeRdlLogging>(journal_);
  services.getRdlLogging = [logging](std::shared_ptr<IRdlLogging>& out) {
    out = logging;
    return ZTResult(ZTError::eNoError);
  };
  services.elevation = [this] { return system_; };
  auto manager = std::make_shared<CInSessionManagerCustomer>(ZTContainer(), 0, nullptr, services);
  ZTContainer joinReply;
  joinReply.setInt64(u"AMID", 123456789012);
  std::thread session([&] { manager->sessionJoined(joinReply); });
  ASSERT_TRUE(tvqtest::eventually([&] { return journal_.has("query 5"); }));

  ASSERT_FALSE(plugin->control->listener()->upgradeToServiceEvent().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return journal_.lines().back().rfind("installer ", 0) == 0; }));
  const std::string run = journal_.lines().back();
  EXPECT_EQ(run.rfind("installer C:\\bin\\tvq_installer_customer -UpgradeToService ", 0), 0u) << run;
  EXPECT_NE(run.find("\"/MeetingID 123456789012\""), std::string::npos) << run;
  // A second request while the first runs starts nothing.
  EXPECT_EQ(plugin->control->listener()->upgradeToServiceEvent().getCode(), ZTError::eBusy);
  EXPECT_FALSE(journal_.has("command 17"));

  installerMayEnd_.set();
  EXPECT_TRUE(tvqtest::eventually([&] { return journal_.has("command 17"); }));
  plugin->control->listener()->leaveEvent();
  session.join();
  manager.reset();
}

}  // namespace
