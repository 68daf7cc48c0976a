#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/image/ZTDrawingWin32.h"
#include "capture/image/ZTImageUtils.h"

namespace {

constexpr uint32_t kBackdrop = 0x00112233, kInk = 0x00ABCDEF;

uint32_t valueAt(const ZTImage& image, int32_t x, int32_t y) {
  uint32_t v = 0;
  std::memcpy(&v, image.getPixelAddress(x, y), static_cast<size_t>(image.getBytesPerPixel()));
  return v;
}

uint32_t lowBytes(uint32_t value, int32_t bits) { return bits == 32 ? value : value & ((1u << bits) - 1); }

std::shared_ptr<ZTImage> backdrop(int32_t bits, ZTSize size = {80, 40}) {
  auto image = ZTImageUtils::createImage(size, bits);
  EXPECT_FALSE(ZTDrawingWin32::fillImage(image.get(), kBackdrop).isError());
  return image;
}

// The box of the pixels in the ink colour; empty when there are none.
ZTRect inkBox(const ZTImage& image) {
  ZTRect box;
  for (int32_t y = 0; y < image.getHeight(); ++y) {
    for (int32_t x = 0; x < image.getWidth(); ++x) {
      if (valueAt(image, x, y) == lowBytes(kInk, image.getBitsPerPixel())) box.unionWith({x, y, x + 1, y + 1});
    }
  }
  return box;
}

class ZTDrawingDepthTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(ZTDrawingDepthTest, LinesStopBeforeTheirEndPoint) {
  const int32_t bits = GetParam();
  auto image = backdrop(bits);
  ASSERT_FALSE(ZTDrawingWin32::drawLine(image.get(), {2, 3}, {30, 3}, kInk).isError());
  ASSERT_FALSE(ZTDrawingWin32::drawLine(image.get(), {40, 0}, {50, 10}, kInk).isError());
  const uint32_t ink = lowBytes(kInk, bits), back = lowBytes(kBackdrop, bits);
  EXPECT_EQ(valueAt(*image, 2, 3), ink);
  EXPECT_EQ(valueAt(*image, 29, 3), ink);
  EXPECT_EQ(valueAt(*image, 30, 3), back);
  EXPECT_EQ(valueAt(*image, 1, 3), back);
  EXPECT_EQ(valueAt(*image, 15, 2), back);
  EXPECT_EQ(valueAt(*image, 15, 4), back);
  EXPECT_EQ(valueAt(*image, 40, 0), ink);
  EXPECT_EQ(valueAt(*image, 45, 5), ink);
  EXPECT_EQ(valueAt(*image, 49, 9), ink);
  EXPECT_EQ(valueAt(*image, 50, 10), back);
  EXPECT_EQ(inkBox(*image), (ZTRect{2, 0, 50, 10}));
}

TEST_P(ZTDrawingDepthTest, RectanglesOutlineTheirInnerBorder) {
  const int32_t bits = GetParam();
  auto image = backdrop(bits);
  const ZTRect r{5, 4, 25, 15};
  ASSERT_FALSE(ZTDrawingWin32::drawRectangle(image.get(), r, kInk).isError());
  const uint32_t ink = lowBytes(kInk, bits);
  int32_t inked = 0;
  for (int32_t y = 0; y < image->getHeight(); ++y) {
    for (int32_t x = 0; x < image->getWidth(); ++x) {
      const bool border =
          r.containsPoint({x, y}) && (x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1);
      EXPECT_EQ(valueAt(*image, x, y) == ink, border) << x << "," << y;
      inked += border ? 1 : 0;
    }
  }
  EXPECT_EQ(inked, 2 * 20 + 2 * 9);
}

TEST_P(ZTDrawingDepthTest, TextStaysInsideItsRectangle) {
  const int32_t bits = GetParam();
  auto image = backdrop(bits);
  const ZTRect r{10, 5, 70, 35};
  ASSERT_FALSE(ZTDrawingWin32::drawText(image.get(), u"Hg", 0, r, kInk, 0).isError());
  const ZTRect box = inkBox(*image);
  EXPECT_FALSE(box.isEmpty());
  EXPECT_EQ(ZTRect::intersection(box, r), box);
  // Neither is the rest of the image changed: only ink and backdrop pixels exist.
  for (int32_t y = 0; y < image->getHeight(); ++y) {
    for (int32_t x = 0; x < image->getWidth(); ++x) {
      const uint32_t v = valueAt(*image, x, y);
      ASSERT_TRUE(v == lowBytes(kInk, bits) || v == lowBytes(kBackdrop, bits)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ZTDrawingDepthTest, ::testing::Values(8, 16, 24, 32));

TEST(ZTDrawingTextTest, AlignmentMovesTheText) {
  const ZTRect r{0, 0, 80, 40};
  auto boxFor = [&](uint32_t alignment) {
    auto image = backdrop(32);
    EXPECT_FALSE(ZTDrawingWin32::drawText(image.get(), u"Ab", 0, r, kInk, alignment).isError());
    return inkBox(*image);
  };
  const ZTRect left = boxFor(0), right = boxFor(1), centred = boxFor(2), bottom = boxFor(8), middle = boxFor(12);
  ASSERT_FALSE(left.isEmpty());
  EXPECT_LT(left.left, 10);
  EXPECT_GT(right.right, 70);
  EXPECT_GT(centred.left, left.left);
  EXPECT_LT(centred.right, right.right);
  EXPECT_NEAR((centred.left + centred.right) / 2, 40, 4);
  EXPECT_LT(left.top, 10);
  EXPECT_GT(bottom.bottom, 30);
  EXPECT_GT(middle.top, left.top);
  EXPECT_LT(middle.bottom, bottom.bottom);
  EXPECT_EQ(boxFor(4), left);
}

TEST(ZTDrawingTextTest, LongTextIsClippedAndPlacedTextStartsAtItsPoint) {
  auto image = backdrop(32);
  const ZTRect r{20, 10, 34, 30};
  ASSERT_FALSE(ZTDrawingWin32::drawText(image.get(), u"WWWWWWWWWW", 0, r, kInk, 0).isError());
  ZTRect box = inkBox(*image);
  EXPECT_FALSE(box.isEmpty());
  EXPECT_EQ(ZTRect::intersection(box, r), box);
  EXPECT_EQ(box.right, r.right) << "the text runs on past the rectangle";
  image = backdrop(32);
  ASSERT_FALSE(ZTDrawingWin32::drawTextAt(image.get(), u"Hi", 0, 30, 12, kInk).isError());
  box = inkBox(*image);
  EXPECT_FALSE(box.isEmpty());
  EXPECT_GE(box.left, 30);
  EXPECT_GE(box.top, 12);
  EXPECT_LT(box.left, 36);
}

TEST(ZTDrawingTextTest, RefusesMissingArguments) {
  auto image = backdrop(32);
  EXPECT_TRUE(ZTDrawingWin32::drawText(image.get(), nullptr, 0, {0, 0, 10, 10}, kInk, 0).isError());
  EXPECT_TRUE(ZTDrawingWin32::drawText(nullptr, u"a", 0, {0, 0, 10, 10}, kInk, 0).isError());
  EXPECT_TRUE(ZTDrawingWin32::drawLine(nullptr, {0, 0}, {5, 5}, kInk).isError());
  EXPECT_TRUE(ZTDrawingWin32::drawRectangle(nullptr, {0, 0, 5, 5}, kInk).isError());
  EXPECT_TRUE(inkBox(*image).isEmpty());
}

}  // namespace
