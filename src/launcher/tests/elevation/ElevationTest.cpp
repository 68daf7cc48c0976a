// The installer's elevated start and the upgrade to a service-based session: which installer runs
// how, the signer check before every elevated start, the options file, the upgrade outcome map;
// the plain start for real with a stand-in installer, and polkit agent detection.
#include "launcher/elevation/ElevationHelpers.h"


#include <gtest/gtest.h>

#include <filesystem>

#include "pal/process/PalArgvChild.h"
#include "pal/process/PalElevatedStart.h"
#include "pal/text/PalText.h"
#include "processes/installer/IInstallerSystem.h"
#include "runtime/files/ZTFile.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string elevU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

class FakeInstallerSystem : public IInstallerSystem {
 public:
  ZTResult running = ZTError::eNotFound;
  bool rebootRequired = false;
  Admin adminState() override { return Admin::eNone; }
  ZTResult freeSpace(const ZTString&, int64_t& bytes) override {
    bytes = 0;
    return ZTError::eNoError;
  }
  ZTResult serviceRunning(const ZTString&) override { return running; }
  ZTResult startService(const ZTString&) override { return ZTError::eNoError; }
  bool rebootRequiredToRunAsService() override { return rebootRequired; }
  ZTResult runElevated(const ZTString&, const ZTString&, uint32_t&) override { return ZTError::eNotImplemented; }
  void sleepMs(int32_t) override {}
  void runInstallerElevated(const ZTString&) override {}
};

class ElevationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.isLocalSystem = [this] { return localSystem_; };
    system_.startedByService = [this] { return byService_; };
    system_.alreadyElevated = [this] { return elevated_; };
    system_.elevationPossible = [this] { return admin_; };
    system_.agentAvailable = [this] { return agent_; };
    system_.trustCheck = [this](const ZTString&) { return trust_; };
    system_.runProcess = [this](const ZTString& program, const ZTString& arguments, uint32_t& code) {
      started_.push_back("plain " + elevU8(program) + " " + elevU8(arguments));
      code = exitCode_;
      return ZTResult(ZTError::eNoError);
    };
    system_.runElevated = [this](const ZTString& program, const ZTString& arguments, uint32_t& code) {
      // The options file must hold the arguments while the elevated program runs.
      std::string file = elevU8(arguments);
      const std::string prefix = "\"/Filename ";
      EXPECT_EQ(file.rfind(prefix, 0), 0u) << file;
      ZTString line;
      ZTFile f;
      EXPECT_FALSE(f.open(pal::utf8ToUtf16(file.substr(prefix.size(), file.size() - prefix.size() - 1)).c_str(),
                          ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0, ZTFileShare::eRead)
                       .isError());
      f.readLine(line);
      started_.push_back("elevated " + elevU8(program) + " " + elevU8(line));
      code = exitCode_;
      return ZTResult(ZTError::eNoError);
    };
    system_.commandLineValue = [this](const char16_t* key, ZTString& value) {
      const auto it = commandLine_.find(elevU8(key));
      if (it == commandLine_.end()) return false;
      value = pal::utf8ToUtf16(it->second).c_str();
      return true;
    };
    system_.executableFolder = [] { return ZTString(u"C:\\bin\\"); };
    system_.installer = installer_;
  }

  tvqtest::SysRoot root_;
  ElevationSystem system_;
  std::shared_ptr<FakeInstallerSystem> installer_ = std::make_shared<FakeInstallerSystem>();
  std::map<std::string, std::string> commandLine_;
  std::vector<std::string> started_;
  bool localSystem_ = false, byService_ = false, elevated_ = false, admin_ = true, agent_ = true;
  uint32_t trust_ = 0;
  uint32_t exitCode_ = 0;
};

TEST_F(ElevationTest, WhichInstallerRunsHow) {
  struct Case {
    const char* what;
    bool elevated, admin, agent;
    uint32_t trust;
    ZTResultCode result;
    const char* started;  // empty: nothing
  } cases[] = {
      {"root runs the installer directly", true, false, false, 0, ZTError::eNoError, "plain C:\\bin\\tvq_installer_customer -x"},
      {"an administrator elevates through the agent", false, true, true, 0, ZTError::eNoError,
       "elevated C:\\bin\\tvq_installer_customer_admin -x"},
      {"another user asks the agent for an administrator", false, false, true, 0, ZTError::eNoError,
       "elevated C:\\bin\\tvq_installer_customer_admin -x"},
      {"no agent: not supported", false, true, false, 0, ZTError::eNotImplemented, ""},
      {"another signer is refused", false, true, true, 0x800B0004u, ZTError::eVerifyFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    elevated_ = c.elevated;
    admin_ = c.admin;
    agent_ = c.agent;
    trust_ = c.trust;
    started_.clear();
    uint32_t code = 99;
    EXPECT_EQ(ElevationHelpers::runInstaller(system_, u"-x", code).getCode(), c.result);
    EXPECT_EQ(started_, *c.started ? std::vector<std::string>{c.started} : std::vector<std::string>{});
  }
}

TEST_F(ElevationTest, TheUpgradeArgumentsCarryTheGatewayAndLogOptions) {
  commandLine_ = {{"RDLAddress", "gw.example"}, {"LogLevel", "3"}, {"LogPath", "C:\\logs"}};
  EXPECT_EQ(elevU8(ElevationHelpers::buildUpgradeToServiceArguments(system_, 123456789012)),
            "-UpgradeToService \"/StartAsService YES\" \"/RDLAddress gw.example\" \"/LogPath C:\\logs\" "
            "\"/StartAsServiceInitialValue YES\" \"/LogLevel 3\" \"/Action Join\" \"/MeetingID 123456789012\" "
            "\"/RestartReason UpgradeToService\"");
}

TEST_F(ElevationTest, TheUpgradeOutcomeMap) {
  struct Case {
    uint32_t exit;
    int32_t outcome;
  } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 1}, {4, 5}, {5, 7}, {9, 6}};
  for (const Case& c : cases) {
    exitCode_ = c.exit;
    EXPECT_EQ(ElevationHelpers::upgradeToService(system_, 5), c.outcome) << c.exit;
  }
  started_.clear();
  agent_ = false;
  EXPECT_EQ(ElevationHelpers::upgradeToService(system_, 5), 6);  // the installer could not start
  installer_->rebootRequired = true;
  EXPECT_EQ(ElevationHelpers::upgradeToService(system_, 5), 2);
  installer_->running = ZTStatus::eYes;
  EXPECT_EQ(ElevationHelpers::upgradeToService(system_, 5), 1);
  localSystem_ = true;
  byService_ = true;
  EXPECT_EQ(ElevationHelpers::upgradeToService(system_, 5), 0);
  byService_ = false;
  EXPECT_EQ(ElevationHelpers::upgradeToService(system_, 5), 6);
  EXPECT_TRUE(started_.empty());
}

TEST_F(ElevationTest, TheInstallerRunsForRealAndItsExitCodeIsTheOutcome) {
  ElevationSystem real = ElevationSystem::defaults();
  real.isLocalSystem = [] { return false; };
  real.alreadyElevated = [] { return true; };
  real.commandLineValue = [](const char16_t*, ZTString&) { return false; };
  real.executableFolder = [] { return ZTString(u"C:\\bin\\"); };
  real.installer = installer_;
  root_.write("bin/tvq_installer_customer", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + root_.path() + "/args\"\nexit 3\n");
  std::filesystem::permissions(root_ / "bin/tvq_installer_customer", std::filesystem::perms(0755));
  EXPECT_EQ(ElevationHelpers::upgradeToService(real, 42), 1);
  ASSERT_TRUE(root_.exists("args"));
  EXPECT_EQ(root_.read("args"),
            "-UpgradeToService\n/StartAsService YES\n/StartAsServiceInitialValue YES\n/Action Join\n/MeetingID 42\n"
            "/RestartReason UpgradeToService\n");
}

TEST_F(ElevationTest, AnAgentIsFoundAmongTheUsersProcesses) {
  pal::setElevationHelper({"/bin/true"});
  root_.write("agent/.keep", "");
  const std::string program = root_ / "agent/polkit-gnome-authentication-agent-1";
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const pal::ArgvChild agent = pal::spawnArgv(program, {"30"});
  ASSERT_GT(agent.pid, 0);
  EXPECT_TRUE(tvqtest::eventually([] { return pal::elevationAgentAvailable(); }));
  pal::killProcessNow(agent.pid);
  pal::waitChildEnd(agent.pid, true);
  pal::setElevationHelper({});
}

}  // namespace
