#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codecs/jpeg/ZTJpegBitReader.h"

namespace {

// The scan's bytes in pieces of the given sizes (the last size repeating), counting the asks.
struct Pieces {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> sizes;
  size_t at = 0;
  uint32_t asks = 0;
  static int32_t read(void* user, uint8_t* buffer, int32_t count) {
    auto& p = *static_cast<Pieces*>(user);
    ++p.asks;
    const uint32_t size = p.sizes[std::min<size_t>(p.asks - 1, p.sizes.size() - 1)];
    const auto n = static_cast<int32_t>(std::min<size_t>({size, static_cast<size_t>(count), p.bytes.size() - p.at}));
    std::copy_n(p.bytes.begin() + static_cast<ptrdiff_t>(p.at), n, buffer);
    p.at += static_cast<size_t>(n);
    return n;
  }
};

// The bytes a bit-at-a-time reader sees: each 0xFF 0x00 as 0xFF, up to a marker or the end.
std::vector<uint8_t> unstuffed(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] != 0)) break;
    out.push_back(bytes[i]);
    if (bytes[i] == 0xFF) ++i;
  }
  return out;
}

// Random bytes thick with 0xFF: stuffed pairs, runs of them, and (sometimes) a marker or a
// final lone 0xFF.
std::vector<uint8_t> scanBytes(std::mt19937& random, size_t size) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    const uint32_t pick = random() % 8;
    if (pick == 0) {
      bytes.insert(bytes.end(), {0xFF, 0x00});
    } else {
      bytes.push_back(static_cast<uint8_t>(pick == 1 ? 0xFE : random()));
      if (bytes.back() == 0xFF) bytes.push_back(0x00);
    }
  }
  const uint32_t end = random() % 3;
  if (end == 1) bytes.insert(bytes.end(), {0xFF, 0xD9, 0x12, 0x34});
  if (end == 2) bytes.push_back(0xFF);
  return bytes;
}

// Reads of 1 to 16 bits and window top-ups as the block loop takes them, against the unstuffed
// bytes: the same bits (zeros past the end), the end remembered exactly when bits past it were
// taken, and no piece asked for before a bit of it is needed.
TEST(ZTJpegBitReaderTest, TakesTheStuffingOutAcrossPieces) {
  std::mt19937 random(5);
  const std::vector<std::vector<uint32_t>> sizes = {{4096}, {1}, {2}, {3, 1}, {7}, {16}, {17, 5}, {100, 4096}};
  for (int round = 0; round < 200; ++round) {
    Pieces source{scanBytes(random, random() % 600), sizes[static_cast<size_t>(round) % sizes.size()]};
    const std::vector<uint8_t> expected = unstuffed(source.bytes);
    auto bit = [&](uint64_t i) { return i / 8 < expected.size() ? expected[i / 8] >> (7 - i % 8) & 1 : 0; };
    jpegdct::BitReader in(&Pieces::read, &source);
    uint64_t taken = 0;
    for (int op = 0; op < 400; ++op) {
      if (random() % 3 == 0) {  // the window: topped up, then bits taken from its top
        const int held = in.used();
        uint64_t window = held > 0 ? in.bits() << (64 - held) : 0;
        int used = held;
        if (!in.fillWindow(window, used)) continue;
        ASSERT_GE(used, 57);
        const int count = static_cast<int>(random() % 45);
        for (int i = 0; i < count; ++i, ++taken) {
          ASSERT_EQ(window >> 63, bit(taken)) << "round " << round << ", window bit " << taken;
          window <<= 1;
        }
        used -= count;
        in.restore(used > 0 ? window >> (64 - used) : 0, used);
        continue;
      }
      const int count = 1 + static_cast<int>(random() % 16);
      const uint32_t got = in.get(count);
      for (int i = 0; i < count; ++i, ++taken) {
        ASSERT_EQ(got >> (count - 1 - i) & 1, bit(taken)) << "round " << round << ", bit " << taken;
      }
      ASSERT_EQ(in.ended(), taken > 8 * expected.size()) << "round " << round << ", bit " << taken;
    }
    // Pieces asked for: those that hold the raw bytes up to the last one needed (and past the
    // end those of the marker's two bytes, or the ask that found nothing).
    size_t raw = 0;
    for (size_t clean = 0; clean < std::min<uint64_t>((taken + 7) / 8, expected.size()); ++clean) {
      raw += expected[clean] == 0xFF ? 2 : 1;
    }
    uint32_t needed = 0;
    for (size_t covered = 0; covered < raw; ++needed) {
      covered += source.sizes[std::min<size_t>(needed, source.sizes.size() - 1)];
    }
    ASSERT_LE(source.asks, needed + (in.ended() ? 2u : 0u)) << "round " << round;
  }
}

}  // namespace
