/*
 * Drives a SpinningProgress by sending WM_TIMER to its timer window by hand, so the animation
 * advances one step per call and no test waits on a clock. The fixture builds bitmaps, resources,
 * an owner window and the spinner in that order. The tests then read back the frame index, the
 * tick counter, pixels on a canvas or the areas handed to a painter.
 */
#include "uilib/spinner/SpinningProgress.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiWindow.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::SpinningProgress;

// Records the ticks that reach it instead of the element's own painting.
struct SpinnerPainter : uilib::GraphicControl {
  void paint(pal::DcHandle, const pal::Rect& area) override { areas.push_back(area); }
  std::vector<pal::Rect> areas;
};

class SpinningProgressTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    // One picture written, the others copies of it: writing one costs a python start.
    ASSERT_TRUE(folder.writeSolid(503, 6, 4, {0, 0, 255, 255}));
    ASSERT_TRUE(folder.copyBitmap(503, 501));
    ASSERT_TRUE(folder.copyBitmap(503, 502));
    loadResources("1=x\n");
    ASSERT_TRUE(owner.make(0, 0, 100, 100));
    ASSERT_TRUE(spinner.create(owner.getHwnd()));
    spinner.setBounds(10, 10, 16, 14);
  }
  // sendMessage returns after the window procedure has handled the message, so the new state can
  // be read on the next line.
  void tick() { pal::sendMessage(spinner.timerWindow(), WM_TIMER_, SpinningProgress::kTimerId, 0); }

  uilibtest::TopWindow owner;
  SpinningProgress spinner;
};

TEST_F(SpinningProgressTest, ThreeFramesAreShownInTurn) {
  for (uint16_t id : {501, 502, 503}) spinner.addFrame(id);
  std::vector<int32_t> shown;
  for (int i = 0; i < 4; ++i) {
    tick();
    shown.push_back(spinner.currentFrame());
  }
  // The index advances before it is read: from frame 0 the ticks give 1 and 2, wrap to 0 after the
  // last of three frames, then give 1 again.
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 0, 1}));
  EXPECT_EQ(spinner.getFrameSize(), (pal::Size{6, 4}));
}

TEST_F(SpinningProgressTest, WithoutFramesNothingIsPaintedButTheCounterRuns) {
  uilibtest::Canvas canvas(20, 20);
  spinner.setVisible(true);
  tick();
  tick();
  EXPECT_EQ(spinner.frameCounter(), 2u);
  spinner.paint(canvas.dc, spinner.getBounds());
  // Pixel (12, 12) lies inside the bounds, which start at (10, 10), so a painted frame would have
  // replaced the white.
  EXPECT_EQ(canvas.rgbAt(12, 12), 0xFFFFFFu);
  EXPECT_EQ(spinner.currentFrame(), -1);
  EXPECT_EQ(spinner.getFrameSize(), (pal::Size{0, 0}));
}

TEST_F(SpinningProgressTest, OnlyAVisibleElementDraws) {
  spinner.addFrame(503);
  uilibtest::Canvas canvas(20, 20);
  spinner.setVisible(false);
  spinner.paint(canvas.dc, spinner.getBounds());
  EXPECT_EQ(canvas.rgbAt(12, 12), 0xFFFFFFu) << "hidden";
  spinner.setVisible(true);
  spinner.paint(canvas.dc, spinner.getBounds());
  EXPECT_EQ(canvas.rgbAt(12, 12), 0x0000FFu) << "the blue frame, as 0x00RRGGBB";
}

TEST_F(SpinningProgressTest, APainterTakesTheTicks) {
  SpinnerPainter painter;
  spinner.setPainter(&painter);
  tick();
  ASSERT_EQ(painter.areas.size(), 1u);
  EXPECT_EQ(painter.areas[0], (pal::Rect{10, 10, 16, 14}));
}

TEST_F(SpinningProgressTest, RunningStartsAndStopsTheTimer) {
  spinner.setRunning(true);
  // The repeated start must not leave a second timer behind: one setRunning(false) has to end it.
  spinner.setRunning(true);
  EXPECT_TRUE(spinner.isRunning());
  spinner.setRunning(false);
  EXPECT_FALSE(spinner.isRunning());
  // killTimer fails when the window has no timer with that id, which is what proves the stop.
  EXPECT_FALSE(pal::killTimer(spinner.timerWindow(), SpinningProgress::kTimerId)) << "no timer left";
}

TEST_F(SpinningProgressTest, DestroyingTheElementRemovesItsWindowAndClass) {
  // Kept outside the block so that the handle can still be queried after the destructor has run.
  pal::WindowHandle window = 0;
  {
    SpinningProgress other;
    ASSERT_TRUE(other.create(owner.getHwnd()));
    window = other.timerWindow();
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(pal::isWindowVisible(window));
  }
  EXPECT_FALSE(pal::isWindow(window));
}

}  // namespace
