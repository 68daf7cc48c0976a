#include "codecs/smpc/ZTSMPCDecompressor.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "capture/image/ZTImageUtils.h"
#include "codecs/base/ZTCodecImage.h"
#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/smpc/ZTSMPCTypes.h"
#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using ZTSMPCTypes::storePixel;

namespace {

ZTResult badFormat(const char16_t* text, const char16_t* file, int32_t line, const char* function) {
  return ztErrorAt(ZTError::eBadFormat, text, file, line, function);
}

// The i-th packed index of a row, most significant bits first.
inline uint32_t indexAt(const uint8_t* indices, uint32_t i, uint32_t bits) {
  const uint32_t perByte = 8 / bits;
  const uint32_t shift = (perByte - 1 - i % perByte) * bits;
  return (indices[i / perByte] >> shift) & ((1u << bits) - 1);
}

// Unpacks `count` indices (a multiple of 8) of a packed row into one byte each; a loop per width
// so that each is unrolled. Answers the largest index, so that a row is checked once.
template <uint32_t Bits>
uint8_t unpackWidth(const uint8_t* packed, uint32_t count, uint8_t* out) {
  constexpr uint32_t kPerByte = 8 / Bits;
  constexpr uint32_t kMask = (1u << Bits) - 1;
  uint8_t largest = 0;
  for (uint32_t i = 0; i < count / kPerByte; ++i) {
    const uint32_t byte = packed[i];
    for (uint32_t j = 0; j < kPerByte; ++j) {
      const auto index = static_cast<uint8_t>((byte >> ((kPerByte - 1 - j) * Bits)) & kMask);
      out[i * kPerByte + j] = index;
      largest = index > largest ? index : largest;
    }
  }
  return largest;
}

#if defined(__x86_64__)
// The largest byte of a vector.
__attribute__((target("avx2"))) uint8_t largestLane(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(v));
}

// 1-bit indices 32 at a time: each packed byte copied to its 8 lanes, which pick their bit.
__attribute__((target("avx2"))) uint8_t unpackBits(const uint8_t* packed, uint32_t count, uint8_t* out) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                          3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(0x0102040810204080ll);
  const __m256i one = _mm256_set1_epi8(1);
  __m256i largest = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    int32_t four;
    std::memcpy(&four, packed + i / 8, 4);
    const __m256i v = _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(four), spread), bit), one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    largest = _mm256_max_epu8(largest, v);
  }
  const uint8_t top = i < count ? unpackWidth<1>(packed + i / 8, count - i, out + i) : 0;
  const uint8_t lanes = largestLane(_mm_max_epu8(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1)));
  return lanes > top ? lanes : top;
}

// 2-bit indices 32 at a time: bytes split into nibbles, the nibbles into their two indices.
__attribute__((target("avx2"))) uint8_t unpackPairs(const uint8_t* packed, uint32_t count, uint8_t* out) {
  const __m128i low = _mm_set1_epi8(0x0f), two = _mm_set1_epi8(3);
  __m128i largest = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + i / 4));
    const __m128i n = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(v, low));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(n, 2), two), lo = _mm_and_si128(n, two);
    const __m128i a = _mm_unpacklo_epi8(hi, lo), b = _mm_unpackhi_epi8(hi, lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
    largest = _mm_max_epu8(largest, _mm_max_epu8(a, b));
  }
  const uint8_t top = i < count ? unpackWidth<2>(packed + i / 4, count - i, out + i) : 0;
  const uint8_t lanes = largestLane(largest);
  return lanes > top ? lanes : top;
}

// 4-bit indices 32 at a time: the high and low nibbles of each byte split and interleaved.
__attribute__((target("avx2"))) uint8_t unpackNibbles(const uint8_t* packed, uint32_t count, uint8_t* out) {
  const __m128i low = _mm_set1_epi8(0x0f);
  __m128i largest = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i / 2));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low), lo = _mm_and_si128(v, low);
    const __m128i a = _mm_unpacklo_epi8(hi, lo), b = _mm_unpackhi_epi8(hi, lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
    largest = _mm_max_epu8(largest, _mm_max_epu8(a, b));
  }
  const uint8_t top = i < count ? unpackWidth<4>(packed + i / 2, count - i, out + i) : 0;
  const uint8_t lanes = largestLane(largest);
  return lanes > top ? lanes : top;
}

// 8-bit indices are copied 32 at a time, the largest kept in a vector.
__attribute__((target("avx2"))) uint8_t unpackBytes(const uint8_t* packed, uint32_t count, uint8_t* out) {
  __m256i largest = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    largest = _mm256_max_epu8(largest, v);
  }
  const uint8_t top = i < count ? unpackWidth<8>(packed + i, count - i, out + i) : 0;
  const uint8_t lanes = largestLane(_mm_max_epu8(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1)));
  return lanes > top ? lanes : top;
}
#endif

uint8_t unpackIndices(const uint8_t* packed, uint32_t count, uint32_t bits, uint8_t* out) {
#if defined(__x86_64__)
  if (ztCodecsAvx2()) {
    if (bits == 1) return unpackBits(packed, count, out);
    if (bits == 2) return unpackPairs(packed, count, out);
    if (bits == 4) return unpackNibbles(packed, count, out);
    return unpackBytes(packed, count, out);
  }
#endif
  switch (bits) {
    case 1:
      return unpackWidth<1>(packed, count, out);
    case 2:
      return unpackWidth<2>(packed, count, out);
    case 4:
      return unpackWidth<4>(packed, count, out);
    default:
      return unpackWidth<8>(packed, count, out);
  }
}

// The colours of `count` indices, every index below the map's size.
inline void storeColours(uint8_t* out, const uint8_t* indices, uint32_t count, const uint32_t* map) {
  for (uint32_t x = 0; x < count; ++x) storePixel(out + x * 4, map[indices[x]]);
}

#if defined(__x86_64__)
// The colours of a map of at most 16 entries as four planes of 16 bytes, looked up with byte
// shuffles instead of a load per pixel. In a merge the transparency index's colour has its top
// bit set, which marks the pixels that take the strip's.
void shufflePlanesOf(const uint32_t* map, uint32_t count, int32_t marked, uint8_t* planes) {
  std::memset(planes, 0, 64);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t b = 0; b < 4; ++b) planes[b * 16 + i] = static_cast<uint8_t>(map[i] >> (8 * b));
  if (marked >= 0) planes[48 + marked] |= 0x80;
}

// The planes in registers, the same 16 bytes in both halves.
struct ShuffleMap {
  __m256i plane[4];
};

__attribute__((target("avx2"))) inline ShuffleMap shuffleMapOf(const uint8_t* planes) {
  ShuffleMap m;
  for (uint32_t b = 0; b < 4; ++b) {
    m.plane[b] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + b * 16)));
  }
  return m;
}

// Where a pixel is marked, the strip's pixel (masked by `keep`) instead.
__attribute__((target("avx2"))) inline __m256i takeMarked(__m256i p, const uint8_t* strip, __m256i keep) {
  const __m256i from = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(strip)), keep);
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(p), _mm256_castsi256_ps(from), _mm256_castsi256_ps(p)));
}

// The colours of two runs of 16 indices (each below 16), `a` into `outA` and `b` into `outB`; where
// `stripA` is given, the strip's pixels at `stripA` and `stripB` for marked indices. The indices'
// quarters are reordered first so that the interleaves give each run's pixels in order.
__attribute__((target("avx2"))) inline void shuffleRuns(const ShuffleMap& m, const uint8_t* a, const uint8_t* b,
                                                        uint8_t* outA, uint8_t* outB, const uint8_t* stripA,
                                                        const uint8_t* stripB, __m256i keep) {
  const __m256i both = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  const __m256i i = _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  const __m256i b0 = _mm256_shuffle_epi8(m.plane[0], i), b1 = _mm256_shuffle_epi8(m.plane[1], i);
  const __m256i b2 = _mm256_shuffle_epi8(m.plane[2], i), b3 = _mm256_shuffle_epi8(m.plane[3], i);
  const __m256i lo01 = _mm256_unpacklo_epi8(b0, b1), hi01 = _mm256_unpackhi_epi8(b0, b1);
  const __m256i lo23 = _mm256_unpacklo_epi8(b2, b3), hi23 = _mm256_unpackhi_epi8(b2, b3);
  __m256i a0 = _mm256_unpacklo_epi16(lo01, lo23), a1 = _mm256_unpackhi_epi16(lo01, lo23);
  __m256i b0p = _mm256_unpacklo_epi16(hi01, hi23), b1p = _mm256_unpackhi_epi16(hi01, hi23);
  if (stripA) {
    a0 = takeMarked(a0, stripA, keep);
    a1 = takeMarked(a1, stripA + 32, keep);
    b0p = takeMarked(b0p, stripB, keep);
    b1p = takeMarked(b1p, stripB + 32, keep);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA), a0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + 32), a1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB), b0p);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB + 32), b1p);
}

// A row of `width` indices (a multiple of 16) of a map without a mark.
__attribute__((target("avx2"))) void shuffleRow(const uint8_t* planes, const uint8_t* indices, uint32_t width,
                                                uint8_t* out) {
  const ShuffleMap m = shuffleMapOf(planes);
  const __m256i none = _mm256_setzero_si256();
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    shuffleRuns(m, indices + x, indices + x + 16, out + x * 4, out + (x + 16) * 4, nullptr, nullptr, none);
  }
  if (x < width) shuffleRuns(m, indices + x, indices + x, out + x * 4, out + x * 4, nullptr, nullptr, none);
}

// Whether the 16 rows of a block hold the index `clear`.
__attribute__((target("avx2"))) bool holdsIndex(const uint8_t* indices, uint32_t width, uint8_t clear) {
  const __m256i c = _mm256_set1_epi8(static_cast<char>(clear));
  __m256i any = _mm256_setzero_si256();
  for (uint32_t row = 0; row < 16; row += 2) {
    const uint8_t* a = indices + static_cast<size_t>(row) * width;
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + width)), 1);
    any = _mm256_or_si256(any, _mm256_cmpeq_epi8(v, c));
  }
  return !_mm256_testz_si256(any, any);
}

// The 16 rows of one block at column `bx`, two rows a step; `strip` null for a block without
// natural pixels.
__attribute__((target("avx2"))) inline void shuffleBlock(const ShuffleMap& m, __m256i keep, const uint8_t* indices,
                                                         uint32_t width, uint8_t* const* out,
                                                         const uint8_t* const* strip, uint32_t bx, uint32_t stripX) {
  for (uint32_t row = 0; row < 16; row += 2) {
    const uint8_t* a = indices + static_cast<size_t>(row) * width + bx;
    shuffleRuns(m, a, a + width, out[row] + bx * 4, out[row + 1] + bx * 4,
                strip ? strip[row] + stripX * 4 : nullptr, strip ? strip[row + 1] + stripX * 4 : nullptr, keep);
  }
}

__attribute__((target("avx2"))) void shuffleBlock(const uint8_t* planes, const uint8_t* indices, uint32_t width,
                                                  uint8_t* const* out, const uint8_t* const* strip, uint32_t bx,
                                                  uint32_t stripX, uint32_t stripMask) {
  shuffleBlock(shuffleMapOf(planes), _mm256_set1_epi32(static_cast<int>(stripMask)), indices, width, out, strip, bx,
               stripX);
}

// The blocks of a block row whose indices are all in the map, the strip's square `k` moving on
// after each natural block. Answers the column of a natural block met after the strip was used
// up (left unwritten, for the caller to refuse), else `width`.
struct StripCursor {
  uint32_t width;
  uint32_t k;
  bool usedUp;
};

__attribute__((target("avx2"))) uint32_t shuffleBand(const uint8_t* planes, const uint8_t* indices, uint32_t width,
                                                     uint8_t* const* out, const uint8_t* const* strip, uint8_t clear,
                                                     uint32_t stripMask, StripCursor& cursor) {
  const ShuffleMap m = shuffleMapOf(planes);
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(stripMask));
  for (uint32_t bx = 0; bx < width; bx += 16) {
    const bool natural = holdsIndex(indices + bx, width, clear);
    if (natural && cursor.usedUp) return bx;
    shuffleBlock(m, keep, indices, width, out, natural ? strip : nullptr, bx, 16 * cursor.k);
    if (!natural) continue;
    if (16 * (cursor.k + 1) == cursor.width) {
      cursor.usedUp = true;
    } else {
      ++cursor.k;
    }
  }
  return width;
}
#endif

}  // namespace

ZTSMPCDecompressor::ZTSMPCDecompressor(std::shared_ptr<ZTImageDecompressorJPEG> jpeg,
                                       std::shared_ptr<ZTSMPCZLibDecompressor> inflater)
    : jpeg_(std::move(jpeg)), inflater_(std::move(inflater)), indexedBlock_(std::make_shared<ZTMemBlock>()) {}

ZTSMPCDecompressor::~ZTSMPCDecompressor() = default;

ZTResult ZTSMPCDecompressor::readSyntheticLayer(ZTMemReader& in, const ZTImage& working) {
  uint8_t countByte = 0;
  ZTResult r = in.readUInt8(countByte);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t count = countByte + 1u;
  if (in.remaining() < 3 * count) return badFormat(u"Corrupted color map", ZT_HERE);
  colourMap_.resize(count);
  for (uint32_t i = 0; i < count; ++i) ZTSMPCTypes::readColour(in, *working.getColorInfo(), colourMap_[i]);
  uint16_t length = 0;
  r = in.readUInt16(length);
  if (r.isError() || length == 0 || in.remaining() < length) {
    return badFormat(u"Invalid compressed synthetic layer length", ZT_HERE);
  }
  // The zlib stream may not reach past its stated length, nor inflate past what the tile needs.
  ZTMemReader layer(in.block(), in.base() + in.position(), in.base() + in.position() + length);
  ZTMemWriter indexed(indexedBlock_);
  const uint32_t rowLength = working.getWidth() * ZTSMPCTypes::bitsPerIndex(count) / 8 + 1;
  r = inflater_->process(layer, indexed, working.getHeight() * rowLength + 16384);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (layer.position() != length) {
    return badFormat(u"Invalid compressed synthetic layer length or error in synthetic decompression", ZT_HERE);
  }
  in.skip(length);
  indexedSize_ = indexed.position();
  return ZTError::eNoError;
}

ZTResult ZTSMPCDecompressor::expand(const ZTImage& working) {
  const uint32_t bits = ZTSMPCTypes::bitsPerIndex(static_cast<uint32_t>(colourMap_.size()));
  const auto width = static_cast<uint32_t>(working.getWidth()), height = static_cast<uint32_t>(working.getHeight());
  const uint32_t rowLength = width * bits / 8 + 1;
  if (!working.getBits() || width % 8) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (indexedSize_ < static_cast<uint64_t>(height) * rowLength) {
    return badFormat(u"Invalid indexed image: size is too small", ZT_HERE);
  }
  const auto count = static_cast<uint32_t>(colourMap_.size());
  useShuffles(count, -1);
  indices_.resize(width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = indexedBlock_->data() + static_cast<size_t>(y) * rowLength;
    if (row[0] != 0) return badFormat(u"Invalid filter type", ZT_HERE);
    uint8_t* out = working.getScanLine(y);
    if (unpackIndices(row + 1, width, bits, indices_.data()) >= count) {
      // The pixels before the bad index are written, as the row is decoded in order.
      uint32_t x = 0;
      while (indices_[x] < count) ++x;
      storeColours(out, indices_.data(), x, colourMap_.data());
      return badFormat(u"Invalid color index", ZT_HERE);
    }
    storeRow(out, width);
  }
  return ZTError::eNoError;
}

// A row of checked indices: 16 at a time by byte shuffles where the map allows, the rest one by one.
void ZTSMPCDecompressor::storeRow(uint8_t* out, uint32_t width) {
  uint32_t x = 0;
#if defined(__x86_64__)
  if (shuffles_) {
    x = width & ~15u;
    shuffleRow(shufflePlanes_, indices_.data(), x, out);
  }
#endif
  storeColours(out + x * 4, indices_.data() + x, width - x, colourMap_.data());
}

void ZTSMPCDecompressor::useShuffles(uint32_t count, int32_t marked) {
  shuffles_ = false;
#if defined(__x86_64__)
  if (count > 16 || !ztCodecsAvx2()) return;
  // The mark needs a top bit that no other colour has.
  for (uint32_t i = 0; i < count && marked >= 0; ++i) {
    if (static_cast<int32_t>(i) != marked && (colourMap_[i] >> 31) != 0) return;
  }
  shufflePlanesOf(colourMap_.data(), count, marked, shufflePlanes_);
  shuffles_ = true;
#endif
}

ZTResult ZTSMPCDecompressor::readNaturalLayer(ZTMemReader& in, const ZTImage& working, std::shared_ptr<ZTImage>& strip) {
  uint8_t countByte = 0;
  ZTResult r = in.readUInt8(countByte);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t squares = countByte + 1u;
  const uint32_t blocks = (working.getWidth() / 16) * (working.getHeight() / 16);
  r = in.skip((blocks + 7) / 8);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // libjpeg writes the strip's rows itself; 4 bytes past a 16-byte boundary (each row is a multiple
  // of 64 bytes long), its vector stores stay in the cache for the merge to read.
  const uint32_t bytes = 4 * 16 * 16 * squares;
  if (stripBlock_.size() < bytes + 32) {
    const ZTResultCode grown = stripBlock_.resize(bytes + 32);
    if (grown != ZTError::eNoError) return ztErrorAt(grown, ZT_HERE);
  }
  const auto misalignment = reinterpret_cast<uintptr_t>(stripBlock_.data()) % 16;
  uint8_t* base = stripBlock_.data() + (misalignment <= 4 ? 4 - misalignment : 20 - misalignment);
  strip = ZTImageView::make(16 * squares, 16, 32, 16 * squares * 4, base, working.getColorInfo());
  if (!strip) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  r = jpeg_->decompressInPlace(in, strip);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult ZTSMPCDecompressor::merge(const ZTImage& working, const ZTImage& strip, uint32_t transparency) {
  const auto count = static_cast<uint32_t>(colourMap_.size());
  const uint32_t bits = ZTSMPCTypes::bitsPerIndex(count);
  const auto width = static_cast<uint32_t>(working.getWidth()), height = static_cast<uint32_t>(working.getHeight());
  const auto stripWidth = static_cast<uint32_t>(strip.getWidth());
  const uint32_t rowLength = width * bits / 8 + 1;
  if (width % 16 || height % 16 || stripWidth % 16 || strip.getHeight() != 16 || count < 2) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (indexedSize_ < static_cast<uint64_t>(height) * rowLength) {
    return badFormat(u"Invalid indexed image: size is too small", ZT_HERE);
  }
  const uint32_t mask = working.getColorInfo()->combinedMask;
  uint32_t clear = 0;
  if ((transparency & mask) == (colourMap_[0] & mask)) {
    clear = 0;
  } else if ((transparency & mask) == (colourMap_[1] & mask)) {
    clear = 1;
  } else {
    return badFormat(u"Cannot find transparency color index", ZT_HERE);
  }
  // A strip row of the BGRX layout is written by libjpeg, whose fourth byte is its own.
  const ZTColorInfo& info = *working.getColorInfo();
  const bool bgrx = info.redMask == 0xff0000 && info.greenMask == 0xff00 && info.blueMask == 0xff;
  stripMask_ = bgrx ? 0x00ffffffu : ~0u;
  useShuffles(count, static_cast<int32_t>(clear));
  MergeRows rows{};
  for (uint32_t row = 0; row < 16; ++row) rows.strip[row] = strip.getScanLine(static_cast<int32_t>(row));
  indices_.resize(static_cast<size_t>(16) * width);
  uint32_t k = 0;
  bool usedUp = false;
  for (uint32_t by = 0; by < height; by += 16) {
    if (indexedBlock_->data()[static_cast<size_t>(by) * rowLength] != 0) return badFormat(u"Invalid filter type", ZT_HERE);
    uint8_t largest = 0;
    for (uint32_t row = 0; row < 16; ++row) {
      const uint8_t* packed = indexedBlock_->data() + static_cast<size_t>(by + row) * rowLength + 1;
      const uint8_t top = unpackIndices(packed, width, bits, indices_.data() + static_cast<size_t>(row) * width);
      largest = top > largest ? top : largest;
      rows.out[row] = working.getScanLine(static_cast<int32_t>(by + row));
    }
    uint32_t bx = 0;
#if defined(__x86_64__)
    // Every index of the block row below the map's size: only the transparency index is looked for.
    if (shuffles_ && largest < count) {
      StripCursor cursor{stripWidth, k, usedUp};
      bx = shuffleBand(shufflePlanes_, indices_.data(), width, rows.out, rows.strip, static_cast<uint8_t>(clear),
                       stripMask_, cursor);
      k = cursor.k;
      usedUp = cursor.usedUp;
    }
#endif
    for (; bx < width; bx += 16) {
      bool natural = false;
      ZTResult r = mergeBlock(rows, width, bx, 16 * k, clear, usedUp, natural);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      if (!natural) continue;
      if (16 * (k + 1) == stripWidth) {
        usedUp = true;
      } else {
        ++k;
      }
    }
  }
  if (!usedUp) return badFormat(u"Not all natural layer has been merged", ZT_HERE);
  return ZTError::eNoError;
}

// One 16 x 16 block of a merge from the unpacked indices of its block row: each pixel its colour,
// or the strip's pixel at `stripX` where it has the transparency index.
ZTResult ZTSMPCDecompressor::mergeBlock(const MergeRows& rows, uint32_t width, uint32_t bx, uint32_t stripX,
                                        uint32_t clear, bool usedUp, bool& natural) {
  const auto count = static_cast<uint32_t>(colourMap_.size());
  const uint32_t* map = colourMap_.data();
  // Flags per column in local bytes, so that the scan runs a row at a time in vector registers
  // and is reduced once.
  const auto clearIndex = static_cast<uint8_t>(clear);
  uint8_t seen[16] = {}, top[16] = {};
  for (uint32_t row = 0; row < 16; ++row) {
    const uint8_t* indices = indices_.data() + static_cast<size_t>(row) * width + bx;
    for (uint32_t col = 0; col < 16; ++col) {
      seen[col] |= static_cast<uint8_t>(indices[col] == clearIndex);
      top[col] = indices[col] > top[col] ? indices[col] : top[col];
    }
  }
  uint8_t anyClear = 0, largest = 0;
  for (uint32_t col = 0; col < 16; ++col) {
    anyClear |= seen[col];
    largest = top[col] > largest ? top[col] : largest;
  }
  natural = anyClear != 0;
  if (largest >= count || (natural && usedUp)) return mergeFaultyBlock(rows, width, bx, stripX, clear, usedUp);
#if defined(__x86_64__)
  if (shuffles_) {
    shuffleBlock(shufflePlanes_, indices_.data(), width, rows.out,
                 natural ? rows.strip : nullptr, bx, stripX, stripMask_);
    return ZTError::eNoError;
  }
#endif
  for (uint32_t row = 0; row < 16; ++row) {
    const uint8_t* indices = indices_.data() + static_cast<size_t>(row) * width + bx;
    uint8_t* out = rows.out[row] + bx * 4;
    if (!natural) {
      storeColours(out, indices, 16, map);
      continue;
    }
    const uint8_t* from = rows.strip[row] + stripX * 4;
    // Without a branch: the pixels of a natural block mix both layers.
    for (uint32_t col = 0; col < 16; ++col) {
      const uint32_t index = indices[col];
      const uint32_t take = (0u - static_cast<uint32_t>(index == clear));
      storePixel(out + col * 4, (ZTSMPCTypes::loadPixel(from + col * 4) & take & stripMask_) | (map[index] & ~take));
    }
  }
  return ZTError::eNoError;
}

// A block that holds a fault: its pixels are written in order up to the first fault, which is
// answered.
ZTResult ZTSMPCDecompressor::mergeFaultyBlock(const MergeRows& rows, uint32_t width, uint32_t bx, uint32_t stripX,
                                              uint32_t clear, bool usedUp) {
  const auto count = static_cast<uint32_t>(colourMap_.size());
  for (uint32_t row = 0; row < 16; ++row) {
    const uint8_t* indices = indices_.data() + static_cast<size_t>(row) * width + bx;
    uint8_t* out = rows.out[row] + bx * 4;
    for (uint32_t col = 0; col < 16; ++col) {
      const uint32_t index = indices[col];
      if (index == clear) {
        // Checked before the strip is read: a used-up strip has no square left.
        if (usedUp) return badFormat(u"Missing pixels in the natural layer", ZT_HERE);
        storePixel(out + col * 4, ZTSMPCTypes::loadPixel(rows.strip[row] + (stripX + col) * 4) & stripMask_);
      } else if (index >= count) {
        return badFormat(u"Invalid color index", ZT_HERE);
      } else {
        storePixel(out + col * 4, colourMap_[index]);
      }
    }
  }
  return ZTError::eNoError;
}

ZTResult ZTSMPCDecompressor::decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) {
  if (!image || !image->getBits() || image->getWidth() == 0 || image->getHeight() == 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (in.remaining() <= 3 || image->getBitsPerPixel() != 32 || !image->getColorInfo()) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  // In-place decoding (flag bit 0) is only safe for whole 16 x 16 blocks, which the working-image
  // routine already decodes in place; any other size goes through the padded image.
  std::shared_ptr<ZTImage> working;
  bool isSelf = false;
  ZTResult r = ZTSMPCTypes::prepareWorkingImage(image, workingBlock_, false, working, isSelf);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uint8_t header = 0;
  in.readUInt8(header);
  const uint32_t type = header >> 5;
  if (type >= 5) return badFormat(u"Invalid image type", ZT_HERE);
  uint32_t colour = 0;
  if (type == 0 || type == 3) {
    r = ZTSMPCTypes::readColour(in, *working->getColorInfo(), colour);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (type == 1 || type == 4) {
    r = jpeg_->decompress(in, working);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else if (type == 0) {
    // One row of the colour, copied to the others.
    const auto width = static_cast<size_t>(working->getWidth());
    uint8_t* first = working->getScanLine(0);
    for (size_t x = 0; x < width; ++x) storePixel(first + x * 4, colour);
    for (int32_t y = 1; y < working->getHeight(); ++y) std::memcpy(working->getScanLine(y), first, width * 4);
  } else {
    r = readSyntheticLayer(in, *working);
    if (!r.isError() && type == 2) r = expand(*working);
    if (!r.isError() && type == 3) {
      if (in.remaining() == 0) return badFormat(u"Missing natural layer", ZT_HERE);
      std::shared_ptr<ZTImage> strip;
      r = readNaturalLayer(in, *working, strip);
      if (!r.isError()) r = merge(*working, *strip, colour);
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (in.remaining() > 0) return badFormat(u"Not all input has been read", ZT_HERE);
  const ZTRect whole{0, 0, image->getWidth(), image->getHeight()};
  if (!isSelf && ZTImageUtils::copy(image.get(), whole, working.get(), whole).isError()) {
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}
