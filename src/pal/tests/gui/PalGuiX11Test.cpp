// The same window painted headless and on X11 (a private Xvfb) gives the same pixels. The X11
// part runs in a child program, since the display choice holds for a process and the server goes
// away when the test ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "testsupport/TvqChild.h"
#include "testsupport/TvqOtherUser.h"

namespace {

TEST(GuiX11Test, AWindowShowsTheSamePixelsOnX11AsHeadless) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (!std::filesystem::exists(xvfb)) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  const std::string display = ":" + std::to_string(60 + getpid() % 200);
  const tvqtest::Child server = tvqtest::spawnProgram(xvfb, {display, "-screen", "0", "320x240x24", "-nolisten", "tcp"});
  ASSERT_GT(server.pid, 0);
  const tvqtest::ChildRun run = tvqtest::runCollectingErrors(TVQ_PAL_GUI_X11_CHILD, {display}, 30);
  tvqtest::killProcess(server.pid);
  tvqtest::reapChild(server.pid);
  ASSERT_TRUE(run.exited) << run.errorOutput;
  EXPECT_EQ(run.exitCode, 0) << "2: no display, 3: no pixels, 4: sizes differ, 5: pixels differ\n" << run.errorOutput;
}

}  // namespace
