// The expert's reboot into safe mode and the rejoin after it, with the launcher joined through the
// gateway stand-in process over 127.0.0.1: session control's reboot request with safe mode writes
// the grub one-shot and the rejoin record under a fake reboot; the simulated start into the safe
// target runs the restore the service finds, and a launcher started for the rejoin reads the
// record and joins the same meeting through the stand-in's broker. The meeting to rejoin is the
// one the first launcher named to the service's start-here object before the reboot. Nothing
// reboots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GatewayWireLink.h"
#include "launcher/platform/CLauncherPlatform.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/safemode/Boot.h"
#include "launcher/storage/Preferences.h"
#include "launcher/tests/plugin/LauncherPluginFakes.h"
#include "launcher/tests/plugin/ServiceFakes.h"
#include "pal/boot/PalBoot.h"
#include "processes/service/CService.h"
#include "processes/service/CStartHereLoader.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/registry/ZTClearEntry.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

std::string rejoinU8(const ZTString& s) { return ZTUTF8String(s).data(); }

class SafeModeRejoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("boot/grub/grubenv", "# GRUB Environment Block\n");
    root_.write("proc/cmdline", "BOOT_IMAGE=/boot/vmlinuz-6.1.0 root=/dev/vda1 ro\n");
    root_.write("tools/grub-reboot", "#!/bin/sh\necho \"next_entry=$2\" >> \"$TVQ_SYSROOT/boot/grub/grubenv\"\n");
    std::filesystem::permissions(root_ / "tools/grub-reboot", std::filesystem::perms(0755));
    pal::setBootToolFolder(root_ / "tools");
    ASSERT_TRUE(wire_.start(folder_.file("ready"), folder_.file("records"), {}, false));
    port_ = wire_.port();
  }
  void TearDown() override {
    wire_.stop();
    pal::setBootToolFolder("");
  }

  // A launcher run by the service with the options `options`; its session control is `control`.
  LauncherServices services(const std::string& options, launchertest::FakeSessionControlPlugin& control) {
    const std::string line = "RDLAddress=127.0.0.1&RDLPort=" + std::to_string(port_) + "&" + options;
    LauncherServices s;
    s.commandLine = [line] { return ZTString(std::u16string(line.begin(), line.end()).c_str()); };
    s.getRdlLogging = [this](std::shared_ptr<IRdlLogging>& out) {
      out = logging_;
      return ZTResult(ZTError::eNoError);
    };
    s.getPlugin = [](const ZTString&, std::shared_ptr<IPlugin>&) { return ZTResult(ZTError::eNotFound); };
    s.makeTimers = [this](INotificationListener* l) -> std::shared_ptr<ILauncherTimers> {
      l->notifierReadyEvent();
      return timers_;
    };
    s.random = [](uint32_t& v) {
      v = 1;
      return ZTResult(ZTError::eNoError);
    };
    s.inSession.getPlugin = [&control](const ZTString&, std::shared_ptr<IPlugin>& out) {
      out = std::shared_ptr<IPlugin>(std::shared_ptr<IPlugin>{}, &control);
      return ZTResult(ZTError::eNoError);
    };
    s.inSession.getRdlLogging = s.getRdlLogging;
    s.unattendedSetup = UnattendedSetupServices::defaults();
    s.isRunningAsService = [] { return true; };
    PlatformServices& p = s.platform;
    p = PlatformServices::defaults();
    p.isLocalSystem = [] { return true; };
    p.startedByService = [] { return true; };
    p.commandLineValue = [](const char16_t*, ZTString&) { return false; };
    p.executableFolder = [] { return ZTString(u"C:\\opt\\tvq\\"); };
    p.setServiceStartType = [this](int32_t type) {
      journal_.add("start type " + std::to_string(type));
      return ZTResult(ZTError::eNoError);
    };
    p.reboot = [this] {
      journal_.add("reboot");
      return true;
    };
    return s;
  }
  size_t joins(const char* records = "records") const {
    std::ifstream in(folder_.file(records));
    size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.rfind("broker joinMeeting ", 0) == 0;
    return count;
  }
  std::string dump() const {
    std::string out;
    for (const std::string& l : const_cast<launchertest::Journal&>(journal_).lines()) out += l + "\n";
    std::ifstream in(folder_.file("records"));
    for (std::string line; std::getline(in, line);) out += "record " + line + "\n";
    return out;
  }
  static std::string restoreCommand() {
    ZTString value;
    ZTClearEntry(Preferences::productKey(), Preferences::kMachineHive, 0)
        .readString(CLauncherPlatform::restoreEntryName(), value, u"<none>");
    return rejoinU8(value);
  }

  tvqtest::SysRoot root_;
  tvqtest::TempFolder folder_{"tvq-safe-rejoin"};
  gatewaytest::GatewayWireLink wire_;
  int port_ = 0;
  launchertest::Journal journal_;
  std::shared_ptr<launchertest::FakeRdlLogging> logging_ = std::make_shared<launchertest::FakeRdlLogging>(journal_);
  std::shared_ptr<launchertest::TimerRecorder> timers_ = std::make_shared<launchertest::TimerRecorder>();
};

TEST_F(SafeModeRejoinTest, TheSessionComesBackAfterTheSafeModeReboot) {
  // The service's start-here object, which the launcher's service listener registers with.
  CStartHereLoader startHere;
  startHere.writeRebootReconnect(0);
  const launchertest::RegisteredClass startHereClass(static_cast<IServiceConnectionPointIpcAdapter*>(&startHere));
  {
    launchertest::FakeSessionControlPlugin control(journal_);
    control.control->participantId = 4711;
    CLauncherCustomerPlugin launcher(
        services("Action=Join&MeetingID=123-456-789&StartID=" + rejoinU8(startHereClass.startId()), control));
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return journal_.has("query 5"); })) << dump();
    EXPECT_EQ(joins(), 1u);

    // The expert asks for a reboot into safe mode.
    ASSERT_FALSE(control.control->listener()->rebootEvent(true).isError());
    EXPECT_TRUE(journal_.has("start type 2"));
    EXPECT_TRUE(journal_.has("reboot"));
    EXPECT_TRUE(launcher.actionManager() != nullptr);
    EXPECT_NE(root_.read("boot/grub/grubenv").find("next_entry=tvq-safe"), std::string::npos);
    EXPECT_NE(root_.read("boot/grub/custom.cfg").find(Boot::kSafeArgument), std::string::npos);
    EXPECT_TRUE(pal::bootBackupExists());
    EXPECT_EQ(restoreCommand(), "\"C:\\opt\\tvq\\tvq_system_customer\" -restore_boot");
    // The service was told which meeting to rejoin after the reboot.
    EXPECT_TRUE(CService::isRebootReconnectPending());
    // The machine goes down: session control leaves, the launcher with it.
    control.control->listener()->leaveEvent();
    ASSERT_FALSE(launcher.stoppedItself().wait(20000).isError());
    launcher.stop(ZTContainer());
  }

  // The start into the safe target: the service finds the restore entry and runs it, which puts
  // the boot configuration back.
  root_.write("proc/cmdline", "BOOT_IMAGE=/boot/vmlinuz-6.1.0 root=/dev/vda1 ro systemd.unit=tvq-safe.target\n");
  ASSERT_TRUE(Boot::isSafeModeStart());
  ASSERT_NE(restoreCommand().find("-restore_boot"), std::string::npos);
  ASSERT_FALSE(Boot::restore().isError());
  EXPECT_EQ(root_.read("boot/grub/grubenv"), "# GRUB Environment Block\n");
  EXPECT_FALSE(root_.exists("boot/grub/custom.cfg"));
  EXPECT_FALSE(pal::bootBackupExists());

  // After the start a new comm process connects to the gateway for the launcher the service starts
  // for the rejoin; it reads the record and joins again.
  wire_.stop();
  ASSERT_TRUE(wire_.start(folder_.file("ready2"), folder_.file("records2"), {}, false));
  port_ = wire_.port();
  launchertest::FakeSessionControlPlugin control(journal_);
  // The service's next start passes on the stored meeting, as a join, to the rejoining launcher.
  ZTString meeting;
  ASSERT_FALSE(startHere.readString(u"MeetingId", meeting).isError());
  EXPECT_EQ(rejoinU8(meeting), "123456789");
  startHere.writeRebootReconnect(0);
  CLauncherCustomerPlugin launcher(
      services("Action=Join&MeetingID=" + rejoinU8(meeting) + "&RestartReason=RebootReconnect", control));
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return control.control->listener() != nullptr; }));
  EXPECT_EQ(launcher.customerId(), 4711) << "the rejoin record written before the reboot";
  EXPECT_EQ(joins("records2"), 1u);
  control.control->listener()->leaveEvent();
  ASSERT_FALSE(launcher.stoppedItself().wait(20000).isError());
  launcher.stop(ZTContainer());
}

}  // namespace
