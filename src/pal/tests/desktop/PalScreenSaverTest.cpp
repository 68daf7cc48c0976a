// The screen saver of a private Xvfb: its state read through MIT-SCREEN-SAVER and ended by pointer
// motion as input, as the launcher ends it before showing or locking the desktop.
#include <gtest/gtest.h>

#include <string>

#include "pal/desktop/PalDisplayX11.h"
#include "pal/desktop/PalScreenSaver.h"
#include "pal/tests/gui/PalGuiXvfb.h"

namespace pal::desktop {
namespace {

TEST(PalScreenSaverTest, PointerMotionEndsTheRunningScreenSaver) {
  x11test::PrivateXvfb server;
  if (!x11test::PrivateXvfb::installed()) GTEST_SKIP() << "no Xvfb";
  ASSERT_FALSE(server.display().empty());
  const std::unique_ptr<ScreenSaver> saver = openX11ScreenSaver(server.display().c_str());
  const std::unique_ptr<X11TestPainter> painter = X11TestPainter::open(server.display().c_str());
  ASSERT_NE(saver, nullptr);
  ASSERT_NE(painter, nullptr);
  int32_t x = 0, y = 0;
  saver->screenCentre(x, y);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 120);

  bool running = true;
  ASSERT_TRUE(saver->readRunning(running));
  EXPECT_FALSE(running) << "a fresh server's screen saver is off";
  // Moving the pointer while none runs changes nothing.
  ASSERT_TRUE(saver->movePointer(x - 10, y - 10));
  ASSERT_TRUE(saver->readRunning(running));
  EXPECT_FALSE(running);

  ASSERT_TRUE(painter->setScreenSaver(true));
  ASSERT_TRUE(saver->readRunning(running));
  EXPECT_TRUE(running);
  ASSERT_TRUE(saver->movePointer(x - 10, y - 10));
  ASSERT_TRUE(saver->movePointer(x, y));
  ASSERT_TRUE(saver->readRunning(running));
  EXPECT_FALSE(running) << "the motion ended it";
}

TEST(PalScreenSaverTest, ADisplayThatCannotBeOpenedGivesNoScreenSaver) {
  x11test::PrivateXvfb server;
  if (!x11test::PrivateXvfb::installed()) GTEST_SKIP() << "no Xvfb";
  ASSERT_FALSE(server.display().empty());
  const std::string display = server.display();
  server.stop();
  EXPECT_EQ(openX11ScreenSaver(display.c_str()), nullptr);
}

}  // namespace
}  // namespace pal::desktop
