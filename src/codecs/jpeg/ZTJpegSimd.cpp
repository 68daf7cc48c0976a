// The scan coder's AVX2 kernels: the inverse islow DCT and the colour conversions, each the same
// integer arithmetic as the scalar code in ZTJpegDct.cpp, eight lanes at a time (the forward
// transform and quantisation are in ZTJpegSimdForward.cpp).
#include <cstring>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegDecodeKernels.h"
#include "codecs/jpeg/ZTJpegSimdColour.h"
#include "codecs/jpeg/ZTJpegSimdLanes.h"
#include "codecs/jpeg/ZTJpegSimdToYcc.h"

namespace {

// Scalar kernels over the per-sample functions.
void inversePairScalar(const int16_t a[64], const int16_t b[64], const uint16_t quant[64], uint8_t* outA,
                       uint8_t* outB, uint32_t stride) {
  jpegdct::inverseDct(a, quant, outA, stride);
  if (b != a) jpegdct::inverseDct(b, quant, outB, stride);
}

void toYccScalar(const uint32_t* pixels, uint32_t count, const jpegdct::ByteShifts& at, uint8_t* y, uint8_t* cb,
                 uint8_t* cr) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    jpegdct::rgbToYcc(static_cast<uint8_t>(p >> at.red), static_cast<uint8_t>(p >> at.green),
                      static_cast<uint8_t>(p >> at.blue), y[i], cb[i], cr[i]);
  }
}

void fromYccScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t count,
                   const jpegdct::ByteShifts& at, uint32_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t rgb[3];
    jpegdct::yccToRgb(y[i], cb[i], cr[i], rgb);
    out[i] = static_cast<uint32_t>(rgb[0]) << at.red | static_cast<uint32_t>(rgb[1]) << at.green |
             static_cast<uint32_t>(rgb[2]) << at.blue;
  }
}

// Each output sample weighs the nearer column three times the farther one; the edge columns
// stand in for their missing neighbours.
void upsampleScalar(const uint8_t* cur, const uint8_t* other, uint32_t width, int16_t* columns, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) columns[x + 1] = static_cast<int16_t>(cur[x] * 3 + other[x]);
  columns[0] = columns[1];
  columns[width + 1] = columns[width];
  for (uint32_t x = 0; x < width; ++x) {
    const int32_t near = columns[x + 1] * 3;
    out[2 * x] = static_cast<uint8_t>((near + columns[x] + 8) >> 4);
    out[2 * x + 1] = static_cast<uint8_t>((near + columns[x + 2] + 7) >> 4);
  }
}

void downsampleScalar(const uint8_t* a, const uint8_t* b, uint32_t width, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) {
    out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
  }
}

#ifdef JPEG_SIMD_AVX2

using namespace jpegdct::lanes;

// Above this dequantised magnitude the inverse transform could leave 32 bits; the scalar code,
// in 64 bits, takes such (damaged) blocks.
constexpr int32_t kInverseLimit = 1100;

using V = __m256i;

JPEG_TARGET_AVX2 inline V mulK(V a, int32_t k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }
JPEG_TARGET_AVX2 inline V addV(V a, V b) { return _mm256_add_epi32(a, b); }
JPEG_TARGET_AVX2 inline V subV(V a, V b) { return _mm256_sub_epi32(a, b); }
JPEG_TARGET_AVX2 inline V descaleV(V x, int n) {
  return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1 << (n - 1))), n);
}

JPEG_INLINE_AVX2 void transpose8x8(V r[8]) {
  const V t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const V t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const V t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const V t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One inverse pass over eight lanes (jidctint's column pass first, then its row pass).
JPEG_INLINE_AVX2 void inversePass(V v[8], int n) {
  const V z1 = mulK(addV(v[2], v[6]), K0541);
  const V t2 = subV(z1, mulK(v[6], K1847)), t3 = addV(z1, mulK(v[2], K0765));
  const V t0 = _mm256_slli_epi32(addV(v[0], v[4]), 13), t1 = _mm256_slli_epi32(subV(v[0], v[4]), 13);
  const V t10 = addV(t0, t3), t13 = subV(t0, t3), t11 = addV(t1, t2), t12 = subV(t1, t2);
  const V a0 = v[7], a1 = v[5], a2 = v[3], a3 = v[1];
  const V z5 = mulK(addV(addV(a0, a2), addV(a1, a3)), K1175);
  const V y1 = mulK(addV(a0, a3), -K0899), y2 = mulK(addV(a1, a2), -K2562);
  const V y3 = addV(mulK(addV(a0, a2), -K1961), z5), y4 = addV(mulK(addV(a1, a3), -K0390), z5);
  const V b0 = addV(mulK(a0, K0298), addV(y1, y3)), b1 = addV(mulK(a1, K2053), addV(y2, y4));
  const V b2 = addV(mulK(a2, K3072), addV(y2, y3)), b3 = addV(mulK(a3, K1501), addV(y1, y4));
  v[0] = descaleV(addV(t10, b3), n);
  v[7] = descaleV(subV(t10, b3), n);
  v[1] = descaleV(addV(t11, b2), n);
  v[6] = descaleV(subV(t11, b2), n);
  v[2] = descaleV(addV(t12, b1), n);
  v[5] = descaleV(subV(t12, b1), n);
  v[3] = descaleV(addV(t13, b0), n);
  v[4] = descaleV(subV(t13, b0), n);
}

// libjpeg's range limit: u = (x + 128) mod 1024 is the sample below 256, 255 below 640, else 0.
JPEG_TARGET_AVX2 inline V rangeLimitV(V x) {
  const V u = _mm256_and_si256(_mm256_add_epi32(x, _mm256_set1_epi32(128)), _mm256_set1_epi32(1023));
  const V high = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(255));
  const V wild = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(639));
  return _mm256_andnot_si256(wild, _mm256_blendv_epi8(u, _mm256_set1_epi32(255), high));
}

JPEG_TARGET_AVX2 void inverseAvx2(const int16_t in[64], const uint16_t quant[64], uint8_t* out, uint32_t stride) {
  V v[8];
  V largest = _mm256_setzero_si256();
  for (int r = 0; r < 8; ++r) {
    const V c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8)));
    const V q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + r * 8)));
    v[r] = _mm256_mullo_epi32(c, q);
    largest = _mm256_max_epi32(largest, _mm256_abs_epi32(v[r]));
  }
  if (!_mm256_testz_si256(_mm256_cmpgt_epi32(largest, _mm256_set1_epi32(kInverseLimit)), _mm256_set1_epi32(-1))) {
    jpegdct::inverseDct(in, quant, out, stride);
    return;
  }
  inversePass(v, 13 - 2);  // lanes are columns
  transpose8x8(v);
  inversePass(v, 13 + 2 + 3);  // lanes are rows
  for (int c = 0; c < 8; ++c) v[c] = rangeLimitV(v[c]);
  transpose8x8(v);
  for (int r = 0; r < 8; ++r) {
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v[r]), _mm256_extracti128_si256(v[r], 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(words, words));
  }
}

// The inverse transform in 16-bit lanes, two blocks at once as the forward one. With every
// dequantised value at most kPairLimit in magnitude the column pass's results stay below 2^15
// and the row pass's sums below 2^31 (the largest weight sum of a result is 61,214 / 2,048 of its
// input bound), so all of jidctint's values are the 32-bit ones; other blocks take inverseAvx2.
using jpegdct::kPairLimit;

// (a, b) word pairs times constant pairs, as the 32-bit halves of the eight lanes.
struct Halves {
  W lo, hi;
};
JPEG_INLINE_AVX2 Halves interleave(W a, W b) { return {_mm256_unpacklo_epi16(a, b), _mm256_unpackhi_epi16(a, b)}; }
JPEG_INLINE_AVX2 Halves maddPair(const Halves& x, int32_t k) {
  const W kk = _mm256_set1_epi32(k);
  return {_mm256_madd_epi16(x.lo, kk), _mm256_madd_epi16(x.hi, kk)};
}
JPEG_INLINE_AVX2 Halves plus(const Halves& a, const Halves& b) {
  return {_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)};
}
JPEG_INLINE_AVX2 Halves minus(const Halves& a, const Halves& b) {
  return {_mm256_sub_epi32(a.lo, b.lo), _mm256_sub_epi32(a.hi, b.hi)};
}
// Sums that already hold the rounding, shifted down and packed.
JPEG_INLINE_AVX2 W shiftPack16(const Halves& x, int n) {
  return _mm256_packs_epi32(_mm256_srai_epi32(x.lo, n), _mm256_srai_epi32(x.hi, n));
}

// One pass of jidctint over the lanes, v[i] input i; the odd part's products folded into pairs
// of (7, 1) and (5, 3). The descaling's rounding goes into the two even terms every result
// sums, not into each of the eight results (the same 32-bit sums).
JPEG_INLINE_AVX2 void inversePass16(W v[8], int n) {
  const Halves even04 = interleave(v[0], v[4]), even26 = interleave(v[2], v[6]);
  const Halves round = {_mm256_set1_epi32(1 << (n - 1)), _mm256_set1_epi32(1 << (n - 1))};
  const Halves t0 = plus(maddPair(even04, pair(8192, 8192)), round);
  const Halves t1 = plus(maddPair(even04, pair(8192, -8192)), round);
  const Halves t2 = maddPair(even26, pair(K0541, K0541 - K1847)), t3 = maddPair(even26, pair(K0541 + K0765, K0541));
  const Halves t10 = plus(t0, t3), t13 = minus(t0, t3), t11 = plus(t1, t2), t12 = minus(t1, t2);
  const Halves p = interleave(v[7], v[1]), q = interleave(v[5], v[3]);
  const Halves b0 = plus(maddPair(p, pair(K0298 - K0899 - K1961 + K1175, K1175 - K0899)),
                         maddPair(q, pair(K1175, K1175 - K1961)));
  const Halves b1 = plus(maddPair(p, pair(K1175, K1175 - K0390)),
                         maddPair(q, pair(K2053 - K2562 - K0390 + K1175, K1175 - K2562)));
  const Halves b2 = plus(maddPair(p, pair(K1175 - K1961, K1175)),
                         maddPair(q, pair(K1175 - K2562, K3072 - K2562 - K1961 + K1175)));
  const Halves b3 = plus(maddPair(p, pair(K1175 - K0899, K1501 - K0899 - K0390 + K1175)),
                         maddPair(q, pair(K1175 - K0390, K1175)));
  v[0] = shiftPack16(plus(t10, b3), n);
  v[7] = shiftPack16(minus(t10, b3), n);
  v[1] = shiftPack16(plus(t11, b2), n);
  v[6] = shiftPack16(minus(t11, b2), n);
  v[2] = shiftPack16(plus(t12, b1), n);
  v[5] = shiftPack16(minus(t12, b1), n);
  v[3] = shiftPack16(plus(t13, b0), n);
  v[4] = shiftPack16(minus(t13, b0), n);
}

// The body of both compilations below; with `limits` (kPairLimit / quant, see pairLimits) the
// range test is on the coefficients themselves, without the products' high words.
template <bool kLimited>
JPEG_INLINE_AVX2 void inversePairBody(const int16_t a[64], const int16_t b[64], const uint16_t quant[64],
                                      const uint16_t* limits, uint8_t* outA, uint8_t* outB, uint32_t stride) {
  W v[8];
  W outside = _mm256_setzero_si256();
  const W limit = _mm256_set1_epi16(kPairLimit);
  #pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i rowA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + r * 8));
    const __m128i rowB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + r * 8));
    const W c = _mm256_inserti128_si256(_mm256_castsi128_si256(rowA), rowB, 1);
    const W q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + r * 8)));
    const W low = _mm256_mullo_epi16(c, q);
    if constexpr (kLimited) {
      // |c| <= kPairLimit / q exactly when |c * q| <= kPairLimit; unsigned, so |-32768| counts.
      const W bound = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(limits + r * 8)));
      outside = _mm256_or_si256(outside, _mm256_subs_epu16(_mm256_abs_epi16(c), bound));
    } else {
      // The product in range exactly when its high word is the low word's sign and |low| <= limit.
      const W high = _mm256_mulhi_epi16(c, q);
      outside = _mm256_or_si256(outside, _mm256_xor_si256(high, _mm256_srai_epi16(low, 15)));
      outside = _mm256_or_si256(outside, _mm256_cmpgt_epi16(_mm256_abs_epi16(low), limit));
    }
    v[r] = low;
  }
  if (!_mm256_testz_si256(outside, outside)) {
    inverseAvx2(a, quant, outA, stride);
    if (b != a) inverseAvx2(b, quant, outB, stride);
    return;
  }
  inversePass16(v, 13 - 2);  // lanes are columns
  transpose16(v);
  inversePass16(v, 13 + 2 + 3);  // lanes are rows
  transpose16(v);
  // libjpeg's range limit in words: u = (x + 128) mod 1024 is the sample below 256, 255 below
  // 640, else 0; so u moved into [-384, 640) and saturated by the pack (|x| stays far below
  // 2^15 here).
  const W mask = _mm256_set1_epi16(1023), lift = _mm256_set1_epi16(512), drop = _mm256_set1_epi16(384);
  #pragma GCC unroll 8
  for (int r = 0; r < 8; r += 2) {
    W s[2];
    for (int k = 0; k < 2; ++k) {
      s[k] = _mm256_sub_epi16(_mm256_and_si256(_mm256_add_epi16(v[r + k], lift), mask), drop);
    }
    // Per half: the first block's rows r and r + 1, then the second's.
    const W bytes = _mm256_packus_epi16(s[0], s[1]);
    const __m128i lowHalf = _mm256_castsi256_si128(bytes), highHalf = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outA + r * stride), lowHalf);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outA + (r + 1) * stride), _mm_unpackhi_epi64(lowHalf, lowHalf));
    if (b == a) continue;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outB + r * stride), highHalf);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outB + (r + 1) * stride), _mm_unpackhi_epi64(highHalf, highHalf));
  }
}

JPEG_TARGET_AVX2 void inversePairAvx2(const int16_t a[64], const int16_t b[64], const uint16_t quant[64],
                                      uint8_t* outA, uint8_t* outB, uint32_t stride) {
  inversePairBody<false>(a, b, quant, nullptr, outA, outB, stride);
}

// The same with AVX-512's 32 vector registers (VL encodings), so the two blocks' rows and the
// pass's products stay in registers instead of spilling, and the limits' range test.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw"))) void inversePairWide(
    const int16_t a[64], const int16_t b[64], const uint16_t quant[64], const uint16_t limits[64], uint8_t* outA,
    uint8_t* outB, uint32_t stride) {
  inversePairBody<true>(a, b, quant, limits, outA, outB, stride);
}

// The low byte of each 32-bit lane, eight of them to `out`.
JPEG_TARGET_AVX2 inline void storeLowBytes(V x, uint8_t* out) {
  const V gathered = _mm256_shuffle_epi8(x, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                             0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const V joined = _mm256_permutevar8x32_epi32(gathered, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
}

// ZTJpegSimdToYcc.h's step, eight pixels at a time.
JPEG_TARGET_AVX2 void toYccAvx2(const uint32_t* pixels, uint32_t count, const jpegdct::ByteShifts& at, uint8_t* y,
                                uint8_t* cb, uint8_t* cr) {
  const jpegdct::toycc::ToYcc k = jpegdct::toycc::toYccConstants(at);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    V vy, vcb, vcr;
    jpegdct::toycc::toYcc8(k, _mm256_loadu_si256(reinterpret_cast<const V*>(pixels + i)), vy, vcb, vcr);
    storeLowBytes(vy, y + i);
    storeLowBytes(vcb, cb + i);
    storeLowBytes(vcr, cr + i);
  }
  toYccScalar(pixels + i, count - i, at, y + i, cb + i, cr + i);
}

// libjpeg's YCbCr to RGB, sixteen pixels at a time (ZTJpegSimdColour.h).
JPEG_TARGET_AVX2 void fromYccAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t count,
                                  const jpegdct::ByteShifts& at, uint32_t* out) {
  const jpegdct::colour::FromYcc k = jpegdct::colour::fromYccConstants(at);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    V first, second;
    jpegdct::colour::fromYcc16(k, y + i, cb + i, cr + i, first, second);
    _mm256_storeu_si256(reinterpret_cast<V*>(out + i), first);
    _mm256_storeu_si256(reinterpret_cast<V*>(out + i + 8), second);
  }
  fromYccScalar(y + i, cb + i, cr + i, count - i, at, out + i);
}

JPEG_TARGET_AVX2 void upsampleAvx2(const uint8_t* cur, const uint8_t* other, uint32_t width, int16_t* columns,
                                   uint8_t* out) {
  const V three = _mm256_set1_epi16(3);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const V c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x)));
    const V o = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(other + x)));
    _mm256_storeu_si256(reinterpret_cast<V*>(columns + x + 1), _mm256_add_epi16(_mm256_mullo_epi16(c, three), o));
  }
  for (; x < width; ++x) columns[x + 1] = static_cast<int16_t>(cur[x] * 3 + other[x]);
  columns[0] = columns[1];
  columns[width + 1] = columns[width];
  const V even = _mm256_set1_epi16(8), odd = _mm256_set1_epi16(7);
  for (x = 0; x + 16 <= width; x += 16) {
    const V before = _mm256_loadu_si256(reinterpret_cast<const V*>(columns + x));
    const V near = _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const V*>(columns + x + 1)), three);
    const V after = _mm256_loadu_si256(reinterpret_cast<const V*>(columns + x + 2));
    const V e = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(near, before), even), 4);
    const V d = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(near, after), odd), 4);
    // Both below 256: even in the low byte, odd in the high byte is their order in the row.
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 2 * x), _mm256_or_si256(e, _mm256_slli_epi16(d, 8)));
  }
  for (; x < width; ++x) {
    const int32_t near = columns[x + 1] * 3;
    out[2 * x] = static_cast<uint8_t>((near + columns[x] + 8) >> 4);
    out[2 * x + 1] = static_cast<uint8_t>((near + columns[x + 2] + 7) >> 4);
  }
}

JPEG_TARGET_AVX2 void downsampleAvx2(const uint8_t* a, const uint8_t* b, uint32_t width, uint8_t* out) {
  const V ones = _mm256_set1_epi8(1), bias = _mm256_set1_epi32(0x00020001);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // Byte pairs summed into words: one word per output sample.
    const V top = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const V*>(a + 2 * x)), ones);
    const V bottom = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const V*>(b + 2 * x)), ones);
    const V sum = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(top, bottom), bias), 2);
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
  }
  downsampleScalar(a + 2 * x, b + 2 * x, width - x, out + x);
}

#endif

}  // namespace

namespace jpegdct {

const Kernels& scalarKernels() {
  static const Kernels k{lanes::forwardQuantiseScalar, inverseDct, inversePairScalar, toYccScalar, fromYccScalar, upsampleScalar, downsampleScalar};
  return k;
}

const Kernels* vectorKernels() {
#ifdef JPEG_SIMD_AVX2
  static const Kernels k{lanes::forwardQuantiseAvx2, inverseAvx2, inversePairAvx2, toYccAvx2, fromYccAvx2, upsampleAvx2, downsampleAvx2};
  const bool has = ztCodecProcessor().avx2;
  return has ? &k : nullptr;
#else
  return nullptr;
#endif
}

void pairLimits(const uint16_t quant[64], uint16_t limits[64]) {
#ifdef JPEG_SIMD_AVX2
  for (int i = 0; i < 64; ++i) limits[i] = static_cast<uint16_t>(quant[i] ? kPairLimit / quant[i] : 0);
#else
  std::memset(limits, 0, 64 * sizeof(uint16_t));
#endif
}

InversePair wideInversePair() {
#ifdef JPEG_SIMD_AVX2
  const bool has = ztCodecProcessor().avx512;
  return has && ztCodecsAvx512() ? inversePairWide : nullptr;
#else
  return nullptr;
#endif
}

const Kernels& kernels() {
  const Kernels* vector = vectorKernels();
  return vector && ztCodecsAvx2() ? *vector : scalarKernels();
}

}  // namespace jpegdct
