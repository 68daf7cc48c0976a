// libjpeg's RGB to YCbCr in AVX2 32-bit lanes, eight pixels a step, for the scan coder's colour
// kernels: the fixed-point sums of the scalar tables as multiply-adds of (red, green) and
// (green, blue) word pairs; weights beyond 16 bits are split (0.587 in halves) or taken as shifts
// (0.5). The results are the scalar tables' own.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegSimdColour.h"

#ifdef JPEG_COLOUR_AVX2
#define JPEG_TOYCC_AVX2 1

namespace jpegdct::toycc {

#define JPEG_TOYCC_INLINE __attribute__((target("avx2"), always_inline)) inline

using colour::kScale;
using colour::weight;
using colour::words;

struct ToYcc {
  __m256i rgMask, gbMask, yRg, yGb, cbRg, crGb, half, chromaOffset;
};

// Word pairs of two bytes of each 32-bit pixel: byte `low` in the low word, `high` in the high
// (index bytes with the top bit set give zero, offset or not).
JPEG_TOYCC_INLINE __m256i pairMask(int low, int high) {
  const __m256i pattern = _mm256_set1_epi32(low | 0x80 << 8 | high << 16 | static_cast<int>(0x80u << 24));
  return _mm256_add_epi8(pattern, _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0c0c0c0c, 0, 0x04040404, 0x08080808,
                                                    0x0c0c0c0c));
}

JPEG_TOYCC_INLINE ToYcc toYccConstants(const ByteShifts& at) {
  ToYcc k;
  k.rgMask = pairMask(at.red / 8, at.green / 8);
  k.gbMask = pairMask(at.green / 8, at.blue / 8);
  const int32_t gHalf = weight(0.58700) / 2;
  k.yRg = _mm256_set1_epi32(words(weight(0.29900), gHalf));
  k.yGb = _mm256_set1_epi32(words(weight(0.58700) - gHalf, weight(0.11400)));
  k.cbRg = _mm256_set1_epi32(words(-weight(0.16874), -weight(0.33126)));
  k.crGb = _mm256_set1_epi32(words(-weight(0.41869), -weight(0.08131)));
  k.half = _mm256_set1_epi32(1 << (kScale - 1));
  k.chromaOffset = _mm256_set1_epi32((128 << kScale) + (1 << (kScale - 1)) - 1);
  return k;
}

// Eight pixels to their samples, one a 32-bit lane (0 to 255).
JPEG_TOYCC_INLINE void toYcc8(const ToYcc& k, __m256i p, __m256i& y, __m256i& cb, __m256i& cr) {
  const __m256i rg = _mm256_shuffle_epi8(p, k.rgMask), gb = _mm256_shuffle_epi8(p, k.gbMask);
  const __m256i vy =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, k.yRg), _mm256_madd_epi16(gb, k.yGb)), k.half);
  // 0.5 * 65536 times blue (the high word of gb) or red (the low word of rg).
  const __m256i blueHalf = _mm256_slli_epi32(_mm256_srli_epi32(gb, 16), kScale - 1);
  const __m256i redHalf = _mm256_srli_epi32(_mm256_slli_epi32(rg, 16), 1);
  const __m256i vcb = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, k.cbRg), blueHalf), k.chromaOffset);
  const __m256i vcr = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(gb, k.crGb), redHalf), k.chromaOffset);
  y = _mm256_srli_epi32(vy, kScale);
  cb = _mm256_srli_epi32(vcb, kScale);
  cr = _mm256_srli_epi32(vcr, kScale);
}

}  // namespace jpegdct::toycc

#endif
