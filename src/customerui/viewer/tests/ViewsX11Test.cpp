// The file-transfer and viewer windows on X11 (a private Xvfb): every golden scene as the X
// server shows it. The X11 part runs in a child program, since the display choice holds for a
// process.
#include <gtest/gtest.h>

#include <filesystem>

#include "pal/tests/gui/PalGuiXvfb.h"

namespace {

TEST(ViewsX11Test, TheXServerShowsTheTransferAndViewerScenes) {
  const std::filesystem::path artefacts = std::filesystem::path(TVQ_CUSTOMERUI_ARTEFACTS) / "views";
  std::filesystem::create_directories(artefacts);
  bool skipped = false;
  const tvqtest::ChildRun run =
      pal::x11test::runOnXvfb(TVQ_CUSTOMERUI_VIEWS_X11_CHILD, {artefacts.string()}, skipped, "1280x1024x24");
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 4: a scene not shown, 5: a screenshot unlike its golden image\n"
                             << run.errorOutput << "the screenshots are kept in " << artefacts;
}

}  // namespace
