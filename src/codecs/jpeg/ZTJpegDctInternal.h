// Pieces of the own baseline scan coder (ZTJpegSkipCoder.h): zigzag order, libjpeg's islow
// forward and inverse DCT, its colour conversion tables, and canonical Huffman tables.
#pragma once

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "codecs/jpeg/ZTJpegLibInternal.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"

namespace jpegdct {

// Natural index of the k-th coefficient in zigzag order (17 extra entries stop runaway runs).
extern const uint8_t kNatural[64 + 16];
// Zigzag position of the coefficient at a natural index.
extern const uint8_t kZigzag[64];

// Samples (0..255, row-major 8x8) to coefficients scaled by 8, libjpeg's jfdctint.
void forwardDct(const uint8_t* samples, uint32_t stride, int32_t out[64]);
// Dequantised coefficients to samples, libjpeg's jidctint with its range limit.
void inverseDct(const int16_t coefficients[64], const uint16_t quant[64], uint8_t* out, uint32_t stride);

// RGB to YCbCr and back, libjpeg's fixed-point tables.
// libjpeg's post-IDCT range limit: in-range values are centred; wild ones wrap as its table does.
inline uint8_t rangeLimit(int32_t x) {
  const uint32_t v = static_cast<uint32_t>(x) & 1023;
  if (v < 128) return static_cast<uint8_t>(v + 128);
  if (v < 512) return 255;
  if (v < 896) return 0;
  return static_cast<uint8_t>(v - 896);
}

// The dequantised coefficients the transforms' 16-bit paths take (magnitude at most this).
constexpr int32_t kPairLimit = 1024;

// inverseDct of a block whose only coefficients are the DC and the one below it (natural index
// 8), both dequantised within kPairLimit: the row pass gets no horizontal term, so each row is
// one sample. In that range every sum fits 32 bits and each sample is a clamp.
inline void inverseColumnOnly(int16_t dc, int16_t below, const uint16_t quant[64], uint8_t* out, uint32_t stride) {
  // The column pass's odd terms with input 1 alone (jidctint's constants, 13 fraction bits),
  // rows 0 to 3; rows 7 to 4 subtract them.
  constexpr int32_t k0 = 9633 - 7373, k1 = 9633 - 3196, k2 = 9633, k3 = 12299 - 7373 + 9633 - 3196;
  // Both passes' descaling (11 bits with 1,024 to round, then 5 with 16) in one, and the centre.
  constexpr int32_t kRound = 1024 + (16 << 11) + (128 << 16);
  const int32_t even = dc * quant[0], odd = below * quant[8];
#ifdef __SSE2__
  const __m128i terms = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(even) << 16 | (odd & 0xffff)));
  const __m128i round = _mm_set1_epi32(kRound);
  const __m128i top = _mm_madd_epi16(terms, _mm_setr_epi16(k3, 8192, k2, 8192, k1, 8192, k0, 8192));
  const __m128i bottom = _mm_madd_epi16(terms, _mm_setr_epi16(-k0, 8192, -k1, 8192, -k2, 8192, -k3, 8192));
  const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(top, round), 16),
                                        _mm_srai_epi32(_mm_add_epi32(bottom, round), 16));
  const __m128i pairs = _mm_unpacklo_epi8(_mm_packus_epi16(words, words), _mm_packus_epi16(words, words));
  const __m128i fours[2] = {_mm_unpacklo_epi16(pairs, pairs), _mm_unpackhi_epi16(pairs, pairs)};
  for (int half = 0; half < 2; ++half, out += 4 * stride) {
    const __m128i first = _mm_unpacklo_epi32(fours[half], fours[half]);
    const __m128i second = _mm_unpackhi_epi32(fours[half], fours[half]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(first, first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * stride), second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * stride), _mm_unpackhi_epi64(second, second));
  }
#else
  const int32_t k[4] = {k3, k2, k1, k0};
  for (int r = 0; r < 8; ++r) {
    const int32_t x = (even * 8192 + (r < 4 ? odd * k[r] : -odd * k[7 - r]) + kRound) >> 16;
    std::memset(out + r * stride, x < 0 ? 0 : x > 255 ? 255 : x, 8);
  }
#endif
}

void rgbToYcc(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& cb, uint8_t& cr);
void yccToRgb(int y, int cb, int cr, uint8_t out[3]);

struct EncodeTable {
  uint16_t code[256];
  uint8_t size[256];
  // code << 5 | size: both from one load.
  uint32_t both[256];
};
// Bits the decoder's table looks at in one step.
constexpr int kLookahead = 9;
// Bits the decoder's coefficient table looks at: a code and its value bits together are longer
// than a code alone, so the table is wider (two tables of it stay well inside the L1 cache).
constexpr int kCoefficientBits = 11;
struct DecodeTable {
  int32_t maxcode[18];
  int32_t valoffset[18];
  uint8_t values[256];
  // Per kLookahead-bit prefix: code length << 8 | symbol, or 0 for longer codes (and none).
  uint16_t lookahead[1 << kLookahead];
  // Per kCoefficientBits-bit prefix whose AC code and value bits both fit it: value << 16 | step << 8 | bits
  // used, the step being the zigzag positions the code advances by (its run and the coefficient:
  // run + 1; 16 for 16 zeros, 0 for the end of block, both with value 0); 0 for the others
  // (longer codes and values, and sizes 0 with other runs, which no standard table has). A DC
  // table's entries are the difference and the bits; the step is not read there.
  int32_t coefficient[1 << kCoefficientBits];
  // Per prefix, for AC tables: one or two codes with their value bits, from one look-up (the
  // chain of look-ups is what bounds the coefficient loop). Bits 0-3 the bits used, bit 4 the end
  // of block after them, 5-9 and 10-14 the zigzag steps of the first and second code (as in
  // `coefficient`; 0 for no second code), 15-21 the second value (7 bits, signed), 22-31 the
  // first (10 bits, signed); 0 where no code and its value bits fit. The end of block counts
  // as a step of 1 with value 0, taken back once the values are stored (so that both stores go
  // to positions of the block that hold zero or the value).
  int32_t pairs[1 << kCoefficientBits];
};
// The fields of a `pairs` entry.
constexpr int32_t kPairEnd = 1 << 4;
inline int pairBits(int32_t e) { return e & 15; }
inline size_t pairStep1(int32_t e) { return static_cast<uint32_t>(e) >> 5 & 31; }
inline size_t pairStep2(int32_t e) { return static_cast<uint32_t>(e) >> 10 & 31; }
inline int32_t pairValue1(int32_t e) { return e >> 22; }
inline int32_t pairValue2(int32_t e) { return static_cast<int32_t>(static_cast<uint32_t>(e) << 10) >> 25; }
void deriveEncode(const ZTJpegHuffman& table, EncodeTable& out);
void deriveDecode(const ZTJpegHuffman& table, DecodeTable& out);

// Bit positions of the red, green and blue bytes in a 32-bit pixel.
struct ByteShifts {
  int red = 0, green = 8, blue = 16;
};

void makeQuantiser(const uint16_t quant[64], Quantiser& out);

// The per-block and per-row work of the scan coder, scalar or vector; results are identical.
struct Kernels {
  // Two blocks of samples (`a` and `b`, which may be the same) to coefficients divided by
  // quant * 8 with rounding, natural order; nonzero[i] tells which of block i's are nonzero,
  // bit k for the coefficient at zigzag position k (the order the coder visits them in).
  void (*forwardQuantise)(const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant,
                          int16_t outA[64], int16_t outB[64], uint64_t nonzero[2]);
  void (*inverse)(const int16_t coefficients[64], const uint16_t quant[64], uint8_t* out, uint32_t stride);
  // Two blocks of the same quantiser at once; `a` and `b` may be the same block (then written once).
  void (*inversePair)(const int16_t a[64], const int16_t b[64], const uint16_t quant[64], uint8_t* outA, uint8_t* outB,
                      uint32_t stride);
  void (*toYcc)(const uint32_t* pixels, uint32_t count, const ByteShifts& at, uint8_t* y, uint8_t* cb, uint8_t* cr);
  // Pixels with the three bytes at `at` and zeros elsewhere.
  void (*fromYcc)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t count, const ByteShifts& at,
                  uint32_t* out);
  // libjpeg's triangle filter, one output row of 2 x width (width at least 2) from the chroma
  // row and its neighbour; `columns` holds width + 2 entries of work space.
  void (*upsampleRow)(const uint8_t* cur, const uint8_t* other, uint32_t width, int16_t* columns, uint8_t* out);
  // libjpeg's 2 x 2 box downsampling of a row pair into `width` samples, with its alternating
  // rounding bias (1, 2, 1, ...).
  void (*downsampleRow)(const uint8_t* above, const uint8_t* below, uint32_t width, uint8_t* out);
};
const Kernels& scalarKernels();
// Null when this processor lacks AVX2.
const Kernels* vectorKernels();
// The vector kernels where the processor has them (and tests allow them).
const Kernels& kernels();

// A block as the block coder takes it, in zigzag order: each coefficient's magnitude, and the
// coefficient itself, one less where negative (whose low bits are the value bits), except at
// position 0: the DC as it is.
struct BlockSymbols {
  alignas(64) uint16_t magnitude[64];
  alignas(64) uint16_t value[64];
};
// Two blocks as Kernels::forwardQuantise takes them, to their symbols; nonzero as there.
using ForwardSymbols = void (*)(const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant,
                                BlockSymbols out[2], uint64_t nonzero[2]);
ForwardSymbols scalarForwardSymbols();
// AVX-512 (F, BW and VL); null without.
ForwardSymbols wideForwardSymbols();

// Whether the map codes the 8x8 image block (bx, by); without a map every block is coded.
inline bool blockCoded(const ZTJpegScanSpec& spec, uint32_t bx, uint32_t by) {
  return !spec.blockMap || spec.blockMap[static_cast<size_t>(by) * spec.mapStride + bx] == 0;
}

// Whether any image block in block rows [first, first + count) is coded: a scan row of MCUs
// without one needs no samples at either end.
inline bool blockRowsCoded(const ZTJpegScanSpec& spec, uint32_t first, uint32_t count) {
  if (!spec.blockMap) return true;
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  for (uint32_t by = first; by < first + count && by < blocksH; ++by) {
    for (uint32_t bx = 0; bx < blocksW; ++bx) {
      if (blockCoded(spec, bx, by)) return true;
    }
  }
  return false;
}

}  // namespace jpegdct
