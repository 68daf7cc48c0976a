#include <gtest/gtest.h>

#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "capture/tests/CaptureTestSupport.h"

namespace {

std::shared_ptr<ZTImage> solid32(int32_t w, int32_t h, uint32_t v) {
  auto image = ZTImageUtils::createImage({w, h}, 32);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) std::memcpy(image->getPixelAddress(x, y), &v, 4);
  }
  return image;
}

TEST(ZTQuantizerTest, LuminanceWeights) {
  int32_t w[3];
  ZTDTIQuantizer::integerWeights(0.299f, 0.587f, 0.114f, w);
  EXPECT_EQ(w[0], 1224);
  EXPECT_EQ(w[1], 2404);
  EXPECT_EQ(w[2], 466);
}

TEST(ZTQuantizerTest, WhiteAndBlackMapToTheirPaletteEntries) {
  ZTQuantizer q;
  auto info = std::make_shared<ZTColorInfo>();
  info->initialize(32);
  ASSERT_FALSE(q.updateColorInfo(info).isError());
  auto palette = ZTColorInfo::create256ColorPalette();
  for (uint32_t colour : {0xFFFFFFu, 0x000000u}) {
    std::shared_ptr<ZTImage> out;
    ASSERT_FALSE(q.convertTo8Bit(solid32(2, 2, colour), {0, 0, 2, 2}, out).isError());
    EXPECT_EQ(palette->colorTable[out->getBits()[0]], colour);
  }
}

// The colour-info update is timed by its scope on every path, the refused one included.
TEST(ZTQuantizerTest, ColorInfoUpdateLogsItsStartAndDuration) {
  capturetest::LogLines log;
  ZTQuantizer q;
  auto info = std::make_shared<ZTColorInfo>();
  info->initialize(16);
  ASSERT_FALSE(q.updateColorInfo(info).isError());
  EXPECT_EQ(q.updateColorInfo(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(log.count(u"ZTQuantizer::updateColorInfo() -- START --"), 2);
  EXPECT_EQ(log.count(u"ZTQuantizer::updateColorInfo() -- DONE -- "), 2);
}

TEST(ZTQuantizerTest, TiesKeepTheLowerIndex) {
  // Entries 7 and 19 are both C0C0C0: the first one wins.
  ZTGDIQuantizer gdi(ZTPaletteFormat::fixedPalette());
  ASSERT_FALSE(gdi.initialize().isError());
  EXPECT_EQ(gdi.lookup((24u << 10) | (24u << 5) | 24u), 7);
}

TEST(ZTQuantizerTest, SixteenBitThroughTheDtiTable) {
  ZTQuantizer q;
  auto info = std::make_shared<ZTColorInfo>();
  info->initialize(16);
  ASSERT_FALSE(q.updateColorInfo(info).isError());
  auto src = ZTImageUtils::createImage({1, 1}, 16, info);
  src->getBits()[0] = 0xFF;
  src->getBits()[1] = 0xFF;
  std::shared_ptr<ZTImage> out;
  ASSERT_FALSE(q.convertTo8Bit(src, {0, 0, 1, 1}, out).isError());
  EXPECT_EQ(ZTColorInfo::create256ColorPalette()->colorTable[out->getBits()[0]], 0xFFFFFFu);
}

TEST(ZTQuantizerTest, RegionMustLieInsideTheSource) {
  ZTQuantizer q;
  auto info = std::make_shared<ZTColorInfo>();
  info->initialize(32);
  q.updateColorInfo(info);
  std::shared_ptr<ZTImage> out;
  EXPECT_EQ(q.convertTo8Bit(solid32(5, 20, 0), {0, 0, 10, 10}, out).getCode(), ZTError::eBadParameter);
  // As large as the source, but shifted out of it.
  EXPECT_EQ(q.convertTo8Bit(solid32(10, 10, 0), {5, 5, 15, 15}, out).getCode(), ZTError::eBadParameter);
}

TEST(ZTImageConverterTest, WidensAndReplacesAWrongDestination) {
  auto info = ZTColorInfo::create256ColorPalette();
  auto src = ZTImageUtils::createImage({3, 2}, 8, info);
  std::memset(src->getBits(), 12, src->getDataSize());
  auto wrong = ZTImageUtils::createImage({3, 2}, 24);
  std::shared_ptr<ZTImage> dst = wrong;
  ASSERT_FALSE(ZTImageConverter::convertTo32Bit(src, {}, dst, {1, 0}).isError());
  ASSERT_NE(dst, wrong);
  EXPECT_EQ(dst->getWidth(), 4);
  uint32_t v;
  std::memcpy(&v, dst->getPixelAddress(3, 1), 4);
  EXPECT_EQ(v, info->colorTable[12]);
  auto rgb = ZTImageUtils::createImage({1, 1}, 24);
  rgb->getBits()[0] = 1;
  rgb->getBits()[1] = 2;
  rgb->getBits()[2] = 3;
  rgb->getBits()[3] = 0xEE;  // padding must not leak into the pixel
  dst.reset();
  ASSERT_FALSE(ZTImageConverter::convertTo32Bit(rgb, {}, dst, {0, 0}).isError());
  std::memcpy(&v, dst->getBits(), 4);
  EXPECT_EQ(v, 0x030201u);
}

}  // namespace
