/*
 * Puts the bit coder and the codes built on it through round trips, fixed byte and bit patterns,
 * and broken input. Encoders write through sinkTo into a Bytes, and decoders read the same Bytes
 * back through sourceFrom. The two sides share nothing but that stream, so a decoding side starts
 * its own contexts or trees as the encoding side did and visits them in the same order. A
 * reference tree and a bit recorder check the unsigned code independently.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/els/ZTElsCoder.h"

namespace {

// Serves as both ends of a stream: the sink appends to data and the source moves read forward, so
// what was just encoded can be decoded from the same object without rewinding.
struct Bytes {
  std::vector<uint8_t> data;
  size_t read = 0;
  int32_t chunkLimit = 64;  // the source delivers at most this many per call
};

int32_t sinkTo(void* user, const uint8_t* bytes, int32_t count) {
  auto* out = static_cast<Bytes*>(user);
  out->data.insert(out->data.end(), bytes, bytes + count);
  return count;
}

// Hands out the smallest of what is left, what was asked for and chunkLimit; a return of 0 is the
// only sign of the end.
int32_t sourceFrom(void* user, uint8_t* buffer, int32_t count) {
  auto* in = static_cast<Bytes*>(user);
  const size_t left = in->data.size() - in->read;
  const size_t n = std::min<size_t>({left, static_cast<size_t>(count), static_cast<size_t>(in->chunkLimit)});
  if (n > 0) std::memcpy(buffer, in->data.data() + in->read, n);  // an empty stream has no data pointer
  in->read += n;
  return static_cast<int32_t>(n);
}

TEST(ZTElsCoderTest, EmptyStreamFlushesThreeBytes) {
  Bytes out;
  ZTElsEncoder encoder;
  encoder.start(sinkTo, &out);
  EXPECT_EQ(encoder.flush(), 0);
  EXPECT_EQ(out.data, (std::vector<uint8_t>{0x80, 0x00, 0x00}));
}

TEST(ZTElsCoderTest, FirstMpsAtRungZeroTakesTheSlowPath) {
  Bytes out;
  ZTElsEncoder encoder;
  encoder.start(sinkTo, &out);
  ZTElsContext context = 0;
  encoder.encodeBit(context, 0);
  EXPECT_EQ(encoder.range(), 9010432u);
  EXPECT_EQ(encoder.jots(), 32);
  // The low bit of a context is its more probable symbol, as the run test below reads it; going
  // from 0 to 2 keeps that symbol at 0 and changes only the bits above.
  EXPECT_EQ(context, 2);
}

// Many contexts with different skews, long enough to cross many 64-byte buffers; the source
// delivers whole 64-byte chunks and a short one only at the end.
TEST(ZTElsCoderTest, RandomBitsRoundTripAcrossBufferBoundaries) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    constexpr int kContexts = 16;
    std::vector<int> bits, which;
    for (int i = 0; i < 60000; ++i) {
      const int c = static_cast<int>(random() % kContexts);
      const uint32_t odds = 1 + c * 6;  // context c is 1 with probability about odds / 100
      which.push_back(c);
      bits.push_back(random() % 100 < odds ? 1 : 0);
    }
    Bytes stream;
    ZTElsEncoder encoder;
    encoder.start(sinkTo, &stream);
    std::vector<ZTElsContext> contexts(kContexts, 0);
    for (size_t i = 0; i < bits.size(); ++i) encoder.encodeBit(contexts[which[i]], bits[i]);
    ASSERT_EQ(encoder.flush(), 0);
    ASSERT_GT(stream.data.size(), 640u);

    ZTElsDecoder decoder;
    ASSERT_EQ(decoder.start(sourceFrom, &stream), 0);
    std::vector<ZTElsContext> decoded(kContexts, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
      ASSERT_EQ(decoder.decodeBit(decoded[which[i]]), bits[i]) << "bit " << i << " seed " << seed;
    }
    EXPECT_FALSE(decoder.failed());
  }
}

// Runs of the more probable symbol taken at once give the bytes and answers of one decision at a
// time: skewed contexts, long runs, and contexts on the last rungs (their symbol costs no width).
TEST(ZTElsCoderTest, MpsRunsCodeLikeSingleDecisions) {
  std::mt19937 random(7);
  constexpr int kContexts = 4;
  // The low bits make 0 the probable symbol of 172 and 1 that of 171. The bits drawn for these two
  // contexts repeat that symbol, so they never see the other one.
  const ZTElsContext kStart[kContexts] = {0, 0, 172, 171};
  std::vector<int> which, bits, lengths;
  for (int i = 0; i < 4000; ++i) {
    const int c = static_cast<int>(random() % kContexts);
    const int length = 1 + static_cast<int>(random() % (c == 0 ? 200 : 12));
    const int bit = c >= 2 ? (kStart[c] & 1) : (random() % 100 < (c == 0 ? 5 : 40) ? 1 : 0);
    which.push_back(c);
    bits.push_back(bit);
    lengths.push_back(length);
  }
  auto encode = [&](bool runs) {
    Bytes stream;
    ZTElsEncoder encoder;
    encoder.start(sinkTo, &stream);
    std::vector<ZTElsContext> contexts(kStart, kStart + kContexts);
    for (size_t i = 0; i < which.size(); ++i) {
      ZTElsContext& context = contexts[which[i]];
      // The loop lets a run call take fewer decisions than asked, even none; the next one is then
      // coded singly and counted by the loop's own decrement. Without the break, that decrement
      // would wrap the unsigned counter once a run had brought it to 0. The symbol is compared
      // anew on each pass because coding can move the context.
      for (uint32_t left = lengths[i]; left > 0; --left) {
        if (runs && bits[i] == (context & 1)) left -= encoder.encodeMpsRun(context, left);
        if (left > 0) encoder.encodeBit(context, bits[i]);
        else break;
      }
    }
    EXPECT_EQ(encoder.flush(), 0);
    return stream;
  };
  Bytes stream = encode(true);
  ASSERT_EQ(stream.data, encode(false).data);
  ASSERT_GT(stream.data.size(), 640u);

  ZTElsDecoder decoder;
  ASSERT_EQ(decoder.start(sourceFrom, &stream), 0);
  std::vector<ZTElsContext> contexts(kStart, kStart + kContexts);
  for (size_t i = 0; i < which.size(); ++i) {
    ZTElsContext& context = contexts[which[i]];
    // Here the decrement sits in the body. A decodeBit follows whenever a run leaves something
    // over, so even a run of 0 makes progress.
    for (uint32_t left = lengths[i]; left > 0;) {
      const uint32_t taken = bits[i] == (context & 1) ? decoder.decodeMpsRun(context, left) : 0;
      left -= taken;
      if (left == 0) break;
      ASSERT_EQ(decoder.decodeBit(context), bits[i]) << "run " << i;
      --left;
    }
  }
  EXPECT_FALSE(decoder.failed());
}

TEST(ZTElsCoderTest, UnsignedValuesRoundTripOnTrees) {
  std::mt19937 random(7);
  std::vector<uint32_t> values = {0, 1, 2, 3, 4, 255, 256, 511, 65535, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (int i = 0; i < 5000; ++i) values.push_back(random() % (i % 3 == 0 ? 1024 : 16));
  Bytes stream;
  ZTElsEncoder encoder;
  ZTElsTree a, b;
  encoder.start(sinkTo, &stream);
  for (size_t i = 0; i < values.size(); ++i) encoder.encodeUnsigned(i % 2 ? a : b, values[i]);
  encoder.flush();
  ZTElsDecoder decoder;
  ZTElsTree da, db;
  ASSERT_EQ(decoder.start(sourceFrom, &stream), 0);
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(decoder.decodeUnsigned(i % 2 ? da : db), values[i]) << i;
}

// The code's bits for small values, recorded instead of coded.
struct BitRecorder {
  std::string bits;
  // ztElsEncodeUnsigned asks nothing of its coder but this call, so the recorder can take the
  // encoder's place. The context stays untouched because the bits depend on the value alone.
  void encodeBit(ZTElsContext&, int bit) { bits += bit ? '1' : '0'; }
};

TEST(ZTElsCoderTest, UnsignedCodeHasItsBitPattern) {
  // The pattern is value + 1 in binary behind one zero for each digit after the first. For 6 that
  // is 7 = 111 behind two zeros, 00111; 2046 gives eleven ones behind ten zeros, and 2047 is the
  // first to need eleven zeros.
  const std::pair<uint32_t, const char*> cases[] = {{0, "1"},
                                                    {1, "010"},
                                                    {2, "011"},
                                                    {3, "00100"},
                                                    {6, "00111"},
                                                    {2046, "000000000011111111111"},
                                                    {2047, "00000000000100000000000"},
                                                    {3000, "00000000000101110111001"}};
  for (const auto& [value, pattern] : cases) {
    BitRecorder recorder;
    ZTElsTree tree;
    ztElsEncodeUnsigned(recorder, tree, value);
    EXPECT_EQ(recorder.bits, pattern) << value;
  }
}

// The unsigned code on a tree of nodes made on first use, step by step as the format gives it.
struct ReferenceTree {
  struct Node {
    ZTElsContext context = 0;
    int left = -1, right = -1;
  };
  std::vector<Node> nodes{Node{}};
  // Links are indices, not pointers, because emplace_back can move all nodes; for the same reason
  // the link is looked up again after the new node is added.
  int child(int node, bool right) {
    int index = right ? nodes[node].right : nodes[node].left;
    if (index < 0) {
      index = static_cast<int>(nodes.size());
      nodes.emplace_back();
      (right ? nodes[node].right : nodes[node].left) = index;
    }
    return index;
  }
  // Right links carry the prefix, and a left link leads from its last node into the value bits.
  // For 6, the tests 6 == 0 and 6 < 3 give 0 and 0, and 6 < 7 gives 1. Then b is 4 and c is 3, and
  // 6 >= 5 and 6 >= 6 add two ones: 00111.
  void encode(ZTElsEncoder& coder, uint32_t value) {
    // The largest values need 64 bits: 0xFFFFFFFF stops only at b = 2^31, where 4 * b - 1 no
    // longer fits 32.
    const uint64_t a = value;
    int node = 0;
    coder.encodeBit(nodes[node].context, a == 0);
    if (a == 0) return;
    uint64_t b = 1;
    for (bool last = false; !last; b *= 2) {
      node = child(node, true);
      last = a < 4 * b - 1;
      coder.encodeBit(nodes[node].context, last);
    }
    node = child(node, false);
    for (uint64_t c = b - 1; b > 1;) {
      b /= 2;
      const bool high = a >= c + b;
      coder.encodeBit(nodes[node].context, high);
      node = child(node, high);
      if (high) c += b;
    }
  }
};

// The table's contexts and the deep nodes are the tree's: a mix of short and long values, each
// coming back often enough to move its contexts, codes to the same bytes as the reference.
TEST(ZTElsCoderTest, UnsignedCodeMatchesReferenceTree) {
  std::mt19937 random(5);
  std::vector<uint32_t> values;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = random() % 14;
    values.push_back(static_cast<uint32_t>(random()) & ((1u << bits) - 1));
    if (i % 500 == 0) values.push_back(static_cast<uint32_t>(random()));
  }
  // 2046 ends the 21-bit codes, 2047 begins the 23-bit ones and 4094 ends them.
  for (uint32_t v : {2045u, 2046u, 2047u, 2048u, 4094u, 0xFFFFFFFFu}) values.push_back(v);
  Bytes ours, theirs;
  ZTElsEncoder a, b;
  ZTElsTree tree;
  ReferenceTree reference;
  a.start(sinkTo, &ours);
  b.start(sinkTo, &theirs);
  for (uint32_t v : values) {
    a.encodeUnsigned(tree, v);
    reference.encode(b, v);
  }
  a.flush();
  b.flush();
  EXPECT_EQ(ours.data, theirs.data);
  ZTElsDecoder decoder;
  ZTElsTree back;
  ASSERT_EQ(decoder.start(sourceFrom, &ours), 0);
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(decoder.decodeUnsigned(back), values[i]) << i;
}

TEST(ZTElsCoderTest, TreeNodesAreCountedWhileAlive) {
  // The count is not tied to one tree, so it is compared with its value beforehand; the inner
  // scope destroys the tree before the last check.
  const int64_t before = ZTElsTree::liveNodes();
  {
    ZTElsTree tree;
    BitRecorder recorder;
    ztElsEncodeUnsigned(recorder, tree, 3);
    EXPECT_GT(ZTElsTree::liveNodes(), before + 1);
  }
  EXPECT_EQ(ZTElsTree::liveNodes(), before);
}

TEST(ZTElsCoderTest, LengthPrefixHasItsByteForms) {
  // The leading bits of the first byte choose the form: 0, 10, 110 and 111 leave 7, 14, 21 and 29
  // bits for the value, high byte first. So 128 no longer fits the first form and becomes 0x80
  // 0x80.
  const std::pair<uint32_t, std::vector<uint8_t>> cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x80}},
      {0x3FFF, {0xBF, 0xFF}},
      {0x4000, {0xC0, 0x40, 0x00}},
      {0x1FFFFF, {0xDF, 0xFF, 0xFF}},
      {0x200000, {0xE0, 0x20, 0x00, 0x00}},
      {0x1FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& [value, form] : cases) {
    Bytes out;
    ASSERT_TRUE(ztElsWriteLength(sinkTo, &out, value));
    EXPECT_EQ(out.data, form) << value;
    uint32_t back = 0;
    ASSERT_TRUE(ztElsReadLength(sourceFrom, &out, back));
    EXPECT_EQ(back, value);
  }
  Bytes none;
  // One past 29 bits has no form, and it must be refused before any byte reaches the sink.
  EXPECT_FALSE(ztElsWriteLength(sinkTo, &none, 0x20000000));
  EXPECT_TRUE(none.data.empty());
  Bytes cut{{0xC0, 0x40}};
  uint32_t value = 0;
  EXPECT_FALSE(ztElsReadLength(sourceFrom, &cut, value));
}

// Garbage and cut streams end in bounded time with the failure flagged, never past the source.
TEST(ZTElsCoderTest, DamagedStreamsFailInsteadOfRunningOn) {
  std::mt19937 random(11);
  for (size_t size : {3u, 10u, 63u, 64u, 200u}) {
    Bytes garbage;
    for (size_t i = 0; i < size; ++i) garbage.data.push_back(static_cast<uint8_t>(random()));
    ZTElsDecoder decoder;
    ASSERT_EQ(decoder.start(sourceFrom, &garbage), 0);
    ZTElsTree tree;
    // The cap only keeps a decoder that never fails from hanging the test; the check after the
    // loop then reports it.
    for (int i = 0; i < 100000 && !decoder.failed(); ++i) decoder.decodeUnsigned(tree);
    EXPECT_TRUE(decoder.failed()) << size;
    EXPECT_LE(garbage.read, garbage.data.size());
  }
  Bytes empty;
  ZTElsDecoder decoder;
  // A start that gets no bytes still returns 0, so the result alone cannot reveal an empty stream;
  // failed() does.
  EXPECT_EQ(decoder.start(sourceFrom, &empty), 0 /* the source's answer */);
  EXPECT_TRUE(decoder.failed());
}

}  // namespace
