/*
 * Runs ZTImageCompressorMPC and ZTImageDecompressorMPC over memory blocks and byte buffers and
 * checks bytes, pixels, error codes, settings and log lines. The 8-bit tiles take the lossless
 * path, a four-byte length followed by a bitstream, while the 32-bit ones take the lossy path.
 * Either kind can be written through a ZTMemWriter or into a ZTByteBuffer. Settings live in the
 * compressor's engine and last from tile to tile, so tests start with their own compressor. The
 * log of lossy settings is kept once per process, which is why its test runs in a child process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/tests/CaptureTestSupport.h"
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
      // Cells of 5 x 3 pixels hold 17 or a value from 200 to 202 that depends on the row, so a
      // tile has few colours but no long uniform area.
      image->getScanLine(y)[x] = static_cast<uint8_t>((x / 5 + y / 3) % 4 == 0 ? 17 : 200 + y % 3);
    }
  }
  return image;
}

std::vector<uint8_t> coded(ZTImageCompressorMPC& compressor, const std::shared_ptr<ZTImage>& image) {
  ZTMemBlock block;
  ZTMemWriter out(&block);
  EXPECT_EQ(compressor.compress(image, image->getWidth(), image->getHeight(), out).getCode(), ZTError::eNoError);
  // Only the bytes up to the writer's position are the tile, whatever size the block has.
  return std::vector<uint8_t>(block.data(), block.data() + out.position());
}

TEST(ZTImageCodecMPCTest, LosslessTileIsLengthThenBitstream) {
  ZTImageCompressorMPC compressor;
  EXPECT_EQ(compressor.getName(), ZTString(u"MPC"));
  auto image = indexedTile(96, 64);
  const std::vector<uint8_t> bytes = coded(compressor, image);
  ASSERT_GT(bytes.size(), 4u);
  // The length is big-endian: bytes 0, 0, 1, 4 mean 260. It counts what follows the four bytes,
  // not the bytes themselves.
  const uint32_t n = bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  EXPECT_EQ(n, bytes.size() - 4);

  auto buffer = std::make_shared<ZTByteBuffer>();
  // The compressor has already coded this tile once, so equal bytes also show that the first run
  // left nothing behind that changes the second.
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
      // The reader must stand exactly behind the tile, since a following tile would start there.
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
  // Only the low byte is changed, so this needs a low byte of at least 2; a smaller one would wrap
  // round and make N larger.
  bytes[3] = static_cast<uint8_t>(bytes[3] - 2);  // N two bytes short
  bytes.insert(bytes.end(), second.begin(), second.end());
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader in(&block);
  ZTImageDecompressorMPC decompressor;
  auto back = ztCodecImage(13, 9, 8, nullptr);
  // The result is not checked, because only the reader's position matters here.
  decompressor.decompress(in, back);
  // Four length bytes plus the shortened N: a tile of 64 bytes has N = 60, patched to 58, and the
  // reader stops at 62.
  EXPECT_EQ(in.position(), firstSize - 2);
  // Ten bytes leave six after the length, fewer than it announces, and that must be reported
  // instead of read past.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 10);
  ZTMemBlock cutBlock(cut.data(), static_cast<uint32_t>(cut.size()));
  ZTMemReader cutIn(&cutBlock);
  EXPECT_EQ(decompressor.decompress(cutIn, back).getCode(), ZTError::eBadFormat);
}

TEST(ZTImageCodecMPCTest, WriterThatCannotGrowFailsWithItsCode) {
  ZTImageCompressorMPC compressor;
  ZTMemBlock block;
  // The writer may hold 40 bytes, too few for this tile, and its eEnd has to come out of compress
  // as it is.
  ZTMemWriter out(&block, 0, 40);
  EXPECT_EQ(compressor.compress(indexedTile(96, 64), 96, 64, out).getCode(), ZTError::eEnd);
}

TEST(ZTImageCodecMPCTest, ConfigurationKeysAreReadByTheirSide) {
  ZTImageCompressorMPC compressor;
  ZTContainer keys;
  // This spelling is the decompressor's key; the compressor looks for useSubSampling with a
  // capital S, so nothing changes.
  keys.setBool(u"useSubsampling", false);
  // Without persistentMemorySize the flag alone does not switch persistent memory on.
  keys.setBool(u"usePersistentMemory", true);
  bool changed = false;
  ASSERT_EQ(compressor.updateConfiguration(&keys, changed).getCode(), ZTError::eNoError);
  EXPECT_FALSE(changed);
  EXPECT_EQ(compressor.engine().options() & ZTCompressor24Option::noSubsampling, 0u);
  EXPECT_FALSE(compressor.engine().usePersistentMemory());
  keys.setBool(u"useSubSampling", false);
  // The container still holds usePersistentMemory from above, and together with a size it now
  // takes effect.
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
  // The mirror image of the compressor's case: the capital S spelling is ignored here, and only
  // the second call sets noSubsampling.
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
  // Flags are built anew from each container, so a missing key clears its flag, whereas a missing
  // quality leaves the last value, 40, in place.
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
    // Each round needs its own reader so that it starts at the first byte of the shared block.
    ZTMemReader in(&block);
    // The masks have to belong together: five bits of green with red at 0x7c00, six with red at
    // 0xf800.
    const uint32_t green = red == 0x7c00u ? 0x3e0u : 0x7e0u;
    auto target = ztCodecImage(8, 8, 16, std::make_shared<ZTColorInfo>(16, red, green, 0x1f, 0));
    EXPECT_EQ(decompressor.decompress(in, target).getCode(), ZTError::eNotImplemented) << red;
  }
  ZTMemReader in(&block);
  auto target = ztCodecImage(8, 8, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  // The same bytes get a different code at 32 bits: the depth is accepted and the content is
  // refused, so the refusals above were about the depth.
  EXPECT_EQ(decompressor.decompress(in, target).getCode(), ZTError::eBadFormat);
}

// Text on the left, a photograph on the right.
std::shared_ptr<ZTImage> mixedTile(uint32_t w, uint32_t h) {
  auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Red and green are not masked, so x must stay below 196 and y below 88 or they spill into
      // the next channel; the largest values used here are x = 95 and y = 69.
      const uint32_t p = x < w / 2 ? ((x * 5 + y * 3) % 7 < 2 ? 0u : 0x00F0F0F0u)
                                   : (60 + x) << 16 | (80 + y * 2) << 8 | ((x * y * 7) & 255);
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  return image;
}

std::vector<uint8_t> lossyBytes(ZTImageCompressorMPC& compressor, const std::shared_ptr<ZTImage>& image) {
  auto out = std::make_shared<ZTByteBuffer>();
  EXPECT_EQ(compressor.compressToBuffer(image.get(), image->getWidth(), image->getHeight(), out).getCode(),
            ZTError::eNoError);
  return std::vector<uint8_t>(out->data(), out->data() + out->size());
}

// With persistent memory the layers live in the compressor's two buffers, tile after tile; a
// tile larger than they are takes the coder's own. The bytes are the same either way.
TEST(ZTImageCodecMPCTest, PersistentBuffersCodeTheSameTiles) {
  // A small tile between two large ones meets buffers still filled by the larger one, and 40 x 70
  // is taller than the first tile though it has fewer pixels.
  const std::shared_ptr<ZTImage> tiles[] = {mixedTile(96, 64), mixedTile(13, 9), mixedTile(96, 64), mixedTile(40, 70)};
  ZTImageCompressorMPC plain, persistent, small;
  ASSERT_EQ(persistent.engine().setUsePersistentMemory(true, 96 * 64 * 4).getCode(), ZTError::eNoError);
  // 1024 bytes hold the 13 x 9 tile (468 bytes) but none of the others, so this compressor changes
  // between its buffers and the coder's own.
  ASSERT_EQ(small.engine().setUsePersistentMemory(true, 16 * 16 * 4).getCode(), ZTError::eNoError);
  for (ZTImageCompressorMPC* c : {&plain, &persistent, &small}) {
    // All three see the same tiles in the same order, so whatever is gathered here cannot make
    // their bytes differ.
    for (const auto& tile : tiles) c->calculateSyntheticColors(tile);
  }
  for (const auto& tile : tiles) {
    const std::vector<uint8_t> expected = lossyBytes(plain, tile);
    EXPECT_EQ(lossyBytes(persistent, tile), expected) << tile->getWidth() << "x" << tile->getHeight();
    EXPECT_EQ(lossyBytes(small, tile), expected) << tile->getWidth() << "x" << tile->getHeight();
  }
}

// A depth the 32-bit conversion does not know (4 bits here) is refused with 2018 before any of
// its rows is read; the buffer path says so in the log.
TEST(ZTImageCodecMPCTest, DepthWithoutConversionIsRefused) {
  auto image = std::make_shared<ZTImage>(40, 8, 4);
  ASSERT_EQ(image->allocate().getCode(), ZTError::eNoError);
  std::memset(image->getBits(), 0x5A, image->getDataSize());
  // Has to exist before the compressor runs to catch its lines. count also finds a text inside a
  // longer line, as the shorter search at the end relies on.
  capturetest::LogLines log;
  ZTImageCompressorMPC compressor;
  auto buffer = std::make_shared<ZTByteBuffer>();
  EXPECT_EQ(compressor.compressToBuffer(image.get(), 40, 8, buffer).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(buffer->size(), 0u);
  EXPECT_EQ(log.count(u"### compressLossy: conversion to 32bit failed [2018]"), 1);
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  EXPECT_EQ(compressor.compress(image, 40, 8, writer).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(writer.position(), 0u);
  // Still 1 after both calls: the writer path returns the same error without a log line.
  EXPECT_EQ(log.count(u"conversion to 32bit failed"), 1);
}

// The first lossy tile of each path in the process logs the settings; later tiles do not. The
// flags are the process's, so the check runs in a fresh process of its own.
TEST(ZTImageCodecMPCTest, FirstLossyTileOfEachPathLogsTheSettingsOnce) {
  // The threadsafe style starts the test program again for the child, so the flags are unset
  // there; a plain fork would inherit those set by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child do not reach the parent, so the verdict travels as the exit
  // code.
  EXPECT_EXIT(
      {
        capturetest::LogLines log;
        ZTImageCompressorMPC compressor;
        compressor.engine().setUseSubsampling(false);
        auto tile = mixedTile(24, 16);
        for (int i = 0; i < 3; ++i) {
          // Three rounds over both paths make six tiles but must log two lines, one for each path;
          // the count of ##### rules out further ones.
          lossyBytes(compressor, tile);
          ZTMemBlock block;
          ZTMemWriter writer(&block);
          compressor.compress(tile, 24, 16, writer);
        }
        const int32_t buffer = log.count(
            u"ZTCompressor24::compressLossy() ##### quality[75] subsample[false] byteOrderRGB[true] "
            u"persistent: memory[false] compressor[false] ###");
        const int32_t writer = log.count(
            u"ZTCompressor24::compressLossy_() ##### quality[75] subsample[false] byteOrderRGB[true] "
            u"persistent: memory[false] compressor[false] ###");
        std::exit(buffer == 1 && writer == 1 && log.count(u"#####") == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
