// The classification of the lossy MPC tile's pixels against the frame's synthetic colours;
// see ZTMPCLayerSplitInternal.h.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCLayerSplitInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SPLIT_SIMD_AVX2 1
#define SPLIT_TARGET_AVX2 __attribute__((target("avx2")))
#define SPLIT_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

namespace {

using Classification = ZTMPCClassification;

inline uint32_t loadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The count of compares from which a set is tested by its slots, when it has them; eight lanes
// at a time, the count of colours other than 0 (two permutes and a blend against two operations
// a colour and the blend for 0).
constexpr uint32_t kSlottedFrom = 3, kSlottedFromAvx2 = 4;

// Rows ahead of the classification that are asked of memory: the tile's first pass over its
// pixels waits on their loads.
constexpr uint32_t kPrefetchRows = 4;

// One row of a classification: where it reads and writes (`natural` null when not copied).
struct SplitRow {
  SplitRow(const Classification& c, uint32_t y)
      : pixels(c.pixels + static_cast<size_t>(y) * c.stride),
        layer(c.layer + static_cast<size_t>(y) * c.width),
        natural(c.natural ? c.natural + static_cast<size_t>(y) * c.width : nullptr),
        bits(c.bits + static_cast<size_t>(y) * c.bitsPitch) {
#ifdef SPLIT_SIMD_AVX2
    if (y + kPrefetchRows >= c.height) return;
    const uint8_t* ahead = pixels + static_cast<size_t>(kPrefetchRows) * c.stride;
    for (uint32_t at = 0; at < c.width * 4; at += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead + at), _MM_HINT_T0);
    }
#endif
  }
  // Pixel x, whose colour is `in` the set or not; answers its bit.
  uint32_t put(uint32_t x, uint32_t raw, uint32_t p, bool in, uint32_t key) const {
    layer[x] = in ? p : key;
    if (natural) natural[x] = raw;
    return (in ? 1u : 0u) << (x % 8);
  }
  // The pixels from `x` (a multiple of 8) on, one at a time.
  void tail(const Classification& c, uint32_t x) const {
    for (; x < c.width; x += 8) {
      uint32_t byte = 0;
      for (uint32_t i = x; i < std::min(c.width, x + 8); ++i) {
        const uint32_t raw = loadPixel(pixels + i * 4), p = raw & c.mask;
        byte |= put(i, raw, p, c.table.contains(p), c.key);
      }
      bits[x / 8] = static_cast<uint8_t>(byte);
    }
  }
  const uint8_t* pixels;
  uint32_t* layer;
  uint32_t* natural;
  uint8_t* bits;
};

// One pixel at a time. Out of line, with the table in locals: stores to the layer cannot alias
// it.
__attribute__((noinline)) void classifyScalar(const Classification& c) {
  const ZTSyntheticColourTable::View t = c.table;
  const uint32_t mask = c.mask, key = c.key, width = c.width;
  uint32_t last = 0;
  bool lastSynthetic = t.contains(0);
  for (uint32_t y = 0; y < c.height; ++y) {
    const SplitRow row(c, y);
    for (uint32_t x = 0; x < width; x += 8) {
      uint32_t byte = 0;
      for (uint32_t i = x; i < std::min(width, x + 8); ++i) {
        const uint32_t raw = loadPixel(row.pixels + i * 4), p = raw & mask;
        if (p != last) {  // screen content comes in runs
          last = p;
          lastSynthetic = t.contains(p);
        }
        byte |= row.put(i, raw, p, lastSynthetic, key);
      }
      row.bits[x / 8] = static_cast<uint8_t>(byte);
    }
  }
}

#ifdef SPLIT_SIMD_AVX2
// classifyScalar() eight pixels at a time; `Members` answers which of eight masked pixels are
// in the set.
template <class Members>
SPLIT_TARGET_AVX2 void classifyAvx2(const Classification& c) {
  const Members members(c.table);
  const __m256i m = _mm256_set1_epi32(static_cast<int>(c.mask)), k = _mm256_set1_epi32(static_cast<int>(c.key));
  const uint32_t width = c.width;
  for (uint32_t y = 0; y < c.height; ++y) {
    const SplitRow row(c, y);
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.pixels + x * 4));
      const __m256i p = _mm256_and_si256(raw, m), in = members.of(p);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.layer + x), _mm256_blendv_epi8(k, p, in));
      if (row.natural) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.natural + x), raw);
      row.bits[x / 8] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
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

// A set of a few colours by 16 slots (View::slotted), eight pixels at a time: the slot's colour
// from one of two eight-slot halves, chosen by the slot's bit 3.
struct SlottedMembers {
  SPLIT_TARGET_AVX2 explicit SlottedMembers(const ZTSyntheticColourTable::View& table)
      : low(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.slotted))),
        high(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.slotted + 8))),
        first(_mm_cvtsi32_si128(static_cast<int>(table.slotShifts[0]))),
        second(_mm_cvtsi32_si128(static_cast<int>(table.slotShifts[1]))) {}
  SPLIT_TARGET_AVX2 __m256i of(__m256i p) const {
    // Shifts of 32 give 0, as slotOf() takes them.
    const __m256i at = _mm256_xor_si256(_mm256_srl_epi32(p, first), _mm256_srl_epi32(p, second));
    const __m256i inHigh = _mm256_slli_epi32(at, 28);
    const __m256 slot = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, at)),
                                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, at)),
                                         _mm256_castsi256_ps(inHigh));
    return _mm256_cmpeq_epi32(p, _mm256_castps_si256(slot));
  }
  __m256i low, high;
  __m128i first, second;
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

// A set of a few colours, sixteen pixels at a time: one compare per colour, 0 among them when
// the set holds it (the list padded with its first colour, so that the count is fixed).
template <uint32_t N>
struct FewMembers512 {
  SPLIT_TARGET_AVX512 explicit FewMembers512(const ZTSyntheticColourTable::View& table) {
    uint32_t list[ZTSyntheticColourTable::kFew + 1];
    uint32_t count = 0;
    for (; count < table.fewCount; ++count) list[count] = table.few[count];
    if (table.hasZero) list[count++] = 0;
    for (uint32_t c = 0; c < N; ++c) colours[c] = _mm512_set1_epi32(static_cast<int>(list[c < count ? c : 0]));
  }
  SPLIT_TARGET_AVX512 __mmask16 of(__m512i p) const {
    __mmask16 in = _mm512_cmpeq_epi32_mask(p, colours[0]);
#pragma GCC unroll 16
    for (uint32_t c = 1; c < N; ++c) in = static_cast<__mmask16>(in | _mm512_cmpeq_epi32_mask(p, colours[c]));
    return in;
  }
  __m512i colours[N];
};

// A set of a few colours by their slots (View::slotted): one look-up and one compare whatever
// the count; `Wide`: 32 slots in two registers, else 16 in one.
template <bool Wide>
struct SlottedMembers512 {
  SPLIT_TARGET_AVX512 explicit SlottedMembers512(const ZTSyntheticColourTable::View& table)
      : low(_mm512_loadu_si512(table.slotted)),
        high(_mm512_loadu_si512(table.slotted + 16)),
        first(_mm_cvtsi32_si128(static_cast<int>(table.slotShifts[0]))),
        second(_mm_cvtsi32_si128(static_cast<int>(table.slotShifts[1]))) {}
  SPLIT_TARGET_AVX512 __mmask16 of(__m512i p) const {
    // Shifts of 32 give 0, as slotOf() takes them.
    const __m512i at = _mm512_xor_si512(_mm512_srl_epi32(p, first), _mm512_srl_epi32(p, second));
    const __m512i slot = Wide ? _mm512_permutex2var_epi32(low, at, high) : _mm512_permutexvar_epi32(at, low);
    return _mm512_cmpeq_epi32_mask(p, slot);
  }
  __m512i low, high;
  __m128i first, second;
};

// No colour at all.
struct NoMembers512 {
  explicit NoMembers512(const ZTSyntheticColourTable::View&) {}
  SPLIT_TARGET_AVX512 __mmask16 of(__m512i) const { return 0; }
};

// Sixteen pixels from x on (x a multiple of 8), `lanes` of them in the row.
template <class Members>
SPLIT_TARGET_AVX512 __attribute__((always_inline)) inline void classify16(const Members& members, const SplitRow& row,
                                                                          uint32_t x, __mmask16 lanes, __m512i m,
                                                                          __m512i k) {
  const __m512i raw = _mm512_maskz_loadu_epi32(lanes, row.pixels + x * 4), p = _mm512_and_si512(raw, m);
  const auto in = static_cast<uint16_t>(members.of(p) & lanes);
  _mm512_mask_storeu_epi32(row.layer + x, lanes, _mm512_mask_blend_epi32(in, k, p));
  if (row.natural) _mm512_mask_storeu_epi32(row.natural + x, lanes, raw);
  if (lanes > 0xff) {
    std::memcpy(row.bits + x / 8, &in, 2);
  } else {
    row.bits[x / 8] = static_cast<uint8_t>(in);
  }
}

// classifyAvx2() sixteen pixels at a time, the row's last ones under a lane mask.
template <class Members>
SPLIT_TARGET_AVX512 void classifyAvx512(const Classification& c) {
  const Members members(c.table);
  const __m512i m = _mm512_set1_epi32(static_cast<int>(c.mask)), k = _mm512_set1_epi32(static_cast<int>(c.key));
  const uint32_t width = c.width;
  for (uint32_t y = 0; y < c.height; ++y) {
    const SplitRow row(c, y);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) classify16(members, row, x, 0xffff, m, k);
    if (x < width) classify16(members, row, x, static_cast<__mmask16>((1u << (width - x)) - 1), m, k);
  }
}

// By the count of colours the compares take, 0 to 9.
constexpr void (*kFewClassifiers512[])(const Classification&) = {
    classifyAvx512<NoMembers512>,      classifyAvx512<FewMembers512<1>>, classifyAvx512<FewMembers512<2>>,
    classifyAvx512<FewMembers512<3>>, classifyAvx512<FewMembers512<4>>, classifyAvx512<FewMembers512<5>>,
    classifyAvx512<FewMembers512<6>>, classifyAvx512<FewMembers512<7>>, classifyAvx512<FewMembers512<8>>,
    classifyAvx512<FewMembers512<9>>};
static_assert(std::size(kFewClassifiers512) == ZTSyntheticColourTable::kFew + 2);
#pragma GCC diagnostic pop
#endif

}  // namespace

void ztMPCClassify(const ZTMPCClassification& c) {
  const ZTSyntheticColourTable::View& table = c.table;
#ifdef SPLIT_SIMD_AVX2
  const uint32_t compares = table.fewCount + (table.hasZero ? 1 : 0);
  if (table.few && ztCodecsAvx512()) {
    // From three compares on the slot's look-up is the cheaper test.
    if (table.slotted && compares >= kSlottedFrom) {
      return table.slotCount > 16 ? classifyAvx512<SlottedMembers512<true>>(c)
                                  : classifyAvx512<SlottedMembers512<false>>(c);
    }
    return kFewClassifiers512[compares](c);
  }
  if (table.few && ztCodecsAvx2()) {
    if (table.slotted && table.slotCount == 16 && table.fewCount >= kSlottedFromAvx2) {
      return classifyAvx2<SlottedMembers>(c);
    }
    return kFewClassifiers[std::max(table.fewCount, 1u) - 1](c);
  }
  if (table.bloom && ztCodecsAvx512()) return classifyAvx512<BloomMembers>(c);
  if (table.filter && ztCodecsAvx2()) return classifyAvx2<ManyMembers>(c);
#endif
  classifyScalar(c);
}
