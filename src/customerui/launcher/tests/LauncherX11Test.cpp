// The launcher's dialogs on X11 (a private Xvfb) against their golden images. The X11 part
// runs in a child program, since the display choice holds for a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

TEST(LauncherX11Test, TheXServerShowsTheLauncherDialogsAsTheirGoldenImages) {
  const std::filesystem::path artefacts = std::filesystem::path(TVQ_CUSTOMERUI_ARTEFACTS) / "launcher";
  std::filesystem::create_directories(artefacts);
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_CUSTOMERUI_LAUNCHER_X11_CHILD, {"scenes", artefacts.string()}, skipped, "1280x800x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 4: not shown, 5: a screenshot unlike its golden image\n"
                             << run.errorOutput << "the screenshots are kept in " << artefacts;
}

constexpr const char* kXdotool = "/usr/bin/xdotool";

// A user types a proxy's Basic credentials into the dialog with the X server's keyboard.
TEST(LauncherX11Test, CredentialsTypedIntoTheProxyDialogReachTheRequest) {
  if (!std::filesystem::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_CUSTOMERUI_LAUNCHER_X11_CHILD, {"proxy", kXdotool}, skipped, "800x600x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: xdotool failed, 4: the dialog not shown, 6: other credentials\n"
                             << run.errorOutput;
}

// A user clicks the about dialog's close button, drawn by its caption bar, with the X server's
// mouse: the dialog ends.
TEST(LauncherX11Test, AClickOnTheCaptionBarsCloseButtonEndsTheDialog) {
  if (!std::filesystem::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_CUSTOMERUI_LAUNCHER_X11_CHILD, {"close", kXdotool}, skipped, "800x600x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: xdotool failed, 4: the dialog not shown, 6: the dialog stayed, "
                             << "7: no close button\n"
                             << run.errorOutput;
}

// squid asks the network layer's connection for Basic credentials; the proxy dialog appears on
// the X server, the user types them, and the connection through squid is made.
TEST(LauncherX11Test, SquidsBasicChallengeIsAnsweredThroughTheProxyDialog) {
  if (!std::filesystem::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_CUSTOMERUI_LAUNCHER_SQUID_CHILD, {kXdotool}, skipped, "800x600x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  if (run.exitCode == 7) GTEST_SKIP() << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: xdotool failed, 4: the dialog not shown, 6: not connected\n"
                             << run.errorOutput;
}

}  // namespace
