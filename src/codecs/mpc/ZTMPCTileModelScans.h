// The tile model's scans of its rows: run ends, fills, masked copies and the run contexts' bits
// from the rows above, eight or 32 pixels at a time where the processor can. Included by
// ZTMPCTileModel.cpp only.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MODEL_SIMD_AVX2 1
#endif

namespace {

// The first index from `from` on, below `limit`, whose value is not `colour` (else `limit`):
// screen rows hold long runs, scanned eight values at a time where the processor can.
uint32_t runEndScalar(const uint32_t* a, uint32_t from, uint32_t limit, uint32_t colour) {
  while (from < limit && a[from] == colour) ++from;
  return from;
}

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) uint32_t runEndAvx2(const uint32_t* a, uint32_t from, uint32_t limit, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (; from + 8 <= limit; from += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + from));
    const auto same = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, c))));
    if (same != 0xff) return from + static_cast<uint32_t>(__builtin_ctz(~same));
  }
  return runEndScalar(a, from, limit, colour);
}
#endif

// The encoder's run-above step in one pass over both rows: the end of the run of `colour` in
// `above` from `from` on (below `limit`), and the end of the coded row's run from `from` on, the
// latter only where it comes before the former's (else the former's end).
struct RunEnds {
  uint32_t above;
  uint32_t row;
};

RunEnds runEndsScalar(const uint32_t* above, const uint32_t* row, uint32_t from, uint32_t limit, uint32_t colour) {
  while (from < limit && above[from] == colour && row[from] == colour) ++from;
  const uint32_t rowEnd = from;
  while (from < limit && above[from] == colour) ++from;
  return {from, rowEnd};
}

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) RunEnds runEndsAvx2(const uint32_t* above, const uint32_t* row, uint32_t from,
                                                     uint32_t limit, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (; from + 8 <= limit; from += 8) {
    const __m256i a = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + from)), c);
    const __m256i r = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + from)), c);
    const auto same = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(a, r))));
    if (same == 0xff) continue;
    const uint32_t rowEnd = from + static_cast<uint32_t>(__builtin_ctz(~same));
    const auto sameAbove = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(a)));
    if (sameAbove != 0xff) return {from + static_cast<uint32_t>(__builtin_ctz(~sameAbove)), rowEnd};
    return {runEndAvx2(above, from + 8, limit, colour), rowEnd};
  }
  return runEndsScalar(above, row, from, limit, colour);
}
#endif

inline RunEnds runEnds(bool vectors, const uint32_t* above, const uint32_t* row, uint32_t from, uint32_t limit,
                       uint32_t colour) {
#ifdef MODEL_SIMD_AVX2
  if (vectors && from + 8 <= limit) return runEndsAvx2(above, row, from, limit, colour);
#else
  (void)vectors;
#endif
  return runEndsScalar(above, row, from, limit, colour);
}

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) void fillRunAvx2(uint32_t* a, uint32_t from, uint32_t to, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (; from + 8 <= to; from += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + from), c);
  for (; from < to; ++from) a[from] = colour;
}
#endif

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) void maskedCopyAvx2(uint32_t* to, const uint8_t* from, uint32_t count, uint32_t mask) {
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
  uint32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_and_si256(v, m));
  }
  std::memcpy(to + x, from + x * 4, static_cast<size_t>(count - x) * 4);
  for (; x < count; ++x) to[x] &= mask;
}
#endif

#ifdef MODEL_SIMD_AVX2
// Lanes where a and b differ hold 1 << bit, the others 0.
__attribute__((target("avx2"), always_inline)) inline __m256i differs(const uint32_t* a, const uint32_t* b, int bit) {
  const __m256i same = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
  return _mm256_andnot_si256(same, _mm256_set1_epi32(1 << bit));
}

// The run contexts' bits 5 to 0 (see ZTMPCTileModel::aboveBits) for p in [from, from + 8); the
// loads reach from - 2 and from + 8.
__attribute__((target("avx2"))) void aboveChunkAvx2(const uint32_t* nn, const uint32_t* n, uint32_t p, uint8_t* out) {
  __m256i bits = _mm256_or_si256(differs(n + p, n + p + 1, 5), differs(n + p - 1, n + p, 4));
  bits = _mm256_or_si256(bits, differs(n + p - 2, n + p - 1, 3));
  bits = _mm256_or_si256(bits, differs(nn + p + 1, n + p + 1, 2));
  bits = _mm256_or_si256(bits, differs(nn + p, n + p, 1));
  bits = _mm256_or_si256(bits, differs(nn + p - 1, n + p - 1, 0));
  const __m256i words = _mm256_packus_epi32(bits, bits);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
  const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
  std::memcpy(out + p, &low, 4);
  std::memcpy(out + p + 4, &high, 4);
}

__attribute__((target("avx2"), always_inline)) inline __m256i equalWords(const uint32_t* a, const uint32_t* b) {
  return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
}

// Lanes k hold 0xff where a[k] == b[k], else 0, for k from 0 to 31.
__attribute__((target("avx2"), always_inline)) inline __m256i equalBytes(const uint32_t* a, const uint32_t* b) {
  const __m256i low = _mm256_packs_epi32(equalWords(a, b), equalWords(a + 8, b + 8));
  const __m256i high = _mm256_packs_epi32(equalWords(a + 16, b + 16), equalWords(a + 24, b + 24));
  // The packs work in 128-bit halves: put the groups of four back in order.
  return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The run contexts' bits for p in [from, from + 30) from one pass over 32 pixels of each row: the
// row above's horizontal and the two rows' vertical equalities, each found once and shifted into
// its three bits. The loads reach from - 2 and from + 30; 32 bytes are stored. Answers from + 30.
__attribute__((target("avx2"))) uint32_t aboveSpanAvx2(const uint32_t* nn, const uint32_t* n, uint32_t from, uint8_t* out) {
  const __m256i h = equalBytes(n + from - 2, n + from - 1);  // lane k: n[from + k - 2] == n[from + k - 1]
  const __m256i v = equalBytes(nn + from - 1, n + from - 1);
  // Lane k from lanes k + 1 and k + 2 (the top lanes take zeros; they are not used).
  const __m256i hHigh = _mm256_permute2x128_si256(h, h, 0x81), vHigh = _mm256_permute2x128_si256(v, v, 0x81);
  // The equal lanes are -1: summed with weights 32 to 1 (doubling as it goes) they give minus the
  // equal bits, and 63 plus that the differing ones.
  __m256i sum = _mm256_alignr_epi8(hHigh, h, 2);
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), _mm256_alignr_epi8(hHigh, h, 1));
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), h);
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), _mm256_alignr_epi8(vHigh, v, 2));
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), _mm256_alignr_epi8(vHigh, v, 1));
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + from), _mm256_add_epi8(sum, _mm256_set1_epi8(63)));
  return from + 30;
}
#endif

// a[from, to) = colour; a[to, from + 8) may be written too when from + 8 <= end (the decoder's
// row: those pixels are decoded later). Most runs are short: one pair of stores for those.
inline void fillRun(bool vectors, uint32_t* a, uint32_t from, uint32_t to, uint32_t end, uint32_t colour) {
#if defined(MODEL_SIMD_AVX2) && defined(__SSE2__)
  if (to - from <= 8 && from + 8 <= end) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + from), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + from + 4), c);
    return;
  }
#else
  (void)end;
#endif
#ifdef MODEL_SIMD_AVX2
  if (vectors && from + 8 <= to) return fillRunAvx2(a, from, to, colour);
#else
  (void)vectors;
#endif
  for (; from < to; ++from) a[from] = colour;
}

inline uint32_t runEnd(bool vectors, const uint32_t* a, uint32_t from, uint32_t limit, uint32_t colour) {
#ifdef MODEL_SIMD_AVX2
  if (vectors && from + 8 <= limit) return runEndAvx2(a, from, limit, colour);
#endif
  return runEndScalar(a, from, limit, colour);
}

inline int32_t med(int32_t w, int32_t n, int32_t nw) {
  const int32_t lo = w < n ? w : n, hi = w < n ? n : w;
  if (nw >= hi) return lo;
  if (nw <= lo) return hi;
  return w + n - nw;
}

inline uint32_t bitLength(uint32_t length) { return static_cast<uint32_t>(std::bit_width(length)); }

}  // namespace
