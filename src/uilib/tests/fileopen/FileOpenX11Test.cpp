// The file dialog on X11 (a private Xvfb) with a user acting through xdotool: a double click
// enters a folder, a click puts a file's name into the box, Open returns its full path. The X11
// part runs in a child program, since the display choice holds for a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

TEST(FileOpenX11Test, ADoubleClickEntersAFolderAndOpenReturnsTheClickedFile) {
  if (!std::filesystem::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  const std::filesystem::path artefacts = TVQ_UILIB_ARTEFACTS;
  std::filesystem::create_directories(artefacts);
  const std::filesystem::path png = artefacts / "file-open-x11.png";
  std::error_code ignored;
  std::filesystem::remove(png, ignored);
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_UILIB_FILE_OPEN_X11_CHILD, {kXdotool, png.string()}, skipped, "800x600x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: xdotool failed, 4: no dialog, 5: the folder was not entered, "
                             << "6: the name did not reach the box, 7: wrong result or paths, 8: no screenshot\n"
                             << run.errorOutput;
  EXPECT_GT(std::filesystem::file_size(png, ignored), 0u) << "the screenshot is kept at " << png;
}

}  // namespace
