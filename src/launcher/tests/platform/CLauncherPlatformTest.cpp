// The launcher's platform hooks: the reboot request and the guard that undoes each half-made
// step, the restore and restart entries, whether a UI may be shown, the log set-up, the service
// start mode, logind's session calls on a bus of the test's own, and a safe-mode reboot from the
// request to the restore after the simulated start.
#include "launcher/platform/CLauncherPlatform.h"


#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <map>

#include "launcher/safemode/Boot.h"
#include "pal/boot/PalBoot.h"
#include "pal/security/PalLockSession.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/tests/PalLogindStandIn.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string platU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

ZTString readValue(const char16_t* key, int32_t hive, const ZTString& name) {
  ZTString value;
  ZTClearEntry(key, hive, 0).readString(name, value, u"<none>");
  return value;
}

class CLauncherPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.isLocalSystem = [this] { return localSystem_; };
    s_.startedByService = [this] { return byService_; };
    s_.commandLineValue = [this](const char16_t* key, ZTString& value) {
      const auto it = commandLine_.find(platU8(key));
      if (it == commandLine_.end()) return false;
      value = pal::utf8ToUtf16(it->second).c_str();
      return true;
    };
    s_.executableFolder = [] { return ZTString(u"C:\\opt\\tvq\\"); };
    s_.setLogOptions = [this](bool d, bool st, bool db) { log_.push_back(std::string("log ") + "01"[d] + "01"[st] + "01"[db]); };
    s_.setServiceStartType = [this](int32_t type) {
      log_.push_back("start type " + std::to_string(type));
      return fail_ == "start type" ? ZTResult(ZTError::eSomeError) : ZTResult(ZTError::eNoError);
    };
    s_.unattendedSession = [this] { return unattended_; };
    s_.meetingId = [this] { return meetingId_; };
    s_.saveRejoinRecord = [this](int32_t id, bool unattended) {
      log_.push_back("rejoin " + std::to_string(id) + (unattended ? " unattended" : ""));
      return fail_ == "rejoin" ? ZTResult(ZTError::eSomeError) : ZTResult(ZTError::eNoError);
    };
    s_.deleteRejoinRecord = [this] { log_.push_back("undo rejoin"); };
    s_.rebootNotice = [this](bool on) { log_.push_back(on ? "notice true" : "notice false"); };
    s_.bootSetup = [this](bool safe) {
      log_.push_back(safe ? "boot safe" : "boot normal");
      return fail_ == "boot" ? ZTResult(ZTError::eBadStatus) : ZTResult(bootAnswer_);
    };
    s_.bootRestore = [this] {
      log_.push_back("undo boot");
      return ZTResult(ZTError::eNoError);
    };
    s_.reboot = [this] {
      log_.push_back("reboot");
      return fail_ != "reboot";
    };
    s_.rebootReconnectPending = [this](const ZTString& id) { log_.push_back("pending " + platU8(id)); };
    s_.consoleSession = [this](uint32_t& id) {
      id = 2;
      return console_;
    };
    s_.sessionHasUser = [this](uint32_t) { return consoleUser_; };
  }
  bool restoreEntriesPresent() const {
    return platU8(readValue(u"Software/Microsoft/Windows/CurrentVersion/RunOnce", 0, CLauncherPlatform::restoreEntryName())) !=
           "<none>";
  }
  ZTContainer request(bool safeMode) const {
    ZTContainer info;
    info.setInt32(u"ParticipantId", 17);
    info.setBool(u"SafeMode", safeMode);
    return info;
  }

  tvqtest::SysRoot root_;
  PlatformServices s_;
  std::vector<std::string> log_;
  std::map<std::string, std::string> commandLine_;
  std::string fail_;
  ZTResultCode bootAnswer_ = ZTError::eNoError;
  bool localSystem_ = true, byService_ = true, unattended_ = false, console_ = true, consoleUser_ = true;
  int64_t meetingId_ = 555;
};

TEST_F(CLauncherPlatformTest, TheRebootGuardUndoesWhatWasDoneInOrder) {
  struct Case {
    const char* fail;
    bool safeMode;
    std::vector<std::string> log;
    bool entries;
  } cases[] = {
      {"", true, {"start type 2", "rejoin 17", "boot safe", "reboot", "pending 555"}, true},
      {"start type", true, {"start type 2", "notice false"}, false},
      {"rejoin", true, {"start type 2", "rejoin 17", "undo rejoin", "notice false"}, false},
      {"boot", true, {"start type 2", "rejoin 17", "boot safe", "undo rejoin", "notice false"}, false},
      {"reboot", true, {"start type 2", "rejoin 17", "boot safe", "reboot", "undo boot", "undo rejoin", "notice false"}, false},
      // Outside an unattended session a plain reboot leaves the boot configuration alone.
      {"", false, {"start type 2", "rejoin 17", "reboot", "pending 555"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fail) + (c.safeMode ? " safe" : " plain"));
    log_.clear();
    fail_ = c.fail;
    CLauncherPlatform::removeRestoreBootEntries();
    CLauncherPlatform platform(s_);
    EXPECT_EQ(platform.rebootEvent(request(c.safeMode)).isError(), !fail_.empty());
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(restoreEntriesPresent(), c.entries);
    EXPECT_EQ(platform.rebootInProgress(), fail_.empty());
  }
}

TEST_F(CLauncherPlatformTest, ABootConfigurationThatNeedsNoChangeStillRebootsWithoutEntries) {
  unattended_ = true;
  bootAnswer_ = ZTError::eEnd;
  CLauncherPlatform platform(s_);
  EXPECT_FALSE(platform.rebootEvent(request(false)).isError());
  EXPECT_EQ(log_, (std::vector<std::string>{"start type 2", "rejoin 17 unattended", "boot normal", "reboot", "pending 555"}));
  EXPECT_FALSE(restoreEntriesPresent());
}

TEST_F(CLauncherPlatformTest, TheRestoreEntriesRunTheSystemProcessWithRestoreBoot) {
  ASSERT_FALSE(CLauncherPlatform::writeRestoreBootEntries(u"C:\\opt\\tvq\\").isError());
  EXPECT_EQ(platU8(CLauncherPlatform::restoreEntryName()), "*Tessaly Ondrel Customer_RestoreFromSafeMode");
  const char* expected = "\"C:\\opt\\tvq\\tvq_system_customer\" -restore_boot";
  EXPECT_EQ(platU8(readValue(u"Software/Microsoft/Windows/CurrentVersion/RunOnce", 0, CLauncherPlatform::restoreEntryName())), expected);
  EXPECT_EQ(platU8(readValue(u"Software/Orvane/Tessaly Ondrel Customer", 0, CLauncherPlatform::restoreEntryName())), expected);
  ASSERT_FALSE(CLauncherPlatform::removeRestoreBootEntries().isError());
  EXPECT_FALSE(restoreEntriesPresent());
}

TEST_F(CLauncherPlatformTest, AUserLauncherWritesItsRestartEntryAndReboots) {
  localSystem_ = false;
  byService_ = false;
  meetingId_ = -1;
  root_.write("loader/tvq_loader", "");
  commandLine_ = {{"LoaderPath", "C:\\loader\\tvq_loader"}, {"RDLAddress", "gw.example"}, {"ResourceDll", "res_de.dll"},
                  {"MeetingID", "987654321"}, {"LogLevel", "2"}};
  CLauncherPlatform platform(s_);
  ASSERT_FALSE(platform.rebootEvent(request(true)).isError());
  EXPECT_EQ(log_, (std::vector<std::string>{"reboot", "pending -1", "notice true"}));
  const std::string entry = platU8(readValue(u"Software/Microsoft/Windows/CurrentVersion/RunOnce", 1, u"*Tessaly Ondrel Customer"));
  const std::string prefix = "\"C:\\loader\\tvq_loader\" \"/Filename ";
  ASSERT_EQ(entry.rfind(prefix, 0), 0u) << entry;
  const std::string file = entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
  EXPECT_EQ(file.rfind("tvq", 0), 0u) << file;  // GetTempFileName keeps three letters of the prefix
  EXPECT_EQ(root_.read("loader/" + file),
            std::string("\"/RestartReason RebootReconnect\" \"/RDLAddress gw.example\" \"/LogLevel 2\" "
                        "\"/ResourceDll_c res_de.dll\" \"/MeetingID 987654321\" \"/Action Join\"") +
                '\0');
}

TEST_F(CLauncherPlatformTest, WhetherAUICanBeShown) {
  struct Case {
    bool localSystem, byService, console, user, available;
  } cases[] = {
      {false, false, false, false, true},  // a user's process
      {true, false, false, false, true},   // LocalSystem the service did not start
      {true, true, false, false, false},   // the service's child, no console session
      {true, true, true, false, false},    // a console session nobody is logged on to
      {true, true, true, true, true},
  };
  for (const Case& c : cases) {
    localSystem_ = c.localSystem;
    byService_ = c.byService;
    console_ = c.console;
    consoleUser_ = c.user;
    EXPECT_EQ(CLauncherPlatform(s_).isUIAvailable(), c.available)
        << c.localSystem << c.byService << c.console << c.user;
  }
}

TEST_F(CLauncherPlatformTest, LoggingAndTheServiceStartMode) {
  commandLine_ = {{"LogPath", "C:\\logs\\"}, {"Debug", "On"}, {"StatDb", "On"}, {"Stat", "on"}};
  CLauncherPlatform platform(s_);
  ZTString file;
  ASSERT_FALSE(platform.initializeLogging(file).isError());
  EXPECT_EQ(platU8(file), "C:\\logs\\Tessaly Ondrel Customer.log");
  commandLine_["LogName"] = "mine.log";
  ASSERT_FALSE(platform.initializeLogging(file).isError());
  EXPECT_EQ(platU8(file), "C:\\logs\\mine.log");
  EXPECT_EQ(log_, (std::vector<std::string>{"log 101", "log 101"}));

  log_.clear();
  EXPECT_TRUE(platform.setServiceAutoStart(true));
  EXPECT_TRUE(platform.setServiceAutoStart(false));
  fail_ = "start type";
  EXPECT_FALSE(platform.setServiceAutoStart(true));
  byService_ = false;
  EXPECT_TRUE(CLauncherPlatform(s_).setServiceAutoStart(true));
  EXPECT_EQ(log_, (std::vector<std::string>{"start type 2", "start type 3", "start type 2"}));
}

TEST_F(CLauncherPlatformTest, SessionsAreEndedAndTheMachineRebootedThroughLogind) {
  if (!pal::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is missing";
  tvqtest::TempFolder folder("tvq-logind");
  pal::testing::PrivateBus bus(folder);
  ASSERT_TRUE(bus.ready());
  pal::testing::StandInLogind logind(bus.address());
  ASSERT_TRUE(logind.ok());
  pal::setLockSessionBusForTesting(bus.address());
  EXPECT_FALSE(CLauncherPlatform::terminateSession(7).isError());
  EXPECT_TRUE(CLauncherPlatform::terminateSession(9).isError());
  EXPECT_TRUE(pal::rebootMachine());
  pal::setLockSessionBusForTesting("");
  EXPECT_EQ(logind.calls(), (std::vector<std::string>{"TerminateSession 7", "TerminateSession 9", "Reboot false"}));
}

// The launcher UI's lock (command 37) locks this process's session on the lock thread; a session
// logind does not know is not locked, and the caller hears why.
TEST_F(CLauncherPlatformTest, TheConsoleIsLockedOnTheLockThreadThroughLogind) {
  if (!pal::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is missing";
  tvqtest::TempFolder folder("tvq-logind-lock");
  pal::testing::PrivateBus bus(folder);
  ASSERT_TRUE(bus.ready());
  pal::testing::StandInLogind logind(bus.address());
  ASSERT_TRUE(logind.ok());
  pal::testing::FakeSessionsScope sessions;
  pal::setLockSessionBusForTesting(bus.address());
  sessions.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 7;
  EXPECT_FALSE(CLauncherPlatform::lockSession().isError());
  EXPECT_EQ(logind.locked(), std::vector<std::string>{"7"});
  sessions.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 404;
  zttest::LogLines log;
  const ZTResult refused = CLauncherPlatform::lockSession();
  pal::setLockSessionBusForTesting("");
  EXPECT_EQ(refused.getCode(), ztResultFromWin32(u"LockSession", 7022).getCode());
  EXPECT_EQ(log.count(u"could not lock the session (7022)"), 1);
}

// A keep-awake thread that has not ended 5,000 ms after its stop is logged, and the stop still
// waits for its end before the thread object goes.
TEST_F(CLauncherPlatformTest, AKeepAwakeThreadThatOutlastsTheJoinIsLoggedAndWaitedFor) {
  std::atomic<bool> release{false};
  std::atomic<int32_t> asked{0};
  s_.keepAwake = [&] {
    ++asked;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return -1;
  };
  zttest::LogLines log;
  CLauncherPlatform platform(s_);
  platform.startUnattendedThread(true);
  platform.startUnattendedThread(false);
  ASSERT_TRUE(tvqtest::eventually([&] { return asked == 1; }));
  std::thread releaser([&] {
    tvqtest::eventually([&] { return log.count(u"joining the unattended thread failed") > 0; });
    release = true;
  });
  platform.stopUnattendedThread();
  EXPECT_TRUE(release) << "the stop waited for the thread";
  releaser.join();
  EXPECT_EQ(log.count(u"joining the unattended thread failed"), 1);
  EXPECT_EQ(asked, 1);
  platform.stopUnattendedThread();
}

TEST_F(CLauncherPlatformTest, ASafeModeRebootIsRestoredAfterTheSimulatedStart) {
  root_.write("boot/grub/grubenv", "# GRUB Environment Block\n");
  root_.write("proc/cmdline", "BOOT_IMAGE=/boot/vmlinuz-6.1.0 root=/dev/vda1 ro\n");
  root_.write("tools/grub-reboot", "#!/bin/sh\necho \"next_entry=$2\" >> \"$TVQ_SYSROOT/boot/grub/grubenv\"\n");
  std::filesystem::permissions(root_ / "tools/grub-reboot", std::filesystem::perms(0755));
  pal::setBootToolFolder(root_ / "tools");
  PlatformServices real = s_;
  real.bootSetup = [](bool safe) { return Boot::setup(safe); };
  real.bootRestore = [] { return Boot::restore(); };
  CLauncherPlatform platform(real);
  ASSERT_FALSE(platform.rebootEvent(request(true)).isError());
  EXPECT_NE(root_.read("boot/grub/grubenv").find("next_entry=tvq-safe"), std::string::npos);
  EXPECT_NE(root_.read("boot/grub/custom.cfg").find("systemd.unit=tvq-safe.target"), std::string::npos);
  EXPECT_TRUE(restoreEntriesPresent());
  EXPECT_EQ(log_, (std::vector<std::string>{"start type 2", "rejoin 17", "reboot", "pending 555"}));

  // The start into the safe target; the restore entry's "-restore_boot" puts the backup back.
  root_.write("proc/cmdline", "BOOT_IMAGE=/boot/vmlinuz-6.1.0 root=/dev/vda1 ro systemd.unit=tvq-safe.target\n");
  EXPECT_TRUE(Boot::isSafeModeStart());
  ASSERT_FALSE(Boot::restore().isError());
  EXPECT_EQ(root_.read("boot/grub/grubenv"), "# GRUB Environment Block\n");
  EXPECT_FALSE(root_.exists("boot/grub/custom.cfg"));
  EXPECT_FALSE(pal::bootBackupExists());
  pal::setBootToolFolder("");
}

TEST_F(CLauncherPlatformTest, TheSecureAttentionSequenceHasNoCounterpart) {
  EXPECT_EQ(SecureAttention::startSAS().getCode(), ZTError::eNotImplemented);
}

}  // namespace
