// The same window painted headless and on X11 (a private Xvfb) gives the same pixels. The X11
// part runs in a child program, since the display choice holds for a process and the server goes
// away when the test ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/TvqChild.h"
#include "testsupport/TvqOtherUser.h"

namespace {

// Runs the child against a private Xvfb with a black root; its exit code.
tvqtest::ChildRun runOnXvfb(const std::vector<std::string>& scenario, bool& skipped) {
  const char* xvfb = "/usr/bin/Xvfb";
  skipped = !std::filesystem::exists(xvfb);
  if (skipped) return {};
  size_t tag = 0;  // each scenario its own display, so that servers never meet
  for (const std::string& part : scenario) tag += part.size() + 1;
  const std::string display = ":" + std::to_string(60 + (getpid() * 7 + static_cast<int>(tag)) % 200);
  const tvqtest::Child server =
      tvqtest::spawnProgram(xvfb, {display, "-screen", "0", "320x240x24", "-nolisten", "tcp", "-br"});
  EXPECT_GT(server.pid, 0);
  std::vector<std::string> args{display};
  args.insert(args.end(), scenario.begin(), scenario.end());
  const tvqtest::ChildRun run = tvqtest::runCollectingErrors(TVQ_PAL_GUI_X11_CHILD, args, 30);
  tvqtest::killProcess(server.pid);
  tvqtest::reapChild(server.pid);
  return run;
}

TEST(GuiX11Test, AWindowShowsTheSamePixelsOnX11AsHeadless) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb({}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: no pixels, 4: sizes differ, 5: pixels differ\n" << run.errorOutput;
}

TEST(GuiX11Test, RegionColourKeyAndAlphaShapeTheXWindow) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb({"shape"}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "6: wrong opacity, 7: a pixel inside the shape differs, 8: a pixel outside shows\n"
                             << run.errorOutput;
}

TEST(GuiX11Test, AColourKeySetBeforePaintingShapesTheXWindowAfterEachPaint) {
  bool skipped = false;
  const tvqtest::ChildRun run = runOnXvfb({"keyfirst"}, skipped);
  if (skipped) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "3: no pixels, 9: a key pixel shows, 10: a painted pixel is missing\n"
                             << run.errorOutput;
}

}  // namespace
