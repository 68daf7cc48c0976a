// Hand-built SMPC streams for what the writer never produces: strips of the wrong size, the
// transparency colour at other map entries, indices beyond the colour map.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "codecs/tests/smpc/SMPCTestSupport.h"

namespace {

constexpr uint32_t kInk = 0x00102030, kClear = 0x00000001;

std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(bytes.size());
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, bytes.data(), bytes.size());
  out.resize(size);
  return out;
}

void putColour(std::vector<uint8_t>& out, uint32_t c) {
  out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
}

// A 16 x 32 layered image: two blocks, the upper one all ink, the lower one with clear pixels
// when `lowerNatural` (and the upper one too when `upperNatural`), a strip of `squares` squares.
std::vector<uint8_t> layered(std::vector<uint32_t> map, uint32_t transparency, uint32_t squares, bool upperNatural,
                             uint8_t clearIndex = 1) {
  std::vector<uint8_t> out = {0x60};
  putColour(out, transparency);
  out.push_back(static_cast<uint8_t>(map.size() - 1));
  for (uint32_t c : map) putColour(out, c);
  std::vector<uint8_t> indexed;
  for (uint32_t y = 0; y < 32; ++y) {
    const bool natural = y >= 16 || upperNatural;
    const uint8_t bits = natural ? static_cast<uint8_t>(clearIndex ? 0x0F : 0xF0) : static_cast<uint8_t>(clearIndex ? 0x00 : 0xFF);
    indexed.insert(indexed.end(), {0x00, bits, bits});
  }
  const std::vector<uint8_t> zlib = deflated(indexed);
  out.push_back(static_cast<uint8_t>(zlib.size() >> 8));
  out.push_back(static_cast<uint8_t>(zlib.size()));
  out.insert(out.end(), zlib.begin(), zlib.end());
  out.push_back(static_cast<uint8_t>(squares - 1));
  out.push_back(upperNatural ? 0x03 : 0x02);
  auto strip = smpctest::tile(16 * squares, 16, [](uint32_t x, uint32_t y) { return 0x00808080u + x + y; });
  ZTImageCompressorJPEG jpeg(75);
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  EXPECT_EQ(jpeg.compress(strip, 0, 0, writer).getCode(), ZTError::eNoError);
  const std::vector<uint8_t> coded = smpctest::bytesOf(block, writer.position());
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

ZTResult decode(const std::vector<uint8_t>& bytes, std::shared_ptr<ZTImage>& target) {
  target = ztCodecImage(16, 32, 32, smpctest::rgb32());
  ZTImageDecompressorSMPC decompressor;
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader in(&block);
  return decompressor.decompress(in, target);
}

TEST(ZTSMPCLayeredStreamTest, StripAndTransparencyRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ZTResultCode code;
    const char16_t* text;
  };
  const Case cases[] = {
      {"valid", layered({kInk, kClear}, kClear, 1, false), ZTError::eNoError, nullptr},
      {"clear colour at entry 0", layered({kClear, kInk}, kClear, 1, false, 0), ZTError::eNoError, nullptr},
      {"clear colour at neither entry", layered({kInk, 0x00FF0000}, kClear, 1, false), ZTError::eBadFormat,
       u"Cannot find transparency color index"},
      {"one square too many", layered({kInk, kClear}, kClear, 2, false), ZTError::eBadFormat,
       u"Not all natural layer has been merged"},
      {"one square too few", layered({kInk, kClear}, kClear, 1, true), ZTError::eBadFormat,
       u"Missing pixels in the natural layer"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<ZTImage> target;
    const ZTResult result = decode(c.bytes, target);
    EXPECT_EQ(result.getCode(), c.code) << c.name;
    if (c.text) {
      EXPECT_NE(std::u16string(result.getMessage()).find(c.text), std::u16string::npos)
          << c.name << ": " << smpctest::narrow(result.getMessage());
    }
    if (!result.isError()) {
      EXPECT_EQ(smpctest::pixel(*target, 3, 3), kInk) << c.name;
      EXPECT_NE(smpctest::pixel(*target, 5, 20), kInk) << c.name;
    }
  }
}

// Three colours take two bits per index, so index 3 is a value the map does not have.
TEST(ZTSMPCLayeredStreamTest, IndexBeyondTheColourMapIsRefused) {
  std::vector<uint8_t> out = {0x40, 0x02};
  for (uint32_t c : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) putColour(out, c);
  std::vector<uint8_t> indexed;
  for (int y = 0; y < 16; ++y) indexed.insert(indexed.end(), {0x00, 0x1B, 0x1B, 0x1B, 0x1B});
  const std::vector<uint8_t> zlib = deflated(indexed);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(zlib.size()));
  out.insert(out.end(), zlib.begin(), zlib.end());
  auto target = ztCodecImage(16, 16, 32, smpctest::rgb32());
  ZTImageDecompressorSMPC decompressor;
  ZTMemBlock block(out.data(), static_cast<uint32_t>(out.size()));
  ZTMemReader in(&block);
  EXPECT_EQ(decompressor.decompress(in, target).getCode(), ZTError::eBadFormat);
}

// A 16 x 16 layered image with two bits per index: the left half transparent (01), the right half
// ink (00); with `faulty`, one index 3, which the map of three colours does not have.
std::vector<uint8_t> mergedWithIndex3(bool faulty) {
  std::vector<uint8_t> out = {0x60};
  putColour(out, kClear);
  out.push_back(0x02);
  for (uint32_t c : {kInk, kClear, 0x00FF0000u}) putColour(out, c);
  std::vector<uint8_t> indexed;
  for (int y = 0; y < 16; ++y) {
    const uint8_t last = faulty && y == 9 ? 0x0C : 0x00;
    indexed.insert(indexed.end(), {0x00, 0x55, 0x55, 0x00, last});
  }
  const std::vector<uint8_t> zlib = deflated(indexed);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(zlib.size()));
  out.insert(out.end(), zlib.begin(), zlib.end());
  out.insert(out.end(), {0x00, 0x01});
  auto strip = smpctest::tile(16, 16, [](uint32_t x, uint32_t y) { return 0x00808080u + x + y; });
  ZTImageCompressorJPEG jpeg(75);
  ZTMemBlock coded;
  ZTMemWriter writer(&coded);
  EXPECT_EQ(jpeg.compress(strip, 0, 0, writer).getCode(), ZTError::eNoError);
  const std::vector<uint8_t> jpegBytes = smpctest::bytesOf(coded, writer.position());
  out.insert(out.end(), jpegBytes.begin(), jpegBytes.end());
  return out;
}

// The same in a layered tile, where the block also holds transparent pixels: the fault is found
// in the merge, not passed over as a pixel of either layer.
TEST(ZTSMPCLayeredStreamTest, IndexBeyondTheColourMapInAMergedBlockIsRefused) {
  for (const bool faulty : {false, true}) {
    const std::vector<uint8_t> out = mergedWithIndex3(faulty);
    auto target = ztCodecImage(16, 16, 32, smpctest::rgb32());
    ZTImageDecompressorSMPC decompressor;
    ZTMemBlock block(out.data(), static_cast<uint32_t>(out.size()));
    ZTMemReader in(&block);
    const ZTResult result = decompressor.decompress(in, target);
    if (!faulty) {
      ASSERT_EQ(result.getCode(), ZTError::eNoError);
      EXPECT_EQ(smpctest::pixel(*target, 12, 9), kInk);
      EXPECT_NE(smpctest::pixel(*target, 3, 9), kInk);
      continue;
    }
    EXPECT_EQ(result.getCode(), ZTError::eBadFormat);
    EXPECT_NE(std::u16string(result.getMessage()).find(u"Invalid color index"), std::u16string::npos)
        << smpctest::narrow(result.getMessage());
  }
}

// A tile decoded in place holds what was written before a refusal: the vector merge must leave
// the same pixels as the scalar one, which writes in order up to the fault.
TEST(ZTSMPCLayeredStreamTest, RefusedStreamsLeaveWhatTheScalarMergeLeaves) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t height;
  };
  const Case cases[] = {
      {"one square too many", layered({kInk, kClear}, kClear, 2, false), 32},
      {"one square too few", layered({kInk, kClear}, kClear, 1, true), 32},
      {"index beyond the map", mergedWithIndex3(true), 16},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> left[2];
    for (int vectors = 0; vectors < 2; ++vectors) {
      ztCodecsAllowVectors(vectors == 1);
      auto target = smpctest::tile(16, c.height, [](uint32_t x, uint32_t y) { return 0xAB000000u | (x * 7 + y); });
      ZTImageDecompressorSMPC decompressor;
      ZTMemBlock block(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
      ZTMemReader in(&block);
      const ZTResultCode code = decompressor.decompress(in, target).getCode();
      ztCodecsAllowVectors(true);
      EXPECT_EQ(code, ZTError::eBadFormat) << c.name;
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < 16; ++x) left[vectors].push_back(smpctest::pixel(*target, x, y));
      }
    }
    EXPECT_EQ(left[0], left[1]) << c.name;
  }
}

}  // namespace
