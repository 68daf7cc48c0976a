// An owner-drawn popup menu on X11 (a private Xvfb): opened by a real right-click and chosen by a
// real click, it answers the chosen command. The X11 part runs in a child program, since the
// display choice holds for a process.
#include <gtest/gtest.h>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

TEST(MenuX11Test, APopupOpenedByARightClickAnswersTheClickedCommand) {
  bool skipped = false;
  const tvqtest::ChildRun run = pal::x11test::runOnXvfb(TVQ_UILIB_MENU_X11_CHILD, {}, skipped, "640x480x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: no XTest, 4: no window, 5: another command, 9: a step timed out\n"
                             << run.errorOutput;
}

}  // namespace
