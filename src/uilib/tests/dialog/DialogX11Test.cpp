// A framed dialog on X11 (a private Xvfb): what a user clicks and types there reaches the
// dialog, and its X window shows the same pixels as its own image. The X11 part runs in a child
// program, since the display choice holds for a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

TEST(DialogX11Test, ClicksAndTypingOnTheXDisplayReachTheDialog) {
  const std::filesystem::path artefacts = TVQ_UILIB_ARTEFACTS;
  std::filesystem::create_directories(artefacts);
  const std::filesystem::path png = artefacts / "dialog-frame-x11.png";
  std::error_code ignored;
  std::filesystem::remove(png, ignored);
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_UILIB_DIALOG_X11_CHILD, {png.string()}, skipped, "640x480x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: no XTest, 4: no dialog, 5: wrong result, 6: wrong text, "
                             << "7: X pixels differ from the image, 8: no screenshot, 9: a step timed out\n"
                             << run.errorOutput;
  EXPECT_GT(std::filesystem::file_size(png, ignored), 0u) << "the screenshot is kept at " << png;
}

// Each dialog of the golden test as the X server shows it, against its (headless) golden image.
TEST(DialogX11Test, TheXServerShowsEveryDialogAsItsGoldenImage) {
  const std::filesystem::path artefacts = TVQ_UILIB_ARTEFACTS;
  std::filesystem::create_directories(artefacts);
  bool skipped = false;
  const tvqtest::ChildRun run = pal::x11test::runOnXvfb(TVQ_UILIB_GOLDEN_X11_CHILD, {TVQ_TEST_DATA, artefacts.string()},
                                                        skipped, "640x480x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 4: a dialog not shown, 5: a screenshot unlike its golden image\n"
                             << run.errorOutput << "the screenshots are kept in " << artefacts;
}

}  // namespace
