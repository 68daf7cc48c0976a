#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "codecs/mpc/ZTMPCLossyTile.h"
#include "codecs/mpc/ZTMPCTileCoder.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

uint32_t at(const ZTImage& image, uint32_t x, uint32_t y) {
  uint32_t p;
  std::memcpy(&p, image.getScanLine(y) + x * 4, 4);
  return p;
}

// Text and window chrome on the left, a photograph on the right.
std::shared_ptr<ZTImage> screenTile(uint32_t w, uint32_t h) {
  auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t p;
      if (x < w / 2) {
        p = (y % 9 < 2 || (x % 7 == 3 && y % 9 > 3)) ? 0x00203040 : 0x00F0F0F0;
      } else {
        p = (60 + x) << 16 | (80 + y * 2) << 8 | (100 + (x + y) / 2 + (x * 7 + y * 3) % 5);
      }
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  return image;
}

TEST(ZTMPCLossyTileTest, KeyColourIsTheFirstValueNotTaken) {
  const uint32_t mask = 0xffffff;
  EXPECT_EQ(ztMPCKeyColour({}, mask), 0u);
  EXPECT_EQ(ztMPCKeyColour({0}, mask), 1u);
  EXPECT_EQ(ztMPCKeyColour({1}, mask), 0u);
  EXPECT_EQ(ztMPCKeyColour({0, 1, 2}, mask), 3u);
  EXPECT_EQ(ztMPCKeyColour({0, 1, 2, 5}, mask), 3u);
  // Channels in the upper three bytes count in steps of 0x100.
  EXPECT_EQ(ztMPCKeyColour({0, 0x100}, 0xffffff00), 0x200u);
}

struct Coded {
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> compressLossy(ZTImageCompressorMPC& compressor, const std::shared_ptr<ZTImage>& image) {
  ZTMemBlock block;
  ZTMemWriter out(&block);
  EXPECT_EQ(compressor.compress(image, image->getWidth(), image->getHeight(), out).getCode(), ZTError::eNoError);
  return std::vector<uint8_t>(block.data(), block.data() + out.position());
}

TEST(ZTMPCLossyTileTest, SyntheticPixelsComeBackExactlyAndNaturalOnesClose) {
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{96, 64}, {13, 9}, {1, 1}, {17, 33}}) {
    auto image = screenTile(w, h);
    ZTImageCompressorMPC compressor;
    compressor.resetSyntheticColors();
    ASSERT_EQ(compressor.calculateSyntheticColors(image).getCode(), ZTError::eNoError);
    const auto& synthetic = compressor.engine().syntheticColours();
    const std::vector<uint8_t> bytes = compressLossy(compressor, image);
    ZTImageDecompressorMPC decompressor;
    auto back = ztCodecImage(w, h, 32, image->getColorInfo());
    ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZTMemReader in(&block);
    ASSERT_EQ(decompressor.decompress(in, back).getCode(), ZTError::eNoError) << w << "x" << h;
    double error = 0;
    uint32_t natural = 0;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t p = at(*image, x, y), q = at(*back, x, y);
        if (synthetic.count(p)) {
          ASSERT_EQ(q, p) << w << "x" << h << " at " << x << "," << y;
          continue;
        }
        ++natural;
        for (int s = 0; s < 24; s += 8) error += std::pow(static_cast<int>((p >> s) & 255) - static_cast<int>((q >> s) & 255), 2);
      }
    }
    if (natural > 0) {
      EXPECT_GT(10 * std::log10(65025.0 / (error / (3.0 * natural) + 1e-9)), 30.0) << w << "x" << h;
    }
  }
}

// Only synthetic colours: every block is skipped, so the tile is the length prefix and the
// lossless part, with no JPEG data after it.
TEST(ZTMPCLossyTileTest, AllSyntheticTileHasNoNaturalPart) {
  auto image = ztCodecImage(96, 64, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 96; ++x) {
      const uint32_t p = (x / 12 + y / 8) % 2 ? 0x00FFFFFF : 0;
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  ZTImageCompressorMPC compressor;
  compressor.calculateSyntheticColors(image);
  const std::vector<uint8_t> bytes = compressLossy(compressor, image);
  ASSERT_FALSE(bytes.empty());
  const uint32_t prefix = bytes[0] < 0x80 ? 1 : 2;
  const uint32_t n = prefix == 1 ? bytes[0] : (bytes[0] & 0x3f) << 8 | bytes[1];
  EXPECT_EQ(bytes.size(), prefix + n);
}

// With no synthetic colour at all every pixel is natural; a 24-bit destination gets three bytes.
TEST(ZTMPCLossyTileTest, WithoutSyntheticColoursEverythingIsNatural) {
  auto image = screenTile(32, 16);
  ZTImageCompressorMPC compressor;
  const std::vector<uint8_t> bytes = compressLossy(compressor, image);
  ZTImageDecompressorMPC decompressor;
  auto back = ztCodecImage(32, 16, 24, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader in(&block);
  ASSERT_EQ(decompressor.decompress(in, back).getCode(), ZTError::eNoError);
  int worst = 0;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t p = at(*image, x, y);
      for (int c = 0; c < 3; ++c) {
        const int got = back->getScanLine(y)[x * 3 + c];
        worst = std::max(worst, std::abs(got - static_cast<int>((p >> (8 * c)) & 255)));
      }
    }
  }
  EXPECT_LT(worst, 48);
}

TEST(ZTMPCLossyTileTest, DamagedLossyTilesFailInsideTheTile) {
  auto image = screenTile(96, 64);
  ZTImageCompressorMPC compressor;
  compressor.calculateSyntheticColors(image);
  const std::vector<uint8_t> bytes = compressLossy(compressor, image);
  for (size_t cut : {size_t{1}, size_t{3}, bytes.size() / 2}) {
    std::vector<uint8_t> memory(96 * 64 * 4 + 64, 0xEE);
    auto target = ZTImageView::make(96, 64, 32, 96 * 4, memory.data(), image->getColorInfo());
    ZTMemBlock block(bytes.data(), static_cast<uint32_t>(cut));
    ZTMemReader in(&block);
    ZTImageDecompressorMPC decompressor;
    EXPECT_EQ(decompressor.decompress(in, target).getCode(), ZTError::eBadFormat) << cut;
    for (size_t i = 96 * 64 * 4; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xEE);
  }
}

// Found by fuzzing: residuals of a damaged tile summed past the range of int; the pixels they give
// must stay inside the channel bits and the tile.
TEST(ZTMPCLossyTileTest, HugeDecodedResidualsStayInsideTheChannels) {
  const uint8_t bytes[] = {
    0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x91, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x04, 0xed, 0xfc, 0x00, 0x00,
    0x00, 0x19, 0x19, 0x19, 0x19, 0x19, 0xc0, 0x60, 0x00, 0x00, 0x00, 0x62, 0x50, 0x00, 0x74, 0x42,
    0x78, 0x02, 0x00, 0x06, 0xc4, 0x7e, 0xd0, 0xff, 0xff, 0x3a, 0x29, 0x00, 0xff, 0x7a, 0x80, 0x80,
    0x03, 0xff, 0x02, 0xe1, 0xff, 0x00, 0x00, 0x00, 0x00, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
    0x00, 0x00,
  };
  std::vector<uint8_t> memory(26 * 64 * 4 + 64, 0xEE);
  auto rgb = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  auto target = ZTImageView::make(26, 64, 32, 26 * 4, memory.data(), rgb);
  ZTImageDecompressorMPC decompressor;
  ZTContainer options;
  options.setBool(u"useSubsampling", true);
  bool changed = false;
  decompressor.updateConfiguration(&options, changed);
  ZTMemBlock block(bytes, sizeof(bytes));
  ZTMemReader in(&block);
  decompressor.decompress(in, target);
  for (size_t i = 26 * 64 * 4; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xEE);
}

int32_t appendBytes(void* user, const uint8_t* bytes, int32_t count) {
  static_cast<std::vector<uint8_t>*>(user)->insert(static_cast<std::vector<uint8_t>*>(user)->end(), bytes, bytes + count);
  return count;
}

std::vector<uint8_t> encodeTile(const ZTImage& image, const ZTSyntheticColourSet& synthetic) {
  std::vector<uint8_t> bytes;
  ZTMPCTileEncoder encoder(ZTMPCPixelFormat::thirtyTwo(0xff0000, 0xff00, 0xff, 16, 8, 0));
  encoder.setSink(appendBytes, &bytes);
  EXPECT_TRUE(
      encoder.encodeLossyTile(image.getWidth(), image.getHeight(), image.getBits(), image.getStride(), synthetic));
  return bytes;
}

// The bytes of one tile, handed out as a tile decoder asks for them.
struct Source {
  const uint8_t* data;
  size_t left;
  static int32_t get(void* user, uint8_t* buffer, int32_t count) {
    auto* self = static_cast<Source*>(user);
    const size_t n = std::min(self->left, static_cast<size_t>(count));
    std::memcpy(buffer, self->data, n);
    self->data += n, self->left -= n;
    return static_cast<int32_t>(n);
  }
};

// A 32-bit target whose rows follow each other takes the synthetic layer in place; padded rows
// and 24-bit targets take the two layers merged: tiles with no, few, some and only synthetic
// pixels (noise with a share of one colour) decode to the same pixels every way.
TEST(ZTMPCLossyTileTest, TargetRowsDoNotChangeTheDecodedPixels) {
  const uint32_t w = 40, h = 24, grey = 0x00808080;
  for (uint32_t share : {0u, 1u, 30u, 100u}) {
    auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
    std::mt19937 random(share);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t p = random() % 100 < share ? grey : (random() & 0x007F7F7F) | 0x00010000;
        std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
      }
    }
    ZTSyntheticColourSet set;
    set.insert(grey);
    const std::vector<uint8_t> bytes = encodeTile(*image, set);
    std::vector<uint8_t> decoded[3];
    for (int way = 0; way < 3; ++way) {
      const uint32_t bpp = way == 2 ? 3 : 4, stride = w * bpp + (way == 1 ? 8 : 0);
      std::vector<uint8_t> memory(stride * h, 0xEE);
      ZTMPCTileDecoder decoder(ZTMPCPixelFormat::thirtyTwo(0xff0000, 0xff00, 0xff, 16, 8, 0));
      Source source{bytes.data(), bytes.size()};
      decoder.setSource(Source::get, &source);
      EXPECT_TRUE(decoder.decodeLossyTile(w, h, memory.data(), stride, way == 2)) << share << ", way " << way;
      for (uint32_t i = 0; i < w * h; ++i) {
        for (uint32_t c = 0; c < 3; ++c) decoded[way].push_back(memory[i / w * stride + i % w * bpp + c]);
        if (bpp == 4) {
          ASSERT_EQ(memory[i / w * stride + i % w * 4 + 3], 0) << share << ", way " << way;
        }
      }
    }
    for (uint32_t i = 0; i < w * h; ++i) {
      if (at(*image, i % w, i / w) != grey) continue;
      ASSERT_EQ(decoded[0][i * 3] | decoded[0][i * 3 + 1] << 8 | decoded[0][i * 3 + 2] << 16, grey) << share;
    }
    EXPECT_EQ(decoded[0], decoded[1]) << share;
    EXPECT_EQ(decoded[0], decoded[2]) << share;
  }
}

// A set of a few colours is tested by comparing pixels with each colour, a larger one through its
// table: colours the tile does not hold leave the tile's bytes as they were.
TEST(ZTMPCLossyTileTest, FewSyntheticColoursCodeAsManyDo) {
  const ZTSyntheticColourSet sets[] = {{}, {0}, {0x00203040}, {0, 0x00F0F0F0, 0x00FFFFFF, 0x00203040}};
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    auto image = screenTile(w, h);
    for (uint32_t i = 0; i < w * h; i += 7) std::memset(image->getBits() + i * 4, 0, 4);  // some black
    for (const auto& few : sets) {
      ZTSyntheticColourSet many = few;
      for (uint32_t c = 0; c < 12; ++c) many.insert(0x00ABCD00 + c * 3);
      EXPECT_EQ(encodeTile(*image, few), encodeTile(*image, many)) << w << "x" << h << ", " << few.size();
    }
  }
}

// Tiles whose coding takes every vector path: noise, flat colour, the channel extremes, a
// ramp and screen content.
std::shared_ptr<ZTImage> vectorCaseTile(int kind, uint32_t w, uint32_t h) {
  if (kind == 0) return screenTile(w, h);
  auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  std::mt19937 random(kind);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t extremes[] = {0, 0x00FFFFFF, 0x00FF0000, 0x000000FF};
      const uint32_t p = kind == 1   ? random() & 0x00FFFFFF
                         : kind == 2 ? 0x00808080
                         : kind == 3 ? extremes[(x / 3 + y / 5) % 4]
                                     : (x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x + y) & 255);
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  return image;
}

// The scalar paths and the vector ones code the same bytes and decode the same pixels.
TEST(ZTMPCLossyTileTest, VectorPathsMatchScalarPaths) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}};
  for (int kind = 0; kind < 5; ++kind) {
    for (const auto& [w, h] : sizes) {
      auto image = vectorCaseTile(kind, w, h);
      std::vector<uint8_t> bytes[2];
      std::vector<uint8_t> pixels[2];
      for (int scalar = 0; scalar < 2; ++scalar) {
        ztCodecsAllowVectors(scalar == 0);
        ZTImageCompressorMPC compressor;
        compressor.resetSyntheticColors();
        compressor.calculateSyntheticColors(image);
        bytes[scalar] = compressLossy(compressor, image);
        auto back = ztCodecImage(w, h, 32, image->getColorInfo());
        ZTMemBlock block(bytes[scalar].data(), static_cast<uint32_t>(bytes[scalar].size()));
        ZTMemReader in(&block);
        ZTImageDecompressorMPC decompressor;
        EXPECT_EQ(decompressor.decompress(in, back).getCode(), ZTError::eNoError);
        for (uint32_t y = 0; y < h; ++y) {
          pixels[scalar].insert(pixels[scalar].end(), back->getScanLine(y), back->getScanLine(y) + w * 4);
        }
      }
      ztCodecsAllowVectors(true);
      EXPECT_EQ(bytes[0], bytes[1]) << "kind " << kind << ", " << w << "x" << h;
      EXPECT_EQ(pixels[0], pixels[1]) << "kind " << kind << ", " << w << "x" << h;
    }
  }
}

// A set too large to compare colour by colour is probed eight or sixteen pixels at a time (up
// to 256 colours through filters held in registers): tiles of noise, ramps and screen content
// against sets holding some of their colours, with and without black, code the same bytes as
// the scalar probe.
TEST(ZTMPCLossyTileTest, LargeSetProbesMatchTheScalarProbe) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}};
  std::mt19937 random(71);
  for (int kind : {0, 1, 4}) {
    for (const auto& [w, h] : sizes) {
      auto image = vectorCaseTile(kind, w, h);
      for (uint32_t setSize : {9u, 40u, 256u, 700u}) {
        ZTSyntheticColourSet set;
        while (set.size() < setSize) {
          const uint32_t x = random() % w, y = random() % h;
          set.insert(random() % 2 ? at(*image, x, y) & 0x00FFFFFF : random() & 0x00FFFFFF);
        }
        for (bool black : {false, true}) {
          if (black) set.insert(0);
          std::vector<uint8_t> bytes[2];
          for (int scalar = 0; scalar < 2; ++scalar) {
            ztCodecsAllowVectors(scalar == 0);
            bytes[scalar] = encodeTile(*image, set);
          }
          ztCodecsAllowVectors(true);
          EXPECT_EQ(bytes[0], bytes[1]) << "kind " << kind << ", " << w << "x" << h << ", " << set.size();
        }
      }
    }
  }
}

// Sets of three to nine compares are tested by their slots when a pair of shifts spreads them
// (among 16 or 32), else colour by colour: tiles of their colours, of colours a bit away from
// them (some with bits outside the masks) and of noise code the same bytes as the scalar path.
TEST(ZTMPCLossyTileTest, SlottedSetsMatchTheScalarPath) {
  const ZTSyntheticColourSet sets[] = {
      {0x00FFFFFF, 0x00F5F5F0, 0x00E1E1E1, 0x002850A0, 0x00787878},
      {0x0E846B, 0x1E446B, 0x26446B, 0x0E452B, 0x0E476B, 0x10446B, 0x0FC46B, 0x0E45EB},
      {0x6EFA35, 0x6F0735, 0x6EF739, 0x76F735, 0x6EF765, 0x6EF736, 0x6EF735, 0x6EF755},
      {0x00203040, 0x00F0F0F0}};
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}};
  std::mt19937 random(3);
  for (const auto& few : sets) {
    for (bool black : {false, true}) {
      ZTSyntheticColourSet set = few;
      if (black) set.insert(0);
      const std::vector<uint32_t> colours(set.begin(), set.end());
      for (const auto& [w, h] : sizes) {
        auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
        for (uint32_t i = 0; i < w * h; ++i) {
          uint32_t p = colours[(i / 5) % colours.size()];
          const uint32_t pick = random() % 8;
          if (pick == 0) p ^= 1u << (random() % 32);
          if (pick == 1) p = random();
          if (i / w >= h / 2 && pick < 4) p = 0;
          std::memcpy(image->getBits() + i / w * image->getStride() + i % w * 4, &p, 4);
        }
        std::vector<uint8_t> bytes[2];
        for (int scalar = 0; scalar < 2; ++scalar) {
          ztCodecsAllowVectors(scalar == 0);
          bytes[scalar] = encodeTile(*image, set);
        }
        ztCodecsAllowVectors(true);
        EXPECT_EQ(bytes[0], bytes[1]) << set.size() << " colours, " << w << "x" << h;
      }
    }
  }
}

// A grey tile whose rows from `from` on are noise, and whose pixels carry `high` in the byte
// outside the masks.
std::shared_ptr<ZTImage> greyAbove(uint32_t w, uint32_t h, uint32_t from, uint32_t high) {
  auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  std::mt19937 random(from);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = (y < from ? 0x00808080 : (random() & 0x007F7F7F) | 0x00010000) | high << 24;
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  return image;
}

// A tile after one that took a natural layer has its pixels copied as they are classified, a
// tile after another not: tiles with both kinds of pixel, natural pixels only, synthetic pixels
// only (with and without bits outside the masks) and synthetic rows above natural ones code the
// same bytes after each other, and as the scalar path codes them, with sets compared colour by
// colour (three, and eight with black: nine compares) and probed.
TEST(ZTMPCLossyTileTest, TheTileBeforeLeavesTheBytesAsTheyWere) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}};
  for (const auto& [w, h] : sizes) {
    const std::shared_ptr<ZTImage> tiles[] = {screenTile(w, h),      vectorCaseTile(1, w, h),   vectorCaseTile(2, w, h),
                                              greyAbove(w, h, h, 0xFF), greyAbove(w, h, h / 2, 0), greyAbove(w, h, 1, 0)};
    constexpr int kTiles = static_cast<int>(std::size(tiles));
    ZTSyntheticColourSet three = {0x00203040, 0x00F0F0F0, 0x00808080};
    ZTSyntheticColourSet nine = three, probed = three;
    for (uint32_t c = 0; c < 5; ++c) nine.insert(0x00ABCD00 + c * 3);
    nine.insert(0);
    for (uint32_t c = 0; c < 12; ++c) probed.insert(0x00ABCD00 + c * 3);
    for (const auto* set : {&three, &nine, &probed}) {
      std::vector<uint8_t> expected[kTiles];
      ztCodecsAllowVectors(false);
      for (int t = 0; t < kTiles; ++t) expected[t] = encodeTile(*tiles[t], *set);
      ztCodecsAllowVectors(true);
      for (int before = 0; before < kTiles; ++before) {
        for (int t = 0; t < kTiles; ++t) {
          encodeTile(*tiles[before], *set);
          EXPECT_EQ(encodeTile(*tiles[t], *set), expected[t])
              << w << "x" << h << ", " << set->size() << " colours, tile " << t << " after " << before;
        }
      }
    }
  }
}

// Blocks of natural pixels only, then blocks of the synthetic colour only or in part: the
// running average the synthetic pixels of the natural layer take comes from the last block with
// natural pixels, whether or not its sums were taken at once.
TEST(ZTMPCLossyTileTest, RunningAverageAfterNaturalBlocksMatchesTheScalarPath) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {13, 9}, {17, 33}, {40, 8}};
  const uint32_t white = 0x00FFFFFF;
  for (const auto& [w, h] : sizes) {
    for (int layout = 0; layout < 3; ++layout) {
      auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
      std::mt19937 random(layout);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t block = (x / 8 + y / 8 * 3 + static_cast<uint32_t>(layout)) % 4;
          // 0 and 1 noise, 2 white, 3 half white
          const bool synthetic = block == 2 || (block == 3 && x % 8 < 4);
          const uint32_t p = synthetic ? white : (random() & 0x007F7F7F) | static_cast<uint32_t>(block) << 22;
          std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
        }
      }
      ZTSyntheticColourSet set;
      set.insert(white);
      std::vector<uint8_t> bytes[2];
      for (int scalar = 0; scalar < 2; ++scalar) {
        ztCodecsAllowVectors(scalar == 0);
        bytes[scalar] = encodeTile(*image, set);
      }
      ztCodecsAllowVectors(true);
      EXPECT_EQ(bytes[0], bytes[1]) << w << "x" << h << ", layout " << layout;
    }
  }
}

// One tile decoded into a tight and a padded 32-bit target and a 24-bit one, three bytes a pixel
// of each; `options` set on a new decoder, or on `kept` after its reset.
std::vector<uint8_t> decodeEveryWay(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h,
                                    const ZTMPCPixelFormat& format, ZTMPCTileDecoder* kept, uint32_t options) {
  std::vector<uint8_t> decoded;
  for (int way = 0; way < 3; ++way) {
    const uint32_t bpp = way == 2 ? 3 : 4, stride = w * bpp + (way == 1 ? 8 : 0);
    std::vector<uint8_t> memory(stride * h, 0xEE);
    ZTMPCTileDecoder fresh(format);
    ZTMPCTileDecoder& decoder = kept ? *kept : fresh;
    decoder.reset();
    decoder.setOptions(options);
    Source source{bytes.data(), bytes.size()};
    decoder.setSource(Source::get, &source);
    EXPECT_TRUE(decoder.decodeLossyTile(w, h, memory.data(), stride, way == 2)) << w << "x" << h << ", way " << way;
    EXPECT_EQ(source.left, 0u);
    for (uint32_t i = 0; i < w * h; ++i) {
      for (uint32_t c = 0; c < 3; ++c) decoded.push_back(memory[i / w * stride + i % w * bpp + c]);
    }
  }
  return decoded;
}

// Coders reset around every tile take the lossless part of a tile without synthetic pixels from
// the tiles before it: natural tiles of several shapes, keys and channel layouts, each met again
// after tiles with synthetic pixels and other keys, code the same bytes and decode to the same
// pixels as new coders do.
TEST(ZTMPCLossyTileTest, NewModelEachTileCodesAndDecodesAsNewCoders) {
  const ZTMPCPixelFormat formats[] = {ZTMPCPixelFormat::thirtyTwo(0xff0000, 0xff00, 0xff, 16, 8, 0),
                                      ZTMPCPixelFormat::thirtyTwo(0xff000000, 0xff0000, 0xff00, 24, 16, 8)};
  const ZTSyntheticColourSet sets[] = {{}, {0}, {0, 1, 2, 0x00F0F0F0}};
  const std::pair<uint32_t, uint32_t> sizes[] = {{96, 64}, {96, 56}, {13, 9}, {1, 1}};
  for (const ZTMPCPixelFormat& format : formats) {
    ZTMPCTileEncoder encoder(format);
    ZTMPCTileDecoder decoder(format);
    for (int round = 0; round < 2; ++round) {
      for (const auto& set : sets) {
        for (const auto& [w, h] : sizes) {
          for (bool noise : {true, false}) {
            auto image = noise ? vectorCaseTile(1, w, h) : screenTile(w, h);
            for (uint32_t i = 0; noise && i < w * h; ++i) image->getBits()[i / w * image->getStride() + i % w * 4 + 3] = 1;
            std::vector<uint8_t> expected, bytes;
            ZTMPCTileEncoder fresh(format);
            fresh.setSink(appendBytes, &expected);
            EXPECT_TRUE(fresh.encodeLossyTile(w, h, image->getBits(), image->getStride(), set));
            encoder.reset();
            encoder.setOptions(ZTMPCLossyOption::newModelEachTile);
            encoder.setSink(appendBytes, &bytes);
            EXPECT_TRUE(encoder.encodeLossyTile(w, h, image->getBits(), image->getStride(), set));
            ASSERT_EQ(bytes, expected) << w << "x" << h << ", " << set.size() << " colours, round " << round;
            EXPECT_EQ(decodeEveryWay(bytes, w, h, format, &decoder, ZTMPCLossyOption::newModelEachTile),
                      decodeEveryWay(bytes, w, h, format, nullptr, 0))
                << w << "x" << h << ", " << set.size() << " colours, round " << round;
          }
        }
      }
    }
  }
}

// A part whose length covers a byte after its end decodes as the part without it; a decoder that
// met such a part for a tile of the key alone leaves what the encoder of its thread writes for
// that tile as it was.
TEST(ZTMPCLossyTileTest, PaddedPartsDecodedLeaveTheCodedBytes) {
  const uint32_t w = 21, h = 11;  // a shape of this test alone: the thread's parts are its own
  const ZTMPCPixelFormat format = ZTMPCPixelFormat::thirtyTwo(0xff0000, 0xff00, 0xff, 16, 8, 0);
  auto image = vectorCaseTile(1, w, h);
  const std::vector<uint8_t> canonical = encodeTile(*image, {});
  ASSERT_LT(canonical[0], 0x3F);  // a one-byte length, short enough to be read ahead
  std::vector<uint8_t> padded{static_cast<uint8_t>(canonical[0] + 1)};
  padded.insert(padded.end(), canonical.begin() + 1, canonical.begin() + 1 + canonical[0]);
  padded.push_back(0x5A);
  padded.insert(padded.end(), canonical.begin() + 1 + canonical[0], canonical.end());
  ZTMPCTileDecoder decoder(format);
  EXPECT_EQ(decodeEveryWay(padded, w, h, format, &decoder, ZTMPCLossyOption::newModelEachTile),
            decodeEveryWay(canonical, w, h, format, nullptr, 0));
  ZTMPCTileEncoder encoder(format);
  for (int round = 0; round < 2; ++round) {
    std::vector<uint8_t> bytes;
    encoder.reset();
    encoder.setOptions(ZTMPCLossyOption::newModelEachTile);
    encoder.setSink(appendBytes, &bytes);
    EXPECT_TRUE(encoder.encodeLossyTile(w, h, image->getBits(), image->getStride(), {}));
    EXPECT_EQ(bytes, canonical) << "round " << round;
  }
}

}  // namespace
