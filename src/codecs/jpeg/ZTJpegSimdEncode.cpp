// The scan coder's colour conversion of a row pair with the 2 x 2 downsampling, scalar and AVX2;
// the results are identical, and those of toYcc followed by downsampleRow.
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegEncodeKernels.h"
#include "codecs/jpeg/ZTJpegSimdToYcc.h"

namespace {

// Columns [from, count) of the pair; `from` even, so the rounding bias follows the column.
void toYccPairScalar(const uint32_t* above, const uint32_t* below, uint32_t from, uint32_t count,
                     const jpegdct::ByteShifts& at, uint8_t* yAbove, uint8_t* yBelow, uint8_t* cb, uint8_t* cr) {
  for (uint32_t x = from; x + 2 <= count; x += 2) {
    int32_t cbSum = 1 + ((x / 2) & 1), crSum = cbSum;
    const uint32_t* rows[2] = {above, below};
    uint8_t* lumas[2] = {yAbove, yBelow};
    for (int r = 0; r < 2; ++r) {
      for (uint32_t i = x; i < x + 2; ++i) {
        const uint32_t p = rows[r][i];
        uint8_t b, c;
        jpegdct::rgbToYcc(static_cast<uint8_t>(p >> at.red), static_cast<uint8_t>(p >> at.green),
                          static_cast<uint8_t>(p >> at.blue), lumas[r][i], b, c);
        cbSum += b;
        crSum += c;
      }
    }
    cb[x / 2] = static_cast<uint8_t>(cbSum >> 2);
    cr[x / 2] = static_cast<uint8_t>(crSum >> 2);
  }
}

void toYccPairPlain(const uint32_t* above, const uint32_t* below, uint32_t count, const jpegdct::ByteShifts& at,
                    uint8_t* yAbove, uint8_t* yBelow, uint8_t* cb, uint8_t* cr) {
  toYccPairScalar(above, below, 0, count, at, yAbove, yBelow, cb, cr);
}

// The pairs one by one through a kernel of one pair.
template <void (*kPair)(const uint32_t*, const uint32_t*, uint32_t, const jpegdct::ByteShifts&, uint8_t*, uint8_t*,
                        uint8_t*, uint8_t*)>
void eachPair(const jpegdct::PairRows* pairs, uint32_t n, uint32_t count, const jpegdct::ByteShifts& at) {
  for (uint32_t i = 0; i < n; ++i) {
    const jpegdct::PairRows& p = pairs[i];
    kPair(p.above, p.below, count, at, p.yAbove, p.yBelow, p.cb, p.cr);
  }
}

#ifdef JPEG_TOYCC_AVX2

#define JPEG_PAIR_INLINE __attribute__((target("avx2"), always_inline)) inline

JPEG_PAIR_INLINE __m256i load(const uint32_t* pixels) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

// Sixteen luma samples in 32-bit lanes (two vectors per row) to bytes, both rows stored.
JPEG_PAIR_INLINE void storeLuma(__m256i a0, __m256i a1, __m256i b0, __m256i b1, uint8_t* yAbove, uint8_t* yBelow) {
  // Words by lane: a0-3 a8-11 | a4-7 a12-15; the bytes then: a0-3 a8-11 b0-3 b8-11 | a4-7 ...
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a0, a1), _mm256_packus_epi32(b0, b1));
  const __m256i rows = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(yAbove), _mm256_castsi256_si128(rows));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(yBelow), _mm256_extracti128_si256(rows, 1));
}

JPEG_PAIR_INLINE void pairAvx2(const jpegdct::toycc::ToYcc& k, const uint32_t* above, const uint32_t* below,
                               uint32_t count, const jpegdct::ByteShifts& at, uint8_t* yAbove, uint8_t* yBelow,
                               uint8_t* cb, uint8_t* cr) {
  // The pair sums come in the order 0 1 4 5 | 2 3 6 7: the bias alternates all the same.
  const __m256i bias = _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2);
  // Bytes cb 0 1 4 5, cr 0 1 4 5 | cb 2 3 6 7, cr 2 3 6 7 to cb 0-7, cr 0-7 (the lanes ORed).
  const __m256i order = _mm256_setr_epi8(0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7, -1, -1,  //
                                         -1, -1, 0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7);
  uint32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    // Named values, not arrays: the compiler keeps these in registers.
    __m256i ya0, cba0, cra0, yb0, cbb0, crb0, ya1, cba1, cra1, yb1, cbb1, crb1;
    jpegdct::toycc::toYcc8(k, load(above + x), ya0, cba0, cra0);
    jpegdct::toycc::toYcc8(k, load(below + x), yb0, cbb0, crb0);
    const __m256i cbLow = _mm256_add_epi32(cba0, cbb0), crLow = _mm256_add_epi32(cra0, crb0);
    jpegdct::toycc::toYcc8(k, load(above + x + 8), ya1, cba1, cra1);
    jpegdct::toycc::toYcc8(k, load(below + x + 8), yb1, cbb1, crb1);
    storeLuma(ya0, ya1, yb0, yb1, yAbove + x, yBelow + x);
    const __m256i cbSum = _mm256_hadd_epi32(cbLow, _mm256_add_epi32(cba1, cbb1));
    const __m256i crSum = _mm256_hadd_epi32(crLow, _mm256_add_epi32(cra1, crb1));
    const __m256i cbOut = _mm256_srli_epi32(_mm256_add_epi32(cbSum, bias), 2);
    const __m256i crOut = _mm256_srli_epi32(_mm256_add_epi32(crSum, bias), 2);
    const __m256i words = _mm256_packus_epi32(cbOut, crOut);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_packus_epi16(words, words), order);
    const __m128i both = _mm_or_si128(_mm256_castsi256_si128(spread), _mm256_extracti128_si256(spread, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_unpackhi_epi64(both, both));
  }
  toYccPairScalar(above, below, x, count, at, yAbove, yBelow, cb, cr);
}

__attribute__((target("avx2"))) void toYccPairAvx2(const uint32_t* above, const uint32_t* below, uint32_t count,
                                                   const jpegdct::ByteShifts& at, uint8_t* yAbove, uint8_t* yBelow,
                                                   uint8_t* cb, uint8_t* cr) {
  pairAvx2(jpegdct::toycc::toYccConstants(at), above, below, count, at, yAbove, yBelow, cb, cr);
}

__attribute__((target("avx2"))) void toYccPairsAvx2(const jpegdct::PairRows* pairs, uint32_t n, uint32_t count,
                                                    const jpegdct::ByteShifts& at) {
  const jpegdct::toycc::ToYcc k = jpegdct::toycc::toYccConstants(at);
  for (uint32_t i = 0; i < n; ++i) {
    const jpegdct::PairRows& p = pairs[i];
    pairAvx2(k, p.above, p.below, count, at, p.yAbove, p.yBelow, p.cb, p.cr);
  }
}

#define JPEG_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

// g++ 12's own intrinsics header trips -Wuninitialized (its undefined-vector idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and -Werror refuses an unknown one
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same 256 bits in both halves.
JPEG_TARGET_AVX512 inline __m512i both(__m256i v) { return _mm512_broadcast_i64x4(v); }

// x + madd(a, b); with VNNI one instruction (the same sum: no saturation in this form). Both forms
// are compiled for VNNI, whose only instructions are such dot products: the plain one has none.
template <bool kVnni>
__attribute__((target("avx512f,avx512bw,avx512vnni"), always_inline)) inline __m512i maddAdd(__m512i x, __m512i a,
                                                                                            __m512i b) {
  if constexpr (kVnni) return _mm512_dpwssd_epi32(x, a, b);
  return _mm512_add_epi32(x, _mm512_madd_epi16(a, b));
}

// toYcc8 sixteen pixels wide, on ToYcc's constants (the same in both halves).
struct ToYcc16 {
  __m512i rgMask, gbMask, yRg, yGb, cbRg, crGb, half, chromaOffset;
  JPEG_TARGET_AVX512 explicit ToYcc16(const jpegdct::toycc::ToYcc& k)
      : rgMask(both(k.rgMask)), gbMask(both(k.gbMask)),
        yRg(both(k.yRg)), yGb(both(k.yGb)), cbRg(both(k.cbRg)),
        crGb(both(k.crGb)), half(both(k.half)),
        chromaOffset(both(k.chromaOffset)) {}
  template <bool kVnni>
  __attribute__((target("avx512f,avx512bw,avx512vnni"), always_inline)) inline void of(const uint32_t* pixels,
                                                                                       __m512i& y, __m512i& cb,
                                                                                       __m512i& cr) const {
    const __m512i p = _mm512_loadu_si512(pixels);
    const __m512i rg = _mm512_shuffle_epi8(p, rgMask), gb = _mm512_shuffle_epi8(p, gbMask);
    const __m512i vy = maddAdd<kVnni>(maddAdd<kVnni>(half, rg, yRg), gb, yGb);
    const __m512i blueHalf = _mm512_slli_epi32(_mm512_srli_epi32(gb, 16), jpegdct::toycc::kScale - 1);
    const __m512i redHalf = _mm512_srli_epi32(_mm512_slli_epi32(rg, 16), 1);
    y = _mm512_srli_epi32(vy, jpegdct::toycc::kScale);
    cb = _mm512_srli_epi32(maddAdd<kVnni>(_mm512_add_epi32(blueHalf, chromaOffset), rg, cbRg), jpegdct::toycc::kScale);
    cr = _mm512_srli_epi32(maddAdd<kVnni>(_mm512_add_epi32(redHalf, chromaOffset), gb, crGb), jpegdct::toycc::kScale);
  }
};

// A column pair's four samples summed into the low half of a 64-bit lane, biased and shifted; the
// down-converting store keeps each lane's low byte.
JPEG_TARGET_AVX512 inline void storeDownsampled(__m512i above, __m512i below, __m512i bias, uint8_t* out) {
  const __m512i column = _mm512_add_epi32(above, below);
  const __m512i pair = _mm512_add_epi32(column, _mm512_srli_epi64(column, 32));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm512_cvtepi64_epi8(_mm512_srli_epi32(_mm512_add_epi32(pair, bias), 2)));
}

#define JPEG_TARGET_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

// The columns of a pair a multiple of sixteen covers.
template <bool kVnni>
__attribute__((target("avx512f,avx512bw,avx512vnni"), always_inline)) inline uint32_t pairAvx512(
    const ToYcc16& k, __m512i bias, const jpegdct::PairRows p, uint32_t count) {
  uint32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m512i ya, cba, cra, yb, cbb, crb;
    k.of<kVnni>(p.above + x, ya, cba, cra);
    k.of<kVnni>(p.below + x, yb, cbb, crb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.yAbove + x), _mm512_cvtepi32_epi8(ya));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.yBelow + x), _mm512_cvtepi32_epi8(yb));
    storeDownsampled(cba, cbb, bias, p.cb + x / 2);
    storeDownsampled(cra, crb, bias, p.cr + x / 2);
  }
  return x;
}

// The last < 16 columns as toYccPairAvx2 does them; x is a multiple of 16, so the bias's
// alternation goes on unchanged.
inline void pairTail(const jpegdct::PairRows& p, uint32_t x, uint32_t count, const jpegdct::ByteShifts& at) {
  if (x < count) {
    toYccPairAvx2(p.above + x, p.below + x, count - x, at, p.yAbove + x, p.yBelow + x, p.cb + x / 2, p.cr + x / 2);
  }
}

// Sixteen pixels of each row a step, the rest as toYccPairAvx2 does it.
template <bool kVnni>
JPEG_TARGET_VNNI void toYccPairAvx512(const uint32_t* above, const uint32_t* below, uint32_t count,
                                      const jpegdct::ByteShifts& at, uint8_t* yAbove, uint8_t* yBelow, uint8_t* cb,
                                      uint8_t* cr) {
  const ToYcc16 k(jpegdct::toycc::toYccConstants(at));
  const jpegdct::PairRows p{above, below, yAbove, yBelow, cb, cr};
  pairTail(p, pairAvx512<kVnni>(k, _mm512_setr_epi64(1, 2, 1, 2, 1, 2, 1, 2), p, count), count, at);
}

template <bool kVnni>
JPEG_TARGET_VNNI void toYccPairsAvx512(const jpegdct::PairRows* pairs, uint32_t n, uint32_t count,
                                       const jpegdct::ByteShifts& at) {
  const ToYcc16 k(jpegdct::toycc::toYccConstants(at));
  const __m512i bias = _mm512_setr_epi64(1, 2, 1, 2, 1, 2, 1, 2);
  for (uint32_t i = 0; i < n; ++i) pairTail(pairs[i], pairAvx512<kVnni>(k, bias, pairs[i], count), count, at);
}
#pragma GCC diagnostic pop

#endif

}  // namespace

namespace jpegdct {

const PairKernels& scalarPairKernels() {
  static const PairKernels k{toYccPairPlain, eachPair<toYccPairPlain>};
  return k;
}

const PairKernels* vectorPairKernels() {
#ifdef JPEG_TOYCC_AVX2
  static const PairKernels k{toYccPairAvx2, toYccPairsAvx2};
  const bool has = ztCodecProcessor().avx2;
  return has ? &k : nullptr;
#else
  return nullptr;
#endif
}

const PairKernels* widePairKernels() {
#ifdef JPEG_TOYCC_AVX2
  static const PairKernels plain{toYccPairAvx512<false>, toYccPairsAvx512<false>},
      vnni{toYccPairAvx512<true>, toYccPairsAvx512<true>};
  if (!ztCodecProcessor().avx512) return nullptr;
  return ztCodecProcessor().avx512vnni ? &vnni : &plain;
#else
  return nullptr;
#endif
}

// The transform's symbols from the scalar natural-order kernel, each block taken in zigzag order.
ForwardSymbols scalarForwardSymbols() {
  return [](const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant, BlockSymbols out[2],
            uint64_t nonzero[2]) {
    int16_t natural[2][64];
    scalarKernels().forwardQuantise(a, b, stride, quant, natural[0], natural[1], nonzero);
    for (int n = 0; n < 2; ++n) {
      for (int k = 0; k < 64; ++k) {
        const int32_t v = natural[n][kNatural[k]];
        out[n].magnitude[k] = static_cast<uint16_t>(v < 0 ? -v : v);
        out[n].value[k] = static_cast<uint16_t>(v < 0 && k ? v - 1 : v);
      }
    }
  };
}

const PairKernels& pairKernels() {
  const PairKernels* wide = widePairKernels();
  if (wide && ztCodecsAvx512()) return *wide;
  const PairKernels* vector = vectorPairKernels();
  return vector && ztCodecsAvx2() ? *vector : scalarPairKernels();
}

}  // namespace jpegdct
