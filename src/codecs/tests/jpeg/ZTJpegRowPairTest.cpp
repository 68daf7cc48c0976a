#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegDecodeKernels.h"

namespace {

// What the one-pass row pair must give: each chroma row upsampled with its neighbour, then the
// scalar colour pass (merged with the layer where there is one).
void referencePair(const jpegdct::RowPair& rows, uint32_t width, uint32_t chromaWidth, const jpegdct::ByteShifts& at,
                   uint32_t key) {
  const jpegdct::Kernels& k = jpegdct::scalarKernels();
  std::vector<int16_t> columns(chromaWidth + 2);
  std::vector<uint8_t> cb(2 * chromaWidth), cr(2 * chromaWidth);
  std::vector<uint32_t> pixels(width);
  for (int r = 0; r < 2 && rows.out[r]; ++r) {
    k.upsampleRow(rows.cb[1], rows.cb[2 * r], chromaWidth, columns.data(), cb.data());
    k.upsampleRow(rows.cr[1], rows.cr[2 * r], chromaWidth, columns.data(), cr.data());
    if (rows.layer[r]) {
      jpegdct::scalarMergeKernels().fromYccMerge(rows.y[r], cb.data(), cr.data(), width, at, rows.layer[r], key,
                                                 rows.out[r]);
      continue;
    }
    k.fromYcc(rows.y[r], cb.data(), cr.data(), width, at, pixels.data());
    for (uint32_t x = 0; x < width; ++x) {
      for (int b = 0; b < 4; ++b) rows.out[r][4 * x + b] = static_cast<uint8_t>(pixels[x] >> (8 * b));
    }
  }
}

// Widths around the sixteen-column steps (odd ones leave half a chroma column), every byte layout,
// one and two rows, with a layer of key and other pixels and without, to unaligned rows between
// guard bytes that must stay as they are.
TEST(ZTJpegRowPairTest, WideKernelMatchesUpsamplingThenColourPass) {
  const jpegdct::RowPairKernel wide = jpegdct::wideRowPairKernel();
  if (!wide) GTEST_SKIP() << "no AVX-512 row pair kernel on this processor";
  std::mt19937 random(11);
  const uint32_t most = 301;
  // Luma rows, then three rows of each chroma plane; the extremes lie at the start of each.
  std::vector<uint8_t> samples(8 * most);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % most < 4 ? (i % 2) * 255 : random());
  const uint32_t key = 0x00123456;
  std::vector<uint32_t> layer(2 * most);
  for (uint32_t i = 0; i < layer.size(); ++i) layer[i] = i % most < 40 ? (i % 32 < 16 ? key : 7u) : random() % 3 ? key : 9u;
  const jpegdct::ByteShifts layouts[] = {{0, 8, 16}, {16, 8, 0}, {24, 16, 8}, {8, 16, 24}};
  for (uint32_t width : {3u, 4u, 5u, 31u, 32u, 33u, 34u, 63u, 64u, 65u, 95u, 96u, 97u, 150u, 301u}) {
    const uint32_t chromaWidth = (width + 1) / 2;
    for (const auto& at : layouts) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool both = variant & 1, merged = variant & 2;
        std::vector<uint8_t> want(8 * width + 16, 0xEE), got(want);
        auto rowsFor = [&](std::vector<uint8_t>& out) {
          const uint8_t* s = samples.data();
          jpegdct::RowPair rows{{s, s + most},
                                {s + 2 * most, s + 3 * most, s + 4 * most},
                                {s + 5 * most, s + 6 * most, s + 7 * most},
                                {merged ? layer.data() : nullptr, merged ? layer.data() + most : nullptr},
                                {out.data() + 1, both ? out.data() + 4 * width + 9 : nullptr}};
          if (!both) rows.layer[1] = nullptr;
          return rows;
        };
        referencePair(rowsFor(want), width, chromaWidth, at, key);
        wide(rowsFor(got), width, chromaWidth, at, key);
        ASSERT_EQ(want, got) << "width " << width << ", red at " << at.red << ", variant " << variant;
      }
    }
  }
}

}  // namespace
