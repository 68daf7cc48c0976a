// The layer split of the lossy MPC tile; see ZTMPCLayerSplitInternal.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCLayerSplitInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SPLIT_SIMD_AVX2 1
#define SPLIT_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

inline uint32_t loadSplitPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

using BlockKinds = ZTMPCBlockKinds;

// The block kinds from the rows' bits (`pitch` a row, a multiple of 8): eight bytes of a block
// row at a time, the last ones of a row spilling into the next row (written after it) or into
// the eight bytes after each array.
void blockKinds(const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height, const BlockKinds& kinds) {
  const uint32_t bw = (width + 7) / 8;
  for (uint32_t y0 = 0; y0 < height; y0 += 8) {
    const size_t first = static_cast<size_t>(y0 / 8) * bw;
    for (uint32_t at = 0; at < bw; at += 8) {
      uint64_t all = ~uint64_t{0}, any = 0;
      for (uint32_t y = y0; y < std::min(height, y0 + 8); ++y) {
        uint64_t word;
        std::memcpy(&word, bits + static_cast<size_t>(y) * pitch + at, 8);
        all &= word, any |= word;
      }
      std::memcpy(kinds.all + first + at, &all, 8);
      std::memcpy(kinds.any + first + at, &any, 8);
    }
    // The last block's pixels past the row count as synthetic for `all`.
    if (width % 8) kinds.all[first + bw - 1] |= static_cast<uint8_t>(0xff << (width % 8));
  }
}

// What a block's natural pixels add up to, per channel, shifted down.
struct BlockSums {
  uint64_t sums[3] = {};
  uint32_t count = 0;
  // The colour of the natural pixels (count above 0), each channel truncated.
  uint32_t mean(const uint32_t masks[3], const uint32_t shifts[3]) const {
    uint32_t average = 0;
    for (int c = 0; c < 3; ++c) {
      const uint64_t m = count == 64 ? sums[c] >> 6 : sums[c] / count;
      average |= (static_cast<uint32_t>(m) << shifts[c]) & masks[c];
    }
    return average;
  }
};

// The natural pixels are the tile's own, `stride` bytes a row.
void blockSumsScalar(const uint32_t* layer, const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t columns,
                     uint32_t rows, uint32_t key, const uint32_t masks[3], const uint32_t shifts[3], BlockSums& out) {
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < columns; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (layer[i] != key) continue;
      const uint32_t natural = loadSplitPixel(pixels + static_cast<size_t>(y) * stride + x * 4);
      for (int c = 0; c < 3; ++c) out.sums[c] += (natural & masks[c]) >> shifts[c];
      ++out.count;
    }
  }
}

#ifdef SPLIT_SIMD_AVX2
// A whole 8 x 8 block, channels of at most 24 bits: 64 of them fit 32-bit lanes.
SPLIT_TARGET_AVX2 void blockSumsAvx2(const uint32_t* layer, const uint8_t* pixels, uint32_t stride, uint32_t width,
                                   uint32_t key, const uint32_t masks[3], const uint32_t shifts[3], BlockSums& out) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  __m256i sum[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  __m256i m[3];
  for (int c = 0; c < 3; ++c) m[c] = _mm256_set1_epi32(static_cast<int>(masks[c]));
  uint32_t count = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + static_cast<size_t>(y) * width));
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + static_cast<size_t>(y) * stride));
    const __m256i isNatural = _mm256_cmpeq_epi32(l, k);
    count += static_cast<uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(isNatural))));
    const __m256i p = _mm256_and_si256(n, isNatural);
    for (int c = 0; c < 3; ++c) {
      sum[c] = _mm256_add_epi32(sum[c], _mm256_srl_epi32(_mm256_and_si256(p, m[c]), _mm_cvtsi32_si128(static_cast<int>(shifts[c]))));
    }
  }
  for (int c = 0; c < 3; ++c) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum[c]);
    uint64_t total = 0;
    for (uint32_t lane : lanes) total += lane;
    out.sums[c] = total;
  }
  out.count = count;
}

#endif

// Channels of at most 24 bits: 64 of them add up in 32-bit lanes.
bool narrowChannels(const uint32_t masks[3], const uint32_t shifts[3]) {
  bool narrow = true;
  for (int c = 0; c < 3; ++c) narrow = narrow && shifts[c] < 32 && (masks[c] >> shifts[c]) < (1u << 24);
  return narrow;
}

// The sums of one block's natural pixels, eight lanes at a time where the block is whole.
BlockSums sumsOf(const ZTMPCLayerSplit& split, uint32_t bx, uint32_t by, const uint32_t masks[3],
                 const uint32_t shifts[3], [[maybe_unused]] bool vector) {
  const uint32_t x0 = bx * 8, y0 = by * 8;
  const uint32_t columns = std::min(split.width, x0 + 8) - x0, rows = std::min(split.height, y0 + 8) - y0;
  const uint32_t* layer = split.layer + static_cast<size_t>(y0) * split.width + x0;
  const uint8_t* own = split.pixels + static_cast<size_t>(y0) * split.stride + x0 * 4;
  BlockSums block;
#ifdef SPLIT_SIMD_AVX2
  if (vector && columns == 8 && rows == 8) {
    blockSumsAvx2(layer, own, split.stride, split.width, split.key, masks, shifts, block);
    return block;
  }
#endif
  blockSumsScalar(layer, own, split.stride, split.width, columns, rows, split.key, masks, shifts, block);
  return block;
}

// Per 8 x 8 block: blocks without natural pixels are skipped in the map. Answers whether the
// scan must read a natural layer: some block in an MCU row that codes a block holds synthetic
// pixels, which there take a fill colour. `rowCoded` gets a flag per block row, `any` whether
// some block holds synthetic pixels, `anyCoded` whether some block is coded.
bool planBlocks(const ZTMPCLayerSplit& split, const BlockKinds& kinds, uint8_t* rowCoded, bool& any,
                bool& anyCoded) {
  const uint32_t bw = (split.width + 7) / 8, bh = (split.height + 7) / 8, mcuBlocks = split.mcuRows / 8;
  bool fills = false;
  for (uint32_t first = 0; first < bh; first += mcuBlocks) {
    const size_t begin = static_cast<size_t>(first) * bw;
    const size_t end = static_cast<size_t>(std::min(bh, first + mcuBlocks)) * bw;
    bool coded = false, synthetic = false;
    for (size_t b = begin; b < end; ++b) {
      split.map[b] = kinds.synthetic(b) ? 1 : 0;
      coded = coded || !kinds.synthetic(b);
      synthetic = synthetic || !kinds.natural(b);
    }
    for (uint32_t by = first; by < first + mcuBlocks && by < bh; ++by) rowCoded[by] = coded ? 1 : 0;
    fills = fills || (coded && synthetic);
    any = any || synthetic;
    anyCoded = anyCoded || coded;
  }
  return fills;
}

// The fill colour of every block in a row that codes a block: the natural colour of the last
// block with natural pixels up to it, none: 0. The sums of a block of natural pixels only are
// taken when a later block needs them (most blocks of a photograph never do). Rows that code
// nothing hold synthetic pixels only and change nothing.
void fillColours(const ZTMPCLayerSplit& split, const BlockKinds& kinds, const uint8_t* rowCoded,
                 const uint32_t masks[3], const uint32_t shifts[3], uint64_t* fills) {
  const uint32_t bw = (split.width + 7) / 8, bh = (split.height + 7) / 8;
  const bool vector = narrowChannels(masks, shifts) && ztCodecsAvx2();
  uint32_t average = 0;
  int64_t pending = -1;
  for (uint32_t by = 0; by < bh; ++by) {
    if (!rowCoded[by]) continue;
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const size_t b = static_cast<size_t>(by) * bw + bx;
      if (kinds.natural(b)) {
        pending = static_cast<int64_t>(b);
        continue;
      }
      if (!kinds.synthetic(b)) {
        average = sumsOf(split, bx, by, masks, shifts, vector).mean(masks, shifts);
      } else if (pending >= 0) {
        average = sumsOf(split, static_cast<uint32_t>(pending % bw), static_cast<uint32_t>(pending / bw), masks, shifts,
                         vector).mean(masks, shifts);
      }
      pending = -1;
      fills[b] = average;
    }
  }
}

#ifdef SPLIT_SIMD_AVX2
// One row of the natural layer: the tile's pixel where the layer holds the key, else the
// block's fill colour; returns the pixels done.
SPLIT_TARGET_AVX2 uint32_t naturalRowAvx2(const uint32_t* layer, const uint8_t* own, uint32_t width, uint32_t key,
                                         const uint64_t* fills, uint32_t* out) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + x));
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + x * 4));
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(fills[x / 8]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_blendv_epi8(fill, p, _mm256_cmpeq_epi32(l, k)));
  }
  return x;
}
#else
uint32_t naturalRowAvx2(const uint32_t*, const uint8_t*, uint32_t, uint32_t, const uint64_t*, uint32_t*) { return 0; }
#endif

// The synthetic pixels of the blocks that hold some, in a natural layer that holds the tile's
// own pixels: they take the block's fill colour.
void patchFills(const ZTMPCLayerSplit& split, const BlockKinds& kinds, const uint8_t* rowCoded, const uint64_t* fills) {
  const uint32_t bw = (split.width + 7) / 8, width = split.width;
  for (uint32_t by = 0; by < (split.height + 7) / 8; ++by) {
    if (!rowCoded[by]) continue;
    const uint32_t top = by * 8, bottom = std::min(split.height, by * 8 + 8);
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const size_t b = static_cast<size_t>(by) * bw + bx;
      if (kinds.natural(b)) continue;
      const auto fill = static_cast<uint32_t>(fills[b]);
      const uint32_t right = std::min(width, bx * 8 + 8);
      for (uint32_t y = top; y < bottom; ++y) {
        const uint32_t* layer = split.layer + static_cast<size_t>(y) * width;
        uint32_t* out = split.natural + static_cast<size_t>(y) * width;
        for (uint32_t x = bx * 8; x < right; ++x) out[x] = layer[x] == split.key ? out[x] : fill;
      }
    }
  }
}

// The natural layer in the block rows that code a block; when `copied` the rows hold the
// tile's own pixels already.
void naturalLayer(const ZTMPCLayerSplit& split, const BlockKinds& kinds, const uint8_t* rowCoded, const uint64_t* fills,
                  bool copied) {
  if (copied) return patchFills(split, kinds, rowCoded, fills);
  const uint32_t bw = (split.width + 7) / 8, width = split.width;
  const bool vector = ztCodecsAvx2();
  for (uint32_t y = 0; y < split.height; ++y) {
    if (!rowCoded[y / 8]) continue;
    const uint32_t* layer = split.layer + static_cast<size_t>(y) * width;
    const uint8_t* own = split.pixels + static_cast<size_t>(y) * split.stride;
    const uint64_t* rowFills = fills + static_cast<size_t>(y / 8) * bw;
    uint32_t* out = split.natural + static_cast<size_t>(y) * width;
    for (uint32_t x = vector ? naturalRowAvx2(layer, own, width, split.key, rowFills, out) : 0; x < width; ++x) {
      out[x] = layer[x] == split.key ? loadSplitPixel(own + x * 4) : static_cast<uint32_t>(rowFills[x / 8]);
    }
  }
}

ZTMPCScanSource splitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic,
                            const ZTMPCLayerSplit& split, std::vector<uint64_t>& work) {
  const uint32_t width = split.width, height = split.height, stride = split.stride, key = split.key;
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8, blocks = bw * bh;
  const uint32_t pitch = (bw + 7) / 8 * 8;
  // A fill colour per block, then the block kinds (each with 8 bytes to spare), a flag per block
  // row and the rows' bits.
  const size_t bytesSize = 2 * (static_cast<size_t>(blocks) + 8) + bh + static_cast<size_t>(height) * pitch;
  work.resize(blocks + (bytesSize + 7) / 8);
  uint64_t* fills = work.data();
  auto* bytes = reinterpret_cast<uint8_t*>(work.data() + blocks);
  const BlockKinds kinds{bytes, bytes + blocks + 8};
  uint8_t* rowCoded = kinds.any + blocks + 8;
  uint8_t* bits = rowCoded + bh;
  const uint32_t mask = format.allMasks();
  // Neighbouring tiles tend to be alike: a tile after one that took a natural layer is copied
  // as it is classified.
  thread_local bool lastMixed = false;
  const bool copied = lastMixed;
  const ZTMPCClassification job{width, height, split.pixels, stride,        mask, synthetic.view(), key, split.layer,
                                bits,  pitch,  copied ? split.natural : nullptr};
  ztMPCClassify(job);
  blockKinds(bits, pitch, width, height, kinds);
  // Without a synthetic pixel where the scan reads, it reads the tile itself.
  bool any = false, coded = false;
  lastMixed = planBlocks(split, kinds, rowCoded, any, coded);
  if (!lastMixed) return {split.pixels, stride, any, coded};
  const uint32_t shifts[3] = {format.redShift, format.greenShift, format.blueShift};
  const uint32_t masks[3] = {format.redMask & mask, format.greenMask & mask, format.blueMask & mask};
  fillColours(split, kinds, rowCoded, masks, shifts, fills);
  naturalLayer(split, kinds, rowCoded, fills, copied);
  return {reinterpret_cast<const uint8_t*>(split.natural), width * 4, true, true};
}

}  // namespace

ZTMPCScanSource ztMPCSplitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic,
                                 const ZTMPCLayerSplit& split, std::vector<uint64_t>& work) {
  return splitLayers(format, synthetic, split, work);
}
