// The layer split of the lossy MPC tile; see ZTMPCLayerSplitInternal.h.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCLayerSplitInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SPLIT_SIMD_AVX2 1
#define SPLIT_TARGET_AVX2 __attribute__((target("avx2")))
#define SPLIT_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

namespace {

inline uint32_t loadSplitPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Per 8 x 8 block: `all` stays 0xff while every pixel is synthetic, `any` 0 while none is.
struct BlockKinds {
  uint8_t* all;
  uint8_t* any;
  bool synthetic(size_t block) const { return all[block] == 0xff; }
  bool natural(size_t block) const { return any[block] == 0; }
};

// What a classification reads and writes.
struct Classification {
  uint32_t width, height;
  const uint8_t* pixels;
  uint32_t stride;
  uint32_t mask;
  ZTSyntheticColourTable::View table;
  uint32_t key;
  uint32_t* layer;
  BlockKinds kinds;
};

// Each pixel to the synthetic layer when its colour is synthetic, else the key there (the
// natural layer is made later, where the scan reads it). Out of line, with the table in
// locals: stores to the layer cannot alias it.
__attribute__((noinline)) void classify(const Classification& c) {
  const uint32_t width = c.width, height = c.height, stride = c.stride, mask = c.mask, key = c.key;
  const uint8_t* pixels = c.pixels;
  uint32_t* layer = c.layer;
  const BlockKinds kinds = c.kinds;
  const ZTSyntheticColourTable::View t = c.table;
  const uint32_t bw = (width + 7) / 8;
  uint32_t last = 0;
  bool lastSynthetic = t.contains(0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    uint32_t* layerRow = layer + static_cast<size_t>(y) * width;
    uint8_t* all = kinds.all + static_cast<size_t>(y / 8) * bw;
    uint8_t* any = kinds.any + static_cast<size_t>(y / 8) * bw;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = loadSplitPixel(row + x * 4) & mask;
      if (p != last) {  // screen content comes in runs
        last = p;
        lastSynthetic = t.contains(p);
      }
      layerRow[x] = lastSynthetic ? p : key;
      all[x / 8] &= lastSynthetic ? 0xff : 0;
      any[x / 8] |= lastSynthetic ? 1 : 0;
    }
  }
}

#ifdef SPLIT_SIMD_AVX2
// Rows ahead of the classification that are asked of memory: the tile's first pass over its
// pixels waits on their loads.
constexpr uint32_t kPrefetchRows = 4;

// One row of the vector classifications: where it reads and writes, the row below asked for.
struct SplitRow {
  SplitRow(const Classification& c, uint32_t y)
      : pixels(c.pixels + static_cast<size_t>(y) * c.stride),
        layer(c.layer + static_cast<size_t>(y) * c.width),
        all(c.kinds.all + static_cast<size_t>(y / 8) * ((c.width + 7) / 8)),
        any(c.kinds.any + static_cast<size_t>(y / 8) * ((c.width + 7) / 8)) {
    if (y + kPrefetchRows >= c.height) return;
    const uint8_t* ahead = pixels + static_cast<size_t>(kPrefetchRows) * c.stride;
    for (uint32_t at = 0; at < c.width * 4; at += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead + at), _MM_HINT_T0);
    }
  }
  // The pixels from `x` on, one at a time.
  void tail(const Classification& c, uint32_t x) const {
    for (; x < c.width; ++x) {
      const uint32_t p = loadSplitPixel(pixels + x * 4) & c.mask;
      const bool synthetic = c.table.contains(p);
      layer[x] = synthetic ? p : c.key;
      all[x / 8] &= synthetic ? 0xff : 0;
      any[x / 8] |= synthetic ? 1 : 0;
    }
  }
  const uint8_t* pixels;
  uint32_t* layer;
  uint8_t* all;
  uint8_t* any;
};

// classify() eight pixels at a time; `Members` answers which of eight masked pixels are in
// the set.
template <class Members>
SPLIT_TARGET_AVX2 void classifyAvx2(const Classification& c) {
  const Members members(c.table);
  const __m256i m = _mm256_set1_epi32(static_cast<int>(c.mask)), k = _mm256_set1_epi32(static_cast<int>(c.key));
  for (uint32_t y = 0; y < c.height; ++y) {
    const SplitRow row(c, y);
    uint32_t x = 0;
    for (; x + 8 <= c.width; x += 8) {
      const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.pixels + x * 4));
      const __m256i p = _mm256_and_si256(raw, m), in = members.of(p);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.layer + x), _mm256_blendv_epi8(k, p, in));
      const auto synthetic = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
      row.all[x / 8] &= synthetic;
      row.any[x / 8] |= synthetic;
    }
    row.tail(c, x);
  }
}

// A set of a few colours: eight pixels against each of them at once, `N` compares whatever the
// count (the list padded with 0, which it never holds, so that the loop has no exits to
// predict); zero lanes take the answer for 0.
template <uint32_t N>
struct FewMembers {
  SPLIT_TARGET_AVX2 explicit FewMembers(const ZTSyntheticColourTable::View& table) {
    zeroIn = table.hasZero ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
    for (uint32_t c = 0; c < N; ++c) {
      colours[c] = _mm256_set1_epi32(c < table.fewCount ? static_cast<int>(table.few[c]) : 0);
    }
  }
  SPLIT_TARGET_AVX2 __m256i of(__m256i p) const {
    __m256i in = _mm256_cmpeq_epi32(p, colours[0]);
    for (uint32_t c = 1; c < N; ++c) in = _mm256_or_si256(in, _mm256_cmpeq_epi32(p, colours[c]));
    const __m256i isZero = _mm256_cmpeq_epi32(p, _mm256_setzero_si256());
    return _mm256_blendv_epi8(in, zeroIn, isZero);
  }
  __m256i zeroIn;
  __m256i colours[N];
};

// By the count of colours, 1 to 8 (none: 1).
constexpr void (*kFewClassifiers[])(const Classification&) = {
    classifyAvx2<FewMembers<1>>, classifyAvx2<FewMembers<2>>, classifyAvx2<FewMembers<3>>, classifyAvx2<FewMembers<4>>,
    classifyAvx2<FewMembers<5>>, classifyAvx2<FewMembers<6>>, classifyAvx2<FewMembers<7>>, classifyAvx2<FewMembers<8>>};
static_assert(std::size(kFewClassifiers) == ZTSyntheticColourTable::kFew);

// A larger set: the filter rules most pixels out with one look-up; the others probe the
// open-addressed table, each lane walking its own chain until it meets its colour or a free
// slot, as contains() does.
struct ManyMembers {
  SPLIT_TARGET_AVX2 explicit ManyMembers(const ZTSyntheticColourTable::View& table)
      : slots(reinterpret_cast<const int*>(table.slots)), filter(reinterpret_cast<const int*>(table.filter)) {
    slotMask = _mm256_set1_epi32(static_cast<int>(table.mask));
    shift = _mm_cvtsi32_si128(table.shift);
    zeroIn = table.hasZero ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
  }
  SPLIT_TARGET_AVX2 __m256i of(__m256i p) const {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i isZero = _mm256_cmpeq_epi32(p, zero);
    __m256i in = _mm256_and_si256(isZero, zeroIn);
    const __m256i hash = _mm256_mullo_epi32(p, _mm256_set1_epi32(static_cast<int>(0x9E3779B1u)));
    const __m256i top = _mm256_srli_epi32(hash, 16);
    const __m256i word = _mm256_i32gather_epi32(filter, _mm256_srli_epi32(top, 5), 4);
    const __m256i bit = _mm256_sllv_epi32(one, _mm256_and_si256(top, _mm256_set1_epi32(31)));
    __m256i pending = _mm256_andnot_si256(isZero, _mm256_cmpeq_epi32(_mm256_and_si256(word, bit), bit));
    __m256i index = _mm256_and_si256(_mm256_srl_epi32(hash, shift), slotMask);
    // The table is at most half full: every chain ends at a free slot.
    while (!_mm256_testz_si256(pending, pending)) {
      const __m256i slot = _mm256_mask_i32gather_epi32(zero, slots, index, pending, 4);
      const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi32(slot, p), pending);
      in = _mm256_or_si256(in, hit);
      pending = _mm256_andnot_si256(_mm256_or_si256(hit, _mm256_cmpeq_epi32(slot, zero)), pending);
      index = _mm256_and_si256(_mm256_add_epi32(index, one), slotMask);
    }
    return in;
  }
  const int* slots;
  const int* filter;
  __m256i slotMask, zeroIn;
  __m128i shift;
};
#endif

#ifdef SPLIT_SIMD_AVX2
// g++ 12's own intrinsics header trips -Wuninitialized (its undefined-vector idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and -Werror refuses an unknown one
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A set of up to kBloomColours colours, sixteen pixels at a time: three filters held in
// registers rule out most pixels; the others probe the open-addressed table as contains() does.
struct BloomMembers {
  SPLIT_TARGET_AVX512 explicit BloomMembers(const ZTSyntheticColourTable::View& table)
      : slots(reinterpret_cast<const int*>(table.slots)), zeroIn(table.hasZero ? 0xffff : 0) {
    constexpr uint32_t words = ZTSyntheticColourTable::kBloomWords;
    for (uint32_t f = 0; f < 3; ++f) {
      low[f] = _mm512_loadu_si512(table.bloom + f * words);
      high[f] = _mm512_loadu_si512(table.bloom + f * words + 16);
    }
    slotMask = _mm512_set1_epi32(static_cast<int>(table.mask));
    shift = _mm_cvtsi32_si128(table.shift);
  }
  // Lanes whose filter bit `bits` (0 to 1,023) is set.
  SPLIT_TARGET_AVX512 __mmask16 passes(uint32_t f, __m512i bits) const {
    const __m512i word = _mm512_permutex2var_epi32(low[f], _mm512_srli_epi32(bits, 5), high[f]);
    return _mm512_test_epi32_mask(word, _mm512_rolv_epi32(_mm512_set1_epi32(1), bits));
  }
  SPLIT_TARGET_AVX512 __mmask16 of(__m512i p) const {
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1);
    const __mmask16 isZero = _mm512_cmpeq_epi32_mask(p, zero);
    __mmask16 in = isZero & zeroIn;
    const __m512i hash = _mm512_mullo_epi32(p, _mm512_set1_epi32(static_cast<int>(0x9E3779B1u)));
    const __m512i second =
        _mm512_mullo_epi32(p, _mm512_set1_epi32(static_cast<int>(ZTSyntheticColourTable::kBloomMultiplier)));
    // One branch after all three filters: most groups of sixteen pass none of them.
    __mmask16 pending = static_cast<__mmask16>(~isZero) & passes(0, _mm512_srli_epi32(hash, 22));
    pending &= passes(1, _mm512_and_si512(_mm512_srli_epi32(hash, 12), _mm512_set1_epi32(1023)));
    pending &= passes(2, _mm512_srli_epi32(second, 22));
    if (pending == 0) return in;
    __m512i index = _mm512_and_si512(_mm512_srl_epi32(hash, shift), slotMask);
    // The table is at most half full: every chain ends at a free slot.
    while (pending != 0) {
      const __m512i slot = _mm512_mask_i32gather_epi32(zero, pending, index, slots, 4);
      const __mmask16 hit = _mm512_mask_cmpeq_epi32_mask(pending, slot, p);
      in |= hit;
      pending &= static_cast<__mmask16>(~(hit | _mm512_cmpeq_epi32_mask(slot, zero)));
      index = _mm512_and_si512(_mm512_add_epi32(index, one), slotMask);
    }
    return in;
  }
  const int* slots;
  __mmask16 zeroIn;
  __m512i low[3], high[3];
  __m512i slotMask;
  __m128i shift;
};

// classifyAvx2() sixteen pixels at a time with BloomMembers.
SPLIT_TARGET_AVX512 void classifyAvx512(const Classification& c) {
  const BloomMembers members(c.table);
  const __m512i m = _mm512_set1_epi32(static_cast<int>(c.mask)), k = _mm512_set1_epi32(static_cast<int>(c.key));
  for (uint32_t y = 0; y < c.height; ++y) {
    const SplitRow row(c, y);
    uint32_t x = 0;
    for (; x + 16 <= c.width; x += 16) {
      const __m512i p = _mm512_and_si512(_mm512_loadu_si512(row.pixels + x * 4), m);
      const __mmask16 in = members.of(p);
      _mm512_storeu_si512(row.layer + x, _mm512_mask_blend_epi32(in, k, p));
      row.all[x / 8] &= static_cast<uint8_t>(in), row.all[x / 8 + 1] &= static_cast<uint8_t>(in >> 8);
      row.any[x / 8] |= static_cast<uint8_t>(in), row.any[x / 8 + 1] |= static_cast<uint8_t>(in >> 8);
    }
    row.tail(c, x);
  }
}
#pragma GCC diagnostic pop
#endif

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
// some block holds synthetic pixels.
bool planBlocks(const ZTMPCLayerSplit& split, const BlockKinds& kinds, uint8_t* rowCoded, bool& any) {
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

// The natural layer in the block rows that code a block.
void naturalLayer(const ZTMPCLayerSplit& split, const uint8_t* rowCoded, const uint64_t* fills) {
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
  // A fill colour per block, then the block kinds and a flag per block row.
  work.assign(blocks + (2 * blocks + bh + 7) / 8, 0);
  uint64_t* fills = work.data();
  auto* bytes = reinterpret_cast<uint8_t*>(work.data() + blocks);
  const BlockKinds kinds{bytes, bytes + blocks};
  uint8_t* rowCoded = bytes + 2 * blocks;
  std::memset(kinds.all, 0xff, blocks);
  const uint32_t mask = format.allMasks();
  const ZTSyntheticColourTable::View table = synthetic.view();
  const Classification job{width, height, split.pixels, stride, mask, table, key, split.layer, kinds};
#ifdef SPLIT_SIMD_AVX2
  if (table.few && ztCodecsAvx2()) {
    kFewClassifiers[std::max(table.fewCount, 1u) - 1](job);
  } else if (table.bloom && ztCodecsAvx512()) {
    classifyAvx512(job);
  } else if (table.filter && ztCodecsAvx2()) {
    classifyAvx2<ManyMembers>(job);
  } else
#endif
  {
    classify(job);
  }
  // Without a synthetic pixel where the scan reads, it reads the tile itself.
  bool any = false;
  if (!planBlocks(split, kinds, rowCoded, any)) return {split.pixels, stride, any};
  const uint32_t shifts[3] = {format.redShift, format.greenShift, format.blueShift};
  const uint32_t masks[3] = {format.redMask & mask, format.greenMask & mask, format.blueMask & mask};
  fillColours(split, kinds, rowCoded, masks, shifts, fills);
  naturalLayer(split, rowCoded, fills);
  return {reinterpret_cast<const uint8_t*>(split.natural), width * 4, true};
}

}  // namespace

ZTMPCScanSource ztMPCSplitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic,
                                 const ZTMPCLayerSplit& split, std::vector<uint64_t>& work) {
  return splitLayers(format, synthetic, split, work);
}
