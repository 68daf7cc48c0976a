// The launcher's platform hooks around the user: the active build and the shortcuts that follow
// it, a child process's end, the wrong-user check after an unattended log-on, and the display's
// idle time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/platform/CLauncherPlatform.h"
#include "launcher/platform/CWrongUserCheck.h"
#include "launcher/platform/CustomerUtils.h"
#include "launcher/storage/Preferences.h"
#include "pal/desktop/PalScreenSaver.h"
#include "pal/files/PalLocations.h"
#include "pal/tests/gui/PalGuiXvfb.h"
#include "pal/text/PalText.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/registry/ZTClearEntry.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string userU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

class ActiveBuildTest : public ::testing::Test {
 protected:
  std::string desktopLink(const std::string& name = "Tessaly Ondrel Customer") const {
    return "home/" + pal::effectiveUidString() + "/Desktop/" + name + ".desktop";
  }
  std::string menuLink(const std::string& name = "Tessaly Ondrel Customer") const {
    return "home/" + pal::effectiveUidString() + "/.local/share/applications/Tessaly Ondrel/" + name + ".desktop";
  }
  std::string runEntry() const {
    ZTString value;
    ZTClearEntry(Preferences::runKey(), Preferences::kUserHive, 0).readString(Preferences::productDisplayName(), value, u"<none>");
    return userU8(value);
  }
  // The shortcuts of an older build: the desktop one under the current name, the menu one under
  // the former name.
  void olderShortcuts() const {
    root_.write(desktopLink(), "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/launcher\n");
    root_.write(menuLink("Tessaly Customer"), "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/launcher\n");
  }
  uint32_t active() const {
    uint32_t build = 0;
    return Preferences::getActiveVersion(build).isError() ? 0 : build;
  }

  tvqtest::SysRoot root_;
  const ZTString launcher_{u"C:\\opt\\tvq\\tvq_customer"};
};

TEST_F(ActiveBuildTest, ANewerBuildTakesOverTheShortcutsAndTheLogOnEntry) {
  olderShortcuts();
  ASSERT_FALSE(Preferences::setActiveVersion(300).isError());
  Preferences::setLoaderPath(launcher_);
  ASSERT_FALSE(Preferences::writeBool(u"RunAtLogon", ePrefBoth, Preferences::productKey(), true).isError());
  ASSERT_FALSE(CLauncherPlatform::setAsActiveBuild(309, launcher_).isError());
  EXPECT_EQ(active(), 309u);
  EXPECT_FALSE(root_.exists(menuLink("Tessaly Customer")));
  for (const std::string& file : {desktopLink(), menuLink()}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(root_.exists(file));
    EXPECT_NE(root_.read(file).find("Exec=\"" + root_.path() + "/opt/tvq/tvq_customer\" \"/Action MeetNow\" "
                                    "\"/Trigger Shortcut\"\n"),
              std::string::npos)
        << root_.read(file);
  }
  EXPECT_EQ(runEntry(), "\"C:\\opt\\tvq\\tvq_customer\" \"/Trigger RunAtLogon\"");
}

TEST_F(ActiveBuildTest, AFirstOrRepeatedActivationTouchesNoShortcut) {
  olderShortcuts();
  const std::string before = root_.read(desktopLink());
  // No build recorded yet: the record is written, nothing else.
  ASSERT_FALSE(CLauncherPlatform::setAsActiveBuild(309, launcher_).isError());
  EXPECT_EQ(active(), 309u);
  // The same build again only logs.
  ASSERT_FALSE(CLauncherPlatform::setAsActiveBuild(309, launcher_).isError());
  EXPECT_EQ(active(), 309u);
  EXPECT_EQ(root_.read(desktopLink()), before);
  EXPECT_TRUE(root_.exists(menuLink("Tessaly Customer")));
  EXPECT_FALSE(root_.exists(menuLink()));
  EXPECT_EQ(runEntry(), "<none>");
}

// The host's end is expected; any other child's takes the system process down with 2020, as seen
// by a parent through the low byte of the status. The launcher's plug-in object is the parent
// the plug-in host tells.
TEST(ChildTerminatedTest, OnlyTheHostMayEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::shared_ptr<IPlugin> plugin = makeLauncherCustomerPlugin();
  std::shared_ptr<IPluginParent> parent;
  ASSERT_FALSE(pluginQueryInterface(plugin, kPluginParentInterfaceId, parent).isError());
  ASSERT_NE(parent, nullptr);
  EXPECT_FALSE(parent->childTerminated(u"Host", 1).isError());
  EXPECT_FALSE(CLauncherPlatform::childTerminated(u"host").isError());
  EXPECT_EXIT(parent->childTerminated(u"Transfer", 2), ::testing::ExitedWithCode(2020 & 0xFF), "");
  EXPECT_EXIT(CLauncherPlatform::childTerminated(u"UICustomer"), ::testing::ExitedWithCode(2020 & 0xFF), "");
}

class WrongUserCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.tickCount = [this] { return now_; };
    s_.sleep = [this](uint32_t ms) { log_.push_back("sleep " + std::to_string(ms)); };
    s_.consoleUser = [this](uint32_t& id, ZTString& user) {
      id = 4;
      user = pal::utf8ToUtf16(consoleUser_).c_str();
      return !consoleUser_.empty();
    };
    s_.storedUser = [this](ZTString& user) {
      user = pal::utf8ToUtf16(storedUser_).c_str();
      return storedStored_;
    };
    s_.logoff = [this](uint32_t id) {
      log_.push_back("logoff " + std::to_string(id));
      return logoffWorks_;
    };
  }

  WrongUserServices s_;
  std::vector<std::string> log_;
  uint64_t now_ = 100000;
  std::string consoleUser_ = "mallory", storedUser_ = "Alice";
  bool storedStored_ = true, logoffWorks_ = true;
};

TEST_F(WrongUserCheckTest, OnlyAnotherUserWithinTheWindowIsLoggedOff) {
  struct Case {
    const char* name;
    bool arm;
    uint64_t later;
    bool unattended;
    const char* console;
    const char* stored;
    bool logoffWorks;
    bool ended;
    std::vector<std::string> log;
  } cases[] = {
      {"another user", true, 4000, true, "mallory", "Alice", true, true, {"sleep 500", "logoff 4"}},
      {"the stored user in another case", true, 0, true, "alice", "Alice", true, false, {"sleep 500"}},
      {"the log-off fails", true, 0, true, "mallory", "Alice", false, false, {"sleep 500", "logoff 4"}},
      {"not unattended", true, 0, false, "mallory", "Alice", true, false, {"sleep 500"}},
      {"nothing stored", true, 0, true, "mallory", "", true, false, {"sleep 500"}},
      {"nobody on the console", true, 0, true, "", "Alice", true, false, {"sleep 500"}},
      {"not armed", false, 0, true, "mallory", "Alice", true, false, {}},
      {"the window has passed", true, 5001, true, "mallory", "Alice", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    consoleUser_ = c.console;
    storedUser_ = c.stored;
    logoffWorks_ = c.logoffWorks;
    now_ = 100000;
    CWrongUserCheck check(s_);
    check.arm(c.arm);
    now_ += c.later;
    EXPECT_EQ(check.onSessionLogon(c.unattended), c.ended);
    EXPECT_EQ(log_, c.log);
    // The check is used up either way: the next log-on is not checked.
    EXPECT_FALSE(check.pending());
    EXPECT_FALSE(check.onSessionLogon(c.unattended));
  }
}

TEST_F(WrongUserCheckTest, ADroppedCheckChecksNothing) {
  CWrongUserCheck check(s_);
  check.arm(true);
  EXPECT_TRUE(check.pending());
  check.arm(false);
  EXPECT_FALSE(check.onSessionLogon(true));
  EXPECT_TRUE(log_.empty());
}

// The idle time of a private X server: it grows while nothing happens and starts again at input.
class DisplayScope {
 public:
  explicit DisplayScope(const std::string& display) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayScope() {
    if (old_.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(LastInputTest, TheDisplaysIdleTimeStartsAgainAtInput) {
  pal::x11test::PrivateXvfb server;
  if (!pal::x11test::PrivateXvfb::installed()) GTEST_SKIP() << "no Xvfb";
  ASSERT_FALSE(server.display().empty());
  DisplayScope scope(server.display());
  // A client that stays: the server starts afresh (and its idle time with it) whenever its last
  // client leaves, as each query's own connection does.
  std::unique_ptr<pal::desktop::ScreenSaver> saver = pal::desktop::openX11ScreenSaver(server.display().c_str());
  ASSERT_NE(saver, nullptr);
  int64_t idle = -1;
  ASSERT_TRUE(tvqtest::eventually([&] { return !CustomerUtils::getLastInputInfo(idle).isError() && idle >= 2000; })) << idle;
  ASSERT_TRUE(saver->movePointer(10, 10));
  int64_t after = -1;
  ASSERT_FALSE(CustomerUtils::getLastInputInfo(after).isError());
  EXPECT_GE(after, 0);
  EXPECT_LT(after, idle);

  saver.reset();
  server.stop();
  EXPECT_EQ(CustomerUtils::getLastInputInfo(after).getCode(), ZTError::eNotImplemented);
}

}  // namespace
