/*
 * Creates static controls showing an icon, a text or an owner's drawing, and checks the pixels
 * they leave. paintAndRead carries out the pending paint and returns a copy of the pixels, which
 * the tests compare with the face colour or with a known colour. In the owner-drawn case the
 * parent's procedure does the drawing and keeps the request it was sent, so the test can check
 * both.
 */
#include "pal/gui/PalGuiStatic.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

uint32_t rgbOf(Color c) { return (redOf(c) << 16) | (greenOf(c) << 8) | blueOf(c); }

// A copy of a window's pixels, row after row. at drops the top byte and does not check its
// coordinates, so they must lie inside size.
struct Shown {
  std::vector<uint32_t> pixels;
  Size size;
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu; }
};

Shown paintAndRead(WindowHandle window) {
  // The paint has to come before the read, or the copy would show the state before the last
  // change.
  updateWindow(window);
  Shown s;
  windowPixels(window, s.pixels, s.size);
  return s;
}

TEST(GuiStaticTest, AnIconStaticShowsTheIconItIsGiven) {
  CreateWindowArgs args;
  args.className = kStaticClass;
  args.style = win32::WS_VISIBLE_ | win32::SS_ICON_;
  args.x = 4000;
  args.width = 60;
  args.height = 40;
  const WindowHandle control = createWindowEx(args);
  ASSERT_NE(control, 0u) << "the system registers the class";
  const Color face = getSysColor(win32::COLOR_BTNFACE_);
  // Read before an icon is set, to know what the bare control looks like.
  Shown empty = paintAndRead(control);
  ASSERT_EQ(empty.size, (Size{60, 40}));
  EXPECT_EQ(empty.at(10, 10), rgbOf(face)) << "no icon: only the face colour";

  const IconHandle hand = loadSystemIcon(win32::IDI_HAND_);
  const IconHandle warn = loadSystemIcon(win32::IDI_EXCLAMATION_);
  ASSERT_NE(hand, 0u);
  ASSERT_NE(warn, 0u);
  EXPECT_NE(hand, warn);
  EXPECT_EQ(loadSystemIcon(win32::IDI_HAND_), hand) << "shared";
  // The answer is the icon shown before: 0 here, and the hand when the warning sign replaces it
  // below.
  EXPECT_EQ(sendMessage(control, win32::STM_SETICON_, hand, 0), 0);
  EXPECT_EQ(sendMessage(control, win32::STM_GETICON_, 0, 0), static_cast<int64_t>(hand));
  const int32_t n = getSystemMetrics(win32::SM_CXICON_);
  const Shown shown = paintAndRead(control);
  // Samples are placed by the icon's size n. With n = 32 they would be x 8 for the disc, x 16 for
  // the white centre and x 37 for the face beyond the icon, all in row 16.
  EXPECT_EQ(shown.at(n / 2 - n / 4, n / 2), 0xD02020u) << "the disc of the icon, at the control's corner";
  EXPECT_EQ(shown.at(n / 2, n / 2), 0xFFFFFFu);
  EXPECT_EQ(shown.at(0, 0), rgbOf(face)) << "the icon's transparent corner";
  EXPECT_EQ(shown.at(n + 5, n / 2), rgbOf(face));
  EXPECT_EQ(sendMessage(control, win32::STM_SETICON_, warn, 0), static_cast<int64_t>(hand));
  EXPECT_EQ(paintAndRead(control).at(n / 2 - n / 4, n / 2), 0xE0B000u) << "a new icon repaints";
  EXPECT_EQ(loadSystemIcon(32600), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  destroyWindow(control);
}

TEST(GuiStaticTest, ATextStaticPaintsItsText) {
  CreateWindowArgs args;
  args.className = kStaticClass;
  args.style = win32::WS_VISIBLE_ | win32::SS_CENTER_;
  args.text = u"MMMM";
  args.x = 4000;
  args.width = 200;
  args.height = 30;
  const WindowHandle control = createWindowEx(args);
  const Shown shown = paintAndRead(control);
  const uint32_t face = rgbOf(getSysColor(win32::COLOR_BTNFACE_));
  // The outer loop goes by columns, so first ends as the leftmost column with ink and last as the
  // rightmost.
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t x = 0; x < shown.size.cx; ++x)
    for (int32_t y = 0; y < shown.size.cy; ++y)
      if (shown.at(x, y) != face) {
        if (first < 0) first = x;
        last = x;
      }
  ASSERT_GE(first, 0) << "the text is drawn";
  // For centred text the two margins match, so first and last add up to about the width: columns
  // 80 and 119 would give 199. The tolerance of 4 allows for uneven glyph edges.
  EXPECT_NEAR(first + last, 200, 4) << "centred";
  destroyWindow(control);
}

TEST(GuiStaticTest, NewTextRepaintsTheLabel) {
  CreateWindowArgs args;
  args.className = kStaticClass;
  args.style = win32::WS_VISIBLE_;
  args.text = u"MMMM";
  args.x = 4000;
  args.width = 200;
  args.height = 30;
  const WindowHandle control = createWindowEx(args);
  const uint32_t face = rgbOf(getSysColor(win32::COLOR_BTNFACE_));
  // Counts the pixels that differ from the face colour, whatever the glyphs look like.
  auto inked = [&](const Shown& shown) {
    int32_t n = 0;
    for (int32_t x = 0; x < shown.size.cx; ++x)
      for (int32_t y = 0; y < shown.size.cy; ++y) n += shown.at(x, y) != face;
    return n;
  };
  ASSERT_GT(inked(paintAndRead(control)), 0) << "the text is drawn";
  ASSERT_TRUE(setWindowText(control, u""));
  // The test itself never marks the control as needing paint, so this passes only if setting the
  // text does.
  EXPECT_EQ(inked(paintAndRead(control)), 0) << "the old text is gone from the screen";
  ASSERT_TRUE(setWindowText(control, u"MMMM"));
  EXPECT_GT(inked(paintAndRead(control)), 0) << "and new text shows";
  destroyWindow(control);
}

// The owner of an owner-drawn static: fills what it is asked to draw and keeps the record.
DrawItemStruct gStaticDrawn;
int gStaticDrawCount = 0;
// Handles WM_DRAWITEM_ alone and leaves the rest to the default. The record is copied because
// lParam points at the sender's data; the copied dc is used only within this call. Returning 1
// says the item was drawn.
int64_t staticOwnerProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message != win32::WM_DRAWITEM_) return defWindowProc(window, message, wParam, lParam);
  gStaticDrawn = *reinterpret_cast<const DrawItemStruct*>(lParam);
  ++gStaticDrawCount;
  const GdiObject brush = createSolidBrush(rgb(10, 200, 30));
  fillRect(gStaticDrawn.dc, gStaticDrawn.itemRect, brush);
  deleteObject(brush);
  return 1;
}

TEST(GuiStaticTest, AnOwnerDrawnStaticIsDrawnByItsParent) {
  WindowClassInfo info;
  info.name = u"PalTest.StaticOwner";
  info.procedure = &staticOwnerProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = info.name;
  args.style = win32::WS_VISIBLE_;
  args.x = 4000;
  args.width = 200;
  args.height = 100;
  const WindowHandle owner = createWindowEx(args);
  ASSERT_NE(owner, 0u);
  // args still holds the owner's values, so the fields that differ are set anew. The control
  // covers x 20 to 139 and y 10 to 49 of its owner.
  args.className = kStaticClass;
  args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_ | win32::SS_OWNERDRAW_;
  // Text is given on purpose: if the control drew it as well, sampled pixels could differ from the
  // owner's fill.
  args.text = u"<b>not shown</b>";
  args.x = 20;
  args.y = 10;
  args.width = 120;
  args.height = 40;
  args.parent = owner;
  args.id = 2009;
  const WindowHandle control = createWindowEx(args);
  ASSERT_NE(control, 0u);
  // Reset after creation, so only drawing asked for from here on is counted.
  gStaticDrawCount = 0;
  updateWindow(control);
  const Shown shown = paintAndRead(owner);
  ASSERT_GE(gStaticDrawCount, 1) << "the parent was asked to draw";
  EXPECT_EQ(gStaticDrawn.controlType, win32::ODT_STATIC_);
  EXPECT_EQ(gStaticDrawn.controlId, 2009u);
  EXPECT_EQ(gStaticDrawn.itemAction, win32::ODA_DRAWENTIRE_);
  EXPECT_EQ(gStaticDrawn.item, control);
  EXPECT_EQ(gStaticDrawn.itemRect, (Rect{0, 0, 120, 40}));
  // The steps reach the edges exactly: y is 10, 23, 36 and 49, and x runs from 20 to 139, the
  // control's last row and column. 10, 200, 30 is 0A, C8, 1E in hexadecimal.
  for (int32_t y = 10; y < 50; y += 13)
    for (int32_t x = 20; x < 140; x += 17) EXPECT_EQ(shown.at(x, y), 0x0AC81Eu) << x << "," << y << ": only its drawing";
  destroyWindow(owner);
  // The class goes last, once the window made from it is destroyed.
  unregisterClass(info.name);
}

}  // namespace
}  // namespace pal
