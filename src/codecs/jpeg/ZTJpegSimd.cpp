// The scan coder's AVX2 kernels: the islow DCT both ways, quantisation and colour conversion, each
// the same integer arithmetic as the scalar code in ZTJpegDct.cpp, eight lanes at a time.
#include <cstring>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegDecodeKernels.h"
#include "codecs/jpeg/ZTJpegSimdColour.h"
#include "codecs/jpeg/ZTJpegSimdToYcc.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JPEG_SIMD_AVX2 1
#define JPEG_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Scalar kernels over the per-sample functions.
uint64_t forwardQuantiseBlock(const uint8_t* samples, uint32_t stride, const uint16_t quant[64], int16_t out[64]) {
  int32_t coefficients[64];
  jpegdct::forwardDct(samples, stride, coefficients);
  uint64_t nonzero = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t divisor = quant[i] << 3;
    const int32_t t = coefficients[i];
    out[i] = static_cast<int16_t>(t < 0 ? -((-t + (divisor >> 1)) / divisor) : (t + (divisor >> 1)) / divisor);
    nonzero |= static_cast<uint64_t>(out[i] != 0) << jpegdct::kZigzag[i];
  }
  return nonzero;
}

void forwardQuantiseScalar(const uint8_t* a, const uint8_t* b, uint32_t stride, const jpegdct::Quantiser& quant,
                           int16_t outA[64], int16_t outB[64], uint64_t nonzero[2]) {
  nonzero[0] = forwardQuantiseBlock(a, stride, quant.quant, outA);
  nonzero[1] = forwardQuantiseBlock(b, stride, quant.quant, outB);
}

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

constexpr int32_t K0298 = 2446, K0390 = 3196, K0541 = 4433, K0765 = 6270, K0899 = 7373, K1175 = 9633,
                  K1501 = 12299, K1847 = 15137, K1961 = 16069, K2053 = 16819, K2562 = 20995, K3072 = 25172;

// Above this dequantised magnitude the inverse transform could leave 32 bits; the scalar code,
// in 64 bits, takes such (damaged) blocks.
constexpr int32_t kInverseLimit = 1100;

using V = __m256i;

#define JPEG_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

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

// The forward transform in 16-bit lanes, two blocks at once: the low half of each register holds
// a row (or column) of the first block, the high half the same of the second. The products go
// through 32-bit multiply-adds of coefficient pairs, whose sums are jfdctint's own: every
// intermediate value of 8-bit samples fits 16 bits (a column sum at most 8 x 4,096), so the
// results are the 32-bit ones.
using W = __m256i;

JPEG_INLINE_AVX2 void transpose16(W r[8]) {
  const W a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const W a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const W a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const W a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const W b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const W b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const W b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const W b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Constant pairs for _mm256_madd_epi16: the first weighs the even, the second the odd word.
constexpr int32_t pair(int32_t first, int32_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(first & 0xffff) | static_cast<uint32_t>(second) << 16);
}

// x * k.first + y * k.second, descaled by n, for the interleaved halves of x and y.
JPEG_INLINE_AVX2 W maddDescale(W lo, W hi, int32_t k, int n) {
  const W kk = _mm256_set1_epi32(k), round = _mm256_set1_epi32(1 << (n - 1));
  const W l = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, kk), round), n);
  const W h = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, kk), round), n);
  return _mm256_packs_epi32(l, h);
}

// x * k1.first + y * k1.second + z * k2.first + w * k2.second, descaled by n.
JPEG_INLINE_AVX2 W madd2Descale(W xyLo, W xyHi, int32_t k1, W zwLo, W zwHi, int32_t k2, int n) {
  const W a = _mm256_set1_epi32(k1), b = _mm256_set1_epi32(k2), round = _mm256_set1_epi32(1 << (n - 1));
  const W l = _mm256_add_epi32(_mm256_madd_epi16(xyLo, a), _mm256_madd_epi16(zwLo, b));
  const W h = _mm256_add_epi32(_mm256_madd_epi16(xyHi, a), _mm256_madd_epi16(zwHi, b));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(l, round), n),
                            _mm256_srai_epi32(_mm256_add_epi32(h, round), n));
}

// One pass of jfdctint over the lanes: v[i] is input i, the results go back in natural order.
JPEG_INLINE_AVX2 void forwardPass16(W v[8], bool first) {
  const W t0 = _mm256_add_epi16(v[0], v[7]), t7 = _mm256_sub_epi16(v[0], v[7]);
  const W t1 = _mm256_add_epi16(v[1], v[6]), t6 = _mm256_sub_epi16(v[1], v[6]);
  const W t2 = _mm256_add_epi16(v[2], v[5]), t5 = _mm256_sub_epi16(v[2], v[5]);
  const W t3 = _mm256_add_epi16(v[3], v[4]), t4 = _mm256_sub_epi16(v[3], v[4]);
  const W t10 = _mm256_add_epi16(t0, t3), t13 = _mm256_sub_epi16(t0, t3);
  const W t11 = _mm256_add_epi16(t1, t2), t12 = _mm256_sub_epi16(t1, t2);
  const int n = first ? 13 - 2 : 13 + 2;
  if (first) {
    // The samples come uncentred: only this sum holds their offset (eight times 128), the
    // differences cancel it.
    v[0] = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_add_epi16(t10, t11), _mm256_set1_epi16(1024)), 2);
    v[4] = _mm256_slli_epi16(_mm256_sub_epi16(t10, t11), 2);
  } else {
    const W two = _mm256_set1_epi16(2);
    v[0] = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(t10, t11), two), 2);
    v[4] = _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(t10, t11), two), 2);
  }
  // Even part: z1 = (t12 + t13) * 0.541 folded into the pairs.
  const W e0 = _mm256_unpacklo_epi16(t12, t13), e1 = _mm256_unpackhi_epi16(t12, t13);
  v[2] = maddDescale(e0, e1, pair(K0541, K0541 + K0765), n);
  v[6] = maddDescale(e0, e1, pair(K0541 - K1847, K0541), n);
  // Odd part: z5 = (z3 + z4) * 1.175 with z3 = t4 + t6, z4 = t5 + t7, folded likewise.
  const W z3 = _mm256_add_epi16(t4, t6), z4 = _mm256_add_epi16(t5, t7);
  const W zLo = _mm256_unpacklo_epi16(z3, z4), zHi = _mm256_unpackhi_epi16(z3, z4);
  const W aLo = _mm256_unpacklo_epi16(t4, t7), aHi = _mm256_unpackhi_epi16(t4, t7);
  const W bLo = _mm256_unpacklo_epi16(t5, t6), bHi = _mm256_unpackhi_epi16(t5, t6);
  const int32_t z3Pair = pair(K1175 - K1961, K1175), z4Pair = pair(K1175, K1175 - K0390);
  v[7] = madd2Descale(aLo, aHi, pair(K0298 - K0899, -K0899), zLo, zHi, z3Pair, n);
  v[1] = madd2Descale(aLo, aHi, pair(-K0899, K1501 - K0899), zLo, zHi, z4Pair, n);
  v[5] = madd2Descale(bLo, bHi, pair(K2053 - K2562, -K2562), zLo, zHi, z4Pair, n);
  v[3] = madd2Descale(bLo, bHi, pair(-K2562, K3072 - K2562), zLo, zHi, z3Pair, n);
}

// Byte shuffles from the natural order's four pieces of sixteen (j) to the zigzag order's (m).
struct ZigzagMasks {
  alignas(16) int8_t m[4][4][16];
  ZigzagMasks() {
    for (int k = 0; k < 64; ++k) {
      const int n = jpegdct::kNatural[k];
      for (int j = 0; j < 4; ++j) m[k / 16][j][k % 16] = static_cast<int8_t>(n / 16 == j ? n % 16 : -128);
    }
  }
};

const ZigzagMasks& zigzagMasks() {
  static const ZigzagMasks masks;
  return masks;
}

// Row r of a quantiser table in both halves.
JPEG_INLINE_AVX2 W tableRow(const uint16_t* table, int r) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + r * 8)));
}

// Two blocks' coefficients divided by quant * 8 with rounding: row r of `a` in the low half of
// qs[r], of `b` in the high half.
JPEG_INLINE_AVX2 void forwardRows(const uint8_t* a, const uint8_t* b, uint32_t stride, const jpegdct::Quantiser& quant,
                                  W qs[8]) {
  W v[8];
  #pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i rowA = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * stride));
    const __m128i rowB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * stride));
    v[r] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(rowA, rowB));
  }
  transpose16(v);  // lanes are rows: the row pass
  forwardPass16(v, true);
  transpose16(v);  // lanes are columns: the column pass
  forwardPass16(v, false);
  // |t| + correction stays below 65536, and the two multiplies give the rounded quotient exactly
  // for every such magnitude (makeQuantiser).
  #pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const W magnitude = _mm256_add_epi16(_mm256_abs_epi16(v[r]), tableRow(quant.correction, r));
    const W high = _mm256_mulhi_epu16(magnitude, tableRow(quant.reciprocal, r));
    const W q = _mm256_mulhi_epu16(high, tableRow(quant.scale, r));
    qs[r] = _mm256_sign_epi16(q, v[r]);
  }
}

JPEG_TARGET_AVX2 void forwardQuantiseAvx2(const uint8_t* a, const uint8_t* b, uint32_t stride,
                                          const jpegdct::Quantiser& quant, int16_t outA[64], int16_t outB[64],
                                          uint64_t nonzero[2]) {
  W rows[8];
  forwardRows(a, b, stride, quant, rows);
  W isZero[2], zeroBytes[4];
  #pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const W signedQ = rows[r];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + r * 8), _mm256_castsi256_si128(signedQ));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + r * 8), _mm256_extracti128_si256(signedQ, 1));
    isZero[r & 1] = _mm256_cmpeq_epi16(signedQ, _mm256_setzero_si256());
    // Rows r - 1 and r as bytes: the first block's in the low half, the second's in the high.
    if (r & 1) zeroBytes[r / 2] = _mm256_packs_epi16(isZero[0], isZero[1]);
  }
  // The flags to zigzag order, sixteen at a time from the four pieces of sixteen they come from.
  const ZigzagMasks& masks = zigzagMasks();
  uint64_t za = 0, zb = 0;
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    W z = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const W mask = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[m][j])));
      z = _mm256_or_si256(z, _mm256_shuffle_epi8(zeroBytes[j], mask));
    }
    const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(z));
    za |= static_cast<uint64_t>(bits & 0xffff) << (16 * m);
    zb |= static_cast<uint64_t>(bits >> 16) << (16 * m);
  }
  nonzero[0] = ~za;
  nonzero[1] = ~zb;
}

// AVX-512: each block's rows gathered into two 512-bit vectors and put in zigzag order by one
// word permutation per 32 coefficients; the zero test of those gives the mask in that order, and
// the magnitudes and values the block coder takes follow in the vectors.
#define JPEG_TARGET_ZIGZAG __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// g++ 12's own intrinsics header trips -Wuninitialized (its undefined-vector idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and -Werror refuses an unknown one
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// 32 coefficients to their magnitudes and values less one where negative.
JPEG_TARGET_ZIGZAG inline void symbols32(__m512i z, uint16_t* magnitude, uint16_t* value) {
  _mm512_storeu_si512(magnitude, _mm512_abs_epi16(z));
  _mm512_storeu_si512(value, _mm512_add_epi16(z, _mm512_srai_epi16(z, 15)));
}

JPEG_TARGET_ZIGZAG void forwardSymbolsAvx512(const uint8_t* a, const uint8_t* b, uint32_t stride,
                                             const jpegdct::Quantiser& quant, jpegdct::BlockSymbols out[2],
                                             uint64_t nonzero[2]) {
  W rows[8];
  forwardRows(a, b, stride, quant, rows);
  W first[4], second[4];  // rows 2i and 2i + 1 of each block
  #pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    first[i] = _mm256_permute2x128_si256(rows[2 * i], rows[2 * i + 1], 0x20);
    second[i] = _mm256_permute2x128_si256(rows[2 * i], rows[2 * i + 1], 0x31);
  }
  static const struct Order {
    alignas(64) int16_t natural[64];
    Order() {
      for (int k = 0; k < 64; ++k) natural[k] = static_cast<int16_t>(jpegdct::kNatural[k]);
    }
  } order;
  const __m512i low = _mm512_load_si512(order.natural), high = _mm512_load_si512(order.natural + 32);
  const W* halves[2] = {first, second};
  #pragma GCC unroll 2
  for (int n = 0; n < 2; ++n) {
    const W* h = halves[n];
    const __m512i top = _mm512_inserti64x4(_mm512_castsi256_si512(h[0]), h[1], 1);  // natural 0 to 31
    const __m512i bottom = _mm512_inserti64x4(_mm512_castsi256_si512(h[2]), h[3], 1);
    const __m512i zigzagLow = _mm512_permutex2var_epi16(top, low, bottom);
    const __m512i zigzagHigh = _mm512_permutex2var_epi16(top, high, bottom);
    nonzero[n] = static_cast<uint64_t>(_mm512_test_epi16_mask(zigzagLow, zigzagLow)) |
                 static_cast<uint64_t>(_mm512_test_epi16_mask(zigzagHigh, zigzagHigh)) << 32;
    symbols32(zigzagLow, out[n].magnitude, out[n].value);
    symbols32(zigzagHigh, out[n].magnitude + 32, out[n].value + 32);
    out[n].value[0] = static_cast<uint16_t>(_mm_extract_epi16(_mm512_castsi512_si128(zigzagLow), 0));
  }
}

#pragma GCC diagnostic pop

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
constexpr int32_t kPairLimit = 1024;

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
  // 640, else 0 (|x| stays far below 2^15 here).
  const W mask = _mm256_set1_epi16(1023), top = _mm256_set1_epi16(255), wildFrom = _mm256_set1_epi16(639);
  #pragma GCC unroll 8
  for (int r = 0; r < 8; r += 2) {
    W s[2];
    for (int k = 0; k < 2; ++k) {
      const W u = _mm256_and_si256(_mm256_add_epi16(v[r + k], _mm256_set1_epi16(128)), mask);
      s[k] = _mm256_andnot_si256(_mm256_cmpgt_epi16(u, wildFrom), _mm256_min_epi16(u, top));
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

// The rounded quotient of m by d = quant * 8 as floor((m + c) * r / 2^(16 + s)) with s = floor(log2 d):
// r = 2^(16 + s) / d rounded up when the fraction is above one half, else rounded down with
// c = d / 2 + 1 (for d a power of two r halved and s one less, c = d / 2). Checked against the
// division for every quant 1 to 255 and every m below 32,768.
void makeQuantiser(const uint16_t quant[64], Quantiser& out) {
  for (int i = 0; i < 64; ++i) {
    const uint32_t divisor = quant[i] << 3;
    int shift = 31 - __builtin_clz(divisor);
    uint64_t reciprocal = (uint64_t{1} << (16 + shift)) / divisor;
    const uint64_t rest = (uint64_t{1} << (16 + shift)) % divisor;
    uint32_t correction = divisor / 2;
    if (rest == 0) {
      reciprocal >>= 1;
      --shift;
    } else if (rest <= divisor / 2) {
      ++correction;
    } else {
      ++reciprocal;
    }
    out.quant[i] = quant[i];
    out.correction[i] = static_cast<uint16_t>(correction);
    out.reciprocal[i] = static_cast<uint16_t>(reciprocal);
    out.scale[i] = static_cast<uint16_t>(1u << (16 - shift));
  }
}

ForwardSymbols wideForwardSymbols() {
#ifdef JPEG_SIMD_AVX2
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has ? forwardSymbolsAvx512 : nullptr;
#else
  return nullptr;
#endif
}

const Kernels& scalarKernels() {
  static const Kernels k{forwardQuantiseScalar, inverseDct, inversePairScalar, toYccScalar, fromYccScalar, upsampleScalar, downsampleScalar};
  return k;
}

const Kernels* vectorKernels() {
#ifdef JPEG_SIMD_AVX2
  static const Kernels k{forwardQuantiseAvx2, inverseAvx2, inversePairAvx2, toYccAvx2, fromYccAvx2, upsampleAvx2, downsampleAvx2};
  static const bool has = __builtin_cpu_supports("avx2");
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
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512bw");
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
