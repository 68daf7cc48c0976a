/*
 * Paints overlapping parent and child windows and reads single pixels of the parent's image to see
 * which window ended on top. The children are filled by solidPaintProc from the colour in their
 * user data, while the fixture's parent is left to defWindowProc and its class background.
 * Showing, hiding, moving and invalidating leave paint messages behind, so the queue has to be
 * pumped before a pixel means anything; the fixture's at does both. Sample points are chosen so
 * that each lies in a known window or overlap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"

namespace pal {
namespace {

// Paints its whole client area in the colour kept in its user data.
int64_t solidPaintProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if (m != win32::WM_PAINT_) return defWindowProc(w, m, wp, lp);
  PaintInfo paint;
  // The pair beginPaint and endPaint validates the update region. Without it the window would stay
  // invalid and WM_PAINT would come again without end.
  const DcHandle dc = beginPaint(w, paint);
  Rect client;
  getClientRect(w, client);
  const GdiObject brush = createSolidBrush(static_cast<Color>(getWindowLongPtr(w, win32::GWLP_USERDATA_)));
  fillRect(dc, client, brush);
  deleteObject(brush);
  endPaint(w, paint);
  return 0;
}

TEST(GuiPaintOrderTest, AParentPaintsBeforeItsChildWhicheverWasInvalidatedFirst) {
  WindowClassInfo info;
  info.name = u"GuiPaintOrderTest.Solid";
  info.procedure = &solidPaintProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = info.name;
  args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
  args.x = 6900;
  args.width = 60;
  args.height = 40;
  const WindowHandle parent = createWindowEx(args);
  args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_;
  // From here on the position is relative to the parent's client area, so the child covers 10 to
  // 30 both ways.
  args.x = 10;
  args.y = 10;
  args.width = 20;
  args.height = 20;
  args.parent = parent;
  const WindowHandle child = createWindowEx(args);
  ASSERT_TRUE(parent && child);
  setWindowLongPtr(parent, win32::GWLP_USERDATA_, rgb(0, 0, 255));
  setWindowLongPtr(child, win32::GWLP_USERDATA_, rgb(255, 0, 0));
  // Empties the queue of the paints that creation caused, so that the two invalidations below
  // alone decide what is painted next.
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
  invalidateRect(child, nullptr, false);
  invalidateRect(parent, nullptr, false);  // queued after the child's
  while (peekMessage(m)) dispatchMessage(m);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(parent, pixels, size));
  // Point (20, 20) lies inside the child. Had the parent painted last, its full-area fill would
  // have left blue there. Point (5, 5) is outside the child.
  EXPECT_EQ(pixels[static_cast<size_t>(20 * size.cx + 20)] & 0xFFFFFFu, 0xFF0000u) << "the child stays on top";
  EXPECT_EQ(pixels[static_cast<size_t>(5 * size.cx + 5)] & 0xFFFFFFu, 0x0000FFu);
  destroyWindow(parent);
}

// A blue parent (its class background, painted by defWindowProc) with solid children on it.
class GuiChildVisibilityTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlue = 0x0000FFu, kRed = 0xFF0000u, kGreen = 0x00FF00u;  // as the pixels hold them
  void SetUp() override {
    WindowClassInfo info;
    info.name = u"GuiChildVisibilityTest.Ground";
    info.procedure = &defWindowProc;
    info.background = rgb(0, 0, 255);
    registerClass(info);
    info.name = u"GuiPaintOrderTest.Solid";
    info.procedure = &solidPaintProc;
    // The same info is used for both classes, so the blue background has to be taken out again
    // before the second one is registered.
    info.background = kInvalidColor;
    registerClass(info);
    CreateWindowArgs args;
    args.className = u"GuiChildVisibilityTest.Ground";
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.x = 7000;
    args.width = 80;
    args.height = 60;
    parent = createWindowEx(args);
    ASSERT_TRUE(parent);
  }
  void TearDown() override { destroyWindow(parent); }
  // Takes the rectangle in the parent's client coordinates. The colour is stored right after
  // creation, before the test pumps, so that the paint dispatched then finds it.
  WindowHandle child(Rect r, Color color, bool visible = true, uint32_t extraStyle = 0) {
    CreateWindowArgs args;
    args.className = u"GuiPaintOrderTest.Solid";
    args.style = win32::WS_CHILD_ | (visible ? win32::WS_VISIBLE_ : 0) | extraStyle;
    args.x = r.left;
    args.y = r.top;
    args.width = r.width();
    args.height = r.height();
    args.parent = parent;
    const WindowHandle made = createWindowEx(args);
    setWindowLongPtr(made, win32::GWLP_USERDATA_, color);
    return made;
  }
  static void pump() {
    Message m;
    while (peekMessage(m)) dispatchMessage(m);
  }
  // Pumps first, so pending paints are in the image before it is read. Pixels lie row by row: in
  // the 80-wide parent, (15, 15) is index 15 * 80 + 15 = 1215. The mask drops the alpha byte, and
  // a missing image gives 0, which equals none of the three test colours.
  uint32_t at(int32_t x, int32_t y) {
    pump();
    std::vector<uint32_t> pixels;
    Size size;
    EXPECT_TRUE(windowPixels(parent, pixels, size));
    return pixels.empty() ? 0 : pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu;
  }
  WindowHandle parent = 0;
};

TEST_F(GuiChildVisibilityTest, HidingAChildShowsTheParentWhereItWasAndKeepsTheSiblingsOverIt) {
  const WindowHandle hidden = child({10, 10, 40, 40}, rgb(255, 0, 0));
  const WindowHandle sibling = child({30, 30, 50, 50}, rgb(0, 255, 0));
  ASSERT_TRUE(hidden && sibling);
  ASSERT_EQ(at(15, 15), kRed);
  showWindow(hidden, win32::SW_HIDE_);
  EXPECT_EQ(at(15, 15), kBlue) << "the hidden child's area is the parent's again";
  // The two children overlap from 30 to 40. Repainting the parent there must not wipe out the
  // sibling.
  EXPECT_EQ(at(35, 35), kGreen) << "a shown sibling stays over the parent";
  showWindow(hidden, win32::SW_SHOW_);
  EXPECT_EQ(at(15, 15), kRed) << "shown again, it is painted";
}

TEST_F(GuiChildVisibilityTest, AHiddenChildIsNeverPainted) {
  const WindowHandle never = child({10, 10, 30, 30}, rgb(255, 0, 0), false);
  const WindowHandle late = child({40, 10, 60, 30}, rgb(255, 0, 0));
  ASSERT_TRUE(never && late);
  // Leaves a paint pending at the moment of hiding; it must not be carried out afterwards.
  invalidateRect(late, nullptr, true);
  showWindow(late, win32::SW_HIDE_);  // before its paint came
  for (WindowHandle w : {parent, never, late}) {  // a redraw of the parent and all its children
    invalidateRect(w, nullptr, true);
    updateWindow(w);
  }
  EXPECT_EQ(at(15, 15), kBlue);
  EXPECT_EQ(at(45, 15), kBlue);
}

TEST_F(GuiChildVisibilityTest, MovingOrSizingAChildRepaintsWhatItUncovers) {
  const WindowHandle moved = child({10, 10, 30, 30}, rgb(255, 0, 0));
  ASSERT_TRUE(moved);
  ASSERT_EQ(at(15, 15), kRed);
  // The child goes from x 10..30 to 40..60, so the first sample is uncovered and the second newly
  // covered.
  moveWindow(moved, 40, 10, 20, 20, true);
  EXPECT_EQ(at(15, 15), kBlue);
  EXPECT_EQ(at(45, 15), kRed);
  // The zeros for position and order are ignored because of the two flags. The child shrinks to x
  // 40..50, y 10..20, which uncovers (55, 25).
  setWindowPos(moved, 0, 0, 0, 10, 10, win32::SWP_NOMOVE_ | win32::SWP_NOZORDER_);
  EXPECT_EQ(at(45, 15), kRed);
  EXPECT_EQ(at(55, 25), kBlue) << "what the smaller child no longer covers";
}

// A child that clips its siblings paints around the shown siblings above it, as far as their
// regions reach; one without the style paints over them.
TEST_F(GuiChildVisibilityTest, AChildClippingItsSiblingsLeavesTheOnesAboveItAlone) {
  const WindowHandle clipping = child({0, 0, 80, 60}, rgb(255, 0, 0), true, win32::WS_CLIPSIBLINGS_);
  const WindowHandle above = child({10, 10, 40, 40}, rgb(0, 255, 0));
  const WindowHandle hidden = child({50, 10, 70, 30}, rgb(0, 255, 0), false);
  ASSERT_TRUE(clipping && above && hidden);
  // Sets the order explicitly, so the test does not depend on where creation put the child.
  setWindowPos(clipping, win32::HWND_BOTTOM_, 0, 0, 0, 0, win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_);
  ASSERT_EQ(at(20, 20), kGreen);
  // The lower child paints again alone, and also straight through a context of its own.
  invalidateRect(clipping, nullptr, false);
  updateWindow(clipping);
  const DcHandle dc = getDC(clipping);
  const GdiObject red = createSolidBrush(rgb(255, 0, 0));
  const Rect all{0, 0, 80, 60};
  // Fills through a context without any WM_PAINT, so the clipping must come from the context
  // itself and not from the order of painting.
  fillRect(dc, all, red);
  releaseDC(clipping, dc);
  EXPECT_EQ(at(20, 20), kGreen) << "the sibling above stays";
  EXPECT_EQ(at(5, 5), kRed);
  EXPECT_EQ(at(60, 20), kRed) << "a hidden sibling clips nothing";
  // The sibling's region: outside it the lower child paints.
  setWindowRgn(above, createRectRgn(0, 0, 10, 10), false);
  const DcHandle again = getDC(clipping);
  fillRect(again, all, red);
  releaseDC(clipping, again);
  // The region is in the sibling's own coordinates and covers 10 to 20 in the parent. Thus (15,
  // 15) keeps its green while (35, 35), still in the sibling's rectangle, turns red.
  EXPECT_EQ(at(15, 15), kGreen) << "inside the region";
  EXPECT_EQ(at(35, 35), kRed) << "outside the region";
  // Without the style the lower child covers its sibling.
  const WindowHandle plain = child({0, 0, 80, 60}, rgb(255, 0, 0));
  setWindowPos(plain, win32::HWND_BOTTOM_, 0, 0, 0, 0, win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_);
  // Lets the paints caused by the new child finish first. A pending paint of the sibling would
  // otherwise come after the fill and put green back on top.
  pump();
  const DcHandle over = getDC(plain);
  fillRect(over, all, red);
  releaseDC(plain, over);
  EXPECT_EQ(at(15, 15), kRed);
  deleteObject(red);
}

}  // namespace
}  // namespace pal
