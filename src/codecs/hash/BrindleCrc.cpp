#include "codecs/hash/BrindleCrc.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BRINDLE_AVX2 1
#define BRINDLE_TARGET_AVX2 __attribute__((target("avx2")))
#define BRINDLE_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

namespace {

constexpr uint32_t kGolden = 0x9e3779b9;
constexpr uint32_t kPiece = 384;
constexpr uint32_t kGroup = 12;

inline uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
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

// lookup2's tail: the last r (< 12) bytes, the low byte of c left free.
inline void forwardTail(const uint8_t* k, uint32_t r, uint32_t& a, uint32_t& b, uint32_t& c) {
  if (r >= 11) c += static_cast<uint32_t>(k[10]) << 24;
  if (r >= 10) c += static_cast<uint32_t>(k[9]) << 16;
  if (r >= 9) c += static_cast<uint32_t>(k[8]) << 8;
  if (r >= 8) b += static_cast<uint32_t>(k[7]) << 24;
  if (r >= 7) b += static_cast<uint32_t>(k[6]) << 16;
  if (r >= 6) b += static_cast<uint32_t>(k[5]) << 8;
  if (r >= 5) b += k[4];
  if (r >= 4) a += static_cast<uint32_t>(k[3]) << 24;
  if (r >= 3) a += static_cast<uint32_t>(k[2]) << 16;
  if (r >= 2) a += static_cast<uint32_t>(k[1]) << 8;
  if (r >= 1) a += k[0];
}

template <bool ThreeBytes>
uint32_t pieceHash(const uint8_t* k, uint32_t length, uint32_t initial) {
  uint32_t w0 = load32(k), w1 = load32(k + 4), w2 = load32(k + 8);
  uint32_t a = kGolden + w0, b = kGolden + w1, c = w2;
  mix(a, b, c);
  uint32_t run = 0xffffffff;
  const uint32_t groups = length / kGroup;
  for (uint32_t g = 1; g < groups; ++g) {
    const uint8_t* p = k + g * kGroup;
    const uint32_t k0 = load32(p), k1 = load32(p + 4), k2 = load32(p + 8);
    const bool repeat = ThreeBytes ? (k0 == w0 && k1 == w1 && k2 == w2) : (k0 == w2 && k1 == w2 && k2 == w2);
    run <<= 1;
    if (repeat) {
      run |= 1;
      continue;
    }
    a += k0;
    b += k1;
    c += k2;
    mix(a, b, c);
    w0 = k0;
    w1 = k1;
    w2 = k2;
  }
  c += initial;
  forwardTail(k + groups * kGroup, (length - kGroup) % kGroup, a, b, c);
  mix(a, b, c);
  return c ^ run;
}

// The backward pass after its last whole group, e bytes left before the groups it took.
uint32_t backwardFinish(uint32_t length, const uint8_t* k, uint32_t e, uint32_t a, uint32_t b, uint32_t c) {
  c += length;
  const uint32_t r = e;  // (length - n) mod 12: what is left before e
  auto at = [&](uint32_t j) -> uint32_t { return k[e - j]; };
  if (r >= 1) a += at(1) << 24;
  if (r >= 2) a += at(2) << 16;
  if (r >= 3) a += at(3) << 8;
  if (r >= 4) a += at(4);
  if (r >= 5) b += at(5) << 24;
  if (r >= 6) b += at(6) << 16;
  if (r >= 7) b += at(7) << 8;
  if (r >= 8) b += at(8);
  if (r >= 9) c += at(9) << 24;
  if (r >= 10) c += at(10) << 16;
  if (r >= 11) c += at(11) << 8;
  mix(a, b, c);
  return c;
}


#ifdef BRINDLE_AVX2
// Pieces of equal length hashed in 8-lane vectors, Chains vectors at once: one lane's mixes form
// a serial chain, so independent chains keep the vector units busy.
constexpr uint32_t kLanes = 8;
constexpr uint32_t kPieceWords = kPiece / 4;

BRINDLE_TARGET_AVX2 inline __m256i vMixStep(__m256i x, __m256i y, __m256i z, __m256i shifted) {
  __m256i early = _mm256_sub_epi32(x, y);
  asm("" : "+x"(early));  // see wEarly
  return _mm256_xor_si256(_mm256_sub_epi32(early, z), shifted);
}

BRINDLE_TARGET_AVX2 inline void vMix(__m256i& a, __m256i& b, __m256i& c) {
  a = vMixStep(a, b, c, _mm256_srli_epi32(c, 13));
  b = vMixStep(b, c, a, _mm256_slli_epi32(a, 8));
  c = vMixStep(c, a, b, _mm256_srli_epi32(b, 13));
  a = vMixStep(a, b, c, _mm256_srli_epi32(c, 12));
  b = vMixStep(b, c, a, _mm256_slli_epi32(a, 16));
  c = vMixStep(c, a, b, _mm256_srli_epi32(b, 5));
  a = vMixStep(a, b, c, _mm256_srli_epi32(c, 3));
  b = vMixStep(b, c, a, _mm256_slli_epi32(a, 10));
  c = vMixStep(c, a, b, _mm256_srli_epi32(b, 15));
}

BRINDLE_TARGET_AVX2 inline __m256i vLoad2(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Word w of every lane into words[w]: 8 lanes x 8 words per transpose, the rest one at a time.
// The row pointers live in locals: the vector stores may alias anything, rows[] too, and would
// make the compiler load them again for every block.
template <uint32_t Width>
BRINDLE_TARGET_AVX2 void vTranspose(const uint8_t* const* rows, uint32_t from, uint32_t count,
                                    uint32_t (*words)[Width]) {
  const uint8_t* const r0 = rows[0], * const r1 = rows[1], * const r2 = rows[2], * const r3 = rows[3];
  const uint8_t* const r4 = rows[4], * const r5 = rows[5], * const r6 = rows[6], * const r7 = rows[7];
  uint32_t w = from;
  for (; w + 8 <= count; w += 8) {
    const uint32_t at = w * 4;
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t o = at + half * 16;
      // Row i in the low 128 bits, row i + 4 in the high: in-lane unpacks then finish the job.
      const __m256i q0 = vLoad2(r0 + o, r4 + o), q1 = vLoad2(r1 + o, r5 + o);
      const __m256i q2 = vLoad2(r2 + o, r6 + o), q3 = vLoad2(r3 + o, r7 + o);
      const __m256i t0 = _mm256_unpacklo_epi32(q0, q1), t1 = _mm256_unpackhi_epi32(q0, q1);
      const __m256i t2 = _mm256_unpacklo_epi32(q2, q3), t3 = _mm256_unpackhi_epi32(q2, q3);
      uint32_t(*out)[Width] = words + w + half * 4;
      _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]), _mm256_unpacklo_epi64(t0, t2));
      _mm256_store_si256(reinterpret_cast<__m256i*>(out[1]), _mm256_unpackhi_epi64(t0, t2));
      _mm256_store_si256(reinterpret_cast<__m256i*>(out[2]), _mm256_unpacklo_epi64(t1, t3));
      _mm256_store_si256(reinterpret_cast<__m256i*>(out[3]), _mm256_unpackhi_epi64(t1, t3));
    }
  }
  for (; w < count; ++w) {
    for (uint32_t i = 0; i < kLanes; ++i) words[w][i] = load32(rows[i] + w * 4);
  }
}

// Not a lambda: lambdas do not inherit the target attribute.
BRINDLE_TARGET_AVX2 inline __m256i vAt(const uint32_t* lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

struct VChain {
  __m256i a, b, c, run;
};

// One group of one chain: the equal-lane mask and the mixed state, not yet merged.
template <bool ThreeBytes>
BRINDLE_TARGET_AVX2 __attribute__((always_inline)) inline __m256i vGroup(VChain& s, const uint32_t (*w)[kLanes],
                                                                          __m256i& na, __m256i& nb, __m256i& nc) {
  const __m256i k0 = vAt(w[0]), k1 = vAt(w[1]), k2 = vAt(w[2]);
  __m256i e;
  if constexpr (ThreeBytes) {
    e = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(k0, vAt(w[-3])), _mm256_cmpeq_epi32(k1, vAt(w[-2]))),
                         _mm256_cmpeq_epi32(k2, vAt(w[-1])));
  } else {
    const __m256i last = vAt(w[-1]);
    e = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(k0, last), _mm256_cmpeq_epi32(k1, last)),
                         _mm256_cmpeq_epi32(k2, last));
  }
  // A repeat shifts in a 1: (run << 1) - (-1).
  s.run = _mm256_sub_epi32(_mm256_slli_epi32(s.run, 1), e);
  na = _mm256_add_epi32(s.a, k0);
  nb = _mm256_add_epi32(s.b, k1);
  nc = _mm256_add_epi32(s.c, k2);
  return e;
}

// 8 lanes a chain, Chains chains (up to 4) at once: one lane's mixes form a serial chain, so
// independent chains keep the vector units busy. A group where every lane repeats mixes nothing.
template <uint32_t Chains, bool ThreeBytes>
BRINDLE_TARGET_AVX2 void vPieceHashes(const uint8_t* const* rows, uint32_t length, uint32_t* out) {
  const uint32_t groups = length / kGroup;
  const uint32_t count = groups * 3;
  alignas(32) uint32_t words[Chains][kPieceWords][kLanes];
  for (uint32_t k = 0; k < Chains; ++k) vTranspose<kLanes>(rows + k * kLanes, 0, count, words[k]);

  const __m256i golden = _mm256_set1_epi32(static_cast<int>(kGolden));
  VChain s[Chains];
#pragma GCC unroll 4
  for (uint32_t k = 0; k < Chains; ++k) {
    s[k].a = _mm256_add_epi32(golden, vAt(words[k][0]));
    s[k].b = _mm256_add_epi32(golden, vAt(words[k][1]));
    s[k].c = vAt(words[k][2]);
    vMix(s[k].a, s[k].b, s[k].c);
    s[k].run = _mm256_set1_epi32(-1);
  }
  constexpr uint64_t kAll = (uint64_t{1} << (8 * Chains)) - 1;
  for (uint32_t g = 1; g < groups; ++g) {
    __m256i na[Chains], nb[Chains], nc[Chains], repeat[Chains];
    uint64_t mask = 0;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < Chains; ++k) {
      repeat[k] = vGroup<ThreeBytes>(s[k], words[k] + 3 * g, na[k], nb[k], nc[k]);
      mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(repeat[k])))) << (8 * k);
    }
    if (mask == kAll) continue;  // flat runs: no lane mixes
#pragma GCC unroll 4
    for (uint32_t k = 0; k < Chains; ++k) {
      vMix(na[k], nb[k], nc[k]);
      s[k].a = _mm256_blendv_epi8(na[k], s[k].a, repeat[k]);
      s[k].b = _mm256_blendv_epi8(nb[k], s[k].b, repeat[k]);
      s[k].c = _mm256_blendv_epi8(nc[k], s[k].c, repeat[k]);
    }
  }

  const uint32_t r = length % kGroup;
  alignas(32) uint32_t tail[3][Chains * kLanes] = {};
  if (r != 0) {
    for (uint32_t i = 0; i < Chains * kLanes; ++i) {
      uint8_t bytes[kGroup] = {};
      std::memcpy(bytes, rows[i] + groups * kGroup, r);
      tail[0][i] = load32(bytes);
      tail[1][i] = load32(bytes + 4);
      tail[2][i] = load32(bytes + 8) << 8;  // the low byte of c stays free
    }
  }
#pragma GCC unroll 4
  for (uint32_t k = 0; k < Chains; ++k) {
    s[k].a = _mm256_add_epi32(s[k].a, vAt(tail[0] + k * kLanes));
    s[k].b = _mm256_add_epi32(s[k].b, vAt(tail[1] + k * kLanes));
    s[k].c = _mm256_add_epi32(s[k].c, vAt(tail[2] + k * kLanes));
    vMix(s[k].a, s[k].b, s[k].c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * kLanes), _mm256_xor_si256(s[k].c, s[k].run));
  }
}

// The same with 16 lanes, and lane masks instead of blends.
// g++ 12's own intrinsics header trips -Wuninitialized (its undefined-vector idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and -Werror refuses an unknown one
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
constexpr uint32_t kWideLanes = 16;

// x - y is ready a step early; the barrier keeps the compiler from making x - y - z into
// x - (y + z), which puts the add on the critical path (three dependent operations a step, not two).
BRINDLE_TARGET_AVX512 inline __m512i wEarly(__m512i x, __m512i y) {
  __m512i early = _mm512_sub_epi32(x, y);
  asm("" : "+v"(early));
  return early;
}

BRINDLE_TARGET_AVX512 inline __m512i wMixStep(__m512i x, __m512i y, __m512i z, __m512i shifted) {
  return _mm512_xor_si512(_mm512_sub_epi32(wEarly(x, y), z), shifted);
}

// The first six of the mix's nine steps.
BRINDLE_TARGET_AVX512 inline void wMixHead(__m512i& a, __m512i& b, __m512i& c) {
  a = wMixStep(a, b, c, _mm512_srli_epi32(c, 13));
  b = wMixStep(b, c, a, _mm512_slli_epi32(a, 8));
  c = wMixStep(c, a, b, _mm512_srli_epi32(b, 13));
  a = wMixStep(a, b, c, _mm512_srli_epi32(c, 12));
  b = wMixStep(b, c, a, _mm512_slli_epi32(a, 16));
  c = wMixStep(c, a, b, _mm512_srli_epi32(b, 5));
}

BRINDLE_TARGET_AVX512 inline void wMix(__m512i& a, __m512i& b, __m512i& c) {
  wMixHead(a, b, c);
  a = wMixStep(a, b, c, _mm512_srli_epi32(c, 3));
  b = wMixStep(b, c, a, _mm512_slli_epi32(a, 10));
  c = wMixStep(c, a, b, _mm512_srli_epi32(b, 15));
}

// One chain: 16 rows in the lanes of a, b, c, with the run mask being built.
struct WChain {
  __m512i a, b, c, run;
};

// The lanes of one chain whose group repeats (a flat run), marked in the run mask.
template <bool ThreeBytes>
BRINDLE_TARGET_AVX512 __attribute__((always_inline)) inline __mmask16 wRepeat(WChain& s, const uint32_t (*w)[kWideLanes],
                                                                              __m512i bit) {
  __mmask16 repeat;
  if constexpr (ThreeBytes) {
    repeat = _mm512_cmpeq_epi32_mask(_mm512_load_si512(w[0]), _mm512_load_si512(w[-3]));
    repeat = _mm512_mask_cmpeq_epi32_mask(repeat, _mm512_load_si512(w[1]), _mm512_load_si512(w[-2]));
    repeat = _mm512_mask_cmpeq_epi32_mask(repeat, _mm512_load_si512(w[2]), _mm512_load_si512(w[-1]));
  } else {
    const __m512i last = _mm512_load_si512(w[-1]);
    repeat = _mm512_cmpeq_epi32_mask(_mm512_load_si512(w[0]), last);
    repeat = _mm512_mask_cmpeq_epi32_mask(repeat, _mm512_load_si512(w[1]), last);
    repeat = _mm512_mask_cmpeq_epi32_mask(repeat, _mm512_load_si512(w[2]), last);
  }
  s.run = _mm512_mask_or_epi32(s.run, repeat, s.run, bit);
  return repeat;
}

// One group mixed into the `fresh` lanes; the others keep their state. The last step that writes
// each of a, b, c merges under the mask, which costs nothing over the plain xor; the steps after
// it may read merged values, as the lanes that keep their state drop what they compute.
BRINDLE_TARGET_AVX512 __attribute__((always_inline)) inline void wGroup(WChain& s, const uint32_t (*w)[kWideLanes],
                                                                        __mmask16 fresh) {
  __m512i a = _mm512_add_epi32(s.a, _mm512_load_si512(w[0])), b = _mm512_add_epi32(s.b, _mm512_load_si512(w[1])),
          c = _mm512_add_epi32(s.c, _mm512_load_si512(w[2]));
  wMixHead(a, b, c);
  s.a = _mm512_mask_xor_epi32(s.a, fresh, _mm512_sub_epi32(wEarly(a, b), c), _mm512_srli_epi32(c, 3));
  s.b = _mm512_mask_xor_epi32(s.b, fresh, _mm512_sub_epi32(wEarly(b, c), s.a), _mm512_slli_epi32(s.a, 10));
  s.c = _mm512_mask_xor_epi32(s.c, fresh, _mm512_sub_epi32(wEarly(c, s.a), s.b), _mm512_srli_epi32(s.b, 15));
}

// 32 rows in two chains of 16 lanes. Two 8-lane transposes fill each 16-lane word (the VM's
// gathers are slow), a chunk of 8 groups ahead of the mixes: the words are stored long before
// they are loaded, and the loads of later bytes overlap the mixes of earlier ones.
template <uint32_t Chains, bool ThreeBytes>
BRINDLE_TARGET_AVX512 void wPieceHashes(const uint8_t* const* rows, uint32_t length, uint32_t* out) {
  const uint32_t groups = length / kGroup;
  const uint32_t count = groups * 3;
  alignas(64) uint32_t words[Chains][kPieceWords][kWideLanes];
  auto transpose = [&](uint32_t chunk) BRINDLE_TARGET_AVX2 {
    const uint32_t from = chunk * 24;
    if (from >= count) return;
    const uint32_t to = from + 24 < count ? from + 24 : count;
    for (uint32_t k = 0; k < Chains; ++k) {
      for (uint32_t h = 0; h < 2; ++h) {
        vTranspose<kWideLanes>(rows + k * kWideLanes + h * kLanes, from, to,
                               reinterpret_cast<uint32_t(*)[kWideLanes]>(&words[k][0][h * kLanes]));
      }
    }
  };
  transpose(0);
  transpose(1);
  const __m512i golden = _mm512_set1_epi32(static_cast<int>(kGolden));
  const __m512i run = _mm512_set1_epi32(static_cast<int>(0xffffffffu << (groups - 1)));
  WChain s[Chains];
#pragma GCC unroll 4
  for (uint32_t k = 0; k < Chains; ++k) {
    s[k].a = _mm512_add_epi32(golden, _mm512_load_si512(words[k][0]));
    s[k].b = _mm512_add_epi32(golden, _mm512_load_si512(words[k][1]));
    s[k].c = _mm512_load_si512(words[k][2]);
    wMix(s[k].a, s[k].b, s[k].c);
    s[k].run = run;
  }
  for (uint32_t g = 1; g < groups; ++g) {
    if (g % 8 == 0) transpose(g / 8 + 1);
    const __m512i bit = _mm512_set1_epi32(static_cast<int>(1u << (groups - 1 - g)));
    __mmask16 repeat[Chains];
    __mmask16 all = 0xffff;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < Chains; ++k) {
      repeat[k] = wRepeat<ThreeBytes>(s[k], words[k] + 3 * g, bit);
      all &= repeat[k];
    }
    if (all == 0xffff) continue;  // flat runs in every lane: nothing mixes
#pragma GCC unroll 4
    for (uint32_t k = 0; k < Chains; ++k) wGroup(s[k], words[k] + 3 * g, _knot_mask16(repeat[k]));
  }
  const uint32_t r = length % kGroup;
  alignas(64) uint32_t tail[3][Chains * kWideLanes] = {};
  if (r != 0) {
    for (uint32_t i = 0; i < Chains * kWideLanes; ++i) {
      uint8_t bytes[kGroup] = {};
      std::memcpy(bytes, rows[i] + groups * kGroup, r);
      tail[0][i] = load32(bytes);
      tail[1][i] = load32(bytes + 4);
      tail[2][i] = load32(bytes + 8) << 8;  // the low byte of c stays free
    }
  }
#pragma GCC unroll 4
  for (uint32_t k = 0; k < Chains; ++k) {
    s[k].a = _mm512_add_epi32(s[k].a, _mm512_load_si512(tail[0] + k * kWideLanes));
    s[k].b = _mm512_add_epi32(s[k].b, _mm512_load_si512(tail[1] + k * kWideLanes));
    s[k].c = _mm512_add_epi32(s[k].c, _mm512_load_si512(tail[2] + k * kWideLanes));
    wMix(s[k].a, s[k].b, s[k].c);
    _mm512_storeu_si512(out + k * kWideLanes, _mm512_xor_si512(s[k].c, s[k].run));
  }
}

#pragma GCC diagnostic pop

// Asks for rows [from, to) of a piece ahead: the transposes read 8 to 32 rows at once, a pattern
// the hardware prefetcher does not follow, and the mixes that come first hide the wait.
constexpr uint32_t kAheadRows = 64;
void prefetchRows(const uint8_t* first, size_t stride, uint32_t done, uint32_t length, uint32_t from, uint32_t to) {
  for (uint32_t y = from; y < to; ++y) {
    const uint8_t* row = first + y * stride + done;
    for (uint32_t at = 0; at < length; at += 64) __builtin_prefetch(row + at);
    __builtin_prefetch(row + length - 1);
  }
}

bool hasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The rows of one piece column, hashed a batch of lanes at a time.
struct Batch {
  const uint8_t* first;
  size_t stride;
  uint32_t height, length;
  uint32_t* slot;
  uint32_t piecesPerRow;

  // Batches of Lanes rows from row y while at least `least` rows are left; the next row.
  template <uint32_t Lanes>
  uint32_t run(uint32_t y, uint32_t least, void (*kernel)(const uint8_t* const*, uint32_t, uint32_t*)) const {
    for (; y + least <= height; y += Lanes < height - y ? Lanes : height - y) {
      const uint32_t ahead = y + kAheadRows, end = ahead + Lanes < height ? ahead + Lanes : height;
      prefetchRows(first, stride, 0, length, ahead, end);  // nothing once ahead passes the end
      const uint8_t* rows[Lanes];
      for (uint32_t i = 0; i < Lanes; ++i) rows[i] = first + (y + i < height ? y + i : height - 1) * stride;
      uint32_t hashes[Lanes];
      kernel(rows, length, hashes);
      const uint32_t used = height - y < Lanes ? height - y : Lanes;
      for (uint32_t i = 0; i < used; ++i) slot[static_cast<size_t>(y + i) * piecesPerRow] = hashes[i];
    }
    return y;
  }
};

#endif

}  // namespace

uint32_t BrindleCrc::pieceHash32(const uint8_t* data, uint32_t length, uint32_t, uint32_t initial) {
  return pieceHash<false>(data, length, initial);
}

uint32_t BrindleCrc::pieceHash24(const uint8_t* data, uint32_t length, uint32_t, uint32_t initial) {
  return pieceHash<true>(data, length, initial);
}

void BrindleCrc::hash64(uint32_t length, const uint8_t* data, uint32_t out[2]) {
  if (length <= 8) {
    uint8_t bytes[8] = {0xb9, 0x79, 0x37, 0x9e, 0xb9, 0x79, 0x37, 0x9e};
    if (length > 0) std::memcpy(bytes, data, length);  // data may be null for no bytes
    out[0] = load32(bytes);
    out[1] = load32(bytes + 4);
    return;
  }
  uint32_t a = kGolden, b = kGolden, c = 0;
  uint32_t offset = 0;
  // The backward pass starts from the last n bytes, then takes 12-byte groups towards the front.
  const uint32_t n = (length ^ 0xfffffffeu) & 3;
  uint32_t ba = kGolden, bb = kGolden, bc = 0;
  uint32_t e = length;
  for (uint32_t i = 0; i < n && e > 0; ++i) {
    --e;
    bc = (bc << 8) + data[e];
  }
  auto forward = [&] {
    a += load32(data + offset);
    b += load32(data + offset + 4);
    c += load32(data + offset + 8);
    mix(a, b, c);
    offset += kGroup;
  };
  auto backward = [&] {
    ba += load32(data + e - 4);
    bb += load32(data + e - 8);
    bc += load32(data + e - 12);
    mix(ba, bb, bc);
    e -= kGroup;
  };
  // Two independent chains of mixes: one loop lets their latencies overlap.
  while (length - offset >= kGroup && e >= kGroup) {
    forward();
    backward();
  }
  while (length - offset >= kGroup) forward();
  while (e >= kGroup) backward();
  c += length;
  forwardTail(data + offset, length - offset, a, b, c);
  mix(a, b, c);
  out[0] = c;
  out[1] = backwardFinish(length, data, e, ba, bb, bc);
}

ZTResult BrindleCrc::tileHash(const ZTImage& image, const ZTRect& rect, uint32_t out[2]) {
  const uint32_t width = static_cast<uint32_t>(std::abs(rect.right - rect.left));
  const uint32_t height = static_cast<uint32_t>(std::abs(rect.bottom - rect.top));
  const uint8_t* first = image.getPixelAddress(rect.left, rect.top);
  // The whole rectangle must lie in the image, not only its first pixel.
  if (!first || width == 0 || height == 0 || rect.left + width > static_cast<uint32_t>(image.getWidth()) ||
      rect.top + height > static_cast<uint32_t>(image.getHeight())) {
    return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  }
  const bool three = image.getBytesPerPixel() == 3;
  const uint32_t rowBytes = width * image.getBytesPerPixel();
  const uint32_t piecesPerRow = (rowBytes + kPiece - 1) / kPiece;
  // A tile's piece hashes fit on the stack; a larger rectangle's go on the heap.
  const size_t total = static_cast<size_t>(height) * piecesPerRow;
  uint32_t local[256];
  std::vector<uint32_t> heap;
  uint32_t* pieces = local;
  if (total > std::size(local)) {
    try {
      heap.resize(total);
    } catch (const std::bad_alloc&) {
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
    pieces = heap.data();
  }
  auto piece = three ? &BrindleCrc::pieceHash24 : &BrindleCrc::pieceHash32;
  const size_t stride = image.getStride();
  for (uint32_t done = 0, column = 0; done < rowBytes; ++column) {
    const uint32_t length = rowBytes - done >= kPiece ? kPiece : rowBytes - done;
    uint32_t* slot = pieces + column;
    uint32_t y = 0;
#ifdef BRINDLE_AVX2
    // Column by column, the same piece of 32, 16 or 8 rows at once; a short batch repeats its
    // last row in the spare lanes and drops their results.
    if (length >= kGroup && hasAvx2()) {
      const Batch batch{first + done, stride, height, length, slot, piecesPerRow};
      prefetchRows(first, stride, done, length, 0, height < kAheadRows ? height : kAheadRows);
      if (hasAvx512()) {
        y = batch.run<2 * kWideLanes>(y, 12, three ? wPieceHashes<2, true> : wPieceHashes<2, false>);
      }
      y = batch.run<4 * kLanes>(y, 24, three ? vPieceHashes<4, true> : vPieceHashes<4, false>);
      y = batch.run<2 * kLanes>(y, 12, three ? vPieceHashes<2, true> : vPieceHashes<2, false>);
      y = batch.run<kLanes>(y, 4, three ? vPieceHashes<1, true> : vPieceHashes<1, false>);
    }
#endif
    for (; y < height; ++y) {
      const uint8_t* row = first + y * stride + done;
      uint32_t& to = slot[static_cast<size_t>(y) * piecesPerRow];
      if (length >= kGroup) {
        to = piece(row, length, 0, 0);
      } else {
        uint8_t scratch[kGroup] = {};
        std::memcpy(scratch, row, length);
        to = piece(scratch, kGroup, 0, 0);
      }
    }
    done += length;
  }
  if constexpr (std::endian::native != std::endian::little) {
    for (size_t i = 0; i < total; ++i) {  // the fold reads the words as little-endian bytes
      const uint32_t v = pieces[i];
      uint8_t* bytes = reinterpret_cast<uint8_t*>(pieces + i);
      for (int j = 0; j < 4; ++j) bytes[j] = static_cast<uint8_t>(v >> (8 * j));
    }
  }
  hash64(static_cast<uint32_t>(total * 4), reinterpret_cast<const uint8_t*>(pieces), out);
  return ZTError::eNoError;
}
