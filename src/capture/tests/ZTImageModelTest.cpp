#include <gtest/gtest.h>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

TEST(ZTImageModel, StrideAndPaddingFollowTheDwordRule) {
  struct Case {
    int32_t width, bits, stride, padding;
  } cases[] = {{1, 24, 4, 1}, {3, 8, 4, 1}, {5, 16, 12, 2}, {7, 32, 28, 0}};
  for (const auto& c : cases) {
    ZTImage image(c.width, 1, c.bits);
    EXPECT_EQ(image.getStride(), c.stride) << c.width << "x" << c.bits;
    EXPECT_EQ(image.getRowPadding(), c.padding) << c.width << "x" << c.bits;
  }
}

TEST(ZTImageModel, SubtractGivesTopBottomRightLeft) {
  const ZTRect outer{0, 0, 10, 10};
  ZTRect parts[4];
  ASSERT_EQ(outer.subtract({2, 3, 8, 7}, parts), 4);
  EXPECT_EQ(parts[0], (ZTRect{0, 0, 10, 3}));
  EXPECT_EQ(parts[1], (ZTRect{0, 7, 10, 10}));
  EXPECT_EQ(parts[2], (ZTRect{8, 3, 10, 7}));
  EXPECT_EQ(parts[3], (ZTRect{0, 3, 2, 7}));
  EXPECT_EQ((ZTRect{2, 2, 4, 4}).subtract(outer, parts), 0);
  ASSERT_EQ((ZTRect{20, 20, 30, 30}).subtract(outer, parts), 1);
  EXPECT_EQ(parts[0], (ZTRect{20, 20, 30, 30}));
}

TEST(ZTImageModel, DisjointIntersectionLiesOnTheSecondRectsBorder) {
  ZTRect r = ZTRect::intersection({0, 0, 5, 5}, {10, 10, 20, 20});
  EXPECT_TRUE(r.isEmpty());
  EXPECT_EQ(r, (ZTRect{10, 10, 10, 10}));
}

TEST(ZTImageModel, FiveBitChannelTable) {
  const std::vector<uint32_t> t = ZTColorInfo::channelTable(31, 0);
  ASSERT_EQ(t.size(), 32u);
  const uint32_t head[] = {0, 8, 16, 24, 32, 41};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(t[i], head[i]) << i;
  EXPECT_EQ(t[30], 246u);
  EXPECT_EQ(t[31], 255u);
  ZTColorInfo info(16, 0xF800, 0x07E0, 0x001F, 0);
  EXPECT_EQ(info.redTable[31], 0xFF0000u);
  EXPECT_EQ(info.greenTable.size(), 64u);
}

TEST(ZTImageModel, InitializeDepths) {
  ZTColorInfo info;
  ASSERT_FALSE(info.initialize(24).isError());
  EXPECT_EQ(info.significantDepth, 24);
  ASSERT_FALSE(info.initialize(32).isError());
  EXPECT_EQ(info.significantDepth, 32);
  ZTResult bad = info.initialize(12);
  EXPECT_EQ(bad.getCode(), ZTError::eBadParameter);
  EXPECT_NE(std::u16string_view(bad.getMessage()).find(u"unsupported BPP[12]"), std::u16string_view::npos);
  uint32_t table[257] = {};
  EXPECT_TRUE(info.setColorTable(table, 0).isError());
  EXPECT_TRUE(info.setColorTable(table, 257).isError());
  table[255] = 0x123456;
  EXPECT_FALSE(info.setColorTable(table, 256).isError());
  EXPECT_EQ(info.colorTable[255], 0x123456u);
}

TEST(ZTImageModel, FixedPalettes) {
  auto p256 = ZTColorInfo::create256ColorPalette();
  EXPECT_EQ(p256->colorTable[9], 0xA6CAF0u);
  EXPECT_EQ(p256->colorTable[20 + 36 * 5 + 6 * 0 + 1], 0xFF0033u);
  EXPECT_EQ(p256->colorTable[255], 0xFFFFFFu);
  auto p16 = ZTColorInfo::create16ColorPalette();
  EXPECT_EQ(p16->colorTable[8], 0xC0C0C0u);
  EXPECT_EQ(p16->colorTable[16], 0u);
}

TEST(ZTImageModel, PixelAddressingBounds) {
  ZTImage empty(4, 4, 32);
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(empty.getPixelPtr(0, 0, p), ZTError::eNullPointer);
  EXPECT_EQ(p, nullptr);
  auto image = ZTImageUtils::createImage({4, 3}, 32);
  ASSERT_TRUE(image);
  p = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(image->getPixelPtr(4, 0, p), ZTError::eBadIndex);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(image->getPixelPtr(3, 2, p), ZTError::eNoError);
  EXPECT_EQ(p, image->getBits() + 2 * 16 + 12);
  EXPECT_EQ(image->getScanLine(3), nullptr);
}

TEST(ZTImageModel, SubImageAtTheEdgeAcceptedOneMoreRefused) {
  auto parent = ZTImageUtils::createImage({10, 8}, 24);
  ASSERT_TRUE(parent);
  ZTResult r;
  auto edge = ZTSubImage::make(parent, {4, 2, 10, 8}, &r);
  ASSERT_TRUE(edge) << r.getCode();
  EXPECT_EQ(edge->getPixelAddress(0, 0), parent->getPixelAddress(4, 2));
  EXPECT_FALSE(ZTSubImage::make(parent, {4, 2, 11, 8}, &r));
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  auto none = ZTSubImage::make(parent, {3, 3, 3, 3}, &r);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->getBits(), nullptr);
}

TEST(ZTImageUtilsTest, CopyCutsToTheNarrowerSource) {
  auto src = ZTImageUtils::createImage({10, 10}, 32);
  auto dst = ZTImageUtils::createImage({30, 10}, 32);
  ASSERT_TRUE(src && dst);
  std::memset(src->getBits(), 0xAB, src->getDataSize());
  std::memset(dst->getBits(), 0, dst->getDataSize());
  ASSERT_FALSE(ZTImageUtils::copy(dst.get(), {0, 0, 20, 5}, src.get(), {0, 0, 10, 10}).isError());
  EXPECT_EQ(dst->getPixelAddress(9, 4)[0], 0xAB);
  EXPECT_EQ(dst->getPixelAddress(10, 4)[0], 0);
  EXPECT_EQ(dst->getPixelAddress(9, 5)[0], 0);
}

TEST(ZTImageUtilsTest, DifferenceFinders) {
  auto a = ZTImageUtils::createImage({16, 4}, 32);
  auto b = ZTImageUtils::createImage({16, 4}, 32);
  std::memset(a->getBits(), 0, a->getDataSize());
  std::memset(b->getBits(), 0, b->getDataSize());
  EXPECT_EQ(ZTImageUtils::findLeftMostDifference(a.get(), b.get(), 1, 1), -1);
  b->getPixelAddress(15, 1)[0] = 1;
  EXPECT_EQ(ZTImageUtils::findLeftMostDifference(a.get(), b.get(), 1, 1), 15);
  auto small = ZTImageUtils::createImage({4, 2}, 32);
  std::memset(small->getBits(), 0, small->getDataSize());
  small->getPixelAddress(0, 1)[1] = 7;
  EXPECT_EQ(ZTImageUtils::findRightMostDifference(a.get(), small.get(), {5, 0}, 1), 5);
  EXPECT_EQ(ZTImageUtils::findTopMostDifference(a.get(), small.get(), {5, 0}, 5), 1);
  EXPECT_EQ(ZTImageUtils::findBottomMostDifference(a.get(), small.get(), {5, 1}, 5), 2);
}

// Found by the image stream fuzz target: opaque white over black overflowed 32-bit arithmetic.
TEST(ZTImageUtilsTest, BlendPixelOfOpaqueWhite) {
  uint8_t px[3] = {0, 0, 0};
  ZTImageUtils::blendPixel(px, 0xFFFFFFFF);
  EXPECT_EQ(px[0], 0xFE);
  EXPECT_EQ(px[1], 0xFE);
  EXPECT_EQ(px[2], 0xFE);
  uint8_t half[3] = {0x20, 0x40, 0x60};
  ZTImageUtils::blendPixel(half, 0x00FFFFFF);
  EXPECT_EQ(half[2], 0x60) << "alpha 0 keeps the pixel";
}

TEST(ZTImageUtilsTest, CheckRegionBounds) {
  auto image = ZTImageUtils::createImage({8, 8}, 8);
  ZTResult r = ZTImageUtils::checkRegion(image.get(), 8, 0, 0, 1);
  EXPECT_EQ(r.getCode(), ZTError::eBadIndex);
  EXPECT_NE(std::u16string_view(r.getMessage()).find(u"left X value out of bounds"), std::u16string_view::npos);
  EXPECT_FALSE(ZTImageUtils::checkRegion(image.get(), 2, 0, 6, 8).isError());
}

TEST(ZTImageUtilsTest, DownsampleAveragesTheTopLeftSquare) {
  auto src = ZTImageUtils::createImage({3, 3}, 32);
  auto dst = ZTImageUtils::createImage({1, 1}, 32);
  const uint32_t px[9] = {0x000010, 0x000020, 0xFF, 0x000030, 0x000041, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int32_t i = 0; i < 9; ++i) std::memcpy(src->getPixelAddress(i % 3, i / 3), &px[i], 4);
  ASSERT_FALSE(ZTImageUtils::downsampleByTwo(dst.get(), src.get()).isError());
  uint32_t out;
  std::memcpy(&out, dst->getBits(), 4);
  EXPECT_EQ(out, (0x10u + 0x20 + 0x30 + 0x41) >> 2);
}

TEST(ZTImageUtilsTest, EightBitStreamRoundTripsWithItsTable) {
  auto image = ZTImageUtils::createImage({5, 3}, 8, ZTColorInfo::create256ColorPalette());
  ASSERT_TRUE(image);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) image->getPixelAddress(x, y)[0] = static_cast<uint8_t>(x * 16 + y);
  }
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ASSERT_FALSE(ZTImageUtils::writeImage(image.get(), writer).isError());
  ZTMemReader peek(block);
  uint32_t header[4];
  for (auto& v : header) peek.readUInt32(v);
  EXPECT_EQ(header[3], 8192u);
  ZTMemReader reader(block);
  std::shared_ptr<ZTImage> back;
  ASSERT_FALSE(ZTImageUtils::readImage(reader, back).isError());
  EXPECT_EQ(back->getWidth(), 5);
  EXPECT_EQ(back->getColorInfo()->colorTable, image->getColorInfo()->colorTable);
  EXPECT_EQ(back->getPixelAddress(4, 2)[0], 66);
}

TEST(ZTImageUtilsTest, StreamReaderRefusesHostileHeaders) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
  } cases[] = {
      {"zero bpp", {0, 1, 1}},
      {"huge width", {32, 0x7FFFFFFF, 0x7FFFFFFF}},
      {"table too long", {8, 1, 1, 9000}},
      {"rows missing", {32, 4000, 4000}},
  };
  for (const auto& c : cases) {
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    for (uint32_t w : c.words) writer.writeUInt32(w);
    ZTMemReader reader(block);
    std::shared_ptr<ZTImage> out;
    EXPECT_TRUE(ZTImageUtils::readImage(reader, out).isError()) << c.what;
    EXPECT_FALSE(out) << c.what;
  }
}

}  // namespace
