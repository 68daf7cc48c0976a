// The hand cursor over a dialog item link on X11 (a private Xvfb), as the server shows it. The
// X11 part runs in a child program, since the display choice holds for a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

constexpr const char* kCodes = "2: no display, 3: no XTest or XFixes, 4: no dialog, 5: the cursor did not change, "
                               "9: a step timed out\n";

TEST(LinkCursorX11Test, ThePointerOverTheLinkShowsTheHand) {
  bool skipped = false;
  const tvqtest::ChildRun run = pal::x11test::runOnXvfb(TVQ_UILIB_LINK_CURSOR_X11_CHILD, {}, skipped, "640x480x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << kCodes << run.errorOutput;
}

TEST(LinkCursorX11Test, ThePointerMovedByXdotoolOverTheLinkShowsTheHand) {
  const char* xdotool = "/usr/bin/xdotool";
  if (!std::filesystem::exists(xdotool)) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_UILIB_LINK_CURSOR_X11_CHILD, {xdotool}, skipped, "640x480x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << kCodes << run.errorOutput;
}

}  // namespace
