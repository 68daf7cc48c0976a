// The MPC entropy coder: an adaptive binary arithmetic coder of the ELS kind (the interval width is
// kept as a count of jots, 36 to a byte), the unsigned-integer code on a tree of contexts, and the
// byte-aligned length prefix. Every constant and step is part of the MPC stream format.
//
// A context is one byte holding a rung of the ladder; its lowest bit is the more probable symbol.
// Bytes move through a 64-byte buffer, so the sink and the source are called once per 64 bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "codecs/els/ZTElsTablesInternal.h"

// Byte sink: (user, bytes, count) -> count accepted. Byte source: (user, buffer, count) -> count
// delivered, fewer only at the end of the data, 0 or less for an error.
using ZTMPCSink = int32_t (*)(void* user, const uint8_t* bytes, int32_t count);
using ZTMPCSource = int32_t (*)(void* user, uint8_t* buffer, int32_t count);

using ZTElsContext = uint8_t;

// The contexts of an unsigned-integer code. A value a > 0 is coded as a + 1 = 2^k + m: k on the
// exponent contexts, then the k bits of m, each on the context of the bits above it. For k up to
// kFlatExponents those contexts sit in one table indexed by the leading bits of a + 1, so a value
// is coded without walking; longer values walk binary nodes made on first use.
class ZTElsTree {
 public:
  static constexpr int kFlatExponents = 10;
  static constexpr int kMaxExponent = 32;

  ZTElsTree();
  ~ZTElsTree();
  ZTElsTree(const ZTElsTree&) = delete;
  ZTElsTree& operator=(const ZTElsTree&) = delete;

  // Every context back to 0; the nodes stay, and read as new ones would.
  void reset();

  ZTElsContext& root() { return exponents_[0]; }
  // k from 1 to kMaxExponent: the decision whether the exponent is k.
  ZTElsContext& exponent(int k) { return exponents_[k]; }
  // k up to kFlatExponents: the context of a mantissa bit is [h], h the bits of a + 1 above it
  // (its leading 1 included), so h runs from 1 to 2^k - 1.
  ZTElsContext* mantissa(int k) { return flat_ + ((1u << k) - 1); }

  // Longer exponents: the node of the mantissa's first bit, then the nodes below it.
  uint32_t deepMantissa(int k);
  uint32_t left(uint32_t node) {
    const uint32_t index = nodes_[node].left;
    return index != 0 ? index : child(node, true);
  }
  uint32_t right(uint32_t node) {
    const uint32_t index = nodes_[node].right;
    return index != 0 ? index : child(node, false);
  }
  ZTElsContext& context(uint32_t node) { return nodes_[node].context; }

  // Nodes alive in the process, across all trees (a table's contexts count as its nodes).
  static int64_t liveNodes() { return live_.load(std::memory_order_relaxed); }

 private:
  struct Node {
    ZTElsContext context = 0;
    uint32_t left = 0;  // 0: not made yet (node 0 is no one's child)
    uint32_t right = 0;
  };
  uint32_t make();
  uint32_t child(uint32_t node, bool isLeft);
  static constexpr int64_t kTableNodes = 1 + kMaxExponent + (2 << kFlatExponents) - 2 - kFlatExponents;

  ZTElsContext exponents_[kMaxExponent + 1] = {};
  ZTElsContext flat_[2u << kFlatExponents] = {};
  uint32_t deep_[kMaxExponent + 1] = {};  // 0: not made yet
  std::vector<Node> nodes_;
  static std::atomic<int64_t> live_;
};

class ZTElsEncoder {
 public:
  void start(ZTMPCSink sink, void* user);
  // 0, or -1 when the sink took fewer bytes than offered (the bits are coded all the same).
  // The more probable symbol is most bits: inline, with the jots it gives up; the less probable
  // one and the renormalising out of line.
  int32_t encodeBit(ZTElsContext& context, int bit) {
    if (bit == (context & 1)) {
      const els_tables::Step& rung = els_tables::kSteps[context];
      const uint32_t left = range_ - els_tables::lpsSize(rung, at_);
      range_ = left;
      if (left > *at_) return status_;
      const uint32_t* at = at_ + rung.mpsJots;
      // Up to two more jots; counted without branches, which the coded data would mispredict.
      at += left > at[1] ? 1 : 0;
      at += left > at[1] ? 1 : 0;
      at_ = at;
      context = rung.nextMps;
      if (at <= els_tables::at(0)) renormalise();
      return status_;
    }
    return encodeLps(context);
  }
  // Up to `most` more probable symbols on `context` that move no jot, coded at once: answers how
  // many. Those decisions change nothing but the range, by the same width each.
  uint32_t encodeMpsRun(const ZTElsContext& context, uint32_t most) { return encodeMpsGroups(mpsWidth(context), most); }
  // The same for a group of more probable symbols on contexts whose widths (mpsWidth) sum to
  // `width`: up to `most` groups at once, as far as none moves a jot. A width above the interval
  // takes none.
  uint32_t encodeMpsGroups(uint32_t width, uint32_t most) {
    const uint32_t floor = *at_;
    if (range_ <= floor) return 0;
    if (width == 0) return most;  // the last rungs: their more probable symbol costs nothing
    const uint32_t room = range_ - floor - 1;
    if (room < width) return 0;
    const uint32_t count = most == 1 ? 1 : std::min(most, room / width);  // one group: no division
    range_ -= count * width;
    return count;
  }
  // What the more probable symbol on `context` takes from the interval while no jot moves.
  uint32_t mpsWidth(const ZTElsContext& context) const { return els_tables::lpsSize(els_tables::kSteps[context], at_); }
  void encodeUnsigned(ZTElsTree& tree, uint32_t value);
  // Once after the last bit: 0 when the sink accepted everything, else -1.
  int32_t flush();

  uint32_t range() const { return range_; }
  int32_t jots() const { return els_tables::jotsOf(at_); }

 private:
  int32_t encodeLps(ZTElsContext& context);
  int32_t renormalise();  // answers status_
  void put(uint8_t byte);
  uint8_t byte3() const { return static_cast<uint8_t>(low_ >> 24); }

  uint32_t low_ = 0;
  uint32_t carry_ = 0;
  uint32_t range_ = 0;
  const uint32_t* at_ = els_tables::at(0);  // T(jots), for the jot count
  int32_t backlog_ = 0;
  int32_t status_ = 0;
  uint32_t fill_ = 0;
  uint8_t buffer_[64] = {};
  ZTMPCSink sink_ = nullptr;
  void* user_ = nullptr;
};

class ZTElsDecoder {
 public:
  // 0, or the failing source's answer (0 or less).
  int32_t start(ZTMPCSource source, void* user);
  // 0 or 1; after a failed read the failure value (-2 past a short last chunk, or the source's
  // answer), and failed() stays true from then on.
  // The more probable symbol without a byte to read is most bits: inline, the rest out of line
  // from the values the inline part found.
  int32_t decodeBit(ZTElsContext& context) {
    const els_tables::Step& rung = els_tables::kSteps[context];
    const int32_t d = d_ - static_cast<int32_t>(els_tables::lpsSize(rung, jots_));
    if (d > 0) [[likely]] {
      d_ = d;
      return context & 1;
    }
    const int32_t sum = t_ + d;
    if (sum > 0) {
      int32_t jots = jots_ + rung.mpsJots;
      const uint32_t v = x_ + static_cast<uint32_t>(sum);
      jots += v > els_tables::T(jots + 1) ? 1 : 0;
      jots += v > els_tables::T(jots + 1) ? 1 : 0;
      if (jots > 0) {
        jots_ = jots;
        const int32_t t = static_cast<int32_t>(els_tables::T(jots) - x_);
        t_ = t;
        d_ = t > 0 ? sum - t : sum;
        const int32_t mps = context & 1;
        context = rung.nextMps;
        return mps;
      }
      return decodeMpsWithByte(context, jots, v);
    }
    return decodeLps(context, d, sum);
  }
  // Up to `most` decisions on `context` that give its more probable symbol without a jot move or a
  // byte to read, taken at once: answers how many (none after a failure).
  uint32_t decodeMpsRun(const ZTElsContext& context, uint32_t most) {
    if (d_ <= 0) return 0;  // always after a failure
    return decodeMpsGroups(mpsWidth(context), most);
  }
  // The same for groups of decisions whose widths (mpsWidth) sum to `width` (see the encoder's).
  uint32_t decodeMpsGroups(uint32_t width, uint32_t most) {
    if (d_ <= 0) return 0;  // always after a failure
    if (width == 0) return most;  // the last rungs: their more probable symbol costs nothing
    const uint32_t room = static_cast<uint32_t>(d_) - 1;
    if (room < width) return 0;
    const uint32_t count = most == 1 ? 1 : std::min(most, room / width);
    d_ -= static_cast<int32_t>(count * width);
    return count;
  }
  // After a failure a width of jots 36 (what it is then does not matter).
  uint32_t mpsWidth(const ZTElsContext& context) const { return els_tables::lpsSize(els_tables::kSteps[context], jots_); }
  // 0 after a failure, and for a damaged stream whose exponent would pass 32 bits.
  uint32_t decodeUnsigned(ZTElsTree& tree);
  bool failed() const { return error_ != 1; }

 private:
  int32_t decodeMpsWithByte(ZTElsContext& context, int32_t jots, uint32_t v);
  int32_t decodeMpsAfterRefill(ZTElsContext& context, int32_t jots, uint32_t v);
  int32_t finishMps(ZTElsContext& context, int32_t jots, uint32_t v, uint32_t byte);
  int32_t decodeLps(ZTElsContext& context, int32_t d, int32_t sum);
  int32_t decodeLpsWithBytes(ZTElsContext& context, uint32_t a);
  // The less probable symbol's last step, with its interval's width a.
  int32_t finishLps(ZTElsContext& context, uint32_t a) {
    t_ = static_cast<int32_t>(els_tables::T(jots_) - x_);
    d_ = static_cast<int32_t>(t_ >= 0 ? a - els_tables::T(jots_) : a - x_);
    const int32_t mps = context & 1;
    context = els_tables::kSteps[context].nextLps;
    return 1 - mps;
  }
  // Only while no read has failed.
  bool readByte(uint32_t& byte) {
    if (position_ < end_) {
      byte = buffer_[position_++];
      return true;
    }
    return readByteSlowly(byte);
  }
  bool readByteSlowly(uint32_t& byte);
  void fail(int32_t error);
  bool refill();

  uint32_t x_ = 0;
  int32_t jots_ = 0;
  int32_t d_ = 0;
  int32_t t_ = 0;
  uint32_t position_ = 0;
  uint32_t end_ = 0;
  bool lastChunk_ = false;
  int32_t error_ = 1;  // 1: no failure yet
  uint8_t buffer_[64] = {};
  ZTMPCSource source_ = nullptr;
  void* user_ = nullptr;
};

// The unsigned code of `value` on `tree`, through any coder with encodeBit(context, bit): a 1 at the
// root for 0; else the exponent (k - 1 zeros and a 1), then the mantissa from its highest bit.
template <class Coder>
void ztElsEncodeUnsigned(Coder& coder, ZTElsTree& tree, uint32_t value) {
  coder.encodeBit(tree.root(), value == 0 ? 1 : 0);
  if (value == 0) return;
  const uint64_t a = uint64_t{value} + 1;
  const int k = std::bit_width(a) - 1;
  for (int i = 1; i < k; ++i) coder.encodeBit(tree.exponent(i), 0);
  coder.encodeBit(tree.exponent(k), 1);
  if (k <= ZTElsTree::kFlatExponents) {
    ZTElsContext* contexts = tree.mantissa(k);
    const auto bits = static_cast<uint32_t>(a);
    for (int s = k; s > 0; --s) coder.encodeBit(contexts[bits >> s], static_cast<int>(bits >> (s - 1)) & 1);
    return;
  }
  uint32_t node = tree.deepMantissa(k);
  for (int s = k;; --s) {
    const int bit = static_cast<int>(a >> (s - 1)) & 1;
    coder.encodeBit(tree.context(node), bit);
    if (s == 1) break;  // the last mantissa bit needs no node below it
    node = bit ? tree.right(node) : tree.left(node);
  }
}

// The length prefix of a lossless part: 1 to 4 bytes, most significant first. Values above
// 0x1FFFFFFF have no form: the writer answers false and writes nothing.
bool ztElsWriteLength(ZTMPCSink sink, void* user, uint32_t value);
// False when the source ends inside the prefix.
bool ztElsReadLength(ZTMPCSource source, void* user, uint32_t& value);
