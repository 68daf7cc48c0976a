#include "uilib/draw/AntiAliasedShapes.h"

#include <gtest/gtest.h>

#include "uilib/draw/GdiSelection.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using uilibtest::Canvas;

int countOf(Canvas& c, int32_t w, int32_t h, uint32_t rgb) {
  int n = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) n += c.rgbAt(x, y) == rgb;
  return n;
}

TEST(AntiAliasTest, AQuarterArcBlendsTwoPixelsAStep) {
  Canvas c(41, 41);
  drawArcAA(30, 30, 10, c.dc, 10, 0, 90, pal::rgb(0, 0, 0));  // radius 10 around (20, 20)
  EXPECT_EQ(c.rgbAt(30, 20), 0u) << "exactly on the curve: the arc colour";
  EXPECT_EQ(c.rgbAt(26, 28), 0u);
  EXPECT_EQ(c.rgbAt(20, 30), 0u);
  // Row 21: the curve lies at x offset 9.95, so column 30 takes 95% of the arc colour.
  EXPECT_NEAR(static_cast<int>(c.rgbAt(30, 21) & 0xFF), 12, 1);
  EXPECT_NEAR(static_cast<int>(c.rgbAt(29, 21) & 0xFF), 242, 1);
  EXPECT_EQ(c.rgbAt(20, 20), 0x00FFFFFFu) << "the centre is untouched";
  EXPECT_EQ(c.rgbAt(20, 10), 0x00FFFFFFu) << "other quarters are not drawn";
}

TEST(AntiAliasTest, ARectangleSmallerThanItsCornersGetsArcsOnly) {
  Canvas small(40, 40);
  {
    GdiSelection pen = GdiSelection::pen(small.dc, pal::rgb(255, 0, 0));
    drawRoundRectAA(small.dc, 5, 5, 15, 15, 30, 30, pal::rgb(0, 0, 255));
  }
  EXPECT_EQ(countOf(small, 40, 40, 0x00FF0000u), 0) << "no edges";
  EXPECT_GT(countOf(small, 40, 40, 0x000000FFu), 0) << "the arcs";
  Canvas large(40, 40);
  {
    GdiSelection pen = GdiSelection::pen(large.dc, pal::rgb(255, 0, 0));
    drawRoundRectAA(large.dc, 2, 2, 36, 30, 8, 8, pal::rgb(0, 0, 255));
  }
  EXPECT_EQ(large.rgbAt(19, 2), 0x00FF0000u) << "the top edge";
  EXPECT_EQ(large.rgbAt(36, 16), 0x00FF0000u) << "the right edge";
  EXPECT_EQ(large.rgbAt(19, 30), 0x00FF0000u) << "the bottom edge";
  EXPECT_EQ(large.rgbAt(2, 16), 0x00FF0000u) << "the left edge";
  EXPECT_EQ(large.rgbAt(2, 2), 0x00FFFFFFu) << "the corner is rounded off";
  EXPECT_EQ(large.rgbAt(19, 16), 0x00FFFFFFu);
}

}  // namespace
}  // namespace uilib
