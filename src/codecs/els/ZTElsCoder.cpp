#include "codecs/els/ZTElsCoder.h"

#include <cstring>

#include "codecs/els/ZTElsTablesInternal.h"

using els_tables::T;

namespace {

// Jot counts stay in the table's range (T(-107) is its first entry) even on damaged input.
constexpr int32_t kMinJots = -107;

}  // namespace

std::atomic<int64_t> ZTElsTree::live_{0};

ZTElsTree::ZTElsTree() {
  nodes_.emplace_back();  // index 0 stands for "not made"
  live_.fetch_add(kTableNodes, std::memory_order_relaxed);
}

ZTElsTree::~ZTElsTree() {
  live_.fetch_sub(kTableNodes + static_cast<int64_t>(nodes_.size()) - 1, std::memory_order_relaxed);
}

void ZTElsTree::reset() {
  std::memset(exponents_, 0, sizeof(exponents_));
  std::memset(flat_, 0, sizeof(flat_));
  for (Node& node : nodes_) node.context = 0;
}

uint32_t ZTElsTree::make() {
  const auto index = static_cast<uint32_t>(nodes_.size());
  nodes_.emplace_back();
  live_.fetch_add(1, std::memory_order_relaxed);
  return index;
}

uint32_t ZTElsTree::deepMantissa(int k) {
  if (deep_[k] == 0) deep_[k] = make();
  return deep_[k];
}

uint32_t ZTElsTree::child(uint32_t node, bool isLeft) {
  uint32_t index = isLeft ? nodes_[node].left : nodes_[node].right;
  if (index == 0) {
    index = make();
    (isLeft ? nodes_[node].left : nodes_[node].right) = index;
  }
  return index;
}

// ---- encoder

void ZTElsEncoder::start(ZTMPCSink sink, void* user) {
  sink_ = sink;
  user_ = user;
  low_ = 0;
  carry_ = 0;
  backlog_ = 0;
  at_ = els_tables::at(36);
  range_ = T(37);
  fill_ = 0;
  status_ = 0;
}

void ZTElsEncoder::put(uint8_t byte) {
  buffer_[fill_++] = byte;
  if (fill_ == sizeof(buffer_)) {
    if (sink_(user_, buffer_, sizeof(buffer_)) < static_cast<int32_t>(sizeof(buffer_))) status_ = -1;
    fill_ = 0;
  }
}

int32_t ZTElsEncoder::encodeLps(ZTElsContext& context) {
  const els_tables::Step& rung = els_tables::kSteps[context];
  const uint32_t a = els_tables::lpsSize(rung, at_);
  const uint32_t newLow = low_ + range_ - a;
  if (newLow < low_) ++carry_;
  low_ = newLow;
  range_ = a;
  at_ += els_tables::lpsJots(rung);
  context = rung.nextLps;
  if (at_ <= els_tables::at(0)) return renormalise();  // a tail call: no registers saved
  return status_;
}

int32_t ZTElsEncoder::renormalise() {
  int32_t jots = this->jots();
  const uint32_t top = low_ + range_ - 1;
  if (top < low_) {
    // The interval straddles a carry: hold the bytes back until it is resolved.
    jots += 36;
    if (jots > 0) {
      backlog_ += 1;
      low_ <<= 8;
      range_ <<= 8;
    } else {
      backlog_ += 2;
      low_ <<= 16;
      range_ <<= 16;
      jots += 36;
      while (jots > kMinJots && T(jots) >= range_) --jots;
    }
    at_ = els_tables::at(jots);
    return status_;
  }
  const uint32_t diff = top ^ low_;
  if (backlog_ == 1) {
    if ((diff >> 24) == 0) {
      put(byte3());
      backlog_ = 0;
    }
  } else if (backlog_ >= 2) {
    put(static_cast<uint8_t>(carry_));
    for (--backlog_; backlog_ > 0; --backlog_) put(byte3());
  }
  jots += 36;
  if (jots > 0) {
    backlog_ += 1;
    range_ <<= 8;
    carry_ = byte3();
    low_ <<= 8;
    at_ = els_tables::at(jots);
    return status_;
  }
  jots += 36;
  if (backlog_ == 1) {
    carry_ = byte3();
    backlog_ = 3;
  } else if ((diff >> 16) & 0xff) {
    carry_ = low_ >> 16;
    backlog_ = 2;
  } else {
    put(static_cast<uint8_t>(low_ >> 16));
    backlog_ = 1;
  }
  range_ <<= 16;
  while (jots > kMinJots && T(jots) >= range_) --jots;
  low_ <<= 16;
  at_ = els_tables::at(jots);
  return status_;
}

int32_t ZTElsEncoder::flush() {
  const uint32_t newLow = low_ + range_ / 2;
  if (newLow < low_) ++carry_;
  low_ = newLow;
  if (backlog_ > 1) {
    put(static_cast<uint8_t>(carry_));
    --backlog_;
  }
  for (; backlog_ > 0; --backlog_) put(byte3());
  put(static_cast<uint8_t>(low_ >> 16));
  put(static_cast<uint8_t>(low_ >> 8));
  put(static_cast<uint8_t>(low_));
  if (fill_ > 0) {
    if (sink_(user_, buffer_, static_cast<int32_t>(fill_)) < static_cast<int32_t>(fill_)) status_ = -1;
    fill_ = 0;
  }
  return status_;
}

void ZTElsEncoder::encodeUnsigned(ZTElsTree& tree, uint32_t value) { ztElsEncodeUnsigned(*this, tree, value); }

// ---- decoder

bool ZTElsDecoder::refill() {
  const int32_t got = source_(user_, buffer_, sizeof(buffer_));
  if (got <= 0) {
    fail(got);
    return false;
  }
  if (got < static_cast<int32_t>(sizeof(buffer_))) lastChunk_ = true;
  position_ = 0;
  end_ = static_cast<uint32_t>(got > 64 ? 64 : got);
  return true;
}

// The inline decision tests no failure: d and t are set so that it takes neither of its own ways
// but comes to decodeLps, and the jots so that its table read stays in the table.
void ZTElsDecoder::fail(int32_t error) {
  error_ = error;
  d_ = t_ = -(1 << 29);
  jots_ = 36;
}

// The buffer is used up.
bool ZTElsDecoder::readByteSlowly(uint32_t& byte) {
  if (lastChunk_) {
    fail(-2);
    return false;
  }
  if (!refill()) return false;
  byte = buffer_[position_++];
  return true;
}

int32_t ZTElsDecoder::start(ZTMPCSource source, void* user) {
  source_ = source;
  user_ = user;
  jots_ = 36;
  x_ = 0;
  lastChunk_ = false;
  error_ = 1;
  position_ = end_ = 0;
  if (!refill()) return error_;
  for (int i = 0; i < 3; ++i) {
    uint32_t byte = 0;
    if (!readByte(byte)) return error_;
    x_ = x_ * 256 + byte;
  }
  t_ = static_cast<int32_t>(T(36) - x_);
  d_ = static_cast<int32_t>(t_ >= 0 ? T(37) - T(36) : T(37) - x_);
  return 0;
}

// The more probable symbol whose jots fell to 0 or below: one byte more.
inline int32_t ZTElsDecoder::finishMps(ZTElsContext& context, int32_t jots, uint32_t v, uint32_t byte) {
  jots_ = jots + 36;
  x_ = x_ * 256 + byte;
  d_ = static_cast<int32_t>(v * 256 - x_);
  t_ = static_cast<int32_t>(T(jots_) - x_);
  if (t_ > 0) d_ -= t_;
  const int32_t mps = context & 1;
  context = els_tables::kSteps[context].nextMps;
  return mps;
}

// The byte from the buffer calls nothing; a refill is the next function's.
int32_t ZTElsDecoder::decodeMpsWithByte(ZTElsContext& context, int32_t jots, uint32_t v) {
  if (position_ >= end_) return decodeMpsAfterRefill(context, jots, v);
  return finishMps(context, jots, v, buffer_[position_++]);
}

int32_t ZTElsDecoder::decodeMpsAfterRefill(ZTElsContext& context, int32_t jots, uint32_t v) {
  uint32_t byte = 0;
  if (!readByteSlowly(byte)) return error_;
  return finishMps(context, jots, v, byte);
}

// d and sum as the inline part found them (both 0 or less). Without a byte to read it calls
// nothing, so it saves no registers; the bytes are the next function's.
int32_t ZTElsDecoder::decodeLps(ZTElsContext& context, int32_t d, int32_t sum) {
  if (error_ != 1) return error_;  // the inline part comes here for every decision after a failure
  const els_tables::Step& rung = els_tables::kSteps[context];
  const uint32_t a = els_tables::lpsSize(rung, jots_);
  x_ = static_cast<uint32_t>(t_ < 0 ? -d : -sum);
  jots_ += els_tables::lpsJots(rung);
  if (jots_ <= 0) return decodeLpsWithBytes(context, a);
  return finishLps(context, a);
}

int32_t ZTElsDecoder::decodeLpsWithBytes(ZTElsContext& context, uint32_t a) {
  uint32_t byte = 0;
  a *= 256;
  if (!readByte(byte)) return error_;
  x_ = x_ * 256 + byte;
  jots_ += 36;
  if (jots_ <= 0) {
    a *= 256;
    if (!readByte(byte)) return error_;
    x_ = x_ * 256 + byte;
    jots_ += 36;
    while (jots_ > kMinJots && T(jots_) >= a) --jots_;
  }
  return finishLps(context, a);
}

uint32_t ZTElsDecoder::decodeUnsigned(ZTElsTree& tree) {
  if (decodeBit(tree.root()) != 0) return 0;  // a 1, or a failure
  int k = 1;
  for (;; ++k) {
    const int32_t bit = decodeBit(tree.exponent(k));
    if (bit < 0 || (bit == 0 && k >= ZTElsTree::kMaxExponent)) return 0;
    if (bit == 1) break;
  }
  // a + 1 grows from its leading 1, a bit a step.
  uint64_t a = 1;
  if (k <= ZTElsTree::kFlatExponents) {
    ZTElsContext* contexts = tree.mantissa(k);
    for (int s = k; s > 0; --s) {
      const int32_t bit = decodeBit(contexts[a]);
      if (bit < 0) return 0;
      a = 2 * a + static_cast<uint32_t>(bit);
    }
    return static_cast<uint32_t>(a - 1);
  }
  uint32_t node = tree.deepMantissa(k);
  for (int s = k;; --s) {
    const int32_t bit = decodeBit(tree.context(node));
    if (bit < 0) return 0;
    a = 2 * a + static_cast<uint32_t>(bit);
    if (s == 1) break;
    node = bit == 1 ? tree.right(node) : tree.left(node);
  }
  return a - 1 > 0xffffffffu ? 0 : static_cast<uint32_t>(a - 1);
}

// ---- length prefix

bool ztElsWriteLength(ZTMPCSink sink, void* user, uint32_t value) {
  uint8_t bytes[4];
  int32_t count = 0;
  if (value < 0x80) {
    bytes[count++] = static_cast<uint8_t>(value);
  } else if (value <= 0x3FFF) {
    bytes[count++] = static_cast<uint8_t>(0x80 | (value >> 8));
    bytes[count++] = static_cast<uint8_t>(value);
  } else if (value <= 0x1FFFFF) {
    bytes[count++] = static_cast<uint8_t>(0xC0 | (value >> 16));
    bytes[count++] = static_cast<uint8_t>(value >> 8);
    bytes[count++] = static_cast<uint8_t>(value);
  } else if (value <= 0x1FFFFFFF) {
    bytes[count++] = static_cast<uint8_t>(0xE0 | (value >> 24));
    bytes[count++] = static_cast<uint8_t>(value >> 16);
    bytes[count++] = static_cast<uint8_t>(value >> 8);
    bytes[count++] = static_cast<uint8_t>(value);
  } else {
    return false;
  }
  return sink(user, bytes, count) == count;
}

bool ztElsReadLength(ZTMPCSource source, void* user, uint32_t& value) {
  uint8_t first = 0;
  if (source(user, &first, 1) != 1) return false;
  int32_t more = 0;
  if (first < 0x80) {
    value = first;
    return true;
  }
  if (first < 0xC0) {
    value = first & 0x3F;
    more = 1;
  } else {
    value = first & 0x1F;
    more = first >= 0xE0 ? 3 : 2;
  }
  uint8_t rest[3] = {};
  if (source(user, rest, more) != more) return false;
  for (int32_t i = 0; i < more; ++i) value = value << 8 | rest[i];
  return true;
}
