// The forward transform and quantisation of the scan encoder: the scalar kernel over the
// per-sample functions, the AVX2 one two blocks at once, and the AVX-512 one that hands the block
// coder its coefficients in zigzag order.
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegSimdLanes.h"

namespace {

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

}  // namespace

namespace jpegdct::lanes {

void forwardQuantiseScalar(const uint8_t* a, const uint8_t* b, uint32_t stride, const jpegdct::Quantiser& quant,
                           int16_t outA[64], int16_t outB[64], uint64_t nonzero[2]) {
  nonzero[0] = forwardQuantiseBlock(a, stride, quant.quant, outA);
  nonzero[1] = forwardQuantiseBlock(b, stride, quant.quant, outB);
}

}  // namespace jpegdct::lanes

#ifdef JPEG_SIMD_AVX2

namespace {

using namespace jpegdct::lanes;

// The forward transform in 16-bit lanes, two blocks at once: the low half of each register holds
// a row (or column) of the first block, the high half the same of the second. The products go
// through 32-bit multiply-adds of coefficient pairs, whose sums are jfdctint's own: every
// intermediate value of 8-bit samples fits 16 bits (a column sum at most 8 x 4,096), so the
// results are the 32-bit ones.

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

}  // namespace

JPEG_TARGET_AVX2 void jpegdct::lanes::forwardQuantiseAvx2(const uint8_t* a, const uint8_t* b, uint32_t stride,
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

namespace {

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

}  // namespace

#endif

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
  const bool has = ztCodecProcessor().avx512;
  return has ? forwardSymbolsAvx512 : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace jpegdct
