// The steps of the MPC tile coders; see ZTMPCTileModelInternal.h.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCTileModelInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MODEL_SIMD_AVX2 1
#endif

namespace {

// The first index from `from` on, below `limit`, whose value is not `colour` (else `limit`):
// screen rows hold long runs, scanned eight values at a time where the processor can.
uint32_t runEndScalar(const uint32_t* a, uint32_t from, uint32_t limit, uint32_t colour) {
  while (from < limit && a[from] == colour) ++from;
  return from;
}

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) uint32_t runEndAvx2(const uint32_t* a, uint32_t from, uint32_t limit, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (; from + 8 <= limit; from += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + from));
    const auto same = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, c))));
    if (same != 0xff) return from + static_cast<uint32_t>(__builtin_ctz(~same));
  }
  return runEndScalar(a, from, limit, colour);
}
#endif

// The encoder's run-above step in one pass over both rows: the end of the run of `colour` in
// `above` from `from` on (below `limit`), and the end of the coded row's run from `from` on, the
// latter only where it comes before the former's (else the former's end).
struct RunEnds {
  uint32_t above;
  uint32_t row;
};

RunEnds runEndsScalar(const uint32_t* above, const uint32_t* row, uint32_t from, uint32_t limit, uint32_t colour) {
  while (from < limit && above[from] == colour && row[from] == colour) ++from;
  const uint32_t rowEnd = from;
  while (from < limit && above[from] == colour) ++from;
  return {from, rowEnd};
}

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) RunEnds runEndsAvx2(const uint32_t* above, const uint32_t* row, uint32_t from,
                                                     uint32_t limit, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (; from + 8 <= limit; from += 8) {
    const __m256i a = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + from)), c);
    const __m256i r = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + from)), c);
    const auto same = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(a, r))));
    if (same == 0xff) continue;
    const uint32_t rowEnd = from + static_cast<uint32_t>(__builtin_ctz(~same));
    const auto sameAbove = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(a)));
    if (sameAbove != 0xff) return {from + static_cast<uint32_t>(__builtin_ctz(~sameAbove)), rowEnd};
    return {runEndAvx2(above, from + 8, limit, colour), rowEnd};
  }
  return runEndsScalar(above, row, from, limit, colour);
}
#endif

inline RunEnds runEnds(bool vectors, const uint32_t* above, const uint32_t* row, uint32_t from, uint32_t limit,
                       uint32_t colour) {
#ifdef MODEL_SIMD_AVX2
  if (vectors && from + 8 <= limit) return runEndsAvx2(above, row, from, limit, colour);
#else
  (void)vectors;
#endif
  return runEndsScalar(above, row, from, limit, colour);
}

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) void fillRunAvx2(uint32_t* a, uint32_t from, uint32_t to, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (; from + 8 <= to; from += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + from), c);
  for (; from < to; ++from) a[from] = colour;
}
#endif

#ifdef MODEL_SIMD_AVX2
__attribute__((target("avx2"))) void maskedCopyAvx2(uint32_t* to, const uint8_t* from, uint32_t count, uint32_t mask) {
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
  uint32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_and_si256(v, m));
  }
  std::memcpy(to + x, from + x * 4, static_cast<size_t>(count - x) * 4);
  for (; x < count; ++x) to[x] &= mask;
}
#endif

#ifdef MODEL_SIMD_AVX2
// Lanes where a and b differ hold 1 << bit, the others 0.
__attribute__((target("avx2"), always_inline)) inline __m256i differs(const uint32_t* a, const uint32_t* b, int bit) {
  const __m256i same = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
  return _mm256_andnot_si256(same, _mm256_set1_epi32(1 << bit));
}

// The run contexts' bits 5 to 0 (see ZTMPCTileModel::aboveBits) for p in [from, from + 8); the
// loads reach from - 2 and from + 8.
__attribute__((target("avx2"))) void aboveChunkAvx2(const uint32_t* nn, const uint32_t* n, uint32_t p, uint8_t* out) {
  __m256i bits = _mm256_or_si256(differs(n + p, n + p + 1, 5), differs(n + p - 1, n + p, 4));
  bits = _mm256_or_si256(bits, differs(n + p - 2, n + p - 1, 3));
  bits = _mm256_or_si256(bits, differs(nn + p + 1, n + p + 1, 2));
  bits = _mm256_or_si256(bits, differs(nn + p, n + p, 1));
  bits = _mm256_or_si256(bits, differs(nn + p - 1, n + p - 1, 0));
  const __m256i words = _mm256_packus_epi32(bits, bits);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
  const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
  std::memcpy(out + p, &low, 4);
  std::memcpy(out + p + 4, &high, 4);
}

__attribute__((target("avx2"), always_inline)) inline __m256i equalWords(const uint32_t* a, const uint32_t* b) {
  return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
}

// Lanes k hold 0xff where a[k] == b[k], else 0, for k from 0 to 31.
__attribute__((target("avx2"), always_inline)) inline __m256i equalBytes(const uint32_t* a, const uint32_t* b) {
  const __m256i low = _mm256_packs_epi32(equalWords(a, b), equalWords(a + 8, b + 8));
  const __m256i high = _mm256_packs_epi32(equalWords(a + 16, b + 16), equalWords(a + 24, b + 24));
  // The packs work in 128-bit halves: put the groups of four back in order.
  return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The run contexts' bits for p in [from, from + 30) from one pass over 32 pixels of each row: the
// row above's horizontal and the two rows' vertical equalities, each found once and shifted into
// its three bits. The loads reach from - 2 and from + 30; 32 bytes are stored. Answers from + 30.
__attribute__((target("avx2"))) uint32_t aboveSpanAvx2(const uint32_t* nn, const uint32_t* n, uint32_t from, uint8_t* out) {
  const __m256i h = equalBytes(n + from - 2, n + from - 1);  // lane k: n[from + k - 2] == n[from + k - 1]
  const __m256i v = equalBytes(nn + from - 1, n + from - 1);
  // Lane k from lanes k + 1 and k + 2 (the top lanes take zeros; they are not used).
  const __m256i hHigh = _mm256_permute2x128_si256(h, h, 0x81), vHigh = _mm256_permute2x128_si256(v, v, 0x81);
  // The equal lanes are -1: summed with weights 32 to 1 (doubling as it goes) they give minus the
  // equal bits, and 63 plus that the differing ones.
  __m256i sum = _mm256_alignr_epi8(hHigh, h, 2);
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), _mm256_alignr_epi8(hHigh, h, 1));
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), h);
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), _mm256_alignr_epi8(vHigh, v, 2));
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), _mm256_alignr_epi8(vHigh, v, 1));
  sum = _mm256_add_epi8(_mm256_add_epi8(sum, sum), v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + from), _mm256_add_epi8(sum, _mm256_set1_epi8(63)));
  return from + 30;
}
#endif

// a[from, to) = colour; a[to, from + 8) may be written too when from + 8 <= end (the decoder's
// row: those pixels are decoded later). Most runs are short: one pair of stores for those.
inline void fillRun(bool vectors, uint32_t* a, uint32_t from, uint32_t to, uint32_t end, uint32_t colour) {
#if defined(MODEL_SIMD_AVX2) && defined(__SSE2__)
  if (to - from <= 8 && from + 8 <= end) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + from), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + from + 4), c);
    return;
  }
#else
  (void)end;
#endif
#ifdef MODEL_SIMD_AVX2
  if (vectors && from + 8 <= to) return fillRunAvx2(a, from, to, colour);
#else
  (void)vectors;
#endif
  for (; from < to; ++from) a[from] = colour;
}

inline uint32_t runEnd(bool vectors, const uint32_t* a, uint32_t from, uint32_t limit, uint32_t colour) {
#ifdef MODEL_SIMD_AVX2
  if (vectors && from + 8 <= limit) return runEndAvx2(a, from, limit, colour);
#endif
  return runEndScalar(a, from, limit, colour);
}

inline int32_t med(int32_t w, int32_t n, int32_t nw) {
  const int32_t lo = w < n ? w : n, hi = w < n ? n : w;
  if (nw >= hi) return lo;
  if (nw <= lo) return hi;
  return w + n - nw;
}

inline uint32_t bitLength(uint32_t length) { return static_cast<uint32_t>(std::bit_width(length)); }

}  // namespace

ZTMPCTileModel::ZTMPCTileModel(const ZTMPCPixelFormat& format)
    : format_(format),
      eightBit_(format.depth == 8),
      masks_{format.redMask, format.greenMask, format.blueMask},
      shifts_{format.redShift, format.greenShift, format.blueShift},
      allMasks_(format.redMask | format.greenMask | format.blueMask) {
}

void ZTMPCTileModel::reset() {
  std::memset(runA_, 0, sizeof(runA_));
  std::memset(firstB_, 0, sizeof(firstB_));
  edgeLeft_ = edgeUp_ = runShared_ = 0;
  std::memset(fullRun_, 0, sizeof(fullRun_));
  std::memset(runBit_, 0, sizeof(runBit_));
  std::memset(upperLeft_, 0, sizeof(upperLeft_));
  std::memset(upperRight_, 0, sizeof(upperRight_));
  cache_.reset();
  tree_.reset();
  excludedCount_ = 0;
}

uint32_t ZTMPCTileModel::compose(int32_t r, int32_t g, int32_t b) const {
  // Damaged input can push a channel out of range: the masks keep it inside its own bits.
  return ((static_cast<uint32_t>(r) << shifts_[0]) & masks_[0]) | ((static_cast<uint32_t>(g) << shifts_[1]) & masks_[1]) |
         ((static_cast<uint32_t>(b) << shifts_[2]) & masks_[2]);
}

void ZTMPCTileModel::loadRow(const uint8_t* row) {
  if (eightBit_) {
    for (uint32_t x = 0; x < width_; ++x) cur_[x] = row[x];
    return;
  }
#ifdef MODEL_SIMD_AVX2
  if (allMasks_ != 0xffffffffu && vectors_) return maskedCopyAvx2(cur_, row, width_, allMasks_);
#endif
  std::memcpy(cur_, row, static_cast<size_t>(width_) * 4);
  if (allMasks_ != 0xffffffffu) {
    for (uint32_t x = 0; x < width_; ++x) cur_[x] &= allMasks_;
  }
}

void ZTMPCTileModel::storeRow(uint8_t* row) const {
  if (eightBit_) {
    for (uint32_t x = 0; x < width_; ++x) row[x] = static_cast<uint8_t>(cur_[x]);
    return;
  }
  std::memcpy(row, cur_, static_cast<size_t>(width_) * 4);
}

inline bool ZTMPCTileModel::excluded(uint32_t colour) const {
  for (uint32_t i = 0; i < excludedCount_; ++i) {
    if (exclusion_[i] == colour) return true;
  }
  return false;
}

inline void ZTMPCTileModel::exclude(uint32_t colour) {
  // Bounded for damaged streams; both ends drop the same entries.
  if (excludedCount_ < kExclusionCapacity && !excluded(colour)) exclusion_[excludedCount_++] = colour;
}

inline bool ZTMPCTileModel::plain(uint32_t x) const {
  if (y_ < 1 || x < 2) return false;
  const uint32_t w = cur_[x - 1];
  return w != cur_[x - 2] && w != n_[x - 2] && w != n_[x - 1] && w != n_[x] && !cache_.hasKey(w);
}

// Bits 5 to 0 of the run contexts: the rows above at p.
inline uint32_t ZTMPCTileModel::aboveBitsAt(uint32_t p) const {
  return (n_[p] != n_[p + 1]) << 5 | (n_[p - 1] != n_[p]) << 4 | (n_[p - 2] != n_[p - 1]) << 3 |
         (nn_[p + 1] != n_[p + 1]) << 2 | (nn_[p] != n_[p]) << 1 | (nn_[p - 1] != n_[p - 1]);
}

// The rows above are fixed for a row, and the run model asks for their bits at p from left to
// right (2 to width - 2, often skipping far ahead): 30 (or 8) are found at once, when first asked.
void ZTMPCTileModel::findAboveBits(uint32_t p) {
#ifdef MODEL_SIMD_AVX2
  if (wideAbove_) {
    aboveEnd_ = aboveSpanAvx2(nn_, n_, std::min(p, width_ - 31), above_.data());
    return;
  }
#endif
  findAboveBitsNarrow(p);
}

// Out of line: its registers would cost the wide step's every call a save and restore.
__attribute__((noinline)) void ZTMPCTileModel::findAboveBitsNarrow(uint32_t p) {
  const uint32_t last = width_ - 2;
#ifdef MODEL_SIMD_AVX2
  if (last >= 9 && vectors_) {
    const uint32_t from = std::min(p, last - 7);
    aboveChunkAvx2(nn_, n_, from, above_.data());
    aboveEnd_ = from + 8;
    return;
  }
#endif
  const uint32_t to = std::min(p + 8, last + 1);
  for (uint32_t i = p; i < to; ++i) above_[i] = static_cast<uint8_t>(aboveBitsAt(i));
  aboveEnd_ = to;
}

template <class Coder>
bool ZTMPCTileModel::codeImage(Coder& coder, uint32_t width, uint32_t height, uint8_t* rows, uint32_t stride) {
  return codeRows(coder, width, height, rows, stride, nullptr);
}

template <class Coder>
bool ZTMPCTileModel::codeWords(Coder& coder, uint32_t width, uint32_t height, uint32_t* words) {
  if (eightBit_) return codeImage(coder, width, height, reinterpret_cast<uint8_t*>(words), width * 4);
  return codeRows(coder, width, height, nullptr, 0, words);
}

template <class Coder>
bool ZTMPCTileModel::codeRows(Coder& caller, uint32_t width, uint32_t height, uint8_t* rows, uint32_t stride,
                              uint32_t* words) {
  // A copy whose address stays here: the context stores cannot reach it, so the coder's pointer is
  // not reloaded after each one.
  Coder coder = caller;
  width_ = width;
  vectors_ = ztCodecsAvx2();
  wideAbove_ = vectors_ && width >= 33;
  for (auto& row : window_) row.assign(width + 2, 0);
  above_.assign(width + 2, 0);
  nn_ = window_[0].data();
  n_ = window_[1].data();
  cur_ = window_[2].data();
  for (y_ = 0; y_ < height; ++y_) {
    uint32_t* oldest = nn_;
    nn_ = n_;
    n_ = cur_;
    cur_ = words ? words + static_cast<size_t>(y_) * width : oldest;
    uint8_t* row = words ? nullptr : rows + static_cast<size_t>(y_) * stride;
    if constexpr (!Coder::decoding) {
      if (!words) loadRow(row);
    }
    lastStop_ = 0;
    aboveEnd_ = 0;
    for (uint32_t x = 0; x < width;) {
      if (plain(x)) {
        const uint32_t value = pixel(coder, x);
        if constexpr (Coder::decoding) cur_[x] = value;  // the encoder's row holds it already
        ++x;
      } else {
        interesting(coder, x);
      }
    }
    if constexpr (Coder::decoding) {
      if (coder.failed()) return false;
      if (!words) storeRow(row);
    }
  }
  return true;
}

// Inline in the row loop, its only caller, with the run and neighbour steps: the calls' register
// saves were a tenth of the steps on text and ui.
template <class Coder>
__attribute__((always_inline)) inline void ZTMPCTileModel::interesting(Coder& coder, uint32_t& x) {
  excludedCount_ = 0;
  const uint32_t start = x;
  uint32_t colour = 0;
  bool known;
  if (y_ < 2 || x < 2 || x + 1 >= width_) {
    known = edgeRun(coder, x, colour);
    ++x;
  } else {
    known = mainRun(coder, x, colour);
  }
  if (!known) known = neighbour(coder, start, x - start, colour);
  bool missed = false;
  if (!known && start > 0) {
    known = cached(coder, start, colour);
    missed = !known;
  }
  if (!known) {
    colour = pixel(coder, start);
    if (missed) cache_.insert(cur_[start - 1], colour);
  }
  // The encoder's row holds the run's colour already.
  if constexpr (Coder::decoding) fillRun(vectors_, cur_, start, x, width_, colour);
}

template <class Coder>
bool ZTMPCTileModel::edgeRun(Coder& coder, uint32_t x, uint32_t& colour) {
  const uint32_t X = cur_[x];
  if (x > 0) {
    const uint32_t w = cur_[x - 1];
    if (!coder.bit(edgeLeft_, X != w)) {
      colour = w;
      return true;
    }
    exclude(w);
  }
  if (y_ > 0) {
    const uint32_t n = n_[x];
    if (excludedCount_ == 0 || exclusion_[0] != n) {
      if (!coder.bit(edgeUp_, X != n)) {
        colour = n;
        return true;
      }
    }
    exclude(n);
  }
  return false;
}

template <class Coder>
__attribute__((always_inline)) inline bool ZTMPCTileModel::mainRun(Coder& coder, uint32_t& x, uint32_t& colour) {
  const uint32_t start = x;
  uint32_t p = x;
  bool known = false, startDiffers = true;
  const uint32_t w = cur_[p - 1];
  if (x == lastStop_) {
    exclude(w);  // the previous run stopped here: X differs from W
  } else {
    const uint32_t a = (cur_[p - 2] != w) << 7 | (n_[p - 1] != w) << 6 | aboveBits(p);
    if (!coder.bit(runA_[a], cur_[p] != w)) {
      known = true;
      startDiffers = false;
      colour = w;
    } else {
      exclude(w);
    }
  }
  bool first = true, previousFirst = false;
  for (;;) {
    if (!known) {
      const uint32_t n = n_[p], nw = n_[p - 1];
      const bool a = nw != n;
      const bool b = first ? nw != cur_[p - 1] : true;
      if ((a && (b || first)) || (!a && b && first)) {
        if (!excluded(n)) {
          const bool seventh = first ? cur_[p - 2] != cur_[p - 1] : previousFirst;
          const uint32_t index = first << 8 | seventh << 7 | b << 6 | aboveBits(p);
          if (!coder.bit(firstB_[index], cur_[p] != n)) {
            known = true;
            colour = n;
          }
        }
      }
      if (!known) exclude(n);
    }
    previousFirst = first;
    first = false;
    ++p;
    if (p + 1 >= width_) break;
    if (known && colour == n_[p - 1] && colour == n_[p] && colour == n_[p + 1]) {
      if (!aboveRun(coder, p, colour) || p + 1 >= width_) break;
    }
    const bool seventh = p - 1 == start && startDiffers;
    const bool sixth = known ? colour != n_[p - 1] : true;
    if (coder.bit(runA_[seventh << 7 | sixth << 6 | aboveBits(p)], cur_[p] != cur_[p - 1])) break;
  }
  x = p;
  lastStop_ = p;
  return known;
}

// Inline in mainRun as it was before the merged scan made it larger: out of line it costs ui's
// encode about 5 %.
template <class Coder>
__attribute__((always_inline)) inline bool ZTMPCTileModel::aboveRun(Coder& coder, uint32_t& p, uint32_t colour) {
  // The run above goes on to i: n_ holds the colour from p + 2 up to i (and at p - 1 to p + 1).
  uint32_t i, count = 0;  // count: the encoder's answer; a decoder's rows are not read for it
  if constexpr (Coder::decoding) {
    i = std::max(p + 1, runEnd(vectors_, n_, p + 2, width_, colour) - 1);
  } else {
    const RunEnds ends = runEnds(vectors_, n_, cur_, p, width_, colour);
    i = std::max(p + 1, ends.above - 1);
    count = std::min(ends.row, i) - p;
  }
  const uint32_t bound = i - p;
  const uint32_t bits = bitLength(bound);
  if (coder.bit(fullRun_[bits], count == bound)) {
    p = i;
    return true;
  }
  uint32_t value = 0;
  bool seenOne = false;
  for (int32_t k = static_cast<int32_t>(bits) - 1; k >= 0; --k) {
    if ((value | 1u << k) >= bound) continue;
    ZTElsContext& context = seenOne ? runShared_ : runBit_[k];
    if (coder.bit(context, (count >> k) & 1)) {
      value |= 1u << k;
      seenOne = true;
    }
  }
  p += value;
  return false;
}

template <class Coder>
__attribute__((always_inline)) inline bool ZTMPCTileModel::neighbour(Coder& coder, uint32_t start, uint32_t length, uint32_t& colour) {
  const uint32_t X = cur_[start];
  if (start >= 1 && y_ >= 1) {
    const uint32_t nw = n_[start - 1];
    if (nw != cur_[start - 1] && nw != n_[start] && !excluded(nw)) {
      if (coder.bit(upperLeft_[nw & 0xff], X == nw)) {
        colour = nw;
        return true;
      }
      exclude(nw);
    }
  }
  const uint32_t e = start + length - 1;
  if (e + 1 < width_ && y_ >= 1) {
    const uint32_t ne = n_[e + 1];
    if (ne != n_[e] && !excluded(ne)) {
      if (coder.bit(upperRight_[ne & 0xff], X == ne)) {
        colour = ne;
        return true;
      }
      exclude(ne);
    }
  }
  return false;
}

template <class Coder>
bool ZTMPCTileModel::cached(Coder& coder, uint32_t start, uint32_t& colour) {
  const uint32_t X = cur_[start];
  for (uint32_t e = cache_.first(cur_[start - 1]); e != ZTMPCColourCache::kNone;) {
    const uint32_t next = cache_.next(e);
    const uint32_t value = cache_.value(e);
    if (!excluded(value)) {
      if (coder.bit(cache_.context(e), X == value)) {
        cache_.touch(e);
        colour = value;
        return true;
      }
      exclude(value);
    }
    e = next;
  }
  return false;
}

// Residuals r are sent as 2r (r >= 0) or -2r - 1; answers the value the prediction gives back.
template <class Coder>
uint32_t ZTMPCTileModel::residual(Coder& coder, int32_t prediction, int32_t actual) {
  const int64_t r = static_cast<int64_t>(prediction) - actual;
  const uint32_t sent = coder.value(tree_, static_cast<uint32_t>(r >= 0 ? 2 * r : -2 * r - 1));
  const int64_t back = (sent & 1) ? -(static_cast<int64_t>(sent) + 1) / 2 : static_cast<int64_t>(sent) / 2;
  return static_cast<uint32_t>(prediction - back);
}

template <class Coder>
uint32_t ZTMPCTileModel::pixel(Coder& coder, uint32_t x) {
  const uint32_t X = cur_[x];
  if (eightBit_) return coder.value(tree_, X) & 0xff;
  int32_t c[3];
  for (int i = 0; i < 3; ++i) c[i] = static_cast<int32_t>(channel(X, i));
  if (x == 0 && y_ == 0) {
    for (int i = 0; i < 3; ++i) c[i] = static_cast<int32_t>(coder.value(tree_, static_cast<uint32_t>(c[i])));
    return compose(c[0], c[1], c[2]);
  }
  if (x == 0 || y_ == 0) {
    const uint32_t ref = y_ == 0 ? cur_[x - 1] : n_[x];
    for (int i = 0; i < 3; ++i) c[i] = static_cast<int32_t>(residual(coder, static_cast<int32_t>(channel(ref, i)), c[i]));
    return compose(c[0], c[1], c[2]);
  }
  const uint32_t w = cur_[x - 1], n = n_[x], nw = n_[x - 1];
  auto ch = [&](uint32_t v, int i) { return static_cast<int32_t>(channel(v, i)); };
  const int32_t g = static_cast<int32_t>(residual(coder, med(ch(w, 1), ch(n, 1), ch(nw, 1)), c[1]));
  const int32_t rg = static_cast<int32_t>(residual(
      coder, med(ch(w, 0) - ch(w, 1), ch(n, 0) - ch(n, 1), ch(nw, 0) - ch(nw, 1)), c[0] - c[1]));
  const int32_t bg = static_cast<int32_t>(residual(
      coder, med(ch(w, 2) - ch(w, 1), ch(n, 2) - ch(n, 1), ch(nw, 2) - ch(nw, 1)), c[2] - c[1]));
  // Damaged input can decode any residual: add with wrap-around, compose keeps the channel bits.
  auto plus = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); };
  return compose(plus(g, rg), g, plus(g, bg));
}

template bool ZTMPCTileModel::codeImage(ZTMPCWriteBits&, uint32_t, uint32_t, uint8_t*, uint32_t);
template bool ZTMPCTileModel::codeImage(ZTMPCReadBits&, uint32_t, uint32_t, uint8_t*, uint32_t);
template bool ZTMPCTileModel::codeWords(ZTMPCWriteBits&, uint32_t, uint32_t, uint32_t*);
template bool ZTMPCTileModel::codeWords(ZTMPCReadBits&, uint32_t, uint32_t, uint32_t*);
