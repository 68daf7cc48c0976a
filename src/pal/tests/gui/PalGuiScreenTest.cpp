// The screen's context: windows laid over the desktop bottom first, clipped by their regions and
// blended by their layered attributes; and a resized window keeping its pixels.
#include <gtest/gtest.h>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

// Leaves every message to the default handling, so the pixels seen in these tests come from fill
// and not from a paint handler.
int64_t plainProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return defWindowProc(window, message, wParam, lParam);
}

struct ScreenTest : ::testing::Test {
  // The class is registered once for the whole suite, since each test creates its windows from it.
  static void SetUpTestSuite() {
    WindowClassInfo info;
    info.name = u"PalGuiScreenTest";
    info.procedure = &plainProc;
    registerClass(info);
  }
  // Runs even when an ASSERT ends a test early. A window left behind would stay on the shared
  // screen and could cover what a later test reads.
  void TearDown() override {
    for (WindowHandle w : made) destroyWindow(w);
  }
  // A shown top-level window filled with one colour.
  WindowHandle painted(Rect at, Color colour, uint32_t exStyle = 0) {
    CreateWindowArgs args;
    args.className = u"PalGuiScreenTest";
    args.exStyle = exStyle;
    args.style = win32::WS_VISIBLE_;
    args.x = at.left;
    args.y = at.top;
    args.width = at.width();
    args.height = at.height();
    const WindowHandle w = createWindowEx(args);
    made.push_back(w);
    fill(w, Rect{0, 0, at.width(), at.height()}, colour);
    return w;
  }
  // Draws straight into the window, in coordinates that start at its own top left corner. The
  // brush has to live until fillRect returns and is deleted after it.
  static void fill(WindowHandle w, const Rect& r, Color colour) {
    const DcHandle dc = getDC(w);
    const GdiObject brush = createSolidBrush(colour);
    fillRect(dc, r, brush);
    deleteObject(brush);
    releaseDC(w, dc);
  }
  // Takes a new context of the whole screen for each read, so a result never rests on one obtained
  // before a window changed.
  static Color screenAt(int32_t x, int32_t y) {
    const DcHandle dc = getDC(0);
    const Color c = getPixel(dc, x, y);
    releaseDC(0, dc);
    return c;
  }
  std::vector<WindowHandle> made;
};

TEST_F(ScreenTest, WindowsLieOverTheDesktopInStackingOrder) {
  painted(Rect{100, 100, 140, 120}, rgb(200, 0, 0));
  painted(Rect{120, 110, 160, 130}, rgb(0, 0, 200));  // made later: on top
  EXPECT_EQ(screenAt(90, 90), getSysColor(win32::COLOR_BACKGROUND_));
  EXPECT_EQ(screenAt(105, 105), rgb(200, 0, 0));
  // The two windows overlap in x 120 to 139 and y 110 to 119, so this point belongs to both and
  // shows which is on top.
  EXPECT_EQ(screenAt(125, 115), rgb(0, 0, 200));
  const DcHandle dc = getDC(0);
  Rect box;
  getClipBox(dc, box);
  EXPECT_EQ(box, (Rect{0, 0, 1024, 768}));
  EXPECT_TRUE(releaseDC(0, dc));
  EXPECT_FALSE(releaseDC(0, dc)) << "a screen context is released once";
}

TEST_F(ScreenTest, RegionAlphaAndColourKeyShapeWhatTheScreenShows) {
  painted(Rect{200, 200, 240, 220}, rgb(0, 200, 0));
  // It covers exactly the green window, so green shows wherever this one lets the screen through.
  const WindowHandle top = painted(Rect{200, 200, 240, 220}, rgb(100, 100, 100), win32::WS_EX_LAYERED_);
  fill(top, Rect{0, 0, 4, 4}, rgb(255, 0, 255));
  // The region is in the window's coordinates: it keeps screen x 200 to 219, which holds the point
  // at 210 and leaves out the one at 230.
  setWindowRgn(top, createRectRgn(0, 0, 20, 20), false);
  ASSERT_TRUE(setLayeredWindowAttributes(top, rgb(255, 0, 255), 128, win32::LWA_ALPHA_ | win32::LWA_COLORKEY_));
  // Inside the region: (100·128 + 0·127 + 127) / 255 = 50 and (100·128 + 200·127 + 127) / 255 = 150.
  EXPECT_EQ(screenAt(210, 210), rgb(50, 150, 50));
  EXPECT_EQ(screenAt(230, 210), rgb(0, 200, 0)) << "outside the window's region";
  EXPECT_EQ(screenAt(201, 201), rgb(0, 200, 0)) << "a colour-key pixel";
  setWindowExStyle(top, 0);  // no longer layered: opaque, the key shows as it is
  EXPECT_EQ(screenAt(210, 210), rgb(100, 100, 100));
  EXPECT_EQ(screenAt(201, 201), rgb(255, 0, 255));
  showWindow(top, win32::SW_HIDE_);
  // Once the top window is hidden, the green one below shows unblended.
  EXPECT_EQ(screenAt(210, 210), rgb(0, 200, 0));
}

TEST_F(ScreenTest, AResizedWindowKeepsItsPixels) {
  const WindowHandle w = painted(Rect{300, 300, 320, 310}, rgb(9, 99, 199));
  ASSERT_TRUE(moveWindow(w, 300, 300, 30, 20, false));
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(w, pixels, size));
  ASSERT_EQ(size, (Size{30, 20}));
  // The row length is now 30, so this is (19, 9), the last pixel of the old 20 by 10 area. 9, 99,
  // 199 is 09, 63, C7 in hexadecimal.
  EXPECT_EQ(pixels[9 * 30 + 19] & 0x00FFFFFFu, 0x000963C7u) << "the old area keeps its pixels";
  EXPECT_EQ(pixels[15 * 30 + 25] & 0x00FFFFFFu, 0u) << "the new area starts black";
  ASSERT_TRUE(moveWindow(w, 300, 300, 5, 5, false));
  ASSERT_TRUE(windowPixels(w, pixels, size));
  // After shrinking, rows are 5 long and (4, 4) is the last pixel left.
  EXPECT_EQ(pixels[4 * 5 + 4] & 0x00FFFFFFu, 0x000963C7u);
}

}  // namespace
}  // namespace pal
