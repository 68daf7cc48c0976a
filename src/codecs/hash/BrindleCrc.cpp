#include "codecs/hash/BrindleCrc.h"

#include <bit>
#include <cstdlib>
#include <cstring>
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
  return _mm256_xor_si256(_mm256_sub_epi32(_mm256_sub_epi32(x, y), z), shifted);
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
template <uint32_t Width>
BRINDLE_TARGET_AVX2 void vTranspose(const uint8_t* const* rows, uint32_t from, uint32_t count,
                                    uint32_t (*words)[Width]) {
  uint32_t w = from;
  for (; w + 8 <= count; w += 8) {
    const uint32_t at = w * 4;
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t o = at + half * 16;
      // Row i in the low 128 bits, row i + 4 in the high: in-lane unpacks then finish the job.
      const __m256i r0 = vLoad2(rows[0] + o, rows[4] + o), r1 = vLoad2(rows[1] + o, rows[5] + o);
      const __m256i r2 = vLoad2(rows[2] + o, rows[6] + o), r3 = vLoad2(rows[3] + o, rows[7] + o);
      const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
      const __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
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

template <uint32_t Chains, bool ThreeBytes>
BRINDLE_TARGET_AVX2 void vPieceHashes(const uint8_t* const* rows, uint32_t length, uint32_t initial, uint32_t* out) {
  const uint32_t groups = length / kGroup;
  const uint32_t count = groups * 3;
  alignas(32) uint32_t words[Chains][kPieceWords][kLanes];
  for (uint32_t k = 0; k < Chains; ++k) vTranspose<kLanes>(rows + k * kLanes, 0, count, words[k]);

  const __m256i golden = _mm256_set1_epi32(static_cast<int>(kGolden));
  __m256i a[Chains], b[Chains], c[Chains], run[Chains];
  for (uint32_t k = 0; k < Chains; ++k) {
    a[k] = _mm256_add_epi32(golden, vAt(words[k][0]));
    b[k] = _mm256_add_epi32(golden, vAt(words[k][1]));
    c[k] = vAt(words[k][2]);
    vMix(a[k], b[k], c[k]);
    run[k] = _mm256_set1_epi32(-1);
  }
  for (uint32_t g = 1; g < groups; ++g) {
    __m256i k0[Chains], k1[Chains], k2[Chains], repeat[Chains];
    int mask = 0;
    for (uint32_t k = 0; k < Chains; ++k) {
      k0[k] = vAt(words[k][3 * g]);
      k1[k] = vAt(words[k][3 * g + 1]);
      k2[k] = vAt(words[k][3 * g + 2]);
      __m256i e;
      if constexpr (ThreeBytes) {
        e = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(k0[k], vAt(words[k][3 * g - 3])),
                                              _mm256_cmpeq_epi32(k1[k], vAt(words[k][3 * g - 2]))),
                             _mm256_cmpeq_epi32(k2[k], vAt(words[k][3 * g - 1])));
      } else {
        const __m256i last = vAt(words[k][3 * g - 1]);
        e = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(k0[k], last), _mm256_cmpeq_epi32(k1[k], last)),
                             _mm256_cmpeq_epi32(k2[k], last));
      }
      repeat[k] = e;
      // A repeat shifts in a 1: (run << 1) - (-1).
      run[k] = _mm256_sub_epi32(_mm256_slli_epi32(run[k], 1), e);
      mask |= _mm256_movemask_ps(_mm256_castsi256_ps(e)) << (8 * k);
    }
    if (mask == (1 << (8 * Chains)) - 1) continue;  // flat runs: no lane mixes
    for (uint32_t k = 0; k < Chains; ++k) {
      __m256i na = _mm256_add_epi32(a[k], k0[k]), nb = _mm256_add_epi32(b[k], k1[k]),
              nc = _mm256_add_epi32(c[k], k2[k]);
      vMix(na, nb, nc);
      if (mask == 0) {
        a[k] = na;
        b[k] = nb;
        c[k] = nc;
      } else {
        a[k] = _mm256_blendv_epi8(na, a[k], repeat[k]);
        b[k] = _mm256_blendv_epi8(nb, b[k], repeat[k]);
        c[k] = _mm256_blendv_epi8(nc, c[k], repeat[k]);
      }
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
  const __m256i init = _mm256_set1_epi32(static_cast<int>(initial));
  for (uint32_t k = 0; k < Chains; ++k) {
    a[k] = _mm256_add_epi32(a[k], vAt(tail[0] + k * kLanes));
    b[k] = _mm256_add_epi32(b[k], vAt(tail[1] + k * kLanes));
    c[k] = _mm256_add_epi32(_mm256_add_epi32(c[k], init), vAt(tail[2] + k * kLanes));
    vMix(a[k], b[k], c[k]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * kLanes), _mm256_xor_si256(c[k], run[k]));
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

BRINDLE_TARGET_AVX512 inline __m512i wMixStep(__m512i x, __m512i y, __m512i z, __m512i shifted) {
  return _mm512_xor_si512(_mm512_sub_epi32(_mm512_sub_epi32(x, y), z), shifted);
}

BRINDLE_TARGET_AVX512 inline void wMix(__m512i& a, __m512i& b, __m512i& c) {
  a = wMixStep(a, b, c, _mm512_srli_epi32(c, 13));
  b = wMixStep(b, c, a, _mm512_slli_epi32(a, 8));
  c = wMixStep(c, a, b, _mm512_srli_epi32(b, 13));
  a = wMixStep(a, b, c, _mm512_srli_epi32(c, 12));
  b = wMixStep(b, c, a, _mm512_slli_epi32(a, 16));
  c = wMixStep(c, a, b, _mm512_srli_epi32(b, 5));
  a = wMixStep(a, b, c, _mm512_srli_epi32(c, 3));
  b = wMixStep(b, c, a, _mm512_slli_epi32(a, 10));
  c = wMixStep(c, a, b, _mm512_srli_epi32(b, 15));
}

// Two 8-lane transposes fill each 16-lane word (the VM's gathers are slow).
template <uint32_t Chains, bool ThreeBytes>
BRINDLE_TARGET_AVX512 void wPieceHashes(const uint8_t* const* rows, uint32_t length, uint32_t initial, uint32_t* out) {
  const uint32_t groups = length / kGroup;
  const uint32_t count = groups * 3;
  alignas(64) uint32_t words[Chains][kPieceWords][kWideLanes];
  // Transposes a chunk of 8 groups at a time, and asks for the bytes two chunks ahead, so that
  // the loads of later chunks overlap the mixes of earlier ones.
  constexpr uint32_t kChunk = 8 * kGroup;
  auto transpose = [&](uint32_t chunk) BRINDLE_TARGET_AVX2 {
    const uint32_t from = chunk * 24, to = from + 24 < count ? from + 24 : count;
    for (uint32_t k = 0; k < Chains; ++k) {
      for (uint32_t h = 0; h < 2; ++h) {
        vTranspose<kWideLanes>(rows + k * kWideLanes + h * kLanes, from, to,
                               reinterpret_cast<uint32_t(*)[kWideLanes]>(&words[k][0][h * kLanes]));
      }
    }
    const uint32_t ahead = (chunk + 2) * kChunk;
    if (ahead < length) {
      for (uint32_t i = 0; i < Chains * kWideLanes; ++i) {
        __builtin_prefetch(rows[i] + ahead);
        __builtin_prefetch(rows[i] + (ahead + 64 < length ? ahead + 64 : length - 1));
      }
    }
  };
  transpose(0);
  __m512i a[Chains], b[Chains], c[Chains], run[Chains];
  const __m512i golden = _mm512_set1_epi32(static_cast<int>(kGolden)), one = _mm512_set1_epi32(1);
  for (uint32_t k = 0; k < Chains; ++k) {
    a[k] = _mm512_add_epi32(golden, _mm512_load_si512(words[k][0]));
    b[k] = _mm512_add_epi32(golden, _mm512_load_si512(words[k][1]));
    c[k] = _mm512_load_si512(words[k][2]);
    wMix(a[k], b[k], c[k]);
    run[k] = _mm512_set1_epi32(-1);
  }
  for (uint32_t g = 1; g < groups; ++g) {
    if (g % 8 == 0) transpose(g / 8);
    for (uint32_t k = 0; k < Chains; ++k) {
      const uint32_t(*w)[kWideLanes] = words[k] + 3 * g;
      const __m512i k0 = _mm512_load_si512(w[0]), k1 = _mm512_load_si512(w[1]), k2 = _mm512_load_si512(w[2]);
      __mmask16 repeat;
      if constexpr (ThreeBytes) {
        repeat = _mm512_cmpeq_epi32_mask(k0, _mm512_load_si512(w[-3]));
        repeat = _mm512_mask_cmpeq_epi32_mask(repeat, k1, _mm512_load_si512(w[-2]));
        repeat = _mm512_mask_cmpeq_epi32_mask(repeat, k2, _mm512_load_si512(w[-1]));
      } else {
        const __m512i last = _mm512_load_si512(w[-1]);
        repeat = _mm512_cmpeq_epi32_mask(k0, last);
        repeat = _mm512_mask_cmpeq_epi32_mask(repeat, k1, last);
        repeat = _mm512_mask_cmpeq_epi32_mask(repeat, k2, last);
      }
      const __m512i shifted = _mm512_slli_epi32(run[k], 1);
      run[k] = _mm512_mask_or_epi32(shifted, repeat, shifted, one);
      __m512i na = _mm512_add_epi32(a[k], k0), nb = _mm512_add_epi32(b[k], k1), nc = _mm512_add_epi32(c[k], k2);
      wMix(na, nb, nc);
      // Repeating lanes keep their state.
      a[k] = _mm512_mask_mov_epi32(na, repeat, a[k]);
      b[k] = _mm512_mask_mov_epi32(nb, repeat, b[k]);
      c[k] = _mm512_mask_mov_epi32(nc, repeat, c[k]);
    }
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
  const __m512i init = _mm512_set1_epi32(static_cast<int>(initial));
  for (uint32_t k = 0; k < Chains; ++k) {
    a[k] = _mm512_add_epi32(a[k], _mm512_load_si512(tail[0] + k * kWideLanes));
    b[k] = _mm512_add_epi32(b[k], _mm512_load_si512(tail[1] + k * kWideLanes));
    c[k] = _mm512_add_epi32(_mm512_add_epi32(c[k], init), _mm512_load_si512(tail[2] + k * kWideLanes));
    wMix(a[k], b[k], c[k]);
    _mm512_storeu_si512(out + k * kWideLanes, _mm512_xor_si512(c[k], run[k]));
  }
}

#pragma GCC diagnostic pop

// Asks for rows [from, to) of a piece ahead: the transposes read 16 or 32 rows at once, a pattern
// the hardware prefetcher does not follow, and the mixes that come first hide the wait.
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
    std::memcpy(bytes, data, length);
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
  std::vector<uint32_t> pieces;
  try {
    pieces.resize(static_cast<size_t>(height) * piecesPerRow);
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  auto piece = three ? &BrindleCrc::pieceHash24 : &BrindleCrc::pieceHash32;
  const size_t stride = image.getStride();
  for (uint32_t done = 0, column = 0; done < rowBytes; ++column) {
    const uint32_t length = rowBytes - done >= kPiece ? kPiece : rowBytes - done;
    uint32_t* slot = pieces.data() + column;
    uint32_t y = 0;
#ifdef BRINDLE_AVX2
    // Column by column, the same piece of 32 or 16 rows (AVX-512), else 16 or 8 (AVX2) at once; a
    // short batch repeats its last row in the spare lanes and drops their results.
    if (length >= kGroup && height >= 12 && hasAvx512()) {
      prefetchRows(first, stride, done, length, 0, height < 2 * kWideLanes ? height : 2 * kWideLanes);
      while (y + 12 <= height) {
        const uint32_t lanes = height - y >= 24 ? 2 * kWideLanes : kWideLanes;
        prefetchRows(first, stride, done, length, y + lanes, height - y < 2 * lanes ? height : y + 2 * lanes);
        const uint8_t* rows[2 * kWideLanes];
        for (uint32_t i = 0; i < lanes; ++i) {
          const size_t at = y + i < height ? y + i : height - 1;
          rows[i] = first + at * stride + done;
        }
        uint32_t hashes[2 * kWideLanes];
        if (lanes == 2 * kWideLanes) {
          three ? wPieceHashes<2, true>(rows, length, 0, hashes) : wPieceHashes<2, false>(rows, length, 0, hashes);
        } else {
          three ? wPieceHashes<1, true>(rows, length, 0, hashes) : wPieceHashes<1, false>(rows, length, 0, hashes);
        }
        const uint32_t used = height - y < lanes ? height - y : lanes;
        for (uint32_t i = 0; i < used; ++i) slot[static_cast<size_t>(y + i) * piecesPerRow] = hashes[i];
        y += used;
      }
    }
    if (length >= kGroup && height - y >= 4 && hasAvx2()) {
      while (y + 4 <= height) {
        const uint32_t lanes = height - y >= 12 ? 2 * kLanes : kLanes;
        const uint8_t* rows[2 * kLanes];
        for (uint32_t i = 0; i < lanes; ++i) {
          const size_t at = y + i < height ? y + i : height - 1;
          rows[i] = first + at * stride + done;
        }
        uint32_t hashes[2 * kLanes];
        if (lanes == 2 * kLanes) {
          three ? vPieceHashes<2, true>(rows, length, 0, hashes) : vPieceHashes<2, false>(rows, length, 0, hashes);
        } else {
          three ? vPieceHashes<1, true>(rows, length, 0, hashes) : vPieceHashes<1, false>(rows, length, 0, hashes);
        }
        const uint32_t used = height - y < lanes ? height - y : lanes;
        for (uint32_t i = 0; i < used; ++i) slot[static_cast<size_t>(y + i) * piecesPerRow] = hashes[i];
        y += used;
      }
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
  const auto count = static_cast<uint32_t>(pieces.size() * 4);
  if constexpr (std::endian::native == std::endian::little) {
    hash64(count, reinterpret_cast<const uint8_t*>(pieces.data()), out);
    return ZTError::eNoError;
  }
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const uint32_t v = pieces[i];
    bytes[i * 4] = static_cast<uint8_t>(v);
    bytes[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
    bytes[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
    bytes[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
  }
  hash64(count, bytes.data(), out);
  return ZTError::eNoError;
}
