/*
 * Drives a live progress bar window by messages and checks its answers, its position limits and
 * its painted pixels. The fixture creates a fresh bar before each test and destroys it afterwards,
 * so position, range and step start from their defaults every time. Tests talk to the bar through
 * send; for the drawing they call updateWindow first and then read the pixels back.
 */
#include "pal/gui/PalGuiProgress.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

uint32_t rgbOfColor(Color c) { return (redOf(c) << 16) | (greenOf(c) << 8) | blueOf(c); }

class GuiProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(initCommonControlsEx(win32::ICC_PROGRESS_CLASS_));
    CreateWindowArgs args;
    args.className = kProgressClass;
    args.style = win32::WS_VISIBLE_;
    args.x = 4000;
    // 102 leaves 100 pixels between the one-pixel frame edges, so with the range 0..100 one unit
    // of position is one pixel.
    args.width = 102;
    args.height = 12;
    bar = createWindowEx(args);
    ASSERT_NE(bar, 0u);
  }
  void TearDown() override { destroyWindow(bar); }
  int64_t send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    return sendMessage(bar, message, wParam, lParam);
  }
  WindowHandle bar = 0;
};

TEST_F(GuiProgressTest, AnUnknownClassSetIsRefused) { EXPECT_FALSE(initCommonControlsEx(0x4)); }

TEST_F(GuiProgressTest, TheMessagesMoveThePositionWithinTheRange) {
  using namespace win32;
  EXPECT_EQ(send(PBM_GETRANGE_, 0), 100) << "0..100 at creation";
  // The high word carries the new maximum and the low word the minimum: 1000 << 16 asks for
  // 0..1000.
  EXPECT_EQ(send(PBM_SETRANGE_, 0, 1000 << 16), 100 << 16) << "the old range packed as the message takes it";
  // The rows run in order on one bar, each starting where the row before left it. The answer is
  // the old position, or the old step (10) for PBM_SETSTEP_. A step past the end wraps: 810 + 400
  // = 1210 exceeds 1000 and gives 0. PBM_SETPOS_ and PBM_DELTAPOS_ stop at the limits instead:
  // 1200 becomes 1000, and 30 - 100 becomes 0.
  const struct {
    uint32_t message;
    uint64_t wParam;
    int64_t answer;
    int64_t position;
  } table[] = {
      {PBM_SETPOS_, 950, 0, 950},  {PBM_SETPOS_, 1200, 950, 1000},
      {PBM_SETPOS_, 0, 1000, 0},   {PBM_STEPIT_, 0, 0, 10},
      {PBM_SETSTEP_, 400, 10, 10}, {PBM_STEPIT_, 0, 10, 410},
      {PBM_STEPIT_, 0, 410, 810},  {PBM_STEPIT_, 0, 810, 0},
      {PBM_DELTAPOS_, 30, 0, 30},  {PBM_DELTAPOS_, static_cast<uint64_t>(-100), 30, 0},
  };
  for (const auto& row : table) {
    EXPECT_EQ(send(row.message, row.wParam), row.answer) << "message " << row.message << " " << row.wParam;
    EXPECT_EQ(send(PBM_GETPOS_), row.position) << "message " << row.message << " " << row.wParam;
  }
  send(PBM_SETPOS_, 60);
  send(PBM_SETRANGE32_, 100, 200);
  EXPECT_EQ(send(PBM_GETRANGE_, 1), 100);
  EXPECT_EQ(send(PBM_GETPOS_), 100) << "a new range pulls the position into it";
}

TEST_F(GuiProgressTest, TheDonePartIsPaintedFromTheLeft) {
  send(win32::PBM_SETPOS_, 25);
  updateWindow(bar);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(bar, pixels, size));
  ASSERT_EQ(size, (Size{102, 12}));
  // Row 6 is halfway down the 12 rows, clear of the frame's top and bottom edges.
  auto at = [&](int32_t x) { return pixels[static_cast<size_t>(6 * size.cx + x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(0), rgbOfColor(getSysColor(win32::COLOR_BTNSHADOW_))) << "the frame";
  EXPECT_EQ(at(10), rgbOfColor(getSysColor(win32::COLOR_HIGHLIGHT_)));
  // The frame takes x 0, so 25 filled pixels run from x 1 to x 25.
  EXPECT_EQ(at(25), rgbOfColor(getSysColor(win32::COLOR_HIGHLIGHT_)));
  EXPECT_EQ(at(26), rgbOfColor(getSysColor(win32::COLOR_BTNFACE_))) << "a quarter of the 100 inner pixels";
  send(win32::PBM_SETPOS_, 100);
  updateWindow(bar);
  ASSERT_TRUE(windowPixels(bar, pixels, size));
  EXPECT_EQ(at(100), rgbOfColor(getSysColor(win32::COLOR_HIGHLIGHT_))) << "a position change repaints";
}

}  // namespace
}  // namespace pal
