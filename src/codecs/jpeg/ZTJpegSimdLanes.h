// The islow DCT's fixed-point constants and the 16-bit lane steps that the AVX2 transforms of
// both directions share, and the forward kernels the kernel tables list.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegDctInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JPEG_SIMD_AVX2 1
#define JPEG_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#ifdef JPEG_SIMD_AVX2

#define JPEG_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace jpegdct::lanes {

constexpr int32_t K0298 = 2446, K0390 = 3196, K0541 = 4433, K0765 = 6270, K0899 = 7373, K1175 = 9633,
                  K1501 = 12299, K1847 = 15137, K1961 = 16069, K2053 = 16819, K2562 = 20995, K3072 = 25172;

// Two blocks at once in 16-bit lanes: the low half of each register holds a row (or column) of
// the first block, the high half the same of the second.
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

}  // namespace jpegdct::lanes

#endif

namespace jpegdct::lanes {

// Both blocks' coefficients divided by quant * 8 with rounding, and their nonzero masks in zigzag order.
void forwardQuantiseScalar(const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant,
                           int16_t outA[64], int16_t outB[64], uint64_t nonzero[2]);
#ifdef JPEG_SIMD_AVX2
void forwardQuantiseAvx2(const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant,
                         int16_t outA[64], int16_t outB[64], uint64_t nonzero[2]);
#endif

}  // namespace jpegdct::lanes
