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

// Each pixel to the synthetic layer when its colour is synthetic, else the key there (the
// natural layer is copied later, where the scan reads it). Out of line, with the table in
// locals: stores to the layer cannot alias it.
__attribute__((noinline)) void classify(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                                        uint32_t mask, const ZTSyntheticColourTable::View table, uint32_t key,
                                        uint32_t* layer) {
  const ZTSyntheticColourTable::View t = table;
  uint32_t last = 0;
  bool lastSynthetic = t.contains(0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    uint32_t* layerRow = layer + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = loadSplitPixel(row + x * 4) & mask;
      if (p != last) {  // screen content comes in runs
        last = p;
        lastSynthetic = t.contains(p);
      }
      layerRow[x] = lastSynthetic ? p : key;
    }
  }
}

#ifdef SPLIT_SIMD_AVX2
// classify() eight pixels at a time; `Members` answers which of eight masked pixels are in
// the set. The map byte of a block with a natural pixel among them is cleared on the way.
template <class Members>
SPLIT_TARGET_AVX2 void classifyAvx2(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                                  uint32_t mask, const ZTSyntheticColourTable::View table, uint32_t key,
                                  uint32_t* layer, uint8_t* map) {
  const uint32_t bw = (width + 7) / 8;
  const Members members(table);
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask)), k = _mm256_set1_epi32(static_cast<int>(key));
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    uint32_t* layerRow = layer + static_cast<size_t>(y) * width;
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x * 4));
      const __m256i p = _mm256_and_si256(raw, m), in = members.of(p);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(layerRow + x), _mm256_blendv_epi8(k, p, in));
      if (_mm256_movemask_ps(_mm256_castsi256_ps(in)) != 0xff) map[static_cast<size_t>(y / 8) * bw + x / 8] = 0;
    }
    for (; x < width; ++x) {
      const uint32_t p = loadSplitPixel(row + x * 4) & mask;
      layerRow[x] = table.contains(p) ? p : key;
    }
  }
}

// A set of a few colours: eight pixels against each of them at once.
struct FewMembers {
  SPLIT_TARGET_AVX2 explicit FewMembers(const ZTSyntheticColourTable::View& table) : count(table.fewCount) {
    zeroIn = table.hasZero ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
    for (uint32_t c = 0; c < count; ++c) colours[c] = _mm256_set1_epi32(static_cast<int>(table.few[c]));
  }
  SPLIT_TARGET_AVX2 __m256i of(__m256i p) const {
    __m256i in = _mm256_and_si256(_mm256_cmpeq_epi32(p, _mm256_setzero_si256()), zeroIn);
    for (uint32_t c = 0; c < count; ++c) in = _mm256_or_si256(in, _mm256_cmpeq_epi32(p, colours[c]));
    return in;
  }
  uint32_t count;
  __m256i zeroIn;
  __m256i colours[ZTSyntheticColourTable::kFew];
};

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

// How many of a whole 8 x 8 block's pixels are natural.
SPLIT_TARGET_AVX2 uint32_t naturalCountAvx2(const uint32_t* layer, uint32_t width, uint32_t key) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint32_t count = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + static_cast<size_t>(y) * width));
    count += static_cast<uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(l, k)))));
  }
  return count;
}

#endif

// Channels of at most 24 bits: 64 of them add up in 32-bit lanes.
bool narrowChannels(const uint32_t masks[3], const uint32_t shifts[3]) {
  bool narrow = true;
  for (int c = 0; c < 3; ++c) narrow = narrow && shifts[c] < 32 && (masks[c] >> shifts[c]) < (1u << 24);
  return narrow;
}

// Marks a block whose pixels are all natural: above every colour.
constexpr uint64_t kAllNatural = uint64_t{1} << 32;

// Per 8 x 8 block: blocks without natural pixels are skipped in the map; the others' natural
// colour is the running average their synthetic pixels take in the natural layer, or
// kAllNatural for a block without synthetic pixels. `mapped`: the map already tells the full
// blocks without natural pixels.
void blockAverages(const ZTMPCLayerSplit& split, const uint32_t masks[3], const uint32_t shifts[3], bool mapped,
                   uint64_t* averages) {
  const uint32_t width = split.width, height = split.height, stride = split.stride, key = split.key;
  const uint8_t* pixels = split.pixels;
  const uint32_t* layer = split.layer;
  uint8_t* map = split.map;
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  [[maybe_unused]] const bool narrow = narrowChannels(masks, shifts);
  uint32_t average = 0;
  // The sums of a block of natural pixels only are taken when a later block needs them as its
  // running average (most blocks of a photograph never do).
  [[maybe_unused]] const uint32_t* pendingLayer = nullptr;
  [[maybe_unused]] const uint8_t* pendingOwn = nullptr;
  for (uint32_t by = 0; by < bh; ++by) {
    const uint32_t y0 = by * 8, y1 = std::min(height, y0 + 8);
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint32_t x0 = bx * 8, x1 = std::min(width, x0 + 8);
      const size_t first = static_cast<size_t>(y0) * width + x0;
      const uint8_t* own = pixels + static_cast<size_t>(y0) * stride + x0 * 4;
      BlockSums block;
      bool deferred = false;
      const bool full = x1 - x0 == 8 && y1 - y0 == 8;
      if (mapped && full && map[static_cast<size_t>(by) * bw + bx] == 1) {
        // Every pixel synthetic: no sums, the running average stays.
      } else
#ifdef SPLIT_SIMD_AVX2
      if (narrow && full && ztCodecsAvx2()) {
        const uint32_t count = naturalCountAvx2(layer + first, width, key);
        if (count == 64) {
          block.count = 64;
          deferred = true;
          pendingLayer = layer + first;
          pendingOwn = own;
        } else if (count > 0) {
          blockSumsAvx2(layer + first, own, stride, width, key, masks, shifts, block);
        }
      } else
#endif
      {
        blockSumsScalar(layer + first, own, stride, width, x1 - x0, y1 - y0, key, masks, shifts, block);
      }
      if (block.count > 0) {
        map[static_cast<size_t>(by) * bw + bx] = 0;
        if (!deferred) {
          average = block.mean(masks, shifts);
          pendingLayer = nullptr;
        }
      }
      // A block of natural pixels only keeps them all; the others are filled below.
      const bool allNatural = block.count == (y1 - y0) * (x1 - x0);
#ifdef SPLIT_SIMD_AVX2
      if (!allNatural && pendingLayer) {
        BlockSums last;
        blockSumsAvx2(pendingLayer, pendingOwn, stride, width, key, masks, shifts, last);
        average = last.mean(masks, shifts);
        pendingLayer = nullptr;
      }
#endif
      averages[static_cast<size_t>(by) * bw + bx] = allNatural ? kAllNatural : average;
    }
  }
}

void splitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic, const ZTMPCLayerSplit& split,
                 uint64_t* averages) {
  const uint32_t width = split.width, height = split.height, stride = split.stride, key = split.key;
  const uint8_t* pixels = split.pixels;
  uint32_t* layer = split.layer;
  uint32_t* natural = split.natural;
  uint8_t* map = split.map;
  const uint32_t mask = format.allMasks();
  const ZTSyntheticColourTable::View table = synthetic.view();
  // Set when the map already tells the full blocks without natural pixels.
  bool mapped = false;
#ifdef SPLIT_SIMD_AVX2
  if (table.few && ztCodecsAvx2()) {
    classifyAvx2<FewMembers>(width, height, pixels, stride, mask, table, key, layer, map);
    mapped = true;
  } else if (table.filter && ztCodecsAvx2()) {
    classifyAvx2<ManyMembers>(width, height, pixels, stride, mask, table, key, layer, map);
    mapped = true;
  } else
#endif
  {
    classify(width, height, pixels, stride, mask, table, key, layer);
  }
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  const uint32_t shifts[3] = {format.redShift, format.greenShift, format.blueShift};
  const uint32_t masks[3] = {format.redMask & mask, format.greenMask & mask, format.blueMask & mask};
  blockAverages(split, masks, shifts, mapped, averages);
  // Only the MCU rows that code a block are read by the scan.
  const uint32_t mcuBlocks = split.mcuRows / 8;
  for (uint32_t by = 0; by < bh; ++by) {
    const uint32_t first = by / mcuBlocks * mcuBlocks, end = std::min(bh, first + mcuBlocks);
    if (std::find(map + static_cast<size_t>(first) * bw, map + static_cast<size_t>(end) * bw, 0) ==
        map + static_cast<size_t>(end) * bw) {
      continue;
    }
    const uint32_t y0 = by * 8, y1 = std::min(height, y0 + 8);
    for (uint32_t y = y0; y < y1; ++y) {
      std::memcpy(natural + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(width) * 4);
    }
    for (uint32_t bx = 0; bx < bw; ++bx) {
      if (averages[static_cast<size_t>(by) * bw + bx] == kAllNatural) continue;
      const auto fill = static_cast<uint32_t>(averages[static_cast<size_t>(by) * bw + bx]);
      const uint32_t x0 = bx * 8, x1 = std::min(width, x0 + 8);
      for (uint32_t y = y0; y < y1; ++y) {
        const size_t at = static_cast<size_t>(y) * width;
        for (uint32_t x = x0; x < x1; ++x) {
          if (layer[at + x] != key) natural[at + x] = fill;
        }
      }
    }
  }
}

}  // namespace

void ztMPCSplitLayers(const ZTMPCPixelFormat& format, const ZTSyntheticColourTable& synthetic,
                      const ZTMPCLayerSplit& split, std::vector<uint64_t>& averages) {
  splitLayers(format, synthetic, split, averages.data());
}
