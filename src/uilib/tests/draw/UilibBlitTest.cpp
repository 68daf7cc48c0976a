// Gradients, off-screen painting, scoped selections, bitmap blits, screen capture, resource
// bitmaps and the UI font.
#include <gtest/gtest.h>

#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/platform/ZTPlatform.h"
#include "uilib/draw/BitmapDrawing.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/GdiSelection.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using uilibtest::Canvas;

TEST(GradientTest, WithoutTheEntryPointTheEndColourFills) {
  Canvas c(10, 4);
  // The gradient function is passed in as an argument, so its absence can be tested on a system
  // that has it. The whole rectangle then takes the second colour, and the direction no longer
  // matters.
  gradientFillWith(nullptr, c.dc, pal::Rect{0, 0, 10, 4}, pal::rgb(255, 0, 0), pal::rgb(0, 0, 255), true);
  // rgbAt answers 0x00RRGGBB, so pal::rgb(0, 0, 255) reads as 0x000000FF.
  EXPECT_EQ(c.rgbAt(0, 0), 0x000000FFu);
  EXPECT_EQ(c.rgbAt(9, 3), 0x000000FFu);
  gradientFill(c.dc, pal::Rect{0, 0, 10, 4}, pal::rgb(255, 0, 0), pal::rgb(0, 0, 255), true);
  EXPECT_EQ(c.rgbAt(0, 2), 0x00FF0000u) << "the first column has the start colour";
  // The last of ten columns is about nine tenths of the way along, which leaves red near 255 / 10,
  // or 25; the bound of 64 leaves room for rounding.
  EXPECT_LT((c.rgbAt(9, 2) >> 16) & 0xFF, 64u) << "the last is near the end colour";
  gradientFill(c.dc, pal::Rect{0, 0, 10, 4}, pal::rgb(255, 0, 0), pal::rgb(0, 0, 255), false);
  EXPECT_EQ(c.rgbAt(9, 0), 0x00FF0000u) << "vertical: the first row has the start colour";
}

TEST(MemoryDCTest, OnlyThePaintedRectangleReachesTheTarget) {
  Canvas target(20, 20, 0xFF000000u);
  {
    // The painting is copied to the target when this object is destroyed, so the enclosing block
    // decides when the flush happens.
    MemoryDC memory(target.dc, pal::Rect{5, 5, 10, 10});
    const pal::GdiObject brush = pal::createSolidBrush(pal::rgb(0, 255, 0));
    // Fills far more than the rectangle asked for, to show that the rest is cut off.
    pal::fillRect(memory.dc(), pal::Rect{0, 0, 20, 20}, brush);
    pal::deleteObject(brush);
    EXPECT_EQ(target.rgbAt(6, 6), 0u) << "nothing reaches the target before the flush";
  }
  EXPECT_EQ(target.rgbAt(5, 5), 0x0000FF00u);
  // The right and bottom edges are exclusive: from 5 to 10 the last pixel painted is 9, and (10,
  // 10) keeps its black.
  EXPECT_EQ(target.rgbAt(9, 9), 0x0000FF00u);
  EXPECT_EQ(target.rgbAt(10, 10), 0u);
  EXPECT_EQ(target.rgbAt(4, 6), 0u);
  // Declared after the canvas and so destroyed before it, which means its flush still finds a
  // living target.
  MemoryDC whole(target.dc, pal::Rect{});
  EXPECT_EQ(whole.rect(), (pal::Rect{0, 0, 20, 20})) << "an empty rectangle paints the clip box";
  pal::Rect clip;
  pal::getClipBox(whole.dc(), clip);
  EXPECT_EQ(clip, (pal::Rect{0, 0, 20, 20}));
}

TEST(GdiSelectionTest, SelectionsRestoreAndDeleteWhatTheyMade) {
  Canvas c(4, 4);
  // The pen the context starts with, which must be back after each block.
  const pal::GdiObject pen = pal::getCurrentObject(c.dc, pal::win32::OBJ_PEN_);
  {
    // For "no pen" the stock null pen is selected. It is shared and not made here, so created()
    // answers 0 and there is nothing to delete.
    GdiSelection none = GdiSelection::pen(c.dc, GdiSelection::kNone);
    EXPECT_EQ(none.created(), 0u);
    EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_PEN_), pal::getStockObject(pal::win32::NULL_PEN_));
  }
  EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_PEN_), pen);
  pal::GdiObject made = 0;
  {
    GdiSelection red = GdiSelection::pen(c.dc, pal::rgb(255, 0, 0));
    red.changePenColor(pal::rgb(0, 0, 255));
    // Asked for after the colour change, so that it is the pen selected at that moment.
    made = red.created();
    EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_PEN_), made);
  }
  // The type of a freed handle is 0. The old pen has to be selected again before the new one can
  // be deleted, as an object still selected into a context must not be.
  EXPECT_EQ(pal::objectType(made), 0u) << "the pen made is deleted";
  EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_PEN_), pen);
  {
    GdiSelection brush = GdiSelection::brush(c.dc, pal::rgb(1, 2, 3));
    pal::rectangle(c.dc, 0, 0, 4, 4);
  }
  // The point (1, 1) lies inside the outline, so the brush colours it and not the pen.
  EXPECT_EQ(c.rgbAt(1, 1), 0x00010203u);
}

TEST(GdiSelectionTest, ABoldFontOnABoldContextChangesNothing) {
  Canvas c(4, 4);
  pal::LogFont lf;
  pal::getIconTitleLogFont(lf);
  // Makes the context's font bold beforehand, so the request for bold below finds nothing to do
  // and creates no font.
  lf.weight = 700;
  const pal::FontHandle bold = pal::createFontIndirect(lf);
  const pal::GdiObject old = pal::selectObject(c.dc, bold);
  {
    GdiSelection same = GdiSelection::boldFont(c.dc, true);
    EXPECT_EQ(same.created(), 0u);
    EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_FONT_), bold);
  }
  EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_FONT_), bold);
  {
    GdiSelection normal = GdiSelection::boldFont(c.dc, false);
    pal::LogFont now;
    ASSERT_TRUE(pal::getFontInfo(pal::getCurrentObject(c.dc, pal::win32::OBJ_FONT_), now));
    // Asking for a font that is not bold does make a new one, of weight 400, which the end of the
    // block takes out again.
    EXPECT_EQ(now.weight, 400);
  }
  EXPECT_EQ(pal::getCurrentObject(c.dc, pal::win32::OBJ_FONT_), bold);
  // The font is taken out of the context before it is deleted.
  pal::selectObject(c.dc, old);
  pal::deleteObject(bold);
}

TEST(BitmapDrawingTest, BlitsCopyWholePartAndStretched) {
  Canvas picture(2, 2);
  // Each pixel has its own value, 1 and 2 in the upper row and 3 and 4 in the lower, so a copied
  // pixel tells where it came from.
  picture.at(0, 0) = 0xFF000001u;
  picture.at(1, 0) = 0xFF000002u;
  picture.at(0, 1) = 0xFF000003u;
  picture.at(1, 1) = 0xFF000004u;
  const pal::BitmapHandle b = picture.source();
  Canvas c(6, 6, 0xFF000000u);
  ASSERT_TRUE(drawBitmap(c.dc, b, 0, 0));
  EXPECT_EQ(c.rgbAt(1, 1), 4u);
  // The size limits the copy to one pixel, the upper left; its neighbour at (4, 0) stays black.
  ASSERT_TRUE(drawBitmapSized(c.dc, b, 3, 0, 1, 1));
  EXPECT_EQ(c.rgbAt(3, 0), 1u);
  EXPECT_EQ(c.rgbAt(4, 0), 0u);
  // The last two numbers are the position in the bitmap: its pixel (1, 1), of value 4, lands at
  // (5, 0).
  ASSERT_TRUE(drawBitmapPart(c.dc, 5, 0, 1, 1, b, 1, 1));
  EXPECT_EQ(c.rgbAt(5, 0), 4u);
  // Two by two pixels grow to four by four from (0, 2), so each covers a block of two by two. The
  // point (1, 3) falls into the upper left block and gives 1, (3, 5) into the lower right and
  // gives 4.
  ASSERT_TRUE(stretchBitmap(c.dc, b, 0, 2, 4, 4));
  EXPECT_EQ(c.rgbAt(1, 3), 1u);
  EXPECT_EQ(c.rgbAt(3, 5), 4u);
  EXPECT_FALSE(drawBitmap(c.dc, 0, 0, 0));
}

TEST(BitmapDrawingTest, KeyColouredPixelsLetTheDestinationShow) {
  Canvas picture(3, 1);
  picture.at(0, 0) = 0xFFFF00FFu;  // the key: magenta
  picture.at(1, 0) = 0xFF112233u;
  // One step of blue away from the key; it must be copied, as only an exact match is transparent.
  picture.at(2, 0) = 0xFFFF00FEu;  // nearly the key
  const pal::BitmapHandle b = picture.source();
  Canvas c(3, 1, 0xFF0000FFu);
  ASSERT_TRUE(drawTransparentBitmap(c.dc, b, 0, 0, pal::rgb(255, 0, 255)));
  EXPECT_EQ(c.rgbAt(0, 0), 0x000000FFu);
  EXPECT_EQ(c.rgbAt(1, 0), 0x00112233u);
  EXPECT_EQ(c.rgbAt(2, 0), 0x00FF00FEu);
  EXPECT_EQ(picture.rgbAt(0, 0), 0x00FF00FFu) << "the bitmap is restored";
  EXPECT_EQ(picture.rgbAt(1, 0), 0x00112233u);
}

int64_t plainProc(pal::WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) { return pal::defWindowProc(w, m, wp, lp); }

TEST(BitmapDrawingTest, AScreenCaptureHoldsTheWindowsThere) {
  pal::WindowClassInfo info;
  info.name = u"UilibCaptureTest";
  info.procedure = &plainProc;
  pal::registerClass(info);
  pal::CreateWindowArgs args;
  args.className = u"UilibCaptureTest";
  args.style = pal::win32::WS_VISIBLE_;
  args.x = 400;
  args.y = 300;
  args.width = 10;
  args.height = 10;
  const pal::WindowHandle w = pal::createWindowEx(args);
  const pal::DcHandle dc = pal::getDC(w);
  const pal::GdiObject brush = pal::createSolidBrush(pal::rgb(12, 34, 56));
  // Painted straight into the window's context, as the window procedure does no drawing of its
  // own.
  pal::fillRect(dc, pal::Rect{0, 0, 10, 10}, brush);
  pal::deleteObject(brush);
  pal::releaseDC(w, dc);
  // The capture begins 5 pixels left of and above the window, which therefore fills 5 to 14 in the
  // picture. The point (10, 10) lies in it, and (1, 1) is screen point (396, 296), on the desktop.
  const pal::BitmapHandle shot = captureScreenRect(pal::Rect{395, 295, 415, 315});
  ASSERT_NE(shot, 0u);
  Canvas c(20, 20);
  drawBitmap(c.dc, shot, 0, 0);
  EXPECT_EQ(c.rgbAt(10, 10), 0x000C2238u);
  // The check of the desktop pixel holds only for a black background, so that is made sure of
  // first. The canvas starts white, so a 0 there must come from the capture.
  ASSERT_EQ(pal::getSysColor(pal::win32::COLOR_BACKGROUND_), pal::rgb(0, 0, 0));
  EXPECT_EQ(c.rgbAt(1, 1), 0u) << "the desktop around the window";
  pal::deleteObject(shot);
  pal::destroyWindow(w);
}

TEST(BitmapDrawingTest, ABitmapKeepsItsResourceAndSize) {
  uilibtest::ResourceFolder folder;
  ASSERT_TRUE(folder.writeSolid(3, 5, 4, {1, 2, 3, 255}));
  const auto module = folder.module();
  Bitmap b;
  ASSERT_TRUE(b.load(module.get(), 3));
  EXPECT_EQ(b.width(), 5);
  EXPECT_EQ(b.height(), 4);
  const pal::BitmapHandle first = b.handle();
  // The folder has no bitmap 4. A failed load does not keep the earlier picture: its handle is
  // freed and the size falls back to 0.
  EXPECT_FALSE(b.load(module.get(), 4));
  EXPECT_EQ(pal::objectType(first), 0u) << "the earlier bitmap is freed first";
  EXPECT_EQ(b.width(), 0);
  EXPECT_EQ(b.handle(), 0u);
}

TEST(DrawingHelpersTest, TheUiFontIsTheIconTitleFontResized) {
  const pal::FontHandle font = createUIFont(-20, 600);
  pal::LogFont lf, ui;
  ASSERT_TRUE(pal::getFontInfo(font, lf));
  pal::getIconTitleLogFont(ui);
  EXPECT_EQ(lf.faceName, ui.faceName);
  EXPECT_EQ(lf.height, -20);
  EXPECT_EQ(lf.weight, 600);
  EXPECT_EQ(lf.quality, pal::win32::CLEARTYPE_QUALITY_);
  pal::deleteObject(font);
  pal::OsVersionInfo w2k;
  w2k.majorVersion = 5;
  w2k.platformId = 2;
  ZTPlatformOverrides old;
  old.version = &w2k;
  // The overrides are passed as pointers to local variables. They are taken back right after the
  // one call that needs them, before an ASSERT_ could leave the test early with them still set.
  ZTPlatform::setOverridesForTesting(&old);
  const pal::FontHandle older = createUIFont(-20, 600);
  ZTPlatform::setOverridesForTesting(nullptr);
  ASSERT_TRUE(pal::getFontInfo(older, lf));
  EXPECT_EQ(lf.quality, pal::win32::ANTIALIASED_QUALITY_) << "before Windows XP";
  pal::deleteObject(older);
}

TEST(DrawingHelpersTest, LinesRectanglesAndTextUseTheSelection) {
  Canvas c(40, 20);
  // Stays selected to the end of the test and is undone before the canvas goes, being declared
  // after it.
  GdiSelection pen = GdiSelection::pen(c.dc, pal::rgb(255, 0, 0));
  drawLine(c.dc, 0, 0, 10, 0);
  EXPECT_EQ(c.rgbAt(5, 0), 0x00FF0000u);
  // A line from 0 to 10 covers the pixels 0 to 9, so two lines that meet do not draw their common
  // point twice.
  EXPECT_EQ(c.rgbAt(10, 0), 0x00FFFFFFu) << "the last pixel is not drawn";
  GdiSelection brush = GdiSelection::brush(c.dc, pal::rgb(0, 0, 255));
  drawRect(c.dc, pal::Rect{0, 2, 6, 8});
  // The pen draws the outline, here its left edge, and the brush fills the inside.
  EXPECT_EQ(c.rgbAt(0, 2), 0x00FF0000u);
  EXPECT_EQ(c.rgbAt(3, 5), 0x000000FFu);
  pal::Rect r{0, 0, 0, 0};
  // With DT_CALCRECT_ the text is only measured: the empty rectangle grows to the size needed and
  // nothing is drawn.
  EXPECT_GT(drawText(c.dc, ZTString(u"Wide"), r, pal::win32::DT_CALCRECT_ | pal::win32::DT_SINGLELINE_), 0);
  EXPECT_GT(r.right, 10);
}

}  // namespace
}  // namespace uilib
