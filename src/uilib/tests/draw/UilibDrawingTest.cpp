#include <gtest/gtest.h>

#include <vector>

#include "uilib/draw/DrawingHelpers.h"
#include "uilib/font/ZTGdiFont.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {
namespace {

TEST(DrawingHelpersTest, GreyHasOnlyLightness) {
  EXPECT_EQ(rgbToHls(pal::rgb(128, 128, 128)), 128u << 8);
  EXPECT_EQ(hlsToRgb(128u << 8), pal::rgb(128, 128, 128));
  EXPECT_EQ(scaleX(17), 17);
  EXPECT_EQ(getScaleY(), 1.0);
}

TEST(DrawingHelpersTest, ShadingToTheEnds) {
  EXPECT_EQ((rgbToHls(shadeColor(pal::rgb(40, 90, 200), 100, 0)) >> 8) & 0xFF, 255u);
  EXPECT_EQ((rgbToHls(shadeColor(pal::rgb(40, 90, 200), -100, 0)) >> 8) & 0xFF, 0u);
}

TEST(DrawingHelpersTest, AnAllMagentaBitmapGivesAnEmptyRegion) {
  std::vector<uint32_t> magenta(6 * 4, 0xFFFF00FFu);
  const pal::BitmapHandle b = pal::createBitmap(6, 4, 1, 32, magenta.data());
  const pal::RegionHandle r = regionFromBitmap(b);
  ASSERT_NE(r, 0u);
  pal::Rect box;
  EXPECT_EQ(pal::getRgnBox(r, box), pal::win32::NULLREGION_);
  pal::deleteObject(r);
  magenta[1 * 6 + 2] = 0xFF000000u;  // one pixel that is not magenta
  const pal::BitmapHandle one = pal::createBitmap(6, 4, 1, 32, magenta.data());
  const pal::RegionHandle single = regionFromBitmap(one);
  EXPECT_EQ(pal::regionRects(single), (std::vector<pal::Rect>{{2, 1, 3, 2}}));
  pal::deleteObject(single);
  pal::deleteObject(b);
  pal::deleteObject(one);
}

TEST(FontSpecTest, WeightStepsAreClamped) {
  struct Case {
    int32_t weight, steps, expected;
  };
  for (const Case& c : {Case{400, 6, 900}, Case{400, -4, 100}, Case{400, 1, 500}}) {
    pal::LogFont lf;
    lf.weight = c.weight;
    ZTFontSpec spec;
    spec.mask = ZTFontSpec::kWeightSteps;
    spec.weightSteps = c.steps;
    applyFontSpec(lf, spec);
    EXPECT_EQ(lf.weight, c.expected) << c.weight << " + " << c.steps;
  }
}

TEST(FontSpecTest, StyleBitsOnABoldFontGiveAnUnderlinedNormalOne) {
  pal::LogFont lf;
  lf.weight = 700;
  ZTGdiFont font(pal::createFontIndirect(lf), false);
  ZTFontSpec spec;
  spec.mask = ZTFontSpec::kStyle;
  spec.style = ZTFontSpec::kUnderline;
  pal::LogFont after;
  ASSERT_TRUE(pal::getFontInfo(font.modify(spec), after));
  EXPECT_EQ(after.weight, 400);
  EXPECT_EQ(after.underline, 1);
}

TEST(GraphicControlTest, TheReflectionOfAFortyPixelBitmapFades) {
  std::vector<uint32_t> bits(40, 0xFFFFFFFFu);  // one column
  GraphicControl::fadeReflection(bits.data(), 1, 40);
  for (int r = 0; r <= 20; ++r) EXPECT_EQ(bits[r] >> 24, 0u) << "row " << r;
  EXPECT_EQ(bits[21] >> 24, 11u);
  EXPECT_EQ(bits[39] >> 24, 241u);
  EXPECT_EQ(bits[39] & 0xFF, 241u) << "colours premultiplied";
  std::vector<uint32_t> one(1, 0xFFFFFFFFu);
  GraphicControl::fadeReflection(one.data(), 1, 1);
  EXPECT_EQ(one[0] >> 24, 0u) << "a one-row bitmap reflects fully transparent";
}

}  // namespace
}  // namespace uilib
