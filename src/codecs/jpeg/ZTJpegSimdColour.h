// libjpeg's YCbCr to RGB in AVX2 16-bit lanes, sixteen pixels a step, for the colour kernels of
// the scan decoder (plain rows and rows merged with a layer). Weights above 16 bits are split
// into whole multiples of 65536 (added as such) and a rest that fits 16 bits, exact for the
// arithmetic shift that ends the sums, so the pixels are the scalar tables' own.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegDctInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JPEG_COLOUR_AVX2 1

namespace jpegdct::colour {

#define JPEG_COLOUR_INLINE __attribute__((target("avx2"), always_inline)) inline

constexpr int32_t kScale = 16;
constexpr int32_t weight(double x) { return static_cast<int32_t>(x * (1 << kScale) + 0.5); }
// A pair of words for _mm256_madd_epi16: the first weighs the even, the second the odd word.
constexpr int32_t words(int32_t first, int32_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(first & 0xffff) | static_cast<uint32_t>(second) << 16);
}

// A weight halved for _mm256_mulhrs_epi16, (x * (w / 2) + 16384) >> 15: one instruction instead of
// the high product and its rounding (four), and the same (x * w + 32768) >> 16 for every centred
// chroma byte x (checked below for red's and blue's weights; red's is odd).
constexpr int32_t halfWeight(int32_t w) { return w / 2; }
constexpr bool halfRoundsAlike(int32_t w) {
  if (halfWeight(w) < -32768 || halfWeight(w) > 32767) return false;
  for (int32_t x = -128; x < 128; ++x) {
    if ((x * w + 32768) >> 16 != (x * halfWeight(w) + 16384) >> 15) return false;
  }
  return true;
}
static_assert(halfRoundsAlike(weight(1.40200) - 65536) && halfRoundsAlike(weight(1.77200) - 65536));

struct FromYcc {
  __m256i kR, kB, kG, gRound, centre, order;
};

JPEG_COLOUR_INLINE FromYcc fromYccConstants(const ByteShifts& at) {
  FromYcc k;
  k.kR = _mm256_set1_epi16(static_cast<int16_t>(halfWeight(weight(1.40200) - 65536)));
  k.kB = _mm256_set1_epi16(static_cast<int16_t>(halfWeight(weight(1.77200) - 65536)));
  k.kG = _mm256_set1_epi32(words(-weight(0.34414), 65536 - weight(0.71414)));
  k.gRound = _mm256_set1_epi32(1 << (kScale - 1));
  k.centre = _mm256_set1_epi16(128);
  // Per pixel the bytes red, blue, green, zero of the interleaved words, in the layout's order.
  const uint32_t bytes = 0xffu << at.red | 0xffu << at.blue | 0xffu << at.green;
  const uint32_t placed = (0x03030303u & ~bytes) | 1u << at.blue | 2u << at.green;
  k.order = _mm256_add_epi8(_mm256_set1_epi32(static_cast<int>(placed)),
                            _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0c0c0c0c, 0, 0x04040404, 0x08080808,
                                              0x0c0c0c0c));
  return k;
}

// Sixteen pixels, the bytes the layout leaves out zero: the first eight in `first`.
JPEG_COLOUR_INLINE void fromYcc16(const FromYcc& k, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                  __m256i& first, __m256i& second) {
  const __m256i vy = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
  const __m256i vb = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))), k.centre);
  const __m256i vr = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr))), k.centre);
  const __m256i r = _mm256_add_epi16(_mm256_add_epi16(vy, vr), _mm256_mulhrs_epi16(vr, k.kR));
  const __m256i b = _mm256_add_epi16(_mm256_add_epi16(vy, vb), _mm256_mulhrs_epi16(vb, k.kB));
  const __m256i gLo = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(vb, vr), k.kG), k.gRound), kScale);
  const __m256i gHi = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(vb, vr), k.kG), k.gRound), kScale);
  const __m256i g = _mm256_add_epi16(_mm256_sub_epi16(vy, vr), _mm256_packs_epi32(gLo, gHi));
  // Saturated to bytes and interleaved as red, blue, green, zero; then the layout's order.
  const __m256i rg = _mm256_packus_epi16(r, g), b0 = _mm256_packus_epi16(b, _mm256_setzero_si256());
  const __m256i rb = _mm256_unpacklo_epi8(rg, b0), g0 = _mm256_unpackhi_epi8(rg, b0);
  const __m256i p0 = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(rb, g0), k.order);
  const __m256i p1 = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(rb, g0), k.order);
  first = _mm256_permute2x128_si256(p0, p1, 0x20);
  second = _mm256_permute2x128_si256(p0, p1, 0x31);
}

}  // namespace jpegdct::colour

#endif
