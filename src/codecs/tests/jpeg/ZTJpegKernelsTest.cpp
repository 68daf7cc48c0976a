#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegDecodeKernels.h"
#include "codecs/jpeg/ZTJpegEncodeKernels.h"
#include "codecs/jpeg/ZTJpegTables.h"

namespace {

// 8 x 8 sample blocks: random, flat at both ends and the middle, and the sharpest edges.
std::vector<std::vector<uint8_t>> sampleBlocks() {
  std::vector<std::vector<uint8_t>> blocks;
  std::mt19937 random(7);
  auto make = [&](auto value) {
    std::vector<uint8_t> b(64);
    for (int i = 0; i < 64; ++i) b[i] = static_cast<uint8_t>(value(i / 8, i % 8));
    blocks.push_back(b);
  };
  for (int n = 0; n < 40; ++n) make([&](int, int) { return random() & 255; });
  for (int v : {0, 1, 127, 128, 254, 255}) make([&](int, int) { return v; });
  make([](int y, int x) { return (x + y) % 2 ? 255 : 0; });
  make([](int y, int) { return y % 2 ? 255 : 0; });
  make([](int, int x) { return x < 4 ? 0 : 255; });
  make([](int y, int x) { return y == 3 && x == 4 ? 255 : 0; });
  make([](int y, int x) { return y == 0 && x == 0 ? 0 : 255; });
  make([](int y, int x) { return x * 32 + y * 4; });
  // The largest sums of the transform's 16-bit paths: every sample's sign against a basis row.
  auto pattern = [](int i) { return ((i + 1) / 2) % 2; };
  make([&](int, int x) { return pattern(x) ? 255 : 0; });
  make([&](int y, int x) { return pattern(x) ^ pattern(y) ? 255 : 0; });
  make([&](int y, int x) { return pattern(x) ^ pattern(y) ? 0 : 255; });
  make([&](int y, int x) { return (x < 4) ^ (y < 4) ? 0 : 255; });
  return blocks;
}

// Coefficient blocks: what a scan holds, bigger than 8-bit samples give, DC alone, and damaged
// values that only a broken stream carries.
std::vector<std::vector<int16_t>> coefficientBlocks() {
  std::vector<std::vector<int16_t>> blocks;
  std::mt19937 random(11);
  auto make = [&](auto value) {
    std::vector<int16_t> b(64);
    for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(value(i));
    blocks.push_back(b);
  };
  for (int n = 0; n < 30; ++n) make([&](int i) { return i < 20 ? static_cast<int>(random() % 61) - 30 : 0; });
  for (int n = 0; n < 20; ++n) make([&](int) { return static_cast<int>(random() % 2049) - 1024; });
  for (int n = 0; n < 5; ++n) make([&](int) { return static_cast<int>(random() % 65536) - 32768; });
  for (int dc : {-1024, -1, 0, 1, 1023, 32767, -32768}) make([&](int i) { return i == 0 ? dc : 0; });
  make([](int i) { return i % 2 ? 1023 : -1024; });
  make([](int i) { return i == 63 ? 1000 : 0; });
  // Every value at the 16-bit path's bound with quant 1, with the signs of the largest sums.
  for (int sign = 0; sign < 4; ++sign) {
    make([&](int i) { return ((i / 8 + i % 8 + sign) % 3 == 0) == (sign & 1) ? 1024 : -1024; });
  }
  make([](int) { return 1024; });
  make([](int) { return -1024; });
  make([](int i) { return i % 2 ? 1024 : -1024; });
  return blocks;
}

std::vector<std::vector<uint16_t>> quantTables() {
  std::vector<std::vector<uint16_t>> tables;
  for (int quality : {1, 50, 75, 100}) {
    std::vector<uint16_t> luma(64), chroma(64);
    ztJpegQualityTables(quality, luma.data(), chroma.data());
    tables.push_back(luma);
    tables.push_back(chroma);
  }
  return tables;
}

TEST(ZTJpegKernelsTest, VectorBlockKernelsMatchScalar) {
  const jpegdct::Kernels* vector = jpegdct::vectorKernels();
  if (!vector) GTEST_SKIP() << "no vector kernels on this processor";
  const jpegdct::Kernels& scalar = jpegdct::scalarKernels();
  const jpegdct::InversePair wide = jpegdct::wideInversePair();
  const auto tables = quantTables();
  const auto samples = sampleBlocks();
  for (const auto& quant : tables) {
    jpegdct::Quantiser quantiser;
    jpegdct::makeQuantiser(quant.data(), quantiser);
    uint16_t limits[64];
    jpegdct::pairLimits(quant.data(), limits);
    // Each block with itself and with the next one (two blocks a call).
    for (size_t n = 0; n < samples.size(); ++n) {
      for (size_t other : {n, (n + 1) % samples.size()}) {
        int16_t a[2][64], b[2][64];
        uint64_t nonzeroA[2], nonzeroB[2];
        scalar.forwardQuantise(samples[n].data(), samples[other].data(), 8, quantiser, a[0], a[1], nonzeroA);
        vector->forwardQuantise(samples[n].data(), samples[other].data(), 8, quantiser, b[0], b[1], nonzeroB);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "forward, quant[0] " << quant[0] << ", block " << n;
        for (int k = 0; k < 2; ++k) {
          ASSERT_EQ(nonzeroA[k], nonzeroB[k]);
          for (int i = 0; i < 64; ++i) {
            ASSERT_EQ((nonzeroA[k] >> jpegdct::kZigzag[i]) & 1, a[k][i] != 0 ? 1u : 0u) << i;
          }
        }
      }
    }
    const auto coefficients = coefficientBlocks();
    for (size_t n = 0; n < coefficients.size(); ++n) {
      const auto& block = coefficients[n];
      uint8_t a[8 * 12], b[8 * 12];  // a wider stride: nothing beyond the 8 x 8 samples written
      std::memset(a, 0xEE, sizeof(a));
      std::memset(b, 0xEE, sizeof(b));
      scalar.inverse(block.data(), quant.data(), a, 12);
      vector->inverse(block.data(), quant.data(), b, 12);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "inverse, quant[0] " << quant[0] << ", dc " << block[0];
      // Two blocks a call: with itself and with the next one (in range or not), side by side.
      for (size_t other : {n, (n + 1) % coefficients.size()}) {
        uint8_t c[8 * 20], d[8 * 20];
        std::memset(c, 0xEE, sizeof(c));
        std::memset(d, 0xEE, sizeof(d));
        scalar.inversePair(block.data(), coefficients[other].data(), quant.data(), c, c + 10, 20);
        vector->inversePair(block.data(), coefficients[other].data(), quant.data(), d, d + 10, 20);
        ASSERT_EQ(0, std::memcmp(c, d, sizeof(c))) << "inverse pair, quant[0] " << quant[0] << ", blocks " << n << ", " << other;
        if (!wide) continue;  // the same pair compiled for AVX-512's registers
        std::memset(d, 0xEE, sizeof(d));
        wide(block.data(), coefficients[other].data(), quant.data(), limits, d, d + 10, 20);
        ASSERT_EQ(0, std::memcmp(c, d, sizeof(c))) << "wide pair, quant[0] " << quant[0] << ", blocks " << n << ", " << other;
      }
    }
  }
}

// A block of the DC and the coefficient below it alone, as the scan decoder writes it without
// the transform: the transform's samples for every quantiser and values up to both ends of the
// range (each dequantised within kPairLimit), nothing written beside the block.
TEST(ZTJpegKernelsTest, ColumnOnlyBlocksMatchTheTransform) {
  for (const auto& quant : quantTables()) {
    auto values = [](uint16_t q) {
      const int limit = jpegdct::kPairLimit / q;
      std::vector<int> v;
      for (int x = -limit; x <= limit; x += std::max(1, limit / 40)) v.push_back(x);
      for (int x : {-limit, 1 - limit, -1, 0, 1, limit - 1, limit}) v.push_back(x);
      return v;
    };
    for (int dc : values(quant[0])) {
      for (int below : values(quant[8])) {
        int16_t block[64] = {};
        block[0] = static_cast<int16_t>(dc);
        block[8] = static_cast<int16_t>(below);
        uint8_t expected[8 * 12], got[8 * 12];
        std::memset(expected, 0xEE, sizeof(expected));
        std::memset(got, 0xEE, sizeof(got));
        jpegdct::inverseDct(block, quant.data(), expected, 12);
        jpegdct::inverseColumnOnly(block[0], block[8], quant.data(), got, 12);
        ASSERT_EQ(0, std::memcmp(expected, got, sizeof(got)))
            << "quant " << quant[0] << ", dc " << dc << ", below " << below;
      }
    }
  }
}

// Each pair entry of the standard AC tables holds the coefficient entries of its codes one by
// one: the prefix's own, then (after a coefficient) the entry of the bits that follow it where
// that code and its value bits fit too and the value takes 7 bits.
TEST(ZTJpegKernelsTest, PairEntriesAreTheirCodesOneByOne) {
  constexpr uint32_t kMask = (1u << jpegdct::kCoefficientBits) - 1;
  for (int t = 0; t < 2; ++t) {
    auto table = std::make_unique<jpegdct::DecodeTable>();
    jpegdct::deriveDecode(ztJpegStdAc(t), *table);
    int pairs = 0;
    for (uint32_t prefix = 0; prefix <= kMask; ++prefix) {
      const int32_t single = table->coefficient[prefix], entry = table->pairs[prefix];
      ASSERT_EQ(single != 0, entry != 0) << "table " << t << ", prefix " << prefix;
      if (single == 0) continue;
      const int used = single & 0xff, step = single >> 8 & 0xff;
      const int32_t next = table->coefficient[prefix << used & kMask];
      const bool second = step != 0 && next != 0 && used + (next & 0xff) <= jpegdct::kCoefficientBits &&
                          (next >> 16) >= -64 && (next >> 16) <= 63;
      const int step2 = second ? (next >> 8 & 0xff) : 1;
      pairs += second;
      EXPECT_EQ(used + (second ? next & 0xff : 0), jpegdct::pairBits(entry)) << prefix;
      EXPECT_EQ(step == 0 || (second && step2 == 0), (entry & jpegdct::kPairEnd) != 0) << prefix;
      EXPECT_EQ(step == 0 ? 1u : static_cast<size_t>(step), jpegdct::pairStep1(entry)) << prefix;
      EXPECT_EQ(second ? (step2 == 0 ? 1u : static_cast<size_t>(step2)) : 0u, jpegdct::pairStep2(entry)) << prefix;
      EXPECT_EQ(single >> 16, jpegdct::pairValue1(entry)) << prefix;
      EXPECT_EQ(second ? next >> 16 : 0, jpegdct::pairValue2(entry)) << prefix;
    }
    EXPECT_GT(pairs, 0) << "table " << t;
  }
}

// The vector quantiser's two multiplies against the rounded division, for every quantiser value
// and every magnitude a transform of 8-bit samples can give.
TEST(ZTJpegKernelsTest, QuantiserMultipliesDivideExactly) {
  uint16_t quant[64];
  for (int first = 1; first <= 255; first += 64) {
    for (int i = 0; i < 64; ++i) quant[i] = static_cast<uint16_t>(std::min(255, first + i));
    jpegdct::Quantiser quantiser;
    jpegdct::makeQuantiser(quant, quantiser);
    for (int i = 0; i < 64; ++i) {
      const uint32_t divisor = quant[i] * 8u;
      for (uint32_t m = 0; m < 32768; ++m) {
        const uint32_t high = (m + quantiser.correction[i]) * quantiser.reciprocal[i] >> 16;
        ASSERT_EQ((m + divisor / 2) / divisor, high * quantiser.scale[i] >> 16) << "quant " << quant[i] << ", " << m;
      }
    }
  }
}

// The coder's symbols (zigzag order, magnitudes, values less one where negative, the DC as it is)
// from the wide kernel and the scalar one, which follows the natural-order transform.
TEST(ZTJpegKernelsTest, WideSymbolKernelMatchesScalar) {
  const jpegdct::ForwardSymbols wide = jpegdct::wideForwardSymbols();
  if (!wide) GTEST_SKIP() << "no AVX-512 on this processor";
  const jpegdct::ForwardSymbols scalar = jpegdct::scalarForwardSymbols();
  const auto samples = sampleBlocks();
  for (const auto& quant : quantTables()) {
    jpegdct::Quantiser quantiser;
    jpegdct::makeQuantiser(quant.data(), quantiser);
    for (size_t n = 0; n < samples.size(); ++n) {
      const size_t other = (n + 1) % samples.size();
      int16_t natural[2][64];
      uint64_t naturalMask[2], maskA[2], maskB[2];
      jpegdct::scalarKernels().forwardQuantise(samples[n].data(), samples[other].data(), 8, quantiser, natural[0],
                                               natural[1], naturalMask);
      jpegdct::BlockSymbols a[2], b[2];
      scalar(samples[n].data(), samples[other].data(), 8, quantiser, a, maskA);
      wide(samples[n].data(), samples[other].data(), 8, quantiser, b, maskB);
      for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(naturalMask[k], maskA[k]);
        ASSERT_EQ(maskA[k], maskB[k]) << "quant[0] " << quant[0] << ", block " << n;
        ASSERT_EQ(0, std::memcmp(&a[k], &b[k], sizeof(a[k]))) << "quant[0] " << quant[0] << ", block " << n;
        for (int i = 0; i < 64; ++i) {
          const int v = natural[k][jpegdct::kNatural[i]];
          ASSERT_EQ(static_cast<uint16_t>(v < 0 ? -v : v), a[k].magnitude[i]) << i;
          ASSERT_EQ(static_cast<uint16_t>(i && v < 0 ? v - 1 : v), a[k].value[i]) << i;
        }
      }
    }
  }
}

TEST(ZTJpegKernelsTest, VectorColourKernelsMatchScalar) {
  const jpegdct::Kernels* vector = jpegdct::vectorKernels();
  if (!vector) GTEST_SKIP() << "no vector kernels on this processor";
  const jpegdct::Kernels& scalar = jpegdct::scalarKernels();
  std::mt19937 random(3);
  std::vector<uint32_t> pixels(301);
  for (auto& p : pixels) p = random();
  const uint32_t extremes[] = {0, 0xFFFFFFFF, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF00FF00, 0x00FFFF00, 0x80808080};
  std::memcpy(pixels.data(), extremes, sizeof(extremes));
  const jpegdct::ByteShifts layouts[] = {{0, 8, 16}, {16, 8, 0}, {24, 16, 8}, {8, 16, 24}};
  for (const auto& at : layouts) {
    for (uint32_t count : {1u, 8u, 13u, 96u, 301u}) {
      std::vector<uint8_t> a(3 * count), b(3 * count);
      scalar.toYcc(pixels.data(), count, at, a.data(), a.data() + count, a.data() + 2 * count);
      vector->toYcc(pixels.data(), count, at, b.data(), b.data() + count, b.data() + 2 * count);
      ASSERT_EQ(a, b) << "to YCbCr, red at " << at.red << ", " << count;
      // The same bytes back, as luma, blue and red difference planes.
      std::vector<uint32_t> c(count), d(count);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
      scalar.fromYcc(bytes, bytes + count, bytes + 2 * count, count, at, c.data());
      vector->fromYcc(bytes, bytes + count, bytes + 2 * count, count, at, d.data());
      ASSERT_EQ(c, d) << "from YCbCr, red at " << at.red << ", " << count;
    }
  }
  for (uint32_t width : {2u, 15u, 16u, 17u, 31u, 33u, 48u, 150u}) {
    std::vector<int16_t> columns(width + 2);
    std::vector<uint8_t> a(2 * width), b(2 * width);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    scalar.upsampleRow(bytes, bytes + width, width, columns.data(), a.data());
    vector->upsampleRow(bytes, bytes + width, width, columns.data(), b.data());
    ASSERT_EQ(a, b) << "upsampling " << width;
    std::vector<uint8_t> c(width), d(width);
    scalar.downsampleRow(bytes, bytes + 2 * width, width, c.data());
    vector->downsampleRow(bytes, bytes + 2 * width, width, d.data());
    ASSERT_EQ(c, d) << "downsampling " << width;
  }
}

// A row pair converted and downsampled in one pass, both kernels against the conversion and the
// downsampling done apart (which the test above ties to each other), at widths that leave a tail
// to the narrower kernels: scalar, AVX2 and AVX-512 where the processor has them.
TEST(ZTJpegKernelsTest, PairKernelsMatchConversionThenDownsampling) {
  const jpegdct::Kernels& apart = jpegdct::scalarKernels();
  std::vector<const jpegdct::PairKernels*> kinds = {&jpegdct::scalarPairKernels()};
  for (const jpegdct::PairKernels* vector : {jpegdct::vectorPairKernels(), jpegdct::widePairKernels()}) {
    if (vector) kinds.push_back(vector);
  }
  std::mt19937 random(9);
  std::vector<uint32_t> pixels(2 * 302);
  for (auto& p : pixels) p = random();
  const uint32_t extremes[] = {0, 0xFFFFFFFF, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF00FF00, 0x00FFFF00, 0x80808080};
  std::memcpy(pixels.data() + 302, extremes, sizeof(extremes));
  const jpegdct::ByteShifts layouts[] = {{0, 8, 16}, {16, 8, 0}, {24, 16, 8}};
  for (const auto& at : layouts) {
    for (uint32_t count : {2u, 14u, 16u, 18u, 32u, 48u, 96u, 302u}) {
      const uint32_t* above = pixels.data();
      const uint32_t* below = pixels.data() + 302;
      std::vector<uint8_t> full(6 * count), want(3 * count);
      apart.toYcc(above, count, at, full.data(), full.data() + count, full.data() + 2 * count);
      apart.toYcc(below, count, at, full.data() + 3 * count, full.data() + 4 * count, full.data() + 5 * count);
      std::memcpy(want.data(), full.data(), count);
      std::memcpy(want.data() + count, full.data() + 3 * count, count);
      for (int c = 1; c < 3; ++c) {
        apart.downsampleRow(full.data() + c * count, full.data() + (3 + c) * count, count / 2,
                            want.data() + 2 * count + (c - 1) * (count / 2));
      }
      for (size_t i = 0; i < kinds.size(); ++i) {
        std::vector<uint8_t> got(3 * count);
        kinds[i]->toYccPair(above, below, count, at, got.data(), got.data() + count, got.data() + 2 * count,
                        got.data() + 2 * count + count / 2);
        ASSERT_EQ(want, got) << "red at " << at.red << ", " << count << ", kernels " << i;
      }
    }
  }
}

// Several row pairs in one call against the same pairs one at a time, for each kind: the batch
// makes its constants once, and must start every pair's bias and tail afresh.
TEST(ZTJpegKernelsTest, PairBatchMatchesPairByPair) {
  std::vector<const jpegdct::PairKernels*> kinds = {&jpegdct::scalarPairKernels()};
  for (const jpegdct::PairKernels* vector : {jpegdct::vectorPairKernels(), jpegdct::widePairKernels()}) {
    if (vector) kinds.push_back(vector);
  }
  std::mt19937 random(11);
  constexpr uint32_t kPairs = 8;
  for (uint32_t count : {2u, 18u, 96u, 110u}) {
    std::vector<uint32_t> pixels(2 * kPairs * count);
    for (auto& p : pixels) p = random();
    const jpegdct::ByteShifts at{16, 8, 0};
    for (size_t i = 0; i < kinds.size(); ++i) {
      std::vector<uint8_t> one(3 * kPairs * count), batch(3 * kPairs * count);
      jpegdct::PairRows pairs[kPairs];
      for (uint32_t n = 0; n < kPairs; ++n) {
        // The second pair repeats its row, as an odd height's last pair does.
        const uint32_t* above = pixels.data() + 2 * n * count;
        const uint32_t* below = n == 1 ? above : above + count;
        const size_t out = 3 * n * count;
        kinds[i]->toYccPair(above, below, count, at, one.data() + out, one.data() + out + count,
                            one.data() + out + 2 * count, one.data() + out + 2 * count + count / 2);
        pairs[n] = {above, below, batch.data() + out, batch.data() + out + count, batch.data() + out + 2 * count,
                    batch.data() + out + 2 * count + count / 2};
      }
      kinds[i]->toYccPairs(pairs, kPairs, count, at);
      ASSERT_EQ(one, batch) << count << " pixels, kernels " << i;
    }
  }
}

// The colour pass merged with a layer: runs of key and other pixels, none and all of either in a
// step of sixteen, to an unaligned destination.
TEST(ZTJpegKernelsTest, VectorMergeKernelMatchesScalar) {
  const jpegdct::MergeKernels* vector = jpegdct::vectorMergeKernels();
  if (!vector) GTEST_SKIP() << "no vector kernels on this processor";
  const jpegdct::MergeKernels& scalar = jpegdct::scalarMergeKernels();
  std::mt19937 random(5);
  // Random luma; every chroma value in both planes.
  std::vector<uint8_t> samples(3 * 301);
  for (uint32_t i = 0; i < 301; ++i) {
    samples[i] = static_cast<uint8_t>(random());
    samples[301 + i] = static_cast<uint8_t>(i);
    samples[602 + i] = static_cast<uint8_t>(i * 7);
  }
  const uint32_t key = 0xFF000001;
  std::vector<uint32_t> layer(301);
  for (uint32_t i = 0; i < layer.size(); ++i) {
    const bool inKey = i < 32 ? i >= 16 : i < 48 ? false : (random() % 3) != 0;
    layer[i] = inKey ? key : random();
  }
  const jpegdct::ByteShifts layouts[] = {{0, 8, 16}, {16, 8, 0}, {24, 16, 8}, {8, 16, 24}};
  for (const auto& at : layouts) {
    for (uint32_t count : {1u, 13u, 16u, 17u, 96u, 301u}) {
      std::vector<uint8_t> a(4 * count + 1, 0xEE), b(4 * count + 1, 0xEE);
      const uint8_t* s = samples.data();
      scalar.fromYccMerge(s, s + 301, s + 602, count, at, layer.data(), key, a.data() + 1);
      vector->fromYccMerge(s, s + 301, s + 602, count, at, layer.data(), key, b.data() + 1);
      ASSERT_EQ(a, b) << "merged, red at " << at.red << ", " << count;
    }
  }
}

}  // namespace
