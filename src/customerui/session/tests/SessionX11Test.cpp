// The session window on X11 (a private Xvfb): every golden scene as the X server shows it, and a
// click on the approve question's Yes (xdotool) approves the session. The X11 part runs in a
// child program, since the display choice holds for a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

TEST(SessionX11Test, TheXServerShowsTheScenesAndAClickApproves) {
  if (!std::filesystem::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  const std::filesystem::path artefacts = TVQ_CUSTOMERUI_ARTEFACTS;
  std::filesystem::create_directories(artefacts);
  bool skipped = false;
  const tvqtest::ChildRun run = pal::x11test::runOnXvfb(TVQ_CUSTOMERUI_SESSION_X11_CHILD,
                                                        {kXdotool, artefacts.string()}, skipped, "800x600x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: xdotool failed, 4: a scene not shown, 5: a screenshot unlike "
                             << "its golden image, 6: the click did not approve\n"
                             << run.errorOutput << "the screenshots are kept in " << artefacts;
}

}  // namespace
