#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

std::shared_ptr<ZTImage> indexedTile(uint32_t w, uint32_t h) {
  auto image = ztCodecImage(w, h, 8, nullptr);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      image->getScanLine(y)[x] = static_cast<uint8_t>((x / 5 + y / 3) % 4 == 0 ? 17 : 200 + y % 3);
    }
  }
  return image;
}

std::vector<uint8_t> coded(ZTImageCompressorMPC& compressor, const std::shared_ptr<ZTImage>& image) {
  ZTMemBlock block;
  ZTMemWriter out(&block);
  EXPECT_EQ(compressor.compress(image, image->getWidth(), image->getHeight(), out).getCode(), ZTError::eNoError);
  return std::vector<uint8_t>(block.data(), block.data() + out.position());
}

TEST(ZTImageCodecMPCTest, LosslessTileIsLengthThenBitstream) {
  ZTImageCompressorMPC compressor;
  EXPECT_EQ(compressor.getName(), ZTString(u"MPC"));
  auto image = indexedTile(96, 64);
  const std::vector<uint8_t> bytes = coded(compressor, image);
  ASSERT_GT(bytes.size(), 4u);
  const uint32_t n = bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  EXPECT_EQ(n, bytes.size() - 4);

  auto buffer = std::make_shared<ZTByteBuffer>();
  ASSERT_EQ(compressor.compressToBuffer(image.get(), 96, 64, buffer).getCode(), ZTError::eNoError);
  EXPECT_EQ(std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size()), bytes);

  ZTImageDecompressorMPC decompressor;
  for (bool fromBuffer : {false, true}) {
    auto back = ztCodecImage(96, 64, 8, nullptr);
    if (fromBuffer) {
      ASSERT_EQ(decompressor.decompressFromBuffer(back.get(), buffer).getCode(), ZTError::eNoError);
    } else {
      ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
      ZTMemReader in(&block);
      ASSERT_EQ(decompressor.decompress(in, back).getCode(), ZTError::eNoError);
      EXPECT_EQ(in.remaining(), 0u);
    }
    EXPECT_EQ(0, std::memcmp(back->getBits(), image->getBits(), 96 * 64));
  }
}

// The reader never takes bytes past its tile's N, so a damaged tile cannot eat the next one.
TEST(ZTImageCodecMPCTest, LosslessReaderIsBoundedByItsLength) {
  ZTImageCompressorMPC compressor;
  std::vector<uint8_t> bytes = coded(compressor, indexedTile(13, 9));
  const std::vector<uint8_t> second = coded(compressor, indexedTile(13, 9));
  const size_t firstSize = bytes.size();
  bytes[3] = static_cast<uint8_t>(bytes[3] - 2);  // N two bytes short
  bytes.insert(bytes.end(), second.begin(), second.end());
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader in(&block);
  ZTImageDecompressorMPC decompressor;
  auto back = ztCodecImage(13, 9, 8, nullptr);
  decompressor.decompress(in, back);
  EXPECT_EQ(in.position(), firstSize - 2);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 10);
  ZTMemBlock cutBlock(cut.data(), static_cast<uint32_t>(cut.size()));
  ZTMemReader cutIn(&cutBlock);
  EXPECT_EQ(decompressor.decompress(cutIn, back).getCode(), ZTError::eBadFormat);
}

TEST(ZTImageCodecMPCTest, WriterThatCannotGrowFailsWithItsCode) {
  ZTImageCompressorMPC compressor;
  ZTMemBlock block;
  ZTMemWriter out(&block, 0, 40);
  EXPECT_EQ(compressor.compress(indexedTile(96, 64), 96, 64, out).getCode(), ZTError::eEnd);
}

TEST(ZTImageCodecMPCTest, ConfigurationKeysAreReadByTheirSide) {
  ZTImageCompressorMPC compressor;
  ZTContainer keys;
  keys.setBool(u"useSubsampling", false);
  keys.setBool(u"usePersistentMemory", true);
  bool changed = false;
  ASSERT_EQ(compressor.updateConfiguration(&keys, changed).getCode(), ZTError::eNoError);
  EXPECT_FALSE(changed);
  EXPECT_EQ(compressor.engine().options() & ZTCompressor24Option::noSubsampling, 0u);
  EXPECT_FALSE(compressor.engine().usePersistentMemory());
  keys.setBool(u"useSubSampling", false);
  keys.setInt32(u"persistentMemorySize", 96 * 64 * 4);
  keys.setInt32(u"compressionQuality", 60);
  ASSERT_EQ(compressor.updateConfiguration(&keys, changed).getCode(), ZTError::eNoError);
  EXPECT_TRUE(changed);
  EXPECT_NE(compressor.engine().options() & ZTCompressor24Option::noSubsampling, 0u);
  EXPECT_TRUE(compressor.engine().usePersistentMemory());
  EXPECT_EQ(compressor.engine().compressionQuality(), 60);
  EXPECT_EQ(compressor.updateConfiguration(nullptr, changed).getCode(), ZTError::ePreconditionFailed);

  ZTImageDecompressorMPC decompressor;
  EXPECT_EQ(decompressor.compressionQuality(), 75);
  EXPECT_EQ(decompressor.optionFlags(), 0);
  ZTContainer viewer;
  viewer.setBool(u"useSubSampling", false);
  decompressor.updateConfiguration(&viewer, changed);
  EXPECT_EQ(decompressor.engine().options() & ZTCompressor24Option::noSubsampling, 0u);
  viewer.setBool(u"useSubsampling", false);
  decompressor.updateConfiguration(&viewer, changed);
  EXPECT_NE(decompressor.engine().options() & ZTCompressor24Option::noSubsampling, 0u);
}

TEST(ZTImageCodecMPCTest, BaseConfigurationClearsFlagsAndKeepsQuality) {
  ZTImageCompressor base;
  ZTContainer on;
  on.setBool(u"useSubsampling", true);
  on.setBool(u"useHeaders", true);
  on.setInt32(u"compressionQuality", 40);
  bool changed = false;
  base.updateConfiguration(&on, changed);
  EXPECT_EQ(base.optionFlags(), ZTCodecOption::useSubsampling | ZTCodecOption::useHeaders);
  ZTContainer empty;
  base.updateConfiguration(&empty, changed);
  EXPECT_EQ(base.optionFlags(), 0);
  EXPECT_EQ(base.compressionQuality(), 40);
  EXPECT_FALSE(changed);
}

// A lossy tile for a destination of another depth is refused instead of reported as decoded.
TEST(ZTImageCodecMPCTest, LossyTileForAnotherDepthIsRefused) {
  ZTImageDecompressorMPC decompressor;
  const uint8_t bytes[] = {0x05, 1, 2, 3, 4, 5};
  ZTMemBlock block(bytes, sizeof(bytes));
  // 15-bit and 16-bit layouts are both 16-bit images.
  for (uint32_t red : {0x7c00u, 0xf800u}) {
    ZTMemReader in(&block);
    const uint32_t green = red == 0x7c00u ? 0x3e0u : 0x7e0u;
    auto target = ztCodecImage(8, 8, 16, std::make_shared<ZTColorInfo>(16, red, green, 0x1f, 0));
    EXPECT_EQ(decompressor.decompress(in, target).getCode(), ZTError::eNotImplemented) << red;
  }
  ZTMemReader in(&block);
  auto target = ztCodecImage(8, 8, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  EXPECT_EQ(decompressor.decompress(in, target).getCode(), ZTError::eBadFormat);
}

}  // namespace
