/*
 * Checks drawing calls against exact pixel values, first on small in-memory bitmaps and then on
 * real windows. The bitmap tests write source and destination pixels through Canvas, make one call
 * on its context and compare the result, with alpha in the top byte and red, green and blue below.
 * The window tests paint through a window procedure and read the image back with windowPixels. GDI
 * objects follow one order throughout: select, draw, select the old object back, then delete.
 */
#include "pal/gui/PalGuiPaint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiTestSupport.h"

namespace pal {
namespace {

using guitest::Canvas;

TEST(GuiPaintTest, AlphaBlendWithAConstantAlpha) {
  Canvas src(1, 1), dst(1, 1);
  src.at(0, 0) = 0x80FF4010;  // alpha byte ignored without AC_SRC_ALPHA
  dst.at(0, 0) = 0xFF102030;
  BlendFunction blend;
  blend.constantAlpha = 64;
  ASSERT_TRUE(alphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, blend));
  // Each channel: round(s·64/255) + round(d·191/255).
  // A: 32 + 191 = 223; R: 64 + 12 = 76; G: 16 + 24 = 40; B: 4 + 36 = 40.
  EXPECT_EQ(dst.at(0, 0), 0xDF4C2828u);
}

TEST(GuiPaintTest, AlphaBlendPremultipliedPerPixel) {
  Canvas src(2, 1), dst(2, 1);
  // Premultiplied colours are already scaled by their alpha, so they are added as they are and
  // just the destination is scaled. Red gives 64 + 100 = 164, which is 0xA4.
  src.at(0, 0) = 0x80402010;  // half-transparent, premultiplied
  src.at(1, 0) = 0x00000000;  // fully transparent: leaves the destination
  dst.at(0, 0) = 0xFFC8C8C8;
  dst.at(1, 0) = 0xFF123456;
  BlendFunction blend;
  blend.alphaFormat = win32::AC_SRC_ALPHA_;
  ASSERT_TRUE(alphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, blend));
  // d = s + round(d·(255 − 128)/255): 200·127/255 = 99.6 → 100.
  EXPECT_EQ(dst.at(0, 0), 0xFFA48474u);
  EXPECT_EQ(dst.at(1, 0), 0xFF123456u);
  // With a constant alpha of 128 as well: s' = round(s·128/255), then the same.
  dst.at(0, 0) = 0xFFC8C8C8;
  // Both alphas now multiply: 128 * 128 / 255 gives an effective 64, so the destination keeps 191
  // of 255 parts.
  blend.constantAlpha = 128;
  ASSERT_TRUE(alphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, blend));
  // s' = 64, 32, 16, 8; d = s' + round(d·191/255): A 64 + 191, colours s' + 150.
  EXPECT_EQ(dst.at(0, 0), 0xFFB6A69Eu);
}

TEST(GuiPaintTest, AlphaBlendRefusesASourceOutsideItsBitmap) {
  Canvas src(2, 2), dst(2, 2);
  // Columns 1 and 2 are asked for, but the source has just 0 and 1. The call fails as a whole
  // instead of blending the part that exists.
  EXPECT_FALSE(alphaBlend(dst.dc, 0, 0, 2, 2, src.dc, 1, 0, 2, 2, BlendFunction{}));
  // A negative width does not mirror here, unlike the negative height that stretchBlt accepts.
  EXPECT_FALSE(alphaBlend(dst.dc, 0, 0, -2, 2, src.dc, 0, 0, 2, 2, BlendFunction{}));
}

TEST(GuiPaintTest, RasterOperations) {
  struct Case {
    uint32_t rop;
    uint32_t expected;
  };
  // Together the two values hold all four pairings of a source bit with a destination bit, so two
  // operations with different truth tables cannot give the same result.
  const uint32_t s = 0xFF00FF0F;
  const uint32_t d = 0xFF0F0FF0;
  const Case cases[] = {
      {win32::SRCCOPY_, s},           {win32::SRCPAINT_, s | d},       {win32::SRCAND_, s & d},
      {win32::SRCINVERT_, s ^ d},     {win32::SRCERASE_, s & ~d},      {win32::NOTSRCCOPY_, ~s},
      {win32::NOTSRCERASE_, ~(s | d)}, {win32::DSTINVERT_, ~d},         {win32::MERGEPAINT_, ~s | d},
      {win32::BLACKNESS_, 0},         {win32::WHITENESS_, 0xFFFFFFFF},
  };
  Canvas src(1, 1), dst(1, 1);
  for (const Case& c : cases) {
    // Both pixels are set again for each case because the blit before has overwritten the
    // destination.
    src.at(0, 0) = s;
    dst.at(0, 0) = d;
    ASSERT_TRUE(bitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.at(0, 0), c.expected) << std::hex << "rop " << c.rop;
  }
  // The pattern is the selected brush.
  const GdiObject brush = createSolidBrush(rgb(0x11, 0x22, 0x33));
  selectObject(dst.dc, brush);
  ASSERT_TRUE(patBlt(dst.dc, 0, 0, 1, 1, win32::PATCOPY_));
  EXPECT_EQ(dst.at(0, 0), 0xFF112233u);
  // The brush has to leave the context before it is deleted, so a stock brush takes its place.
  selectObject(dst.dc, getStockObject(win32::WHITE_BRUSH_));
  deleteObject(brush);
}

TEST(GuiPaintTest, StretchBltMirrorsANegativeHeight) {
  Canvas src(1, 3), dst(2, 6);
  src.at(0, 0) = 0xFF000001;
  src.at(0, 1) = 0xFF000002;
  src.at(0, 2) = 0xFF000003;
  // Upside down and twice the size: dest rows 0..5 from source rows 2, 2, 1, 1, 0, 0.
  ASSERT_TRUE(stretchBlt(dst.dc, 0, 6, 2, -6, src.dc, 0, 0, 1, 3, win32::SRCCOPY_));
  // The low bytes expected from the top down. Destination row 0 comes from source row 2, which
  // holds 3.
  const uint32_t rows[] = {3, 3, 2, 2, 1, 1};
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(dst.at(0, y), 0xFF000000u | rows[y]) << "row " << y;
    EXPECT_EQ(dst.at(1, y), 0xFF000000u | rows[y]) << "row " << y;
  }
}

TEST(GuiPaintTest, ABottomUpDibStoresTheLowestRowFirst) {
  const DcHandle dc = createCompatibleDC(0);
  DibHeader header;
  header.width = 1;
  // A positive height makes the bitmap bottom-up, so screen row 0 is stored at bits[1].
  header.height = 2;
  uint32_t* bits = nullptr;
  const BitmapHandle b = createDIBSection(dc, header, reinterpret_cast<void**>(&bits));
  const GdiObject old = selectObject(dc, b);
  setPixel(dc, 0, 0, rgb(1, 2, 3));
  EXPECT_EQ(bits[1], 0xFF010203u) << "row 0 on screen is the last stored row";
  EXPECT_EQ(getPixel(dc, 0, 0), rgb(1, 2, 3));
  // The bitmap must be out of the context first, or deleteObject would refuse it. The bits pointer
  // belongs to the bitmap and ends with it.
  selectObject(dc, old);
  EXPECT_TRUE(deleteObject(b));
  deleteDC(dc);
}

TEST(GuiPaintTest, ClipRegionsLimitEveryDrawing) {
  Canvas c(10, 10);
  const RegionHandle clip = createRectRgn(2, 2, 5, 5);
  selectClipRgn(c.dc, clip);
  // The context keeps its own copy of the clip, so the region can go before anything is drawn.
  deleteObject(clip);
  const GdiObject red = createSolidBrush(rgb(255, 0, 0));
  fillRect(c.dc, Rect{0, 0, 10, 10}, red);
  excludeClipRect(c.dc, 3, 3, 4, 4);
  // Falls in the hole just cut, so the pixel stays red from the fill before. That is why the count
  // below is the full 3 * 3 = 9 and not 8.
  setPixel(c.dc, 3, 3, rgb(0, 0, 255));
  int inside = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) inside += c.at(x, y) == 0xFFFF0000u;
  EXPECT_EQ(inside, 9);
  EXPECT_EQ(c.at(1, 1), 0u);
  EXPECT_EQ(getPixel(c.dc, 3, 3), kInvalidColor) << "outside the clip nothing is read";
  Rect box;
  // A square with a hole is no longer a simple region, yet its bounding box is unchanged.
  EXPECT_EQ(getClipBox(c.dc, box), win32::COMPLEXREGION_);
  EXPECT_EQ(box, (Rect{2, 2, 5, 5}));
  deleteObject(red);
}

TEST(GuiPaintTest, GradientsShapesAndLines) {
  Canvas c(4, 2);
  // Colour channels are 16 bits wide and their high byte counts: 0xFF00 stands for 255 and 0x8000
  // for 128. The second corner is exclusive, so x runs from 0 to 3 and the full colour is not
  // reached.
  const TriVertex v[2] = {{0, 0, 0, 0, 0, 0}, {4, 2, 0xFF00, 0x8000, 0, 0}};
  const GradientRect g{0, 1};
  ASSERT_TRUE(gradientFill(c.dc, v, {&g, 1}, win32::GRADIENT_FILL_RECT_H_));
  EXPECT_EQ(c.at(0, 0), 0xFF000000u);
  EXPECT_EQ(c.at(2, 1), 0xFF7F4000u);  // 255·2/4, 128·2/4
  Canvas l(5, 3);
  moveToEx(l.dc, 0, 1, nullptr);
  lineTo(l.dc, 4, 1);  // black pen, the end point left out
  // The current position is already (4, 1), so the next line has no length. The marker 7 shows
  // whether its end point is drawn after all.
  l.at(4, 1) = 7;
  lineTo(l.dc, 4, 1);
  EXPECT_EQ(l.at(0, 1), 0xFF000000u);
  EXPECT_EQ(l.at(3, 1), 0xFF000000u);
  EXPECT_EQ(l.at(4, 1), 7u);
  Canvas r(6, 6);
  ASSERT_TRUE(rectangle(r.dc, 1, 1, 5, 5));  // black outline, white inside
  EXPECT_EQ(r.at(1, 1), 0xFF000000u);
  // The right and bottom edges are exclusive: a rectangle up to 5 has its outline at 4.
  EXPECT_EQ(r.at(4, 4), 0xFF000000u);
  EXPECT_EQ(r.at(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(r.at(5, 5), 0u);
}

TEST(GuiPaintTest, MonochromeMasksFollowTheBackgroundColour) {
  Canvas colour(2, 1);
  colour.at(0, 0) = 0xFFFF00FF;  // the key colour
  colour.at(1, 0) = 0xFF102030;
  const DcHandle maskDc = createCompatibleDC(0);
  const BitmapHandle mask = createBitmap(2, 1, 1, 1, nullptr);
  const GdiObject old = selectObject(maskDc, mask);
  // A copy from colour to one bit per pixel compares with the source's background colour: equal
  // pixels become white and all others black. Setting it to the key colour therefore makes the
  // mask.
  setBkColor(colour.dc, rgb(255, 0, 255));
  ASSERT_TRUE(bitBlt(maskDc, 0, 0, 2, 1, colour.dc, 0, 0, win32::SRCCOPY_));
  EXPECT_EQ(getPixel(maskDc, 0, 0), rgb(255, 255, 255)) << "key pixels become white";
  EXPECT_EQ(getPixel(maskDc, 1, 0), rgb(0, 0, 0));
  // Back onto colour: white → the destination's background colour, black → its text colour.
  Canvas out(2, 1);
  setBkColor(out.dc, rgb(1, 2, 3));
  setTextColor(out.dc, rgb(4, 5, 6));
  ASSERT_TRUE(bitBlt(out.dc, 0, 0, 2, 1, maskDc, 0, 0, win32::SRCCOPY_));
  EXPECT_EQ(out.at(0, 0), 0xFF010203u);
  EXPECT_EQ(out.at(1, 0), 0xFF040506u);
  selectObject(maskDc, old);
  deleteObject(mask);
  deleteDC(maskDc);
}

TEST(GuiPaintTest, ASelectedBitmapCannotBeDeleted) {
  Canvas c(1, 1);
  // Canvas holds its bitmap selected in its own context for as long as it lives, so the deletion
  // must fail.
  EXPECT_FALSE(deleteObject(c.bitmap));
}

// Paints its client area in the colour held in its user data.
int64_t paintingProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message != win32::WM_PAINT_) return defWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  const GdiObject brush = createSolidBrush(static_cast<Color>(windowUserData(window)));
  Rect client;
  getClientRect(window, client);
  fillRect(dc, client, brush);
  deleteObject(brush);
  endPaint(window, paint);
  return 0;
}

TEST(GuiPaintTest, AWindowRegionClipsPaintingAndChildrenPaintInsideTheirParent) {
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = u"PalGuiPaintTest";
    info.procedure = &paintingProc;
    info.background = rgb(0, 0, 0);
    return registerClass(info);
  }();
  ASSERT_TRUE(registered);
  CreateWindowArgs args;
  args.className = u"PalGuiPaintTest";
  args.style = win32::WS_VISIBLE_;
  args.x = 300;
  args.y = 300;
  args.width = 8;
  args.height = 8;
  const WindowHandle top = createWindowEx(args);
  setWindowUserData(top, rgb(0, 255, 0));
  // The window takes over the region, so the test does not delete it. It leaves the left half, x 0
  // to 3, visible.
  setWindowRgn(top, createRectRgn(0, 0, 4, 8), false);
  args.style |= win32::WS_CHILD_;
  args.parent = top;
  args.x = 2;
  args.y = 6;
  const WindowHandle child = createWindowEx(args);  // 8 × 8, mostly outside its parent
  setWindowUserData(child, rgb(0, 0, 255));
  invalidateRect(top, nullptr, true);
  updateWindow(top);
  // Comes after the parent because the parent fills its whole client area, the child's part
  // included.
  updateWindow(child);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(top, pixels, size));
  ASSERT_EQ(size, (Size{8, 8}));
  EXPECT_EQ(pixels[0], 0xFF00FF00u);
  EXPECT_EQ(pixels[5], 0u) << "outside the window region nothing is painted";
  // Index 7 * 8 + 3 is the point (3, 7). The child starts at (2, 6), so just x 2..3 and y 6..7 are
  // inside both the parent and its region.
  EXPECT_EQ(pixels[7 * 8 + 3], 0xFF0000FFu) << "the child paints inside its parent's region";
  EXPECT_EQ(pixels[7 * 8 + 5], 0u) << "and not outside it";
  EXPECT_EQ(pixels[5 * 8 + 3], 0xFF00FF00u) << "nor above its own top";
  const std::string png = (std::filesystem::temp_directory_path() / "pal_gui_paint_test.png").string();
  EXPECT_TRUE(saveWindowPng(top, png));
  EXPECT_GT(std::filesystem::file_size(png), 0u);
  std::remove(png.c_str());
  destroyWindow(top);
}

TEST(GuiPaintTest, AWindowThatLeavesPaintingToTheDefaultShowsItsClassBackground) {
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = u"PalGuiPaintTest.Default";
    info.procedure = &defWindowProc;
    info.background = rgb(10, 200, 30);
    return registerClass(info);
  }();
  ASSERT_TRUE(registered);
  CreateWindowArgs args;
  args.className = u"PalGuiPaintTest.Default";
  args.style = win32::WS_VISIBLE_;
  args.x = 320;
  args.y = 300;
  args.width = 6;
  args.height = 6;
  const WindowHandle window = createWindowEx(args);
  ASSERT_NE(window, 0u);
  // Sends the paint at once, so the test needs no message loop before it reads the image.
  updateWindow(window);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(window, pixels, size));
  EXPECT_EQ(pixels[3 * 6 + 3] & 0xFFFFFFu, 0x0AC81Eu) << "the default painting erases as beginPaint does";
  Rect pending;
  // A window still invalid after painting would get WM_PAINT again and again.
  EXPECT_FALSE(getUpdateRect(window, pending)) << "and validates";
  destroyWindow(window);
}

TEST(GuiPaintTest, AnImageRemadeWhileSelectedIsFreedWhenItsContextGoes) {
  CreateWindowArgs args;
  args.className = u"PalGuiPaintTestImage";
  args.width = 8;
  args.height = 8;
  static const bool registered = registerClass(WindowClassInfo{u"PalGuiPaintTestImage", &paintingProc});
  ASSERT_TRUE(registered);
  const WindowHandle w = createWindowEx(args);
  ASSERT_NE(w, 0u);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(w, pixels, size));  // the image exists
  ASSERT_TRUE(releaseDC(w, getDC(w)));          // and so do the stock objects a context uses
  // Counted after the two warm-up calls above. Objects first made later would otherwise look like
  // leaks in the comparison at the end.
  const size_t before = gui::objectCount();
  const DcHandle old = getDC(w);
  // Changes the size while a context is open, so the existing 8 × 8 image no longer fits the
  // window.
  ASSERT_TRUE(moveWindow(w, 0, 0, 12, 10, false));
  const DcHandle fresh = getDC(w);  // remakes the image while `old` still draws on the first one
  const GdiObject brush = createSolidBrush(rgb(255, 0, 0));
  EXPECT_TRUE(fillRect(old, Rect{0, 0, 8, 8}, brush)) << "the old context keeps a live image";
  deleteObject(brush);
  EXPECT_TRUE(releaseDC(w, old));
  EXPECT_TRUE(releaseDC(w, fresh));
  // The 12 × 10 image has taken the place of the first one, so the total is even. An image left
  // behind by the old context would make it one higher.
  EXPECT_EQ(gui::objectCount(), before) << "the first image was freed with its last context";
  ASSERT_TRUE(windowPixels(w, pixels, size));
  EXPECT_EQ(size, (Size{12, 10}));
  destroyWindow(w);
}

}  // namespace
}  // namespace pal
