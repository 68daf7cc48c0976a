// The shell's monitors and its opening of local paths, through the fake shell (nothing is started).
#include "pal/gui/PalGuiShell.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace {

// Installs its own shell for as long as it lives. setFakeShell is given the member's address, so
// the destructor withdraws it before the member is gone, even when an ASSERT leaves the test
// early.
struct FakeShellScope {
  FakeShell shell;
  FakeShellScope() { setFakeShell(&shell); }
  ~FakeShellScope() { setFakeShell(nullptr); }
};

TEST(PalGuiShellTest, MonitorsAreTheFakeShellsOrTheWholeScreen) {
  std::vector<Rect> monitors;
  ASSERT_TRUE(getMonitorRects(monitors));
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0], (Rect{0, 0, getSystemMetrics(win32::SM_CXSCREEN_), getSystemMetrics(win32::SM_CYSCREEN_)}));
  FakeShellScope fake;
  fake.shell.monitors = {Rect{0, 0, 1920, 1080}, Rect{1920, 200, 3200, 1224}};
  // The vector still holds the single rectangle from the first call, so equality also shows that
  // the result replaces old contents.
  ASSERT_TRUE(getMonitorRects(monitors));
  EXPECT_EQ(monitors, fake.shell.monitors);
}

TEST(PalGuiShellTest, OnlyAbsolutePathsWithoutControlCharactersAreOpened) {
  FakeShellScope fake;
  EXPECT_TRUE(openLocalPath(u"/home/carla/Documents/report.txt"));
  EXPECT_FALSE(openLocalPath(u""));
  EXPECT_FALSE(openLocalPath(u"report.txt"));
  EXPECT_FALSE(openLocalPath(u"--help"));
  EXPECT_FALSE(openLocalPath(u"/tmp/a\nb"));
  // The four refused paths left no trace: only the accepted one reached the shell, as a narrow
  // string.
  EXPECT_EQ(fake.shell.opened, std::vector<std::string>{"/home/carla/Documents/report.txt"});
}

}  // namespace
}  // namespace pal
