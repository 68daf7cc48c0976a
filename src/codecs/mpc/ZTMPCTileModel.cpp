// The steps of the MPC tile coders; see ZTMPCTileModelInternal.h.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCTileModelInternal.h"
#include "codecs/mpc/ZTMPCTileModelScans.h"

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
  return plainInside(x);
}

inline bool ZTMPCTileModel::plainInside(uint32_t x) const {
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
  // A repeated row makes a few decisions a run of its colours; more than four a pixel leaves it
  // untraced. Grown only: the key's 1 x 1 image comes before each tile.
  if (trace_.contexts.size() < size_t{width} * 4 + 8) {
    trace_.contexts.resize(size_t{width} * 4 + 8);
    trace_.bits.resize(trace_.contexts.size());
  }
  traced_ = false;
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
    // The out-of-line steps take copies of the caller's coder: the local one's address stays here.
    if (y_ < 2 || width < 4) {
      edgeRow(caller);
    } else if (repeatedRow(caller)) {
      // coded as the last row that repeated the two above it
    } else if constexpr (Coder::decoding) {
      // One loop with the edge test at each step: the encoder's form below costs the text decode
      // 3.7 % more instructions (its row loop spills more).
      for (uint32_t x = 0; x < width;) step<kEither>(coder, x);
    } else {
      innerRow(coder, caller);
    }
    if constexpr (Coder::decoding) {
      if (coder.failed()) return false;
      if (!words) storeRow(row);
    }
  }
  return true;
}

// An inner row of the encoder: columns 0 and 1 and the last are the tile's edge, and the steps
// between know they are not. The edge steps' first decision, the colour above or to the left,
// mostly settles them; the rest is out of line.
template <class Coder>
__attribute__((always_inline)) inline void ZTMPCTileModel::innerRow(Coder& coder, Coder& caller) {
  if (coder.bit(edgeUp_, cur_[0] != n_[0])) edgeMiss(caller, 0);
  edgeLeft(coder, 1);
  uint32_t x = 2;
  while (x + 1 < width_) step<kInside>(coder, x);
  if (plainInside(x)) {
    pixel(coder, x);
  } else {
    edgeLeft(coder, x);
  }
}

// An inner row equal to the two above it, coded from the trace of the last such row (or, the first
// of them, coded and traced). False when the row is not one (the encoder's) or the rows above
// differ (the decoder's): the caller codes it.
template <class Coder>
__attribute__((noinline)) bool ZTMPCTileModel::repeatedRow(Coder coder) {
  const size_t bytes = size_t{width_} * 4;
  if constexpr (!Coder::decoding) {
    if (std::memcmp(cur_, n_, bytes) != 0) return traced_ = false;
  }
  if (traced_) {
    if (replay(coder)) return true;
  } else if (std::memcmp(n_, nn_, bytes) != 0) {
    return false;
  }
  tracedRow(coder);  // after a replay that stopped: the rest of the row, not traced
  traced_ = !trace_.broken && (!Coder::decoding || std::memcmp(cur_, n_, bytes) == 0);
  if (traced_) traceWidth_ = traceWidth(coder);
  return true;
}

// The trace's decisions again. While none moves a jot they all are the contexts' more probable
// symbols, taken at once by their widths' sum. False when the decoder read another answer than
// the trace's: the answers read so far are then the trace's given ones.
template <class Coder>
bool ZTMPCTileModel::replay(Coder& coder) {
  if (coder.mpsGroups(traceWidth_, 1) == 0) {
    for (uint32_t i = 0; i < trace_.count; ++i) {
      const int bit = trace_.bits[i];
      const int answer = coder.bit(*trace_.contexts[i], bit != 0);
      if (answer != bit) {
        trace_.bits[i] = static_cast<uint8_t>(answer);
        trace_.given = i + 1;
        trace_.broken = true;
        return false;
      }
    }
    traceWidth_ = traceWidth(coder);
  }
  if constexpr (Coder::decoding) std::memcpy(cur_, n_, size_t{width_} * 4);
  return true;
}

// An inner row coded by the model's steps, its decisions noted in the trace.
template <class Coder>
__attribute__((noinline)) void ZTMPCTileModel::tracedRow(Coder coder) {
  if (trace_.given == 0) trace_.broken = false;
  trace_.count = 0;
  ZTMPCTracedBits<Coder> traced{coder, trace_};
  if constexpr (Coder::decoding) {
    for (uint32_t x = 0; x < width_;) step<kEither>(traced, x);
  } else {
    innerRow(traced, traced);
  }
}

// The sum of the trace's widths, or ~0 (no group fits) when an answer is not its context's more
// probable symbol.
template <class Coder>
uint32_t ZTMPCTileModel::traceWidth(const Coder& coder) const {
  if (coder.failed()) return ~0u;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < trace_.count; ++i) {
    const ZTElsContext& context = *trace_.contexts[i];
    if ((context & 1u) != trace_.bits[i]) return ~0u;
    sum += coder.width(context);
  }
  return sum < ~0u ? static_cast<uint32_t>(sum) : ~0u;
}

// The first two rows (and rows too narrow for an inner column): every step is an edge step. Out
// of line, so that the inner columns' loop holds only their own steps.
template <class Coder>
__attribute__((noinline)) void ZTMPCTileModel::edgeRow(Coder coder) {
  uint32_t x = 0;
  interesting<kEdge>(coder, x);
  const uint32_t width = width_;
  for (; x < width; ++x) {
    if (y_ >= 1 && x >= 2 && plainInside(x)) {
      const uint32_t value = pixel(coder, x);
      if constexpr (Coder::decoding) cur_[x] = value;
      continue;
    }
    // The steps after one that repeats the colour to the left are not plain (W equals WW): a
    // stretch of that colour is one more probable symbol after another on one context.
    x += sameAsLeft(coder, x);
    if (x == width) break;
    edgeLeft(coder, x);
  }
}

// How many edge steps from x on repeat the colour to the left as the context's more probable
// symbol without moving the coder's jots; those are coded at once (the decoder fills them).
template <class Coder>
__attribute__((always_inline)) inline uint32_t ZTMPCTileModel::sameAsLeft(Coder& coder, uint32_t x) {
  if ((edgeLeft_ & 1) != 0) return 0;
  const uint32_t colour = cur_[x - 1];
  uint32_t most = width_ - x;
  if constexpr (!Coder::decoding) {
    if (cur_[x] != colour) return 0;  // most steps on text and ui: no scan for those
    most = runEnd(vectors_, cur_, x + 1, width_, colour) - x;
  }
  const uint32_t count = coder.mpsRun(edgeLeft_, most);
  if constexpr (Coder::decoding) {
    if (count != 0) fillRun(vectors_, cur_, x, x + count, width_, colour);
  }
  return count;
}

// An edge step at x > 0: most end at their first decision, the colour to the left.
template <class Coder>
__attribute__((always_inline)) inline void ZTMPCTileModel::edgeLeft(Coder& coder, uint32_t x) {
  if (coder.bit(edgeLeft_, cur_[x] != cur_[x - 1])) {
    edgeMiss(coder, x);
  } else if constexpr (Coder::decoding) {
    cur_[x] = cur_[x - 1];
  }
}

// The rest of an edge step whose first decision found X differing from W (x > 0) or, in an inner
// row, from N (x = 0). Out of line; the coder by value, so that the caller's address stays there.
template <class Coder>
__attribute__((noinline)) void ZTMPCTileModel::edgeMiss(Coder coder, uint32_t x) {
  excludedCount_ = 0;
  uint32_t colour = 0;
  bool known = false;
  if (x > 0) {
    exclude(cur_[x - 1]);
    known = edgeUp(coder, x, colour);
  } else {
    exclude(n_[x]);
  }
  finish(coder, x, x + 1, known, colour);
}

// A plain pixel, or an interesting step at a place `at`.
template <int at, class Coder>
__attribute__((always_inline)) inline void ZTMPCTileModel::step(Coder& coder, uint32_t& x) {
  if (at == kInside ? plainInside(x) : plain(x)) {
    const uint32_t value = pixel(coder, x);
    if constexpr (Coder::decoding) cur_[x] = value;  // the encoder's row holds it already
    ++x;
  } else {
    interesting<at>(coder, x);
  }
}

// Inline in the row loop, its only caller, with the run and neighbour steps: the calls' register
// saves were a tenth of the steps on text and ui.
template <int at, class Coder>
__attribute__((always_inline)) inline void ZTMPCTileModel::interesting(Coder& coder, uint32_t& x) {
  excludedCount_ = 0;
  const uint32_t start = x;
  uint32_t colour = 0;
  bool known;
  if (at == kEdge || (at == kEither && (y_ < 2 || x < 2 || x + 1 >= width_))) {
    known = edgeRun(coder, x, colour);
    ++x;
  } else {
    known = mainRun(coder, x, colour);
  }
  finish(coder, start, x, known, colour);
}

// The interesting step after its run step: the neighbours, the cache, the value; the decoder's fill.
template <class Coder>
__attribute__((always_inline)) inline void ZTMPCTileModel::finish(Coder& coder, uint32_t start, uint32_t x, bool known,
                                                                  uint32_t colour) {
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
__attribute__((always_inline)) inline bool ZTMPCTileModel::edgeRun(Coder& coder, uint32_t x, uint32_t& colour) {
  const uint32_t X = cur_[x];
  if (x > 0) {
    const uint32_t w = cur_[x - 1];
    if (!coder.bit(edgeLeft_, X != w)) {
      colour = w;
      return true;
    }
    exclude(w);
  }
  return edgeUp(coder, x, colour);
}

template <class Coder>
__attribute__((always_inline)) inline bool ZTMPCTileModel::edgeUp(Coder& coder, uint32_t x, uint32_t& colour) {
  const uint32_t X = cur_[x];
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
__attribute__((always_inline)) inline bool ZTMPCTileModel::cached(Coder& coder, uint32_t start, uint32_t& colour) {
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
