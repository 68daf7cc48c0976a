#include <gtest/gtest.h>

#include "capture/image/ZTImageUtils.h"
#include "capture/transform/ZTImageTransform.h"

namespace {

std::vector<int16_t> entry(const std::vector<int16_t>& w, int32_t k) {
  size_t i = 1;
  for (int32_t e = 0; e < k; ++e) i += 2 + static_cast<size_t>(w[i + 1] - w[i] + 1);
  return std::vector<int16_t>(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i) + 2 + (w[i + 1] - w[i] + 1));
}

TEST(ZTImageTransformTest, ScaleOneCubicWeights) {
  ZTCoordinateTransform geometry;
  ZTImageTransform transform(&geometry);
  std::vector<int16_t> w;
  ASSERT_FALSE(transform.ComputeWeights(w, 0, 99, 0.5, 10, 1.0).isError());
  EXPECT_EQ(entry(w, 0), (std::vector<int16_t>{0, 1, 30840, 1927}));
  EXPECT_EQ(entry(w, 5), (std::vector<int16_t>{4, 6, 1820, 29128, 1820}));
  EXPECT_EQ(w[0], 3);
}

TEST(ZTImageTransformTest, EnlargingKeepsTheUnstretchedRadius) {
  ZTCoordinateTransform geometry;
  ZTImageTransform transform(&geometry);
  std::vector<int16_t> w;
  ASSERT_FALSE(transform.ComputeWeights(w, 0, 99, 10.25, 8, 2.0).isError());
  EXPECT_LE(w[0], 4);
}

TEST(ZTImageTransformTest, ScaledDrawOfAFlatImageKeepsItsColour) {
  auto src = ZTImageUtils::createImage({64, 32}, 32);
  auto dst = ZTImageUtils::createImage({32, 16}, 32);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t v = 0x00406080;
      std::memcpy(src->getPixelAddress(x, y), &v, 4);
    }
  }
  std::memset(dst->getBits(), 0, dst->getDataSize());
  ZTCoordinateTransform geometry;
  geometry.setSourceSize(64, 32);
  geometry.setDisplaySize(32, 16);
  geometry.setScaleMode(1);
  EXPECT_DOUBLE_EQ(geometry.getScale(), 0.5);
  ZTImageTransform transform(&geometry);
  ASSERT_FALSE(transform.draw(dst.get(), src.get(), {0, 0, 32, 16}, {0, 0}).isError());
  for (const ZTPoint p : {ZTPoint{0, 0}, ZTPoint{31, 15}, ZTPoint{16, 8}}) {
    const uint8_t* px = dst->getPixelAddress(p.x, p.y);
    EXPECT_NEAR(px[0], 0x80, 1) << p.x;
    EXPECT_NEAR(px[2], 0x40, 1) << p.x;
  }
}

TEST(ZTImageTransformTest, FitCentresANarrowSource) {
  ZTCoordinateTransform geometry;
  geometry.setDisplaySize(200, 100);
  geometry.setSourceSize(100, 100);
  geometry.setScaleMode(1);
  EXPECT_DOUBLE_EQ(geometry.getScale(), 1.0);
  EXPECT_EQ(geometry.getScrollX(), -50);
  geometry.setScale(1.0);
  EXPECT_EQ(geometry.getScaleMode(), 0);
  geometry.setScaleMode(2);
  EXPECT_EQ(geometry.getScaleMode(), 0);
}

TEST(ZTImageTransformTest, OneToOneConvertsAndClearsOutside) {
  auto src = ZTImageUtils::createImage({4, 4}, 8, ZTColorInfo::create256ColorPalette());
  std::memset(src->getBits(), 255, src->getDataSize());
  auto dst = ZTImageUtils::createImage({8, 4}, 24);
  std::memset(dst->getBits(), 0x11, dst->getDataSize());
  ZTCoordinateTransform geometry;
  geometry.setDisplaySize(8, 4);
  geometry.setSourceSize(4, 4);
  ZTImageTransform transform(&geometry);
  ASSERT_FALSE(transform.drawOneToOne(dst.get(), src.get(), {0, 0, 8, 4}, {0, 0}).isError());
  // The narrower source is centred: display x = source x + 2.
  EXPECT_EQ(geometry.getScrollX(), -2);
  EXPECT_EQ(dst->getPixelAddress(2, 3)[1], 0xFF);
  EXPECT_EQ(dst->getPixelAddress(5, 0)[0], 0xFF);
  EXPECT_EQ(dst->getPixelAddress(1, 0)[0], 0);
  EXPECT_EQ(dst->getPixelAddress(6, 3)[2], 0);
}

}  // namespace
