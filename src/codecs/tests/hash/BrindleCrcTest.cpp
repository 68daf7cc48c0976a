#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/base/ZTImage.h"
#include "codecs/hash/BrindleCrc.h"

namespace {

std::vector<uint8_t> counting(uint32_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

struct PieceCase {
  std::vector<uint8_t> bytes;
  uint32_t hash32;
  uint32_t hash24;
};

TEST(BrindleCrcTest, PieceHashesMatchTheVectors) {
  std::vector<uint8_t> twice = counting(12);
  twice.insert(twice.end(), twice.begin(), twice.end());
  std::vector<uint8_t> red(24);
  for (int i = 0; i < 6; ++i) {
    const uint32_t pixel = 0x00ff0000;
    std::memcpy(red.data() + i * 4, &pixel, 4);
  }
  const PieceCase cases[] = {
      {counting(12), 0xd99f7cf8, 0xd99f7cf8}, {twice, 0x95e88ee8, 0xd99f7cf8}, {red, 0xc3e8ce86, 0xc3e8ce86},
      {counting(48), 0x5dc4c24a, 0x5dc4c24a}, {counting(20), 0x04d6aba0, 0x04d6aba0},
  };
  for (const PieceCase& c : cases) {
    const auto n = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(BrindleCrc::pieceHash32(c.bytes.data(), n, 0, 0), c.hash32) << n << " bytes";
    EXPECT_EQ(BrindleCrc::pieceHash24(c.bytes.data(), n, 0, 0), c.hash24) << n << " bytes";
  }
}

TEST(BrindleCrcTest, Hash64MatchesTheVectors) {
  struct Case {
    uint32_t length;
    uint32_t forward, backward;
  };
  const Case cases[] = {
      {4, 0x03020100, 0x9e3779b9},
      {8, 0x03020100, 0x07060504},
      {12, 0x99bdd9ef, 0x44180add},
      {16, 0xace4cd87, 0xbe5bb5e0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = counting(c.length);
    uint32_t out[2] = {};
    BrindleCrc::hash64(c.length, bytes.data(), out);
    EXPECT_EQ(out[0], c.forward) << c.length;
    EXPECT_EQ(out[1], c.backward) << c.length;
  }
}

TEST(BrindleCrcTest, OnePixelOfThreeBytesIsItsPaddedPieceHash) {
  auto image = ZTImage::create(1, 1, 24, nullptr);
  ASSERT_TRUE(image);
  image->row(0)[0] = 0x11;
  image->row(0)[1] = 0x22;
  image->row(0)[2] = 0x33;
  uint8_t padded[12] = {0x11, 0x22, 0x33};
  uint32_t out[2] = {};
  ASSERT_EQ(BrindleCrc::tileHash(*image, {0, 0, 1, 1}, out).getCode(), ZTError::eNoError);
  EXPECT_EQ(out[0], BrindleCrc::pieceHash24(padded, 12, 0, 0));
  EXPECT_EQ(out[1], 0x9e3779b9u);
}

// Rows longer than one piece: 400 bytes hash as 384 + 16, 390 as 384 + 6 padded to 12.
TEST(BrindleCrcTest, LongRowsAreCutIntoPieces) {
  struct Case {
    uint32_t widthPixels;  // 4 bytes each, except the 390-byte row which uses 8-bit pixels
    uint32_t bits;
    uint32_t tail;
  };
  for (const Case& c : {Case{100, 32, 16}, Case{390, 8, 6}}) {
    auto image = ZTImage::create(c.widthPixels, 1, c.bits, nullptr);
    ASSERT_TRUE(image);
    for (uint32_t i = 0; i < image->stride(); ++i) image->row(0)[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t tail[12] = {};
    std::memcpy(tail, image->row(0) + 384, c.tail);
    const uint32_t pieces[2] = {BrindleCrc::pieceHash32(image->row(0), 384, 0, 0),
                                BrindleCrc::pieceHash32(c.tail >= 12 ? image->row(0) + 384 : tail,
                                                        c.tail >= 12 ? c.tail : 12, 0, 0)};
    uint32_t expected[2] = {}, out[2] = {};
    BrindleCrc::hash64(8, reinterpret_cast<const uint8_t*>(pieces), expected);
    ASSERT_EQ(BrindleCrc::tileHash(*image, {0, 0, static_cast<int32_t>(c.widthPixels), 1}, out).getCode(),
              ZTError::eNoError);
    EXPECT_EQ(out[0], expected[0]) << c.tail;
    EXPECT_EQ(out[1], expected[1]) << c.tail;
  }
}

TEST(BrindleCrcTest, StridePaddingDoesNotChangeTheHash) {
  for (uint32_t bits : {24u, 32u}) {
    const uint32_t w = 96, h = 64, bpp = bits / 8, rowBytes = w * bpp;
    std::vector<uint8_t> tight(rowBytes * h), padded((rowBytes + 40) * h, 0xAB);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < rowBytes; ++x) {
        const auto v = static_cast<uint8_t>((x / 16) * 31 + y);
        tight[y * rowBytes + x] = v;
        padded[y * (rowBytes + 40) + x] = v;
      }
    }
    auto a = ZTImage::wrap(w, h, bits, rowBytes, tight.data(), nullptr);
    auto b = ZTImage::wrap(w, h, bits, rowBytes + 40, padded.data(), nullptr);
    uint32_t ha[2] = {}, hb[2] = {};
    ASSERT_EQ(BrindleCrc::tileHash(*a, {0, 0, 96, 64}, ha).getCode(), ZTError::eNoError);
    ASSERT_EQ(BrindleCrc::tileHash(*b, {0, 0, 96, 64}, hb).getCode(), ZTError::eNoError);
    EXPECT_EQ(ha[0], hb[0]) << bits;
    EXPECT_EQ(ha[1], hb[1]) << bits;
  }
}

TEST(BrindleCrcTest, RectangleOutsideTheImageIsRefusedAndOutputKept) {
  auto image = ZTImage::create(8, 8, 32, nullptr);
  uint32_t out[2] = {7, 9};
  EXPECT_EQ(BrindleCrc::tileHash(*image, {8, 0, 9, 1}, out).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(BrindleCrc::tileHash(*image, {4, 4, 12, 8}, out).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(out[1], 9u);
}

}  // namespace
