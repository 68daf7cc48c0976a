// The shared state and steps of the MPC tile encoder and decoder. The steps are written once,
// over a coder that either writes a decision it is given (encoding) or reads it and ignores the
// value it is given (decoding); a decoder therefore never acts on a pixel it has not decoded.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "codecs/els/ZTElsCoder.h"
#include "codecs/mpc/ZTMPCColourCache.h"
#include "codecs/mpc/ZTMPCTileCoder.h"

struct ZTMPCWriteBits {
  static constexpr bool decoding = false;
  ZTElsEncoder& els;
  int bit(ZTElsContext& context, bool value) {
    els.encodeBit(context, value ? 1 : 0);
    return value ? 1 : 0;
  }
  uint32_t value(ZTElsTree& tree, uint32_t v) {
    els.encodeUnsigned(tree, v);
    return v;
  }
  // Up to `most` more probable symbols on `context` at once; answers how many were coded.
  uint32_t mpsRun(const ZTElsContext& context, uint32_t most) { return els.encodeMpsRun(context, most); }
  // What the more probable symbol on `context` takes now; up to `most` groups of more probable
  // symbols whose widths sum to `width`, at once.
  uint32_t width(const ZTElsContext& context) const { return els.mpsWidth(context); }
  uint32_t mpsGroups(uint32_t width, uint32_t most) { return els.encodeMpsGroups(width, most); }
  bool failed() const { return false; }
};

struct ZTMPCReadBits {
  static constexpr bool decoding = true;
  ZTElsDecoder& els;
  // A failed read reads as 0 from then on; the row loop stops at the end of the row.
  int bit(ZTElsContext& context, bool) { return els.decodeBit(context) == 1 ? 1 : 0; }
  uint32_t value(ZTElsTree& tree, uint32_t) { return els.decodeUnsigned(tree); }
  uint32_t mpsRun(const ZTElsContext& context, uint32_t most) { return els.decodeMpsRun(context, most); }
  uint32_t width(const ZTElsContext& context) const { return els.mpsWidth(context); }  // while not failed
  uint32_t mpsGroups(uint32_t width, uint32_t most) { return els.decodeMpsGroups(width, most); }
  bool failed() const { return els.failed(); }
};

// The decisions of one row, in order: their contexts and answers. While `given` is above 0 the
// row's coder gives the next answer from the trace without reading it (a decoder read it already).
struct ZTMPCRowTrace {
  std::vector<ZTElsContext*> contexts;
  std::vector<uint8_t> bits;
  uint32_t count = 0;
  uint32_t given = 0;
  // Nothing more is noted: the row coded a value or a run, or more decisions than the trace holds
  // (or it is not to be traced).
  bool broken = false;
};

// A coder that notes every decision it makes in a trace.
template <class Coder>
struct ZTMPCTracedBits {
  static constexpr bool decoding = Coder::decoding;
  Coder coder;
  ZTMPCRowTrace& trace;
  // Inline, as the plain coders' are: called at one place each, g++ keeps it out of line.
  __attribute__((always_inline)) int bit(ZTElsContext& context, bool value) {
    if (trace.given != 0) {  // its context took the decision already
      --trace.given;
      return trace.bits[trace.count++];
    }
    const int answer = coder.bit(context, value);
    if (!trace.broken) {
      const uint32_t i = trace.count;
      if (i < trace.contexts.size()) {
        trace.contexts[i] = &context;
        trace.bits[i] = static_cast<uint8_t>(answer);
        trace.count = i + 1;
      } else {
        trace.broken = true;
      }
    }
    return answer;
  }
  uint32_t value(ZTElsTree& tree, uint32_t v) {
    trace.broken = true;
    return coder.value(tree, v);
  }
  uint32_t mpsRun(const ZTElsContext& context, uint32_t most) {
    trace.broken = true;
    return coder.mpsRun(context, most);
  }
  bool failed() const { return coder.failed(); }
};

class ZTMPCTileModel {
 public:
  static constexpr uint32_t kExclusionCapacity = 1121;

  explicit ZTMPCTileModel(const ZTMPCPixelFormat& format);
  // Back to the state of a new model: contexts, trees and cache as if never used.
  void reset();

  // Codes one image: the encoder reads its rows from `rows`, the decoder writes them there.
  // False when the decoder's stream failed (the rows not reached stay as they were).
  template <class Coder>
  bool codeImage(Coder& coder, uint32_t width, uint32_t height, uint8_t* rows, uint32_t stride);
  // The same on rows of 32-bit words `width` apart, every word inside the format's masks (a
  // lossy tile's synthetic layer): coded in place, without copies. A failed decode leaves the
  // rows partly written.
  template <class Coder>
  bool codeWords(Coder& coder, uint32_t width, uint32_t height, uint32_t* words);

 private:
  template <class Coder>
  bool codeRows(Coder& coder, uint32_t width, uint32_t height, uint8_t* rows, uint32_t stride, uint32_t* words);
  template <class Coder> void innerRow(Coder& coder, Coder& caller);
  template <class Coder> bool repeatedRow(Coder coder);
  template <class Coder> bool replay(Coder& coder);
  template <class Coder> void tracedRow(Coder coder);
  template <class Coder> uint32_t traceWidth(const Coder& coder) const;
  template <class Coder> void edgeRow(Coder coder);
  template <class Coder> void edgeLeft(Coder& coder, uint32_t x);
  template <class Coder> uint32_t sameAsLeft(Coder& coder, uint32_t x);
  template <class Coder> void edgeMiss(Coder coder, uint32_t x);
  template <class Coder> void finish(Coder& coder, uint32_t start, uint32_t x, bool known, uint32_t colour);
  template <class Coder> bool edgeUp(Coder& coder, uint32_t x, uint32_t& colour);
  // Where a step is: inside the tile (y >= 2, x from 2 to width - 2), on its edge, or either.
  static constexpr int kInside = 0, kEdge = 1, kEither = 2;
  template <int at, class Coder> void step(Coder& coder, uint32_t& x);
  template <int at, class Coder> void interesting(Coder& coder, uint32_t& x);
  template <class Coder> bool edgeRun(Coder& coder, uint32_t x, uint32_t& colour);
  template <class Coder> bool mainRun(Coder& coder, uint32_t& x, uint32_t& colour);
  template <class Coder> bool aboveRun(Coder& coder, uint32_t& p, uint32_t colour);
  template <class Coder> bool neighbour(Coder& coder, uint32_t start, uint32_t length, uint32_t& colour);
  template <class Coder> bool cached(Coder& coder, uint32_t start, uint32_t& colour);
  template <class Coder> uint32_t pixel(Coder& coder, uint32_t x);
  template <class Coder> uint32_t residual(Coder& coder, int32_t prediction, int32_t actual);

  void loadRow(const uint8_t* row);
  void storeRow(uint8_t* row) const;
  bool plain(uint32_t x) const;
  bool plainInside(uint32_t x) const;
  // Bits 5 to 0 of the run contexts at p (rows from 2 on, p from 2 to width - 2, never less
  // than the p asked for before in the row), from the row's table.
  uint32_t aboveBits(uint32_t p) {
    if (p >= aboveEnd_) findAboveBits(p);
    return above_[p];
  }
  uint32_t aboveBitsAt(uint32_t p) const;
  void findAboveBits(uint32_t p);
  void findAboveBitsNarrow(uint32_t p);
  bool excluded(uint32_t colour) const;
  void exclude(uint32_t colour);
  uint32_t channel(uint32_t value, int c) const { return (value & masks_[c]) >> shifts_[c]; }
  uint32_t compose(int32_t r, int32_t g, int32_t b) const;

  ZTMPCPixelFormat format_;
  bool eightBit_;
  uint32_t masks_[3];
  uint32_t shifts_[3];
  uint32_t allMasks_;

  ZTElsContext runA_[256] = {};
  ZTElsContext firstB_[512] = {};
  ZTElsContext edgeLeft_ = 0, edgeUp_ = 0;
  ZTElsContext fullRun_[33] = {};
  ZTElsContext runBit_[33] = {};
  ZTElsContext runShared_ = 0;
  ZTElsContext upperLeft_[256] = {};
  ZTElsContext upperRight_[256] = {};
  ZTMPCColourCache cache_;
  ZTElsTree tree_;
  // A plain array: the list is tested and grown at most pixels, and a vector's capacity checks
  // and reloads cost more than the tests.
  uint32_t exclusion_[kExclusionCapacity];
  uint32_t excludedCount_ = 0;

  std::vector<uint32_t> window_[3];
  std::vector<uint8_t> above_;
  uint32_t aboveEnd_ = 0;  // above_ holds the row's bits from some p up to here
  uint32_t* nn_ = nullptr;
  uint32_t* n_ = nullptr;
  uint32_t* cur_ = nullptr;
  uint32_t width_ = 0;
  bool vectors_ = false;  // the AVX2 paths, asked once an image
  bool wideAbove_ = false;  // the above bits 30 at a time (AVX2, rows of 33 or more)
  uint32_t y_ = 0;
  uint32_t lastStop_ = 0;

  // An inner row equal to the two above it makes the same decisions as the last such row, on the
  // same contexts with the same answers: the trace of that row codes the next ones.
  ZTMPCRowTrace trace_;
  bool traced_ = false;  // trace_ holds the decisions of a row equal to n_ and nn_
  uint32_t traceWidth_ = 0;  // the sum of its decisions' widths when all are more probable, else ~0
};
