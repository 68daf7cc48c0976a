// The scan decoder's colour pass merged with the tile's layer, scalar and AVX2, and the AVX-512
// pass that upsamples and converts a row pair at once; the results are identical.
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


#ifdef JPEG_COLOUR_AVX2

// g++ 12's own intrinsics header trips -Wuninitialized (its undefined-vector idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and -Werror refuses an unknown one
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define JPEG_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))
#define JPEG_WIDE_INLINE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni"), always_inline)) inline

// The row pair's constants: the colour weights of ZTJpegSimdColour.h in 32 lanes, and the byte
// permutations that put red, green and blue of 32 pixels into the layout's positions.
struct Wide {
  __m512i kR, kB, kG, gRound, centre, place[2], interleave, highWords;
  __m256i before, after;
  __mmask64 keep;
};

JPEG_WIDE_INLINE Wide wideConstants(const jpegdct::ByteShifts& at) {
  using jpegdct::colour::weight;
  Wide k;
  k.kR = _mm512_set1_epi16(static_cast<int16_t>(jpegdct::colour::halfWeight(weight(1.40200) - 65536)));
  k.kB = _mm512_set1_epi16(static_cast<int16_t>(jpegdct::colour::halfWeight(weight(1.77200) - 65536)));
  k.kG = _mm512_set1_epi32(jpegdct::colour::words(-weight(0.34414), 65536 - weight(0.71414)));
  k.gRound = _mm512_set1_epi32(1 << (jpegdct::colour::kScale - 1));
  k.centre = _mm512_set1_epi16(128);
  // After the packs each 16-byte lane holds eight pixels' red then green bytes (first source)
  // and blue (second source, +64): pixel p at 16 * (p / 8) + p % 8.
  const uint32_t offsets = 0u << at.red | 8u << at.green | 64u << at.blue;
  const __m512i base = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23),
                                          _mm512_set1_epi32(0x01010101));
  k.place[0] = _mm512_add_epi8(base, _mm512_set1_epi32(static_cast<int>(offsets)));
  k.place[1] = _mm512_add_epi8(k.place[0], _mm512_set1_epi8(32));
  const uint64_t nibble = 1u << (at.red / 8) | 1u << (at.green / 8) | 1u << (at.blue / 8);
  k.keep = nibble * 0x1111111111111111ull;
  // Even samples from the first source, odd from the second (at 32).
  k.interleave = _mm512_setr_epi32(0x00200000, 0x00210001, 0x00220002, 0x00230003, 0x00240004, 0x00250005,
                                   0x00260006, 0x00270007, 0x00280008, 0x00290009, 0x002a000a, 0x002b000b,
                                   0x002c000c, 0x002d000d, 0x002e000e, 0x002f000f);
  // The high words of the green sums, back in pixel order: per 16-byte lane four from the
  // first source's lane, then four from the second's (at 32).
  alignas(64) int16_t high[32];
  for (int j = 0; j < 32; ++j) high[j] = static_cast<int16_t>((j % 8 < 4 ? 0 : 32) + 2 * (j / 8 * 4 + j % 4) + 1);
  k.highWords = _mm512_load_si512(high);
  // A column's left neighbour: the last of the previous sixteen, then these; the right one likewise.
  k.before = _mm256_setr_epi16(15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
  k.after = _mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  return k;
}

// 3 x row + neighbour row of sixteen chroma columns from x, the lanes past the row's end
// repeating its last column (the filter's edge).
JPEG_WIDE_INLINE __m256i columnSums(const uint8_t* cur, const uint8_t* other, uint32_t x, uint32_t chromaWidth) {
  const uint32_t left = chromaWidth - x;
  if (left >= 16) {
    const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x)));
    const __m256i o = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(other + x)));
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(c, c), c), o);
  }
  const __mmask16 valid = static_cast<__mmask16>((1u << left) - 1);
  const __m256i c = _mm256_cvtepu8_epi16(_mm_maskz_loadu_epi8(valid, cur + x));
  const __m256i o = _mm256_cvtepu8_epi16(_mm_maskz_loadu_epi8(valid, other + x));
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(c, c), c), o);
  const __m256i last = _mm256_permutexvar_epi16(_mm256_set1_epi16(static_cast<int16_t>(left - 1)), sum);
  return _mm256_mask_mov_epi16(last, valid, sum);
}

// One chroma row's column sums toward one neighbour row: the previous sixteen columns, these
// and the next, as the filter reads its neighbours. (Named, not arrays: g++ keeps arrays of
// vectors on the stack.)
struct Sums {
  __m256i prev, cur, next;
};

JPEG_WIDE_INLINE Sums firstSums(const uint8_t* cur, const uint8_t* other, uint32_t chromaWidth) {
  Sums s;
  s.cur = columnSums(cur, other, 0, chromaWidth);
  s.prev = _mm256_permutexvar_epi16(_mm256_setzero_si256(), s.cur);
  s.next = s.cur;
  return s;
}

// The sums of the sixteen columns after x, or past the row's end its last column's.
JPEG_WIDE_INLINE void nextSums(Sums& s, const uint8_t* cur, const uint8_t* other, uint32_t x, uint32_t chromaWidth) {
  s.next = x + 16 < chromaWidth ? columnSums(cur, other, x + 16, chromaWidth)
                                : _mm256_permutexvar_epi16(_mm256_set1_epi16(15), s.cur);
}

JPEG_WIDE_INLINE void advance(Sums& s) {
  s.prev = s.cur;
  s.cur = s.next;
}

// The filter's 32 samples from sixteen column sums and their neighbours, as words.
JPEG_WIDE_INLINE __m512i triangle(const Wide& k, const Sums& s) {
  const __m256i prev = s.prev, cur = s.cur, next = s.next;
  const __m256i near = _mm256_add_epi16(_mm256_add_epi16(cur, cur), cur);
  const __m256i before = _mm256_permutex2var_epi16(prev, k.before, cur);
  const __m256i after = _mm256_permutex2var_epi16(cur, k.after, next);
  const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(near, before), _mm256_set1_epi16(8)), 4);
  const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(near, after), _mm256_set1_epi16(7)), 4);
  return _mm512_permutex2var_epi16(_mm512_zextsi256_si512(even), k.interleave, _mm512_zextsi256_si512(odd));
}

// 32 pixels of one row from its luma and chroma words; `count` of them stored (at most 32).
JPEG_WIDE_INLINE void widePixels(const Wide& k, const uint8_t* y, __m512i cb, __m512i cr, uint32_t count,
                                 const uint32_t* layer, uint32_t key, uint8_t* out) {
  const __mmask32 take = count >= 32 ? 0xFFFFFFFFu : static_cast<__mmask32>((1u << count) - 1);
  const __m256i luma = count >= 32 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y))
                                   : _mm256_maskz_loadu_epi8(take, y);
  const __m512i vy = _mm512_cvtepu8_epi16(luma);
  const __m512i vb = _mm512_sub_epi16(cb, k.centre), vr = _mm512_sub_epi16(cr, k.centre);
  const __m512i r = _mm512_add_epi16(_mm512_add_epi16(vy, vr), _mm512_mulhrs_epi16(vr, k.kR));
  const __m512i b = _mm512_add_epi16(_mm512_add_epi16(vy, vb), _mm512_mulhrs_epi16(vb, k.kB));
  // The sums' arithmetic shift by 16 is their high word (the term fits 16 bits).
  static_assert(jpegdct::colour::kScale == 16);
  const __m512i gLo = _mm512_dpwssd_epi32(k.gRound, _mm512_unpacklo_epi16(vb, vr), k.kG);
  const __m512i gHi = _mm512_dpwssd_epi32(k.gRound, _mm512_unpackhi_epi16(vb, vr), k.kG);
  const __m512i g = _mm512_add_epi16(_mm512_sub_epi16(vy, vr), _mm512_permutex2var_epi16(gLo, k.highWords, gHi));
  const __m512i rg = _mm512_packus_epi16(r, g), bb = _mm512_packus_epi16(b, b);
  const __mmask16 first = static_cast<__mmask16>(take), second = static_cast<__mmask16>(take >> 16);
  __m512i p0 = _mm512_maskz_permutex2var_epi8(k.keep, rg, k.place[0], bb);
  __m512i p1 = _mm512_maskz_permutex2var_epi8(k.keep, rg, k.place[1], bb);
  if (layer) {
    const __m512i keys = _mm512_set1_epi32(static_cast<int>(key));
    const bool full = count >= 32;
    const __m512i l0 = full ? _mm512_loadu_si512(layer) : _mm512_maskz_loadu_epi32(first, layer);
    const __m512i l1 = full ? _mm512_loadu_si512(layer + 16) : _mm512_maskz_loadu_epi32(second, layer + 16);
    p0 = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(l0, keys), l0, p0);
    p1 = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(l1, keys), l1, p1);
  }
  if (count >= 32) {
    _mm512_storeu_si512(out, p0);
    _mm512_storeu_si512(out + 64, p1);
    return;
  }
  _mm512_mask_storeu_epi32(out, first, p0);
  _mm512_mask_storeu_epi32(out + 64, second, p1);
}

// Sixteen chroma columns (32 pixels) a step; each plane's column sums of both rows stay in
// registers from one step to the next, so the filter reads its neighbours there.
JPEG_WIDE void rowPairAvx512(const jpegdct::RowPair& rows, uint32_t width, uint32_t chromaWidth,
                             const jpegdct::ByteShifts& at, uint32_t key) {
  const Wide k = wideConstants(at);
  const uint8_t *cb = rows.cb[1], *cr = rows.cr[1];
  Sums cbUp = firstSums(cb, rows.cb[0], chromaWidth), cbDown = firstSums(cb, rows.cb[2], chromaWidth);
  Sums crUp = firstSums(cr, rows.cr[0], chromaWidth), crDown = firstSums(cr, rows.cr[2], chromaWidth);
  for (uint32_t x = 0; 2 * x < width; x += 16) {
    nextSums(cbUp, cb, rows.cb[0], x, chromaWidth);
    nextSums(crUp, cr, rows.cr[0], x, chromaWidth);
    const uint32_t count = width - 2 * x;
    widePixels(k, rows.y[0] + 2 * x, triangle(k, cbUp), triangle(k, crUp), count,
               rows.layer[0] ? rows.layer[0] + 2 * x : nullptr, key, rows.out[0] + 8 * x);
    if (rows.out[1]) {
      nextSums(cbDown, cb, rows.cb[2], x, chromaWidth);
      nextSums(crDown, cr, rows.cr[2], x, chromaWidth);
      widePixels(k, rows.y[1] + 2 * x, triangle(k, cbDown), triangle(k, crDown), count,
                 rows.layer[1] ? rows.layer[1] + 2 * x : nullptr, key, rows.out[1] + 8 * x);
      advance(cbDown);
      advance(crDown);
    }
    advance(cbUp);
    advance(crUp);
  }
}

#pragma GCC diagnostic pop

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
  const bool has = ztCodecProcessor().avx2;
  return has ? &k : nullptr;
#else
  return nullptr;
#endif
}

const MergeKernels& mergeKernels() {
  const MergeKernels* vector = vectorMergeKernels();
  return vector && ztCodecsAvx2() ? *vector : scalarMergeKernels();
}

RowPairKernel wideRowPairKernel() {
#ifdef JPEG_COLOUR_AVX2
  const ZTCodecProcessor& p = ztCodecProcessor();
  return p.avx512vbmi && p.avx512vnni ? rowPairAvx512 : nullptr;
#else
  return nullptr;
#endif
}

RowPairKernel rowPairKernel() { return ztCodecsAvx512() ? wideRowPairKernel() : nullptr; }

}  // namespace jpegdct
