// The boot tools are those of the system root whose boot configuration changes: stand-ins in the
// root's /usr/sbin record their arguments; nothing outside the root is run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/boot/PalBoot.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// Sets up a root with a GRUB environment block and a kernel command line but no tools; a test adds
// those it needs with tool().
class PalBootToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("boot/grub/grubenv", "# GRUB Environment Block\n");
    root_.write("proc/cmdline", "BOOT_IMAGE=/boot/vmlinuz-6.1.0 root=/dev/vda1 ro\n");
  }
  void tool(const std::string& name) {
    // The script appends its own name and arguments as one line to the file "calls", so several
    // runs keep their order. It finds the root through TVQ_SYSROOT in the environment it is
    // started with.
    root_.write("usr/sbin/" + name, "#!/bin/sh\necho \"" + name + " $*\" >> \"$TVQ_SYSROOT/calls\"\n");
    std::filesystem::permissions(root_ / ("usr/sbin/" + name), std::filesystem::perms(0755));
  }
  std::string calls() const { return root_.exists("calls") ? root_.read("calls") : ""; }

  tvqtest::SysRoot root_;
};

TEST_F(PalBootToolTest, TheToolsAreTakenFromTheSystemRoot) {
  tool("grub-reboot");
  tool("grub-editenv");
  ASSERT_TRUE(pal::setOneShotBoot("tvq-safe", "Safe", "systemd.unit=tvq-safe.target"));
  ASSERT_TRUE(pal::clearOneShotBoot());
  // The whole record is compared, so an extra run, another order or a path outside the root would
  // fail.
  EXPECT_EQ(calls(), "grub-reboot --boot-directory=" + root_.path() + "/boot tvq-safe\n" +
                         "grub-editenv " + root_.path() + "/boot/grub/grubenv unset next_entry\n");
}

TEST_F(PalBootToolTest, ARootWithoutTheToolsRunsNoneAndFails) {
  EXPECT_FALSE(pal::setOneShotBoot("tvq-safe", "Safe", "systemd.unit=tvq-safe.target"));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NOT_SUPPORTED_);
  EXPECT_FALSE(pal::clearOneShotBoot());
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NOT_SUPPORTED_);
  EXPECT_EQ(calls(), "");
}

}  // namespace
