#include "runtime/desktop/ZTDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalDesktop.h"
#include "pal/window/PalWindow.h"
#include "runtime/desktop/ZTBrowser.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "runtime/desktop/ZTWindowFinder.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/processes/ZTProcessTestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using zttest::narrow;

struct InputScope {
  explicit InputScope(const pal::InputDesktopOverride& o) { pal::setInputDesktopForTesting(&o); }
  ~InputScope() { pal::setInputDesktopForTesting(nullptr); }
};

TEST(ZTDesktopTest, InputDesktopAnswers) {
  EXPECT_EQ(ZTDesktop::isDefaultDesktopActive().getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTDesktop::isWinlogonDesktopActive().getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTDesktop::isInputDesktop(u"DEFAULT").getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTDesktop::isInputDesktop(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTDesktop::isSameDesktop(0, pal::threadDesktop()).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTDesktop::sendCtrlAltDel().getCode(), ZTError::eNotImplemented);
  {
    InputScope locked({nullptr, 0});
    const ZTResult r = ZTDesktop::isDefaultDesktopActive();
    EXPECT_EQ(r.getCode(), ZTError::eBadHandle);
    EXPECT_NE(std::u16string(r.getMessage()).find(u"probably the workstation is locked"), std::u16string::npos);
    // Switching must not read the same missing handle as success.
    EXPECT_EQ(ZTDesktop::switchToInputDesktop().getCode(), ZTError::eBadHandle);
  }
  {
    InputScope denied({nullptr, pal::win32::ERROR_ACCESS_DENIED_});
    EXPECT_NE(std::u16string(ZTDesktop::isDefaultDesktopActive().getMessage()).find(u"\"OpenInputDesktop\""),
              std::u16string::npos);
  }
  InputScope secure({u"Winlogon", 0});
  EXPECT_EQ(ZTDesktop::isWinlogonDesktopActive().getCode(), ZTStatus::eYes);
}

TEST(ZTDesktopTest, SwitchingMovesOnlyTheCallingThread) {
  // No secure desktop: the switch fails with the Win32 reason.
  EXPECT_NE(std::u16string(ZTDesktop::switchToWinlogonDesktop().getMessage()).find(u"\"OpenDesktop\""),
            std::u16string::npos);
  EXPECT_FALSE(ZTDesktop::switchToInputDesktop().isError()) << "already there: nothing changes";

  InputScope secure({u"Winlogon", 0});
  std::thread([] {
    ASSERT_FALSE(ZTDesktop::switchToInputDesktop().isError());
    std::u16string name;
    ASSERT_TRUE(pal::desktopName(pal::threadDesktop(), name));
    EXPECT_EQ(name, u"Winlogon") << "the handle in use stayed open for the thread";
  }).join();
  std::u16string name;
  ASSERT_TRUE(pal::desktopName(pal::threadDesktop(), name));
  EXPECT_EQ(name, u"Default");

  // Before Vista the secure attention sequence goes to the secure desktop's windows.
  pal::OsVersionInfo xp;
  xp.majorVersion = 5;
  xp.minorVersion = 1;
  xp.platformId = 2;
  ZTPlatformOverrides old;
  old.version = &xp;
  ZTPlatform::setOverridesForTesting(&old);
  EXPECT_EQ(ZTDesktop::sendCtrlAltDel().getCode(), ZTError::eNoError);
  pal::setInputDesktopForTesting(nullptr);
  EXPECT_EQ(ZTDesktop::sendCtrlAltDel().getCode(), ZTError::eSomeError) << "no Winlogon to switch to";
  ZTPlatform::setOverridesForTesting(nullptr);
}

int64_t quietProc(pal::WindowHandle, uint32_t, uint64_t, int64_t) { return 0; }

struct WindowsFixture : ::testing::Test {
  static void SetUpTestSuite() { pal::registerWindowClass(u"ZTDesktopTest", &quietProc, -1); }
  pal::WindowHandle make(const char16_t* title) {
    const pal::WindowHandle w = pal::createWindow(u"ZTDesktopTest", 0, 0, nullptr);
    pal::setWindowText(w, title);
    made_.push_back(w);
    return w;
  }
  void TearDown() override {
    for (auto w : made_) pal::destroyWindow(w);
  }
  std::vector<pal::WindowHandle> made_;
};

using ZTWindowFinderTest = WindowsFixture;

TEST_F(ZTWindowFinderTest, FirstMatchOtherThanTheExcluded) {
  const pal::WindowHandle viewer = make(u"Session viewer - Remote");
  const pal::WindowHandle other = make(u"Remote help");
  ZTWindowFinder finder;
  struct Case {
    const char16_t* title;
    pal::WindowHandle excluded, expected;
  } cases[] = {
      {u"viewer", 0, viewer},   {u"Remote", 0, viewer},        {u"Remote", viewer, other},
      {u"VIEWER", 0, 0},        {u"Session viewer", viewer, 0}, {u"Nothing like it", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(finder.findWindow(c.title, c.excluded), c.expected) << narrow(c.title);
  EXPECT_NE(finder.findWindow(u"", 0), 0u) << "an empty title matches any window";
}

using ZTWin32UtilsTest = WindowsFixture;

TEST_F(ZTWin32UtilsTest, TransparencyAndForeground) {
  const pal::WindowHandle w = make(u"w");
  uint32_t key = 0, flags = 0;
  uint8_t alpha = 0;
  EXPECT_EQ(ZTWin32Utils::setWindowTransparency(w, 256).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTWin32Utils::setWindowTransparency(0x7777, 10).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(ZTWin32Utils::setWindowTransparency(w, 128).isError());
  EXPECT_TRUE(pal::windowExStyle(w) & pal::win32::WS_EX_LAYERED_);
  ASSERT_TRUE(pal::getLayeredWindowAttributes(w, key, alpha, flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags, pal::win32::LWA_ALPHA_);
  ASSERT_FALSE(ZTWin32Utils::setWindowTransparency(w, 255).isError());
  EXPECT_FALSE(pal::windowExStyle(w) & pal::win32::WS_EX_LAYERED_) << "255 only removes the layered style";

  EXPECT_TRUE(ZTWin32Utils::forceForegroundWindow(w, false));
  EXPECT_EQ(pal::foregroundWindow(), w);
  EXPECT_FALSE(ZTWin32Utils::forceForegroundWindow(0x7777, true));
}

// A recording opener: each argument on a line of its own, into the root's out/args file.
class ZTBrowserTest : public WindowsFixture {
 protected:
  void SetUp() override {
    if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the browser lookup is the service's, which runs as root";
    std::filesystem::create_directories(root_.path() + "/bin");
    std::filesystem::create_directories(out());
    std::filesystem::permissions(root_.path(), static_cast<std::filesystem::perms>(0755));
    std::filesystem::permissions(root_.path() + "/bin", static_cast<std::filesystem::perms>(0755));
    std::filesystem::permissions(out(), static_cast<std::filesystem::perms>(0777));
    const std::string script = root_.path() + "/bin/rec";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << out() << "/args\n";
    std::filesystem::permissions(script, static_cast<std::filesystem::perms>(0755));
    ZTBrowser::setOpenerForTesting(u"C:\\bin\\rec");
  }
  void TearDown() override {
    ZTBrowser::setOpenerForTesting(nullptr);
    WindowsFixture::TearDown();
  }
  std::string out() const { return root_.path() + "/out"; }
  std::string recorded() {
    std::ifstream in(out() + "/args");
    std::stringstream s;
    s << in.rdbuf();
    std::filesystem::remove(out() + "/args");
    return s.str();
  }
  void asUser() { sessions_.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 2; }

  tvqtest::SysRoot root_;
  zttest::FakeSessionsScope sessions_;
};

TEST_F(ZTBrowserTest, AddressesAreCleanedAndPassedAsOneArgument) {
  asUser();
  struct Case {
    const char16_t* url;
    const char* opened;
  } cases[] = {
      {u" www.exa mple.com\t/x", "http://www.example.com/x\n"},
      {u"HTTP://example.com", "http://HTTP://example.com\n"},
      {u"https://example.com/?q=\"a b\"", "https://example.com/?q=\"ab\"\n"},
      {u"ftp://files.example.com", "ftp://files.example.com\n"},
      {u"--help", "http://--help\n"},
      {u"http://x.example/$(id);`id`", "http://x.example/$(id);`id`\n"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(ZTBrowser::showPage(c.url, u"", 0, true).isError());
    EXPECT_EQ(recorded(), c.opened) << narrow(c.url);
  }
  // Directly, a leading dash would be an option: refused, nothing started.
  EXPECT_FALSE(ZTBrowser::navigateTo(u"--new-window"));
  EXPECT_FALSE(ZTBrowser::navigateTo(u""));
  EXPECT_EQ(recorded(), "");
  EXPECT_TRUE(ZTBrowser::navigateTo(u"http://a.example/ \"quoted\" -x"));
  EXPECT_EQ(recorded(), "http://a.example/ \"quoted\" -x\n");

  // A window with the title is brought forward instead.
  const pal::WindowHandle w = make(u"Example - Browser");
  pal::showWindow(w, pal::win32::SW_MINIMIZE_);
  ASSERT_FALSE(ZTBrowser::showPage(u"example.com", u"Example", 0, true).isError());
  EXPECT_EQ(recorded(), "");
  EXPECT_FALSE(pal::isIconic(w));
  EXPECT_EQ(pal::foregroundWindow(), w);
  ASSERT_FALSE(ZTBrowser::showPage(u"example.com", u"Example", w, true).isError());
  EXPECT_EQ(recorded(), "http://example.com\n") << "the excluded window does not count";
}

TEST_F(ZTBrowserTest, RegisteredBrowserPath) {
  ZTClearEntry machine(u"SOFTWARE/Classes/http/shell/open/command", 0, 0);
  ZTClearEntry user(u"SOFTWARE/Classes/http/shell/open/command", 1, 0);
  EXPECT_TRUE(ZTBrowser::getDefaultBrowserPath().empty()) << "nothing registered";
  struct Case {
    const char16_t* command;
    const char* path;
  } cases[] = {
      {u"\"C:\\Program Files\\Web\\web.exe\" -- \"%1\"", "C:\\Program Files\\Web\\web.exe"},
      {u"\"C:\\unterminated.exe", ""},
      {u"C:\\Web\\web.exe -url %1", "C:\\Web\\web.exe"},
      {u"C:\\WEB\\WEB.EXE %1", "C:\\WEB\\WEB.EXE"},
      {u"C:\\Web\\a.exe\\b.EXE", "C:\\Web\\a.exe"},
      {u"web %1", ""},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(machine.writeString(u"", c.command).isError());
    EXPECT_EQ(narrow(ZTBrowser::getDefaultBrowserPath().c_str()), c.path) << narrow(c.command);
  }
  ASSERT_FALSE(user.writeString(u"", u"\"C:\\mine.exe\"").isError());
  EXPECT_EQ(narrow(ZTBrowser::getDefaultBrowserPath().c_str()), "C:\\mine.exe") << "the user's choice first";
  asUser();
  EXPECT_TRUE(ZTBrowser::getDefaultBrowserPath().empty()) << "only the service looks it up";
}

TEST_F(ZTBrowserTest, TheServiceOpensAsTheSessionUser) {
  const std::optional<uint32_t> nobody = zttest::nobodyUid();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  sessions_.sessions->users[0] = *nobody;
  ZTClearEntry machine(u"SOFTWARE/Classes/http/shell/open/command", 0, 0);
  ASSERT_FALSE(machine.writeString(u"", u"\"C:\\bin\\rec.exe\" \"%1\"").isError());
  ASSERT_TRUE(ZTBrowser::navigateTo(u"http://a.example/\"x y\" -z"));
  ASSERT_TRUE(tvqtest::eventually([&] { return std::filesystem::exists(out() + "/args"); }));
  uint32_t owner = 0;
  ASSERT_TRUE(pal::posixFileOwner(out() + "/args", owner));
  EXPECT_EQ(owner, *nobody);
  ASSERT_TRUE(tvqtest::eventually([&] {
    std::ifstream in(out() + "/args");
    std::string line;
    return std::getline(in, line) && line == "http://a.example/\"x y\" -z";
  }));
}

}  // namespace
