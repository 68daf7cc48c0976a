// The safe-mode boot configuration against a temporary system root: stand-ins for grub-reboot and
// grub-editenv record their calls and edit the environment block as the real tools do; nothing
// reboots.
#include "launcher/safemode/Boot.h"


#include <gtest/gtest.h>

#include <filesystem>

#include "pal/boot/PalBoot.h"
#include "pal/security/PalSecurity.h"
#include "testsupport/TvqSysRoot.h"

namespace {

constexpr const char* kEnvBlock = "# GRUB Environment Block\nsaved_entry=0\n";
constexpr const char* kCmdline = "BOOT_IMAGE=/boot/vmlinuz-6.1.0-13-amd64 root=UUID=1234 ro quiet\n";

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("boot/grub/grubenv", kEnvBlock);
    root_.write("proc/cmdline", kCmdline);
    tool("grub-reboot", "echo \"$@\" >> \"$TVQ_SYSROOT/calls\"; echo \"next_entry=$2\" >> \"$TVQ_SYSROOT/boot/grub/grubenv\"");
    tool("grub-editenv", "echo \"$@\" >> \"$TVQ_SYSROOT/calls\"; sed -i '/^next_entry=/d' \"$1\"");
    pal::setBootToolFolder(root_ / "tools");
  }
  void TearDown() override { pal::setBootToolFolder(""); }
  void tool(const std::string& name, const std::string& body) {
    root_.write("tools/" + name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(root_ / ("tools/" + name), std::filesystem::perms(0755));
  }
  std::string calls() const { return root_.exists("calls") ? root_.read("calls") : ""; }

  tvqtest::SysRoot root_;
};

TEST_F(BootTest, SafeSetupWritesTheOneShotEntryAfterARootOnlyBackup) {
  ASSERT_EQ(Boot::setup(true).getCode(), ZTError::eNoError);

  const std::string menu = root_.read("boot/grub/custom.cfg");
  EXPECT_NE(menu.find("--id 'tvq-safe'"), std::string::npos) << menu;
  EXPECT_NE(menu.find("linux '/boot/vmlinuz-6.1.0-13-amd64' 'root=UUID=1234' 'ro' 'quiet' "
                      "'systemd.unit=tvq-safe.target'"),
            std::string::npos)
      << menu;
  EXPECT_NE(menu.find("initrd '/boot/initrd.img-6.1.0-13-amd64'"), std::string::npos) << menu;
  EXPECT_EQ(calls(), "--boot-directory=" + root_.path() + "/boot tvq-safe\n");
  EXPECT_NE(root_.read("boot/grub/grubenv").find("next_entry=tvq-safe"), std::string::npos);

  const std::string folder = pal::bootLocations().backupFolder;
  const std::filesystem::file_status st = std::filesystem::symlink_status(folder);
  EXPECT_EQ(st.type(), std::filesystem::file_type::directory);
  EXPECT_EQ(st.permissions(), std::filesystem::perms(0700));
  uint32_t owner = 0;
  ASSERT_TRUE(pal::posixFileOwner(folder, owner));
  EXPECT_EQ(owner, pal::effectiveUserId());
  EXPECT_EQ(root_.read("var/lib/tvq/boot-backup/grubenv"), kEnvBlock);
}

TEST_F(BootTest, ASecondSetupKeepsTheFirstBackupAndChangesNothing) {
  ASSERT_EQ(Boot::setup(true).getCode(), ZTError::eNoError);
  const std::string env = root_.read("boot/grub/grubenv");
  EXPECT_EQ(Boot::setup(true).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(Boot::setup(false).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(root_.read("boot/grub/grubenv"), env);
  EXPECT_EQ(root_.read("var/lib/tvq/boot-backup/grubenv"), kEnvBlock);
}

TEST_F(BootTest, ANormalSetupWithoutAPendingOneShotNeedsNoChange) {
  EXPECT_EQ(Boot::setup(false).getCode(), ZTError::eEnd);
  EXPECT_FALSE(pal::bootBackupExists());
  EXPECT_EQ(calls(), "");
}

TEST_F(BootTest, ANormalSetupClearsAPendingOneShotAfterTheBackup) {
  root_.write("boot/grub/grubenv", std::string(kEnvBlock) + "next_entry=other\n");
  ASSERT_EQ(Boot::setup(false).getCode(), ZTError::eNoError);
  EXPECT_EQ(root_.read("boot/grub/grubenv"), kEnvBlock);
  EXPECT_NE(calls().find("unset next_entry"), std::string::npos);
  EXPECT_TRUE(pal::bootBackupExists());
}

TEST_F(BootTest, AFailedStepLeavesTheConfigurationAndNoBackup) {
  struct Case {
    const char* what;
    const char* cmdline;
    bool failingTool;
  } cases[] = {
      {"grub-reboot fails", kCmdline, true},
      {"the kernel has no image", "root=/dev/sda1 ro\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root_.write("boot/grub/custom.cfg", "menuentry 'mine' {}\n");
    root_.write("proc/cmdline", c.cmdline);
    if (c.failingTool) tool("grub-reboot", "exit 1");
    const ZTResult r = Boot::setup(true);
    EXPECT_TRUE(r.isError());
    EXPECT_NE(r.getCode(), ZTError::eBadStatus);
    EXPECT_EQ(root_.read("boot/grub/custom.cfg"), "menuentry 'mine' {}\n");
    EXPECT_EQ(root_.read("boot/grub/grubenv"), kEnvBlock);
    EXPECT_FALSE(pal::bootBackupExists());
  }
}

TEST_F(BootTest, RestorePutsBackWhatWasThereAndRemovesTheBackup) {
  for (bool hadMenu : {false, true}) {
    SCOPED_TRACE(hadMenu);
    if (hadMenu) root_.write("boot/grub/custom.cfg", "menuentry 'mine' {}\n");
    ASSERT_EQ(Boot::setup(true).getCode(), ZTError::eNoError);
    ASSERT_EQ(Boot::restore().getCode(), ZTError::eNoError);
    EXPECT_EQ(root_.read("boot/grub/grubenv"), kEnvBlock);
    EXPECT_EQ(root_.exists("boot/grub/custom.cfg"), hadMenu);
    if (hadMenu) {
      EXPECT_EQ(root_.read("boot/grub/custom.cfg"), "menuentry 'mine' {}\n");
    }
    EXPECT_FALSE(pal::bootBackupExists());
  }
  EXPECT_EQ(Boot::restore().getCode(), ZTError::eUnexpected);
}

TEST_F(BootTest, RestoreRefusesABackupFolderPlantedAsALink) {
  root_.write("elsewhere/grubenv", "planted\n");
  root_.write("var/lib/tvq/.keep", "");
  std::filesystem::create_directory_symlink(root_ / "elsewhere", pal::bootLocations().backupFolder);
  EXPECT_TRUE(Boot::restore().isError());
  EXPECT_EQ(root_.read("boot/grub/grubenv"), kEnvBlock);
  EXPECT_EQ(Boot::setup(true).getCode(), ZTError::eBadStatus);
}

TEST_F(BootTest, SafeModeIsToldFromTheKernelCommandLine) {
  EXPECT_FALSE(Boot::isSafeModeStart());
  root_.write("proc/cmdline", "BOOT_IMAGE=/boot/vmlinuz root=/dev/sda1 systemd.unit=tvq-safe.target\n");
  EXPECT_TRUE(Boot::isSafeModeStart());
  root_.write("proc/cmdline", "systemd.unit=tvq-safe.targetx\n");
  EXPECT_FALSE(Boot::isSafeModeStart());
}

}  // namespace
