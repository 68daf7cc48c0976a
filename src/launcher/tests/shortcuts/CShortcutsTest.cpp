// The product's shortcuts as desktop entries under a temporary home: what they start, the folders
// they live in, the former name's handling, and desktop-file-validate's verdict on each.
#include "launcher/shortcuts/CShortcuts.h"


#include <gtest/gtest.h>

#include <filesystem>

#include "pal/files/PalLocations.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/wait/PalWait.h"
#include "pal/text/PalText.h"
#include "runtime/desktop/ZTBrowser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string linkU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

class CShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tvqtest::shellRun("command -v desktop-file-validate"))
      GTEST_SKIP() << "desktop-file-validate is missing (scripts/setup.sh installs desktop-file-utils)";
  }
  std::string home() const { return "home/" + pal::effectiveUidString(); }
  std::string desktopLink(const std::string& name = "Tessaly Ondrel Customer") const {
    return home() + "/Desktop/" + name + ".desktop";
  }
  std::string menuLink(const std::string& name = "Tessaly Ondrel Customer") const {
    return home() + "/.local/share/applications/Tessaly Ondrel/" + name + ".desktop";
  }
  // desktop-file-validate's complaints; empty when it accepts the file.
  std::string validate(const std::string& relative) const {
    std::string out;
    tvqtest::shellOutput("desktop-file-validate '" + (root_ / relative) + "' 2>&1; echo rc=$?", out);
    return out == "rc=0\n" ? "" : out;
  }

  tvqtest::SysRoot root_;
};

TEST_F(CShortcutsTest, CreatedShortcutsStartAMeetNowAndPassTheValidator) {
  ZTString link;
  ASSERT_FALSE(CShortcuts::createDesktopShortcut(u"C:\\opt\\tvq\\tvq_system_customer", u"", link).isError());
  ASSERT_FALSE(CShortcuts::createStartMenuShortcut(u"C:\\opt\\tvq\\tvq_system_customer", u"", link).isError());
  for (const std::string& file : {desktopLink(), menuLink()}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(root_.exists(file));
    EXPECT_EQ(validate(file), "");
    const std::string text = root_.read(file);
    EXPECT_NE(text.find("Exec=\"" + root_.path() + "/opt/tvq/tvq_system_customer\" \"/Action MeetNow\" "
                        "\"/Trigger Shortcut\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(std::filesystem::status(root_ / file).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
  }
}

TEST_F(CShortcutsTest, ReservedCharactersInTheCommandAreEscaped) {
  ZTString link;
  ASSERT_FALSE(CShortcuts::createDesktopShortcut(u"C:\\my apps\\a$b\\launcher", u"\"/Name 100%\" `x` $HOME", link).isError());
  EXPECT_EQ(validate(desktopLink()), "");
  const std::string text = root_.read(desktopLink());
  EXPECT_NE(text.find("Exec=\"" + root_.path() + "/my apps/a\\\\$b/launcher\" \"/Name 100%%\" \"\\\\`x\\\\`\" "
                      "\"\\\\$HOME\"\n"),
            std::string::npos)
      << text;
}

TEST_F(CShortcutsTest, UpdatingWritesOnlyWhereAShortcutExists) {
  ZTString link;
  ASSERT_FALSE(CShortcuts::shortcut(CShortcuts::eDesktop, CShortcuts::eUpdate, u"C:\\new", u"", link).isError());
  EXPECT_FALSE(root_.exists(desktopLink()));
  EXPECT_EQ(CShortcuts::shortcut(2, CShortcuts::eCreate, u"C:\\new", u"", link).getCode(), ZTError::eNotImplemented);
  ASSERT_FALSE(CShortcuts::shortcut(CShortcuts::eDesktop, CShortcuts::eCreate, u"C:\\old", u"", link).isError());
  ASSERT_FALSE(CShortcuts::shortcut(CShortcuts::eDesktop, CShortcuts::eUpdate, u"C:\\new", u"", link).isError());
  EXPECT_NE(root_.read(desktopLink()).find("/new\""), std::string::npos);
  ASSERT_FALSE(CShortcuts::shortcut(CShortcuts::eDesktop, CShortcuts::eRemove, u"", u"", link).isError());
  EXPECT_FALSE(root_.exists(desktopLink()));
}

TEST_F(CShortcutsTest, ActivationRetiresTheFormerName) {
  // Desktop: both names exist, the former goes. Start menu: only the former, it becomes current.
  root_.write(desktopLink("Tessaly Customer"), "[Desktop Entry]\n");
  root_.write(desktopLink(), "[Desktop Entry]\n");
  root_.write(menuLink("Tessaly Customer"), "[Desktop Entry]\n");
  ASSERT_FALSE(CShortcuts::activateShortcuts(u"C:\\opt\\tvq\\tvq_launcher", u"").isError());
  EXPECT_FALSE(root_.exists(desktopLink("Tessaly Customer")));
  EXPECT_FALSE(root_.exists(menuLink("Tessaly Customer")));
  for (const std::string& file : {desktopLink(), menuLink()}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(root_.exists(file));
    EXPECT_NE(root_.read(file).find("/opt/tvq/tvq_launcher\""), std::string::npos);
    EXPECT_EQ(validate(file), "");
  }
}

TEST_F(CShortcutsTest, TheLogOnStartEntry) {
  ASSERT_FALSE(CShortcuts::writeAutostart(u"C:\\opt\\tvq\\tvq_launcher", u"\"/Trigger RunAtLogon\"").isError());
  const std::string file = home() + "/.config/autostart/Tessaly Ondrel Customer.desktop";
  ASSERT_TRUE(root_.exists(file));
  EXPECT_EQ(validate(file), "");
  EXPECT_NE(root_.read(file).find("\"/Trigger RunAtLogon\""), std::string::npos);
  ASSERT_FALSE(CShortcuts::removeAutostart().isError());
  EXPECT_FALSE(root_.exists(file));
  EXPECT_FALSE(CShortcuts::removeAutostart().isError());
}

TEST_F(CShortcutsTest, AddressesAreHttpsOnly) {
  root_.write("opener", "#!/bin/sh\necho \"$@\" >> \"" + root_.path() + "/opened\"\n");
  std::filesystem::permissions(root_ / "opener", std::filesystem::perms(0755));
  ZTBrowser::setOpenerForTesting(u"C:\\opener");
  // A user's process in a session of its own: the opener runs as this process.
  pal::testing::FakeSessionsScope sessions;
  sessions.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 2;
  CShortcuts::Link link;
  link.path = u"C:\\support.desktop";
  link.internet = true;
  for (const char16_t* refused : {u"http://example.org/", u"file:///etc/passwd", u"javascript:alert(1)", u"https://"}) {
    link.target = refused;
    EXPECT_EQ(CShortcuts::createInet(link).getCode(), ZTError::ePreconditionFailed) << linkU8(refused);
    EXPECT_EQ(CShortcuts::openAddress(refused).getCode(), ZTError::ePreconditionFailed) << linkU8(refused);
  }
  EXPECT_FALSE(root_.exists("support.desktop"));
  EXPECT_FALSE(root_.exists("opened"));
  link.target = u"https://support.example.org/help";
  ASSERT_FALSE(CShortcuts::createInet(link).isError());
  EXPECT_EQ(validate("support.desktop"), "");
  EXPECT_FALSE(CShortcuts::openAddress(u"https://support.example.org/help").isError());
  EXPECT_EQ(root_.read("opened"), "https://support.example.org/help\n");
  ZTBrowser::setOpenerForTesting(nullptr);
}

}  // namespace
