// The same window painted headless and on X11 (a private Xvfb) gives the same pixels, and the
// user's input on its X window reaches it as window messages. The X11 part runs in child programs, since the display choice holds for a process and the server goes
// away when the test ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/tests/gui/PalGuiXvfb.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"

namespace {

using pal::x11test::runOnXvfb;

// runOnXvfb sets skipped when /usr/bin/Xvfb is absent and then returns an empty ChildRun, so the
// skip has to be decided before run is looked at. A server that does not come up is a failure
// instead: runOnXvfb records it, and the empty run goes on to the checks here.
TEST(GuiX11Test, AWindowShowsTheSamePixelsOnX11AsHeadless) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_CHILD, {}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  // The exit code means something only for a child that ended by itself, so this stops the test
  // before the code is compared.
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: no pixels, 4: sizes differ, 5: pixels differ\n" << run.errorOutput;
}

TEST(GuiX11Test, RegionColourKeyAndAlphaShapeTheXWindow) {
  bool skipped = false;
  // The scenario follows the display in the child's arguments: on display 63 the child gets ":63"
  // as argv[1] and "shape" as argv[2].
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_CHILD, {"shape"}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "6: wrong opacity, 7: a pixel inside the shape differs, 8: a pixel outside shows\n"
                             << run.errorOutput;
}

TEST(GuiX11Test, AColourKeySetBeforePaintingShapesTheXWindowAfterEachPaint) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_CHILD, {"keyfirst"}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "3: no pixels, 9: a key pixel shows, 10: a painted pixel is missing\n"
                             << run.errorOutput;
}

TEST(GuiX11Test, ATopMostWindowStaysAboveAWindowShownAfterIt) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_CHILD, {"topmost"}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  // Exit codes belong to one child and its scenarios: 11 means a covered window here but wrong
  // messages in the input child. A new code needs its meaning added to the text of the test that
  // runs it.
  EXPECT_EQ(run.exitCode, 0) << "3: no pixels, 11: the later window covers the top-most one\n" << run.errorOutput;
}

TEST(GuiX11Test, TheWindowManagersWorkAreaAndTheAttentionOfAMinimisedWindow) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_CHILD, {"desktop"}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "14: wrong work area, 15: wrong taskbar, 16: wrong attention hints\n"
                             << run.errorOutput;
}

// Another program drops files by XDND: the window that accepts files gets the local ones.
TEST(GuiX11Test, FilesDroppedByXdndReachTheWindowThatAcceptsThem) {
  bool skipped = false;
  // The drop child takes no scenario, so the display is its one argument.
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_DROP_CHILD, {}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "20: not XDND-aware, 21: not accepted, 22: wrong paths, 23: wrong point, "
                             << "24: a window that takes no files took them\n"
                             << run.errorOutput;
}

// What the user does on the X window (XTest stands in for the user) reaches the window.
struct InputCase {
  // Must be a word the input child compares argv[2] with; any other leaves its exit code at 1 and
  // the case fails.
  const char* scenario;
  const char* what;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InputCase. Without it a case would be printed as the raw bytes of its two pointers.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.scenario; }

// Each case gets a server of its own from runOnXvfb, so focus, pointer position and pressed keys
// do not carry over from one case to the next.
class GuiX11InputTest : public testing::TestWithParam<InputCase> {};

TEST_P(GuiX11InputTest, ReachesTheWindowAsMessages) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb(TVQ_PAL_GUI_X11_INPUT_CHILD, {GetParam().scenario}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << GetParam().what << "\n2: no display, 3: no XTest, 11: wrong messages, "
                             << "12: no foreground on focus, 13: no image after exposure\n"
                             << run.errorOutput;
}

// The wheel case expects 120 and then 0xFF88 in the upper half of wParam: 65536 - 120 = 65416 =
// 0xFF88, which is -120 as a signed 16-bit number. Button messages carry the point relative to the
// window, wheel messages the point on the screen.
INSTANTIATE_TEST_SUITE_P(
    Input, GuiX11InputTest,
    testing::Values(InputCase{"click", "left and right clicks give button messages at the client point"},
                    InputCase{"wheel", "wheel notches give WM_MOUSEWHEEL with +-120 and the screen point"},
                    InputCase{"key", "a, shift+a and left give key messages with virtual keys and characters"},
                    InputCase{"expose", "an uncovered window shows its image again"}),
    tvqtest::CaseNames());

}  // namespace
