// The scan coder's AVX2 kernels: the islow DCT both ways, quantisation and colour conversion, each
// the same integer arithmetic as the scalar code in ZTJpegDct.cpp, eight lanes at a time.
#include <cstring>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegDctInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JPEG_SIMD_AVX2 1
#define JPEG_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Scalar kernels over the per-sample functions.
uint64_t forwardQuantiseScalar(const uint8_t* samples, uint32_t stride, const uint16_t quant[64], int16_t out[64]) {
  int32_t coefficients[64];
  jpegdct::forwardDct(samples, stride, coefficients);
  uint64_t nonzero = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t divisor = quant[i] << 3;
    const int32_t t = coefficients[i];
    out[i] = static_cast<int16_t>(t < 0 ? -((-t + (divisor >> 1)) / divisor) : (t + (divisor >> 1)) / divisor);
    nonzero |= static_cast<uint64_t>(out[i] != 0) << i;
  }
  return nonzero;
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

constexpr int32_t kFixScale = 16;
constexpr int32_t fixed(double x) { return static_cast<int32_t>(x * (1 << kFixScale) + 0.5); }

constexpr int32_t K0298 = 2446, K0390 = 3196, K0541 = 4433, K0765 = 6270, K0899 = 7373, K1175 = 9633,
                  K1501 = 12299, K1847 = 15137, K1961 = 16069, K2053 = 16819, K2562 = 20995, K3072 = 25172;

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

JPEG_TARGET_AVX2 void transpose8x8(V r[8]) {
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

// One forward pass over eight lanes: v[i] is input i, results go back in natural index order,
// scaled as jfdctint's row pass (first) or column pass.
JPEG_TARGET_AVX2 void forwardPass(V v[8], bool first) {
  const V t0 = addV(v[0], v[7]), t7 = subV(v[0], v[7]), t1 = addV(v[1], v[6]), t6 = subV(v[1], v[6]);
  const V t2 = addV(v[2], v[5]), t5 = subV(v[2], v[5]), t3 = addV(v[3], v[4]), t4 = subV(v[3], v[4]);
  const V t10 = addV(t0, t3), t13 = subV(t0, t3), t11 = addV(t1, t2), t12 = subV(t1, t2);
  const int n = first ? 13 - 2 : 13 + 2;
  if (first) {
    v[0] = _mm256_slli_epi32(addV(t10, t11), 2);
    v[4] = _mm256_slli_epi32(subV(t10, t11), 2);
  } else {
    v[0] = descaleV(addV(t10, t11), 2);
    v[4] = descaleV(subV(t10, t11), 2);
  }
  const V z1 = mulK(addV(t12, t13), K0541);
  v[2] = descaleV(addV(z1, mulK(t13, K0765)), n);
  v[6] = descaleV(subV(z1, mulK(t12, K1847)), n);
  const V z5 = mulK(addV(addV(t4, t6), addV(t5, t7)), K1175);
  const V y1 = mulK(addV(t4, t7), -K0899), y2 = mulK(addV(t5, t6), -K2562);
  const V y3 = addV(mulK(addV(t4, t6), -K1961), z5), y4 = addV(mulK(addV(t5, t7), -K0390), z5);
  v[7] = descaleV(addV(mulK(t4, K0298), addV(y1, y3)), n);
  v[5] = descaleV(addV(mulK(t5, K2053), addV(y2, y4)), n);
  v[3] = descaleV(addV(mulK(t6, K3072), addV(y2, y3)), n);
  v[1] = descaleV(addV(mulK(t7, K1501), addV(y1, y4)), n);
}

JPEG_TARGET_AVX2 uint64_t forwardQuantiseAvx2(const uint8_t* samples, uint32_t stride, const uint16_t quant[64],
                                              int16_t out[64]) {
  V v[8];
  const V centre = _mm256_set1_epi32(128);
  for (int r = 0; r < 8; ++r) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r * stride));
    v[r] = _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), centre);
  }
  transpose8x8(v);  // lanes are rows: the row pass
  forwardPass(v, true);
  transpose8x8(v);  // lanes are columns: the column pass
  forwardPass(v, false);
  // Rounded division by quant * 8 in single precision is exact: both operands are below 2^24.
  uint64_t zero = 0;
  for (int r = 0; r < 8; ++r) {
    const V divisor = _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + r * 8))), 3);
    const V magnitude = _mm256_add_epi32(_mm256_abs_epi32(v[r]), _mm256_srli_epi32(divisor, 1));
    const V q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(magnitude), _mm256_cvtepi32_ps(divisor)));
    const V signedQ = _mm256_sign_epi32(q, v[r]);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(signedQ), _mm256_extracti128_si256(signedQ, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * 8), packed);
    const __m128i isZero = _mm_cmpeq_epi16(packed, _mm_setzero_si128());
    zero |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(isZero, isZero)) & 0xff) << (8 * r);
  }
  return ~zero;
}

// One inverse pass over eight lanes (jidctint's column pass first, then its row pass).
JPEG_TARGET_AVX2 void inversePass(V v[8], int n) {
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

// The low byte of each 32-bit lane, eight of them to `out`.
JPEG_TARGET_AVX2 inline void storeLowBytes(V x, uint8_t* out) {
  const V gathered = _mm256_shuffle_epi8(x, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                             0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const V joined = _mm256_permutevar8x32_epi32(gathered, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
}

JPEG_TARGET_AVX2 void toYccAvx2(const uint32_t* pixels, uint32_t count, const jpegdct::ByteShifts& at, uint8_t* y,
                                uint8_t* cb, uint8_t* cr) {
  const __m128i sr = _mm_cvtsi32_si128(at.red), sg = _mm_cvtsi32_si128(at.green), sb = _mm_cvtsi32_si128(at.blue);
  const V byte = _mm256_set1_epi32(255);
  const V half = _mm256_set1_epi32(1 << (kFixScale - 1));
  const V chromaOffset = _mm256_set1_epi32((128 << kFixScale) + (1 << (kFixScale - 1)) - 1);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const V p = _mm256_loadu_si256(reinterpret_cast<const V*>(pixels + i));
    const V r = _mm256_and_si256(_mm256_srl_epi32(p, sr), byte);
    const V g = _mm256_and_si256(_mm256_srl_epi32(p, sg), byte);
    const V b = _mm256_and_si256(_mm256_srl_epi32(p, sb), byte);
    const V vy = addV(addV(mulK(r, fixed(0.29900)), mulK(g, fixed(0.58700))), addV(mulK(b, fixed(0.11400)), half));
    const V vcb = addV(addV(mulK(r, -fixed(0.16874)), mulK(g, -fixed(0.33126))), addV(mulK(b, fixed(0.50000)), chromaOffset));
    const V vcr = addV(addV(mulK(r, fixed(0.50000)), mulK(g, -fixed(0.41869))), addV(mulK(b, -fixed(0.08131)), chromaOffset));
    storeLowBytes(_mm256_srli_epi32(vy, kFixScale), y + i);
    storeLowBytes(_mm256_srli_epi32(vcb, kFixScale), cb + i);
    storeLowBytes(_mm256_srli_epi32(vcr, kFixScale), cr + i);
  }
  toYccScalar(pixels + i, count - i, at, y + i, cb + i, cr + i);
}

JPEG_TARGET_AVX2 inline V clampByte(V x) {
  return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

JPEG_TARGET_AVX2 void fromYccAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t count,
                                  const jpegdct::ByteShifts& at, uint32_t* out) {
  const __m128i sr = _mm_cvtsi32_si128(at.red), sg = _mm_cvtsi32_si128(at.green), sb = _mm_cvtsi32_si128(at.blue);
  const V centre = _mm256_set1_epi32(128), half = _mm256_set1_epi32(1 << (kFixScale - 1));
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const V vy = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i)));
    const V vb = subV(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i))), centre);
    const V vr = subV(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i))), centre);
    const V r = clampByte(addV(vy, _mm256_srai_epi32(addV(mulK(vr, fixed(1.40200)), half), kFixScale)));
    const V g = clampByte(addV(vy, _mm256_srai_epi32(addV(addV(mulK(vb, -fixed(0.34414)), half), mulK(vr, -fixed(0.71414))), kFixScale)));
    const V b = clampByte(addV(vy, _mm256_srai_epi32(addV(mulK(vb, fixed(1.77200)), half), kFixScale)));
    const V p = _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi32(r, sr), _mm256_sll_epi32(g, sg)), _mm256_sll_epi32(b, sb));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + i), p);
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
  static const Kernels k{forwardQuantiseScalar, inverseDct, toYccScalar, fromYccScalar, upsampleScalar, downsampleScalar};
  return k;
}

const Kernels* vectorKernels() {
#ifdef JPEG_SIMD_AVX2
  static const Kernels k{forwardQuantiseAvx2, inverseAvx2, toYccAvx2, fromYccAvx2, upsampleAvx2, downsampleAvx2};
  static const bool has = __builtin_cpu_supports("avx2");
  return has ? &k : nullptr;
#else
  return nullptr;
#endif
}

const Kernels& kernels() {
  const Kernels* vector = vectorKernels();
  return vector && ztCodecsAvx2() ? *vector : scalarKernels();
}

}  // namespace jpegdct
