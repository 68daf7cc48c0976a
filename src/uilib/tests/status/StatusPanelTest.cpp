/*
 * Paints a StatusPanel into a canvas to check its gradient and corner images, then reads the
 * window region to see which corners are cut off. The fixture writes both images before it loads
 * the resource library, and each panel is created and laid out before anything is asked of it.
 */
#include "uilib/status/StatusPanel.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

struct Status : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(folder.writeSolid(StatusPanel::kLeftImage, 4, 4, {255, 0, 0, 255}));
    ASSERT_TRUE(folder.writeSolid(StatusPanel::kRightImage, 4, 4, {0, 0, 255, 255}));
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
    ASSERT_TRUE(parent.make(0, 0, 300, 200));
  }
  void TearDown() override { ZTResourceLibrary::unloadForTesting(); }
  uilibtest::ResourceFolder folder;
  uilibtest::TopWindow parent;
  StatusPanel panel;
};

TEST_F(Status, TheGradientCarriesTheImagesAtOppositeCorners) {
  ASSERT_TRUE(panel.create(uilibtest::module(), parent.getHwnd(), pal::Rect{0, 0, 100, 40}));
  panel.setBoundsAndLayout(pal::Rect{0, 0, 100, 40});
  uilibtest::Canvas c(100, 40, 0xFF000000u);
  panel.paint(pal::PaintInfo{c.dc, false, pal::Rect{0, 0, 100, 40}});
  // Column 50 is clear of both images, so it shows the bare gradient. Height 40 puts the start of
  // the lower band at row 20.
  EXPECT_EQ(c.rgbAt(50, 0), 0x454545u) << "the upper band starts light";
  EXPECT_EQ(c.rgbAt(50, 20), 0x2D2D2Du) << "the lower band starts dark";
  EXPECT_EQ(c.rgbAt(5, 5), 0xFF0000u) << "left image at (4, 4)";
  // The 4 by 4 image starts at 100 - 4 - 4 = 92 across and 40 - 4 - 4 = 32 down, so (93, 33) is
  // inside it.
  EXPECT_EQ(c.rgbAt(93, 33), 0x0000FFu) << "right image 4 pixels from the bottom-right corner";
  panel.showImages(false, false);
  panel.paint(pal::PaintInfo{c.dc, false, pal::Rect{0, 0, 100, 40}});
  // The gradient changes only from row to row, so without images two pixels of the same row are
  // equal.
  EXPECT_EQ(c.rgbAt(5, 5), c.rgbAt(50, 5)) << "only the gradient";
  EXPECT_EQ(c.rgbAt(93, 33), c.rgbAt(50, 33));
}

TEST_F(Status, OnlyTheBottomCornersAreRound) {
  const struct {
    int32_t height;
    bool topCorner;
  } cases[] = {{40, true}, {10, false}};  // lower than 14: the rounded rectangle alone
  for (const auto& c : cases) {
    StatusPanel p;
    ASSERT_TRUE(p.create(uilibtest::module(), parent.getHwnd(), pal::Rect{0, 0, 100, c.height}));
    p.setBoundsAndLayout(pal::Rect{0, 0, 100, c.height});
    // getWindowRgn copies into a region that must already exist. The copy belongs to the test,
    // which deletes it at the end of each pass.
    const pal::RegionHandle region = pal::createRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(pal::getWindowRgn(p.getHwnd(), region));
    EXPECT_EQ(pal::ptInRegion(region, 0, 0), c.topCorner) << c.height;
    EXPECT_FALSE(pal::ptInRegion(region, 0, c.height - 1)) << c.height;
    EXPECT_TRUE(pal::ptInRegion(region, 50, c.height / 2)) << c.height;
    pal::deleteObject(region);
  }
}

}  // namespace
}  // namespace uilib
