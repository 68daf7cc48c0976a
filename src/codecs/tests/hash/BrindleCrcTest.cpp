/*
 * Holds the hashes of pixel pieces, byte strings and image tiles to fixed vectors and to a slow
 * reference written out here. As the tests rebuild it, a tile hash cuts each row into pieces of up
 * to 384 bytes, hashes each piece to 32 bits, and folds the list of these values, row after row,
 * with hash64 into two words. refHash64 repeats that fold plainly, while the piece hashes rest on
 * the vectors alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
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
  // The doubled 12-byte block keeps its single-block value under pieceHash24 but not under
  // pieceHash32, so the two cannot be exchanged; on six equal 4-byte pixels they agree.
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
  // Up to 8 bytes pass through unmixed as two little-endian words, with 0x9e3779b9 for a word
  // without input, so 4 bytes show in the first word only. The 12- and 16-byte cases are mixed.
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
  auto image = ztCodecImage(1, 1, 24, nullptr);
  ASSERT_TRUE(image);
  image->getScanLine(0)[0] = 0x11;
  image->getScanLine(0)[1] = 0x22;
  image->getScanLine(0)[2] = 0x33;
  // The 3-byte row is filled up with zeros to 12 bytes, the least a piece is hashed at. Its 4-byte
  // hash then passes through the fold unmixed, which leaves the filler as the second word.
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
    auto image = ztCodecImage(c.widthPixels, 1, c.bits, nullptr);
    ASSERT_TRUE(image);
    // The fill covers the whole stride, so any padding after the row differs from the zeros
    // expected behind the short tail and would change the hash if it were read.
    for (int32_t i = 0; i < image->getStride(); ++i) image->getScanLine(0)[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t tail[16] = {};  // the longest tail of the cases
    std::memcpy(tail, image->getScanLine(0) + 384, c.tail);
    // Two piece hashes make 8 bytes, which hash64 returns unmixed, so a wrong cut shows directly
    // in the word of its piece.
    const uint32_t pieces[2] = {BrindleCrc::pieceHash32(image->getScanLine(0), 384, 0, 0),
                                BrindleCrc::pieceHash32(c.tail >= 12 ? image->getScanLine(0) + 384 : tail,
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
    auto a = ZTImageView::make(w, h, bits, rowBytes, tight.data(), nullptr);
    auto b = ZTImageView::make(w, h, bits, rowBytes + 40, padded.data(), nullptr);
    uint32_t ha[2] = {}, hb[2] = {};
    ASSERT_EQ(BrindleCrc::tileHash(*a, {0, 0, 96, 64}, ha).getCode(), ZTError::eNoError);
    ASSERT_EQ(BrindleCrc::tileHash(*b, {0, 0, 96, 64}, hb).getCode(), ZTError::eNoError);
    EXPECT_EQ(ha[0], hb[0]) << bits;
    EXPECT_EQ(ha[1], hb[1]) << bits;
  }
}

TEST(BrindleCrcTest, RectangleOutsideTheImageIsRefusedAndOutputKept) {
  auto image = ztCodecImage(8, 8, 32, nullptr);
  // 7 and 9 mark the output as untouched. The first rectangle starts just past the last column;
  // the second starts inside and ends 4 columns beyond.
  uint32_t out[2] = {7, 9};
  EXPECT_EQ(BrindleCrc::tileHash(*image, {8, 0, 9, 1}, out).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(BrindleCrc::tileHash(*image, {4, 4, 12, 8}, out).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(out[1], 9u);
}

// The hashes written out one byte and one mix at a time, for the fast paths to match.
void refMix(uint32_t& a, uint32_t& b, uint32_t& c) {
  // Each statement uses values that the ones before it just changed, so neither their order nor a
  // shift can be altered without changing the hashes. The subtractions rely on unsigned wrapping.
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// Reads the low byte first on any host. The cast keeps a top byte of 0x80 or more out of the sign
// bit of an int.
uint32_t refWord(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void refHash64(const std::vector<uint8_t>& k, uint32_t out[2]) {
  const auto length = static_cast<uint32_t>(k.size());
  if (length <= 8) {
    // Holds 0x9e3779b9 twice, low byte first; 5 bytes of input replace the first word and the low
    // byte of the second.
    uint8_t bytes[8] = {0xb9, 0x79, 0x37, 0x9e, 0xb9, 0x79, 0x37, 0x9e};
    if (length > 0) std::memcpy(bytes, k.data(), length);
    out[0] = refWord(bytes);
    out[1] = refWord(bytes + 4);
    return;
  }
  uint32_t a = 0x9e3779b9, b = a, c = 0, i = 0;
  for (; length - i >= 12; i += 12) {
    a += refWord(&k[i]);
    b += refWord(&k[i + 4]);
    c += refWord(&k[i + 8]);
    refMix(a, b, c);
  }
  c += length;
  // The tail, at most 11 bytes, fills a and b from the low byte up. Byte 8 enters c at shift 8,
  // not 0, because the length was added at the bottom of c.
  for (uint32_t j = 0; i + j < length; ++j) {
    const uint32_t v = k[i + j];
    if (j < 4) a += v << (8 * j);
    else if (j < 8) b += v << (8 * (j - 4));
    else c += v << (8 * (j - 7));
  }
  refMix(a, b, c);
  out[0] = c;
  a = 0x9e3779b9, b = a, c = 0;
  uint32_t e = length;
  // The backward pass first loads (length & 3) ^ 2 bytes from the end into c, which leaves e at 2
  // more than a multiple of 4: length 12 loads two and leaves 10, 13 loads three and leaves 10, 14
  // loads none. At least 9 bytes are there, so e cannot drop below zero.
  for (uint32_t n = (length ^ 0xfffffffeu) & 3; n > 0; --n) c = (c << 8) + k[--e];
  for (; e >= 12; e -= 12) {
    a += refWord(&k[e - 4]);
    b += refWord(&k[e - 8]);
    c += refWord(&k[e - 12]);
    refMix(a, b, c);
  }
  c += length;
  // The 2, 6 or 10 bytes left go in from the end, high byte first: k[e - 1] at shift 24 of a, k[e
  // - 5] at shift 24 of b.
  for (uint32_t j = 1; j <= e; ++j) {
    const uint32_t v = k[e - j];
    if (j <= 4) a += v << (8 * (4 - j));
    else if (j <= 8) b += v << (8 * (8 - j));
    else c += v << (8 * (12 - j));
  }
  refMix(a, b, c);
  out[1] = c;
}

TEST(BrindleCrcTest, Hash64MatchesTheReferenceOnEveryLength) {
  std::mt19937 random(7);
  // The lengths reach every tail of both passes and, below 9, the unmixed form.
  for (uint32_t length = 0; length < 700; ++length) {
    std::vector<uint8_t> bytes(length);
    for (auto& v : bytes) v = static_cast<uint8_t>(random());
    uint32_t expected[2] = {}, out[2] = {};
    refHash64(bytes, expected);
    BrindleCrc::hash64(length, bytes.data(), out);
    ASSERT_EQ(out[0], expected[0]) << length;
    ASSERT_EQ(out[1], expected[1]) << length;
  }
}

// Random rectangles of random images, with runs of repeated pixels, against the piece hash of
// each row and the reference fold.
TEST(BrindleCrcTest, TileHashMatchesTheReferenceOnRandomRectangles) {
  std::mt19937 random(11);
  for (int round = 0; round < 600; ++round) {
    const uint32_t bits = std::vector<uint32_t>{8, 16, 24, 32}[random() % 4];
    const uint32_t bpp = bits / 8;
    const uint32_t w = 1 + random() % (round % 3 == 0 ? 300 : 120), h = 1 + random() % 40;
    const uint32_t stride = w * bpp + random() % 3 * (random() % 50);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * h);
    const uint32_t flat = random() % 4;  // 0: noise; higher: longer runs of one value
    uint8_t value = 0;
    for (auto& v : pixels) {
      // With flat at 3 a byte is redrawn about once in 120, which gives long runs that ignore
      // pixel and row borders.
      if (flat == 0 || random() % (flat * 40) == 0) value = static_cast<uint8_t>(random());
      v = value;
    }
    auto image = ZTImageView::make(w, h, bits, stride, pixels.data(), nullptr);
    ASSERT_TRUE(image);
    // right lies between left + 1 and w, and bottom likewise up to h, so the rectangle is never
    // empty and never leaves the image.
    const uint32_t left = random() % w, top = random() % h;
    const uint32_t right = left + 1 + random() % (w - left), bottom = top + 1 + random() % (h - top);
    const uint32_t rowBytes = (right - left) * bpp;
    std::vector<uint8_t> folded;
    for (uint32_t y = top; y < bottom; ++y) {
      // Cutting restarts on each row: 1000 bytes give 384, 384 and 232. Only a piece below 12
      // bytes is lengthened, by the zeros already in the buffer.
      for (uint32_t done = 0; done < rowBytes; done += 384) {
        const uint32_t length = std::min(384u, rowBytes - done);
        uint8_t piece[384] = {};
        std::memcpy(piece, image->getScanLine(y) + left * bpp + done, length);
        const uint32_t n = std::max(length, 12u);
        const uint32_t v = bits == 24 ? BrindleCrc::pieceHash24(piece, n, 0, 0) : BrindleCrc::pieceHash32(piece, n, 0, 0);
        // Low byte first, the order in which the fold reads its words.
        for (int i = 0; i < 4; ++i) folded.push_back(static_cast<uint8_t>(v >> (8 * i)));
      }
    }
    uint32_t expected[2] = {}, out[2] = {};
    refHash64(folded, expected);
    const ZTRect rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                      static_cast<int32_t>(bottom)};
    ASSERT_EQ(BrindleCrc::tileHash(*image, rect, out).getCode(), ZTError::eNoError);
    ASSERT_EQ(out[0], expected[0]) << round << ": " << w << "x" << h << "x" << bits;
    ASSERT_EQ(out[1], expected[1]) << round;
  }
}

}  // namespace
