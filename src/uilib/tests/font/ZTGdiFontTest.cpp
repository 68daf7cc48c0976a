/*
 * Checks a font object made as a copy of a font handle, and the function that changes a font
 * description by a masked spec. The first test follows the handle through copying, measuring and
 * destruction; the second works on plain structures and creates no font.
 */
#include "uilib/font/ZTGdiFont.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"

namespace uilib {
namespace {

TEST(ZTGdiFontTest, ACopyOwnsAFontOfItsOwn) {
  pal::LogFont lf;
  pal::getIconTitleLogFont(lf);
  // Italic is set so that reading it back from the copy shows the attributes were carried over.
  lf.italic = 1;
  const pal::FontHandle original = pal::createFontIndirect(lf);
  // Declared outside the block so that the measured size can be checked after the copy is
  // destroyed.
  pal::Rect extent;
  {
    ZTGdiFont copy(original, true);
    EXPECT_NE(copy.getHandle(), original);
    pal::LogFont back;
    ASSERT_TRUE(pal::getFontInfo(copy.getHandle(), back));
    EXPECT_EQ(back.italic, 1);
    copy.measureText(u"Measured", extent);
  }
  EXPECT_EQ(pal::objectType(original), pal::win32::OBJ_FONT_) << "the copied font stays the caller's";
  EXPECT_EQ(extent.left, 0);
  EXPECT_GT(extent.right, 20);
  EXPECT_GT(extent.bottom, 8);
  pal::deleteObject(original);
}

TEST(ZTGdiFontTest, SpecsApplyInTheirOrder) {
  struct Case {
    uint32_t mask;
    int32_t expectedHeight, expectedWeight;
  };
  // Height 10 -> -10, then a delta of 3 -> -13; weight 300 set, then one step up, then bold wins.
  for (const Case& c : {Case{ZTFontSpec::kHeight | ZTFontSpec::kHeightDelta, -13, 400},
                        Case{ZTFontSpec::kWeight | ZTFontSpec::kWeightSteps, -12, 400},
                        Case{ZTFontSpec::kWeight | ZTFontSpec::kWeightSteps | ZTFontSpec::kStyle, -12, 700}}) {
    // A fresh description for each case, so that changes don't add up.
    pal::LogFont lf;
    lf.height = -12;
    lf.weight = 400;
    ZTFontSpec spec;
    // Every value below is filled in each time, so the mask alone decides: the second case keeps
    // height -12 although the spec holds 10.
    spec.mask = c.mask;
    spec.height = 10;
    spec.heightDelta = 3;
    spec.weight = 300;
    spec.weightSteps = 1;
    spec.style = ZTFontSpec::kBold;
    applyFontSpec(lf, spec);
    EXPECT_EQ(lf.height, c.expectedHeight) << c.mask;
    EXPECT_EQ(lf.weight, c.expectedWeight) << c.mask;
  }
  pal::LogFont lf;
  ZTFontSpec face;
  face.mask = ZTFontSpec::kFace;
  applyFontSpec(lf, face);
  EXPECT_TRUE(lf.faceName.empty()) << "an empty face name changes nothing";
  face.faceName = u"DejaVu Serif";
  applyFontSpec(lf, face);
  EXPECT_EQ(lf.faceName, u"DejaVu Serif");
}

}  // namespace
}  // namespace uilib
