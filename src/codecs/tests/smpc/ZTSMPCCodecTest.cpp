/*
 * Compresses small generated tiles to SMPC streams, checks the bytes, and decodes them back to
 * compare pixels. The top three bits of a stream's first byte give its type, which many tests
 * check first because it decides what follows: 0 is one solid colour, 1 a natural picture, 2 a
 * palette layer, 3 a palette layer merged with a natural one. Palette pixels must come back
 * exactly, while natural ones pass through a lossy coder and are not held to equality.
 * Hand-altered streams cover the refusals. The helpers build a fresh coder and memory stream for
 * each call, so state carries over only where a test keeps a compressor itself or switches the
 * vector paths.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/smpc/ZTImageCompressorSMPC.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "codecs/smpc/ZTSMPCZLib.h"
#include "codecs/tests/smpc/SMPCTestSupport.h"

namespace {

using smpctest::pixel;


// The result is cut at the writer's position, since the block behind it may be larger than what
// was written. A wrong result code is recorded but does not stop the caller, so callers that index
// into the bytes check the size or the type first.
std::vector<uint8_t> compressTile(const std::shared_ptr<ZTImage>& image, ZTResultCode expected = ZTError::eNoError) {
  ZTImageCompressorSMPC compressor;
  ZTMemBlock block;
  ZTMemWriter out(&block);
  EXPECT_EQ(compressor.compress(image, 96, 64, out).getCode(), expected);
  return smpctest::bytesOf(block, out.position());
}

// `left` is read after the decode, so it tells how much input the decompressor did not consume, on
// failure as well as on success.
ZTResult decompressInto(const std::vector<uint8_t>& bytes, const std::shared_ptr<ZTImage>& image, uint32_t* left = nullptr) {
  ZTImageDecompressorSMPC decompressor;
  ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader in(&block);
  ZTResult result = decompressor.decompress(in, image);
  if (left) *left = in.remaining();
  return result;
}

// Output is limited to 65536 bytes; a stream that inflates to more fails the expectation instead
// of growing the buffer.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out(1 << 16);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), stream.size()), Z_OK);
  out.resize(size);
  return out;
}

// Byte 0x40 is type 2 (2 << 5), 0x01 is the number of colours less one, then come white and black
// as red, green, blue. With two colours an index takes one bit: each row is a zero byte, 0x00 for
// eight white pixels (index 0) and 0xFF for eight black ones (index 1).
TEST(ZTSMPCCodecTest, TwoColourTileHasThePinnedBytes) {
  auto image = smpctest::tile(16, 16, [](uint32_t x, uint32_t) { return x < 8 ? 0x00FFFFFFu : 0u; });
  const std::vector<uint8_t> bytes = compressTile(image);
  ASSERT_GE(bytes.size(), 10u);
  const std::vector<uint8_t> head = {0x40, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), head);
  // The length is stored high byte first. The deflated rows start at offset 10: type, count, two
  // colours of three bytes, two length bytes. Nothing may follow them.
  const uint32_t length = bytes[8] << 8 | bytes[9];
  ASSERT_EQ(bytes.size(), 10u + length);
  std::vector<uint8_t> rows;
  for (int i = 0; i < 16; ++i) rows.insert(rows.end(), {0x00, 0x00, 0xFF});
  EXPECT_EQ(inflated(std::vector<uint8_t>(bytes.begin() + 10, bytes.end())), rows);

  auto back = ztCodecImage(16, 16, 32, smpctest::rgb32());
  ASSERT_EQ(decompressInto(bytes, back).getCode(), ZTError::eNoError);
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(pixel(*back, x, 5), pixel(*image, x, 5)) << x;
}

// The 30 x 30 tile has one colour but is not typed as solid: its sides are not multiples of 16,
// and the padding brings in another colour. The black and the 0x123456 tile need no padding at 32
// x 32 and stay solid.
TEST(ZTSMPCCodecTest, TilesAreTypedByContent) {
  struct Case {
    const char* name;
    std::shared_ptr<ZTImage> image;
    uint8_t type;
  };
  const Case cases[] = {
      {"one colour", smpctest::tile(32, 32, [](uint32_t, uint32_t) { return 0x00123456u; }), 0},
      {"black", smpctest::tile(32, 32, [](uint32_t, uint32_t) { return 0u; }), 0},
      {"padded bright", smpctest::tile(30, 30, [](uint32_t, uint32_t) { return 0x0040C0F0u; }), 2},
      {"text", smpctest::text(96, 64), 2},
      {"photo", smpctest::photo(96, 64), 1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = compressTile(c.image);
    ASSERT_FALSE(bytes.empty()) << c.name;
    EXPECT_EQ(bytes[0] >> 5, c.type) << c.name;
    if (c.type == 0) {
      // A solid tile is its type byte and one colour. The mask drops the pixel's fourth byte,
      // which the stream does not carry.
      EXPECT_EQ(bytes.size(), 4u) << c.name;
      EXPECT_EQ(bytes[1] << 16 | bytes[2] << 8 | bytes[3], pixel(*c.image, 0, 0) & 0xFFFFFF) << c.name;
    }
  }
}

// Text and flat interface areas come back exactly; photographic areas within JPEG's error.
TEST(ZTSMPCCodecTest, LayeredTileKeepsSyntheticPixelsExact) {
  auto photo = smpctest::photo(96, 64);
  // The photo area starts at x = 48 and y = 16, both multiples of the 16-pixel block, so each
  // block is wholly photo or wholly two-colour pattern.
  auto image = smpctest::tile(96, 64, [&](uint32_t x, uint32_t y) {
    if (x >= 48 && y >= 16) return pixel(*photo, x, y);
    return (y % 8 < 2 || x % 9 == 0) ? 0x00202080u : 0x00E0E0E0u;
  });
  const std::vector<uint8_t> bytes = compressTile(image);
  ASSERT_EQ(bytes[0] >> 5, 3);
  auto back = ztCodecImage(96, 64, 32, smpctest::rgb32());
  ASSERT_EQ(decompressInto(bytes, back).getCode(), ZTError::eNoError);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 96; ++x) {
      if (x >= 48 && y >= 16) continue;
      ASSERT_EQ(pixel(*back, x, y), pixel(*image, x, y)) << x << "," << y;
    }
  }
}

// The merge and the expansion of the synthetic layer look colours up with byte shuffles when the
// map has at most 16 entries, and unpack indices 32 at a time: with 2, 4, 16 and more colours, in
// tiles 96 and 48 pixels wide (the latter leaves a rest of 16 to each row), in targets whose fourth
// bytes are set, they must write every bit as the scalar paths do, natural pixels included.
TEST(ZTSMPCCodecTest, VectorMergeWritesWhatTheScalarMergeWrites) {
  auto photo = smpctest::photo(96, 64);
  for (const uint32_t width : {96u, 48u}) {
    // From 100 up, the last two digits count the colours with white included: 103 gives 2 inks and
    // white, 116 gives 15 inks and white, just 16 in all. Below 100 the value is a modulus: x / 12
    // + y / 4 reaches at most 22, so 60 never wraps and gives 23 colours in the wide tile.
    for (const uint32_t colours : {2u, 4u, 16u, 60u, 103u, 104u, 116u}) {
      // 100 and more: the same colours without natural pixels, a tile of the synthetic layer alone.
      const bool natural = colours < 100;
      auto image = smpctest::tile(width, 64, [&](uint32_t x, uint32_t y) {
        // In the lower right 32 x 32 pixels three of four come from the photo and the fourth stays
        // synthetic, so the merge has to switch layers within a row and cannot take whole blocks
        // from one side.
        if (natural && x >= width - 32 && y >= 32 && (x + y) % 4 != 0) return pixel(*photo, x, y);
        if (natural) return ((x / 12 + y / 4) % colours) * 0x00030507u + 0x00101010u;
        // Strokes in colours - 1 inks on white.
        const bool ink = (y % 12 > 2 && y % 12 < 10) && ((x % 7 == 1) || (y % 12 == 5 && x % 14 < 6));
        return ink ? ((x / 7 + y / 12) % (colours % 100 - 1)) * 0x00030507u : 0x00FFFFFFu;
      });
      const std::vector<uint8_t> bytes = compressTile(image);
      // (The narrow tile's classifier may keep natural pixels of the many-colour strokes.)
      if (width == 96) {
        ASSERT_EQ(bytes[0] >> 5, natural ? 3 : 2) << colours << " colours";
      }
      ASSERT_GE(bytes[0] >> 5, 2) << colours << " colours, " << width << " wide";
      std::vector<uint32_t> decoded[2];
      for (int vectors = 0; vectors < 2; ++vectors) {
        ztCodecsAllowVectors(vectors == 1);
        auto back = smpctest::tile(width, 64, [](uint32_t, uint32_t) { return 0xAB000000u; });
        const ZTResultCode code = decompressInto(bytes, back).getCode();
        // Restored before the assertion, because a failing ASSERT returns from the test and would
        // leave the vector paths off for the tests after it.
        ztCodecsAllowVectors(true);
        ASSERT_EQ(code, ZTError::eNoError) << colours << " colours, " << width << " wide";
        for (uint32_t y = 0; y < 64; ++y) {
          for (uint32_t x = 0; x < width; ++x) decoded[vectors].push_back(pixel(*back, x, y));
        }
      }
      // The two decodes are compared with each other and not with the source, as the natural
      // pixels differ from it after lossy coding.
      EXPECT_EQ(decoded[0], decoded[1]) << colours << " colours, " << width << " wide";
    }
  }
}

// 384 flat patches in as many colours: more than the colour map holds. Cut colours go to the
// natural layer; no index may point outside the map.
TEST(ZTSMPCCodecTest, MoreColoursThanTheMapHoldsStayDecodable) {
  auto image = smpctest::tile(96, 64, [](uint32_t x, uint32_t y) {
    // Patches are 4 x 4 pixels, 24 to a row, numbered 0 to 383. The channels are taken modulo 256,
    // so patch 256 has the colour of patch 0 again.
    const uint32_t patch = (y / 4) * 24 + x / 4;
    return (patch * 97 % 256) << 16 | (patch * 41 % 256) << 8 | (patch * 13 % 256);
  });
  const std::vector<uint8_t> bytes = compressTile(image);
  ASSERT_EQ(bytes[0] >> 5, 3);
  auto back = ztCodecImage(96, 64, 32, smpctest::rgb32());
  ASSERT_EQ(decompressInto(bytes, back).getCode(), ZTError::eNoError);
  uint32_t exact = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 96; ++x) exact += pixel(*back, x, y) == pixel(*image, x, y);
  }
  // Pixels moved to the natural layer may change, so equality is asked only of more than half,
  // that is over 3072 of 6144.
  EXPECT_GT(exact, 96u * 64 / 2);
}

// The compressor keeps its classification's arrays from tile to tile: nothing of one tile may
// show in the next one's bytes.
TEST(ZTSMPCCodecTest, OneCompressorCodesEachTileAsAFreshOneWould) {
  auto photo = smpctest::photo(96, 64);
  const std::shared_ptr<ZTImage> tiles[] = {
      smpctest::tile(96, 64, [](uint32_t x, uint32_t y) {
        const uint32_t patch = (y / 4) * 24 + x / 4;
        return (patch * 97 % 256) << 16 | (patch * 41 % 256) << 8 | (patch * 13 % 256);
      }),
      smpctest::tile(96, 64, [&](uint32_t x, uint32_t y) {
        if (x >= 48 && y >= 16) return pixel(*photo, x, y);
        return (y % 8 < 2 || x % 9 == 0) ? 0x00202080u : 0x00E0E0E0u;
      }),
      smpctest::text(96, 64),
      photo,
      smpctest::tile(30, 30, [](uint32_t x, uint32_t y) { return (x + y) % 5 == 0 ? 0x000000FFu : 0x00FFFF00u; }),
      smpctest::tile(32, 32, [](uint32_t, uint32_t) { return 0x00123456u; }),
      smpctest::tile(96, 64, [&](uint32_t x, uint32_t y) { return x < 40 && y < 40 ? pixel(*photo, x, y) : 0x00336699u; }),
  };
  // This one compressor lives across the loop, while compressTile makes a new one for each
  // reference. Types and sizes change along the list, with large tiles before and after small
  // ones, so leftovers from a bigger tile would alter the bytes.
  ZTImageCompressorSMPC compressor;
  for (size_t i = 0; i < std::size(tiles); ++i) {
    ZTMemBlock block;
    ZTMemWriter out(&block);
    ASSERT_EQ(compressor.compress(tiles[i], 96, 64, out).getCode(), ZTError::eNoError) << i;
    EXPECT_EQ(smpctest::bytesOf(block, out.position()), compressTile(tiles[i])) << i;
  }
}

TEST(ZTSMPCCodecTest, OddSizedTileIsCodedPaddedAndCutBack) {
  auto image = smpctest::text(20, 20);
  const std::vector<uint8_t> bytes = compressTile(image);
  // The target starts in a colour the text tile does not contain, so a pixel the decoder fails to
  // write shows up as a mismatch.
  auto back = smpctest::tile(20, 20, [](uint32_t, uint32_t) { return 0x00ABCDEFu; });
  ASSERT_EQ(decompressInto(bytes, back).getCode(), ZTError::eNoError);
  for (uint32_t y = 0; y < 20; ++y) {
    for (uint32_t x = 0; x < 20; ++x) ASSERT_EQ(pixel(*back, x, y), pixel(*image, x, y)) << x << "," << y;
  }
  // A failed decode leaves an odd-sized target untouched: the copy is the last step.
  std::vector<uint8_t> broken = bytes;
  // The extra byte is an error found only once the image itself has been read, which makes it a
  // test of when the copy happens. Pixel (3, 3) is white in the source, so a copy made too early
  // would be seen.
  broken.push_back(0);
  auto kept = smpctest::tile(20, 20, [](uint32_t, uint32_t) { return 0x00ABCDEFu; });
  EXPECT_EQ(decompressInto(broken, kept).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(pixel(*kept, 3, 3), 0x00ABCDEFu);
}

TEST(ZTSMPCCodecTest, CompressorPreconditions) {
  compressTile(ztCodecImage(16, 16, 24, smpctest::rgb32()), ZTError::ePreconditionFailed);
  compressTile(ztCodecImage(256, 128, 32, smpctest::rgb32()), ZTError::ePreconditionFailed);
  // A height of 2 is no ground for refusal; four bytes is the size of a solid tile.
  const std::vector<uint8_t> flat = compressTile(ztCodecImage(16, 2, 32, smpctest::rgb32()));
  EXPECT_EQ(flat.size(), 4u);
  ZTImageCompressorSMPC compressor;
  EXPECT_EQ(compressor.getName(), ZTString(u"unknown"));
  EXPECT_EQ(compressor.inner().getName(), ZTString(u"SMPC"));
  EXPECT_EQ(compressor.compressToBuffer(nullptr, 1, 1, nullptr).getCode(), ZTError::eNotImplemented);
}

// A null `text` means that only the code is checked.
struct Malformed {
  const char* name;
  std::vector<uint8_t> bytes;
  ZTResultCode code;
  const char16_t* text;
};

std::vector<uint8_t> withTail(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(ZTSMPCCodecTest, MalformedImagesAreRefusedWithTheirText) {
  const std::vector<uint8_t> photoBytes = compressTile(smpctest::photo(16, 16));
  // Both copies keep a valid photo body and change the first byte alone. 0x21 has the same top
  // three bits as 0x20, so the low five are ignored; 0x80 is type 4, which is decoded like type 1.
  std::vector<uint8_t> as21 = photoBytes, as80 = photoBytes;
  as21[0] = 0x21;
  as80[0] = 0x80;
  const std::vector<uint8_t> twoColour =
      compressTile(smpctest::tile(16, 16, [](uint32_t x, uint32_t) { return x < 8 ? 0x00FFFFFFu : 0u; }));
  std::vector<uint8_t> zeroLength(twoColour.begin(), twoColour.begin() + 8);
  zeroLength.insert(zeroLength.end(), {0x00, 0x00, 0x01});
  std::vector<uint8_t> shortStream(twoColour.begin(), twoColour.end());
  // The appended byte keeps the raised length within the input. The length check therefore passes,
  // and the fault appears only when the deflated data ends one byte before the stated length.
  shortStream[9] = static_cast<uint8_t>(shortStream[9] + 1);  // one byte more than the stream holds
  shortStream.push_back(0);
  // Some cases turn on small counts. In "colour map cut" 0xFF announces 256 colours, 768 bytes,
  // and three follow; in "length past the end" 0x0020 asks for 32 bytes and one follows. The
  // layered case puts a transparency colour before the two-colour map and stops where the natural
  // layer would begin.
  const Malformed cases[] = {
      {"0x21 reads as 0x20", as21, ZTError::eNoError, nullptr},
      {"0x80 reads as type 1", as80, ZTError::eNoError, nullptr},
      {"type 5", {0xA0, 1, 2, 3}, ZTError::eBadFormat, u"Invalid image type"},
      {"type 6", {0xC0, 1, 2, 3}, ZTError::eBadFormat, u"Invalid image type"},
      {"type 7", {0xE0, 1, 2, 3}, ZTError::eBadFormat, u"Invalid image type"},
      {"solid of 4 bytes", {0x00, 1, 2, 3}, ZTError::eNoError, nullptr},
      {"solid of 3 bytes", {0x00, 1, 2}, ZTError::ePreconditionFailed, nullptr},
      {"solid of 5 bytes", {0x00, 1, 2, 3, 4}, ZTError::eBadFormat, u"Not all input has been read"},
      {"colour map cut", {0x40, 0xFF, 1, 2, 3}, ZTError::eBadFormat, u"Corrupted color map"},
      {"length 0", zeroLength, ZTError::eBadFormat, u"Invalid compressed synthetic layer length"},
      {"length past the end", withTail({0x40, 0x01, 0, 0, 0, 1, 1, 1}, {0x00, 0x20, 1}), ZTError::eBadFormat,
       u"Invalid compressed synthetic layer length"},
      {"stream ends before L", shortStream, ZTError::eBadFormat,
       u"Invalid compressed synthetic layer length or error in synthetic decompression"},
      {"trailing byte", withTail(twoColour, {0}), ZTError::eBadFormat, u"Not all input has been read"},
      {"layered without natural layer", withTail({0x60, 2, 2, 2}, std::vector<uint8_t>(twoColour.begin() + 1, twoColour.end())),
       ZTError::eBadFormat, u"Missing natural layer"},
  };
  for (const Malformed& c : cases) {
    auto target = ztCodecImage(16, 16, 32, smpctest::rgb32());
    // A start value other than 0 keeps the check below from passing unless the count was really
    // set.
    uint32_t left = 99;
    const ZTResult result = decompressInto(c.bytes, target, &left);
    EXPECT_EQ(result.getCode(), c.code) << c.name;
    if (c.text) {
      EXPECT_NE(std::u16string(result.getMessage()).find(c.text), std::u16string::npos) << c.name;
    }
    if (result.isError()) {
      EXPECT_EQ(left, 0u) << c.name << ": the wrapper drops the rest of the input";
    }
  }
}

}  // namespace
