// The scan decoder's colour pass merged with the tile's layer, scalar and AVX2; the results are
// identical.
#include <cstring>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegDecodeKernels.h"
#include "codecs/jpeg/ZTJpegSimdColour.h"

namespace {

void fromYccMergeScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t count,
                        const jpegdct::ByteShifts& at, const uint32_t* layer, uint32_t key, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t p = layer[i];
    if (p == key) {
      uint8_t rgb[3];
      jpegdct::yccToRgb(y[i], cb[i], cr[i], rgb);
      p = static_cast<uint32_t>(rgb[0]) << at.red | static_cast<uint32_t>(rgb[1]) << at.green |
          static_cast<uint32_t>(rgb[2]) << at.blue;
    }
    std::memcpy(out + 4 * i, &p, 4);
  }
}

#ifdef JPEG_COLOUR_AVX2

// Sixteen pixels a step; a step without a key pixel is the layer's copy and converts nothing.
__attribute__((target("avx2"))) void fromYccMergeAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                      uint32_t count, const jpegdct::ByteShifts& at,
                                                      const uint32_t* layer, uint32_t key, uint8_t* out) {
  const jpegdct::colour::FromYcc k = jpegdct::colour::fromYccConstants(at);
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + i));
    __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + i + 8));
    const __m256i takeFirst = _mm256_cmpeq_epi32(first, keys), takeSecond = _mm256_cmpeq_epi32(second, keys);
    const __m256i any = _mm256_or_si256(takeFirst, takeSecond);
    if (!_mm256_testz_si256(any, any)) {
      __m256i a, b;
      jpegdct::colour::fromYcc16(k, y + i, cb + i, cr + i, a, b);
      first = _mm256_blendv_epi8(first, a, takeFirst);
      second = _mm256_blendv_epi8(second, b, takeSecond);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), second);
  }
  fromYccMergeScalar(y + i, cb + i, cr + i, count - i, at, layer + i, key, out + 4 * i);
}

#endif

}  // namespace

namespace jpegdct {

const MergeKernels& scalarMergeKernels() {
  static const MergeKernels k{fromYccMergeScalar};
  return k;
}

const MergeKernels* vectorMergeKernels() {
#ifdef JPEG_COLOUR_AVX2
  static const MergeKernels k{fromYccMergeAvx2};
  static const bool has = __builtin_cpu_supports("avx2");
  return has ? &k : nullptr;
#else
  return nullptr;
#endif
}

const MergeKernels& mergeKernels() {
  const MergeKernels* vector = vectorMergeKernels();
  return vector && ztCodecsAvx2() ? *vector : scalarMergeKernels();
}

}  // namespace jpegdct
