#include "pal/gui/PalGuiText.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace {

struct TextCanvas : ::testing::Test {
  void SetUp() override {
    dc = createCompatibleDC(0);
    bitmap = createCompatibleBitmap(dc, 120, 40);
    old = selectObject(dc, bitmap);
    fillRect(dc, Rect{0, 0, 120, 40}, getStockObject(win32::WHITE_BRUSH_));
  }
  void TearDown() override {
    selectObject(dc, old);
    deleteObject(bitmap);
    deleteDC(dc);
  }
  Size extent(const char16_t* text) {
    Size s;
    EXPECT_TRUE(getTextExtentPoint(dc, text, -1, s));
    return s;
  }
  int dark(const Rect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += getPixel(dc, x, y) != rgb(255, 255, 255);
    return n;
  }
  DcHandle dc = 0;
  BitmapHandle bitmap = 0;
  GdiObject old = 0;
};

TEST_F(TextCanvas, ExtentsFollowTheTextAndTheFont) {
  EXPECT_EQ(extent(u"").cx, 0);
  EXPECT_GT(extent(u"WWWW").cx, extent(u"iiii").cx);
  const int32_t normal = extent(u"Bold?").cx;
  LogFont lf;
  getIconTitleLogFont(lf);
  lf.weight = win32::FW_BOLD_;
  const FontHandle bold = createFontIndirect(lf);
  const GdiObject previous = selectObject(dc, bold);
  EXPECT_GT(extent(u"Bold?").cx, normal);
  LogFont back;
  ASSERT_TRUE(getFontInfo(bold, back));
  EXPECT_EQ(back.weight, win32::FW_BOLD_);
  selectObject(dc, previous);
  deleteObject(bold);
}

TEST_F(TextCanvas, APositiveHeightIsTheCellHeight) {
  LogFont lf;
  lf.height = 20;
  const FontHandle font = createFontIndirect(lf);
  const GdiObject previous = selectObject(dc, font);
  TextMetrics tm;
  ASSERT_TRUE(getTextMetrics(dc, tm));
  EXPECT_NEAR(tm.height, 20, 1);
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);
  selectObject(dc, previous);
  deleteObject(font);
}

TEST_F(TextCanvas, DrawTextMeasuresLinesAndPrefixes) {
  Rect one{0, 0, 0, 0};
  const int32_t line = drawText(dc, u"Ab", -1, one, win32::DT_CALCRECT_ | win32::DT_SINGLELINE_);
  EXPECT_GT(line, 0);
  EXPECT_EQ(one.bottom, line);
  Rect two{0, 0, 0, 0};
  EXPECT_EQ(drawText(dc, u"Ab\nAb", -1, two, win32::DT_CALCRECT_), 2 * line);
  Rect prefixed{0, 0, 0, 0};
  drawText(dc, u"&File", -1, prefixed, win32::DT_CALCRECT_ | win32::DT_SINGLELINE_);
  EXPECT_EQ(prefixed.right, extent(u"File").cx) << "the prefix mark takes no room";
  Rect kept{0, 0, 0, 0};
  drawText(dc, u"&File", -1, kept, win32::DT_CALCRECT_ | win32::DT_SINGLELINE_ | win32::DT_NOPREFIX_);
  EXPECT_EQ(kept.right, extent(u"&File").cx);
  Rect wrapped{0, 0, 30, 0};
  EXPECT_GT(drawText(dc, u"many short words", -1, wrapped, win32::DT_CALCRECT_ | win32::DT_WORDBREAK_), 2 * line - 1);
}

TEST_F(TextCanvas, DrawTextDrawsInsideItsRectangleAndAligns) {
  setBkMode(dc, win32::TRANSPARENT_);
  Rect r{10, 5, 110, 35};
  ASSERT_GT(drawText(dc, u"Centre", -1, r, win32::DT_CENTER_ | win32::DT_VCENTER_ | win32::DT_SINGLELINE_), 0);
  EXPECT_GT(dark(Rect{10, 5, 110, 35}), 20);
  EXPECT_EQ(dark(Rect{0, 0, 120, 5}), 0);
  EXPECT_EQ(dark(Rect{10, 5, 40, 35}), 0) << "centred text leaves the left part empty";
  // A rectangle smaller than the text clips it.
  fillRect(dc, Rect{0, 0, 120, 40}, getStockObject(win32::WHITE_BRUSH_));
  Rect small{0, 0, 8, 40};
  drawText(dc, u"WWWWWW", -1, small, win32::DT_SINGLELINE_);
  EXPECT_GT(dark(Rect{0, 0, 8, 40}), 0);
  EXPECT_EQ(dark(Rect{8, 0, 120, 40}), 0);
}

TEST_F(TextCanvas, TabsExpandToEightAverageCharactersOnlyWhenAsked) {
  TextMetrics tm;
  ASSERT_TRUE(getTextMetrics(dc, tm));
  const auto width = [&](const char16_t* text, uint32_t format) {
    Rect r{0, 0, 0, 0};
    drawText(dc, text, -1, r, format | win32::DT_CALCRECT_ | win32::DT_SINGLELINE_);
    return r.right;
  };
  EXPECT_EQ(width(u"a\tb", win32::DT_EXPANDTABS_), 8 * tm.aveCharWidth + extent(u"b").cx);
  EXPECT_EQ(width(u"a\t\tb", win32::DT_EXPANDTABS_), 16 * tm.aveCharWidth + extent(u"b").cx);
  EXPECT_EQ(width(u"a\tb", 0), extent(u"ab").cx) << "without DT_EXPANDTABS a tab takes no room";
}

TEST(GuiSystemTest, NonClientMetricsGiveTheMenuFont) {
  NonClientMetrics metrics;
  ASSERT_TRUE(getNonClientMetrics(500, metrics));
  LogFont ui;
  getIconTitleLogFont(ui);
  EXPECT_EQ(metrics.menuFont.faceName, ui.faceName);
  EXPECT_EQ(metrics.menuFont.height, ui.height);
  EXPECT_TRUE(getNonClientMetrics(504, metrics));
  EXPECT_FALSE(getNonClientMetrics(40, metrics));
  EXPECT_EQ(getSystemMetrics(win32::SM_CXMENUCHECK_), 13);
}

TEST(GuiSystemTest, ColoursAndMetrics) {
  EXPECT_EQ(getSysColor(win32::COLOR_WINDOW_), rgb(255, 255, 255));
  EXPECT_EQ(getSysColor(win32::COLOR_WINDOWTEXT_), rgb(0, 0, 0));
  EXPECT_EQ(getSysColor(win32::COLOR_BTNFACE_), rgb(240, 240, 240));
  EXPECT_EQ(getSysColor(99), 0u);
  EXPECT_NE(getSysColorBrush(win32::COLOR_HIGHLIGHT_), 0u);
  EXPECT_TRUE(deleteObject(getSysColorBrush(win32::COLOR_HIGHLIGHT_)));
  EXPECT_EQ(objectType(getSysColorBrush(win32::COLOR_HIGHLIGHT_)), win32::OBJ_BRUSH_) << "system brushes stay";
  if (currentDisplay() == DisplayKind::Headless) {
    EXPECT_EQ(getSystemMetrics(win32::SM_CXSCREEN_), 1024);
    EXPECT_EQ(getSystemMetrics(win32::SM_CYSCREEN_), 768);
  }
  EXPECT_EQ(getSystemMetrics(win32::SM_CXICON_), 32);
  EXPECT_EQ(getDeviceCaps(0, win32::LOGPIXELSY_), 96);
}

}  // namespace
}  // namespace pal
