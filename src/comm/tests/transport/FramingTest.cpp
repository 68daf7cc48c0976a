#include <gtest/gtest.h>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/FramingStack.h"

namespace {

using namespace comm::stack;
using comm::transport::FramingConfig;
using comm::transport::FramingStack;
using commtest::Bytes;

using TestHeader = ByteHeader<struct FramingTestTag>;

// A framing layer between a recording owner and a top endpoint.
class FramingTest : public commtest::LoggingTest {
 protected:
  void build(uint32_t frameType = 0, uint32_t maxFrameSize = comm::transport::kDefaultMaxFrameSize) {
    auto config = std::make_shared<FramingConfig>();
    config->frameType = frameType;
    config->maxFrameSize = maxFrameSize;
    stats = std::make_shared<comm::stats::LayerStats>();
    framing = std::make_shared<FramingStack>(config, stats);
    chain.add(framing);
    chain.add(top);
  }
  Bytes pullBytes() {
    PacketList out;
    chain.pull(out);
    Bytes all;
    for (auto& p : out) {
      Bytes b = commtest::payloadOf(*p);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  void pushChunks(const Bytes& stream, size_t chunk) {
    for (size_t at = 0; at < stream.size(); at += chunk) {
      PacketList in{commtest::packet(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk)))};
      chain.push(in);
    }
  }
  commtest::RecordingOwner owner;
  LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
  std::shared_ptr<comm::stats::LayerStats> stats;
  std::shared_ptr<FramingStack> framing;
};

TEST_F(FramingTest, FramePreludeCarriesTotalLengthAndHeaderLength) {
  build();
  auto p = commtest::packet({0xAA, 0xBB});
  p->pushHeader(TestHeader(0x07));
  top->outgoing.push_back(p);
  EXPECT_EQ(pullBytes(), (Bytes{0x00, 0x06, 0x01, 0x07, 0xAA, 0xBB}));
}

TEST_F(FramingTest, LongFramesHaveAFourByteLength) {
  build(1);
  top->send({0x01});
  EXPECT_EQ(pullBytes(), (Bytes{0, 0, 0, 6, 0, 0x01}));
}

TEST_F(FramingTest, StreamSplitAtEveryByteYieldsTheSamePackets) {
  build();
  for (size_t size : {1u, 100u, 3000u}) {
    auto p = commtest::packet(commtest::pattern(size));
    p->pushHeader(TestHeader(static_cast<uint8_t>(size)));
    top->outgoing.push_back(p);
  }
  top->send({});  // a frame with neither header nor payload carries nothing
  const Bytes stream = pullBytes();
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, stream.size()}) {
    top->received.clear();
    pushChunks(stream, chunk);
    ASSERT_EQ(top->received.size(), 3u) << "chunk " << chunk;
    size_t i = 0;
    for (size_t size : {1u, 100u, 3000u}) {
      EXPECT_EQ(commtest::payloadOf(*top->received[i]), commtest::pattern(size)) << "chunk " << chunk;
      TestHeader h;
      ASSERT_FALSE(top->received[i]->popHeader(h).isError());
      EXPECT_EQ(h.value, static_cast<uint8_t>(size));
      ++i;
    }
  }
  EXPECT_FALSE(framing->unframer().lostAlignment());
}

TEST_F(FramingTest, EveryKindOfFrameArrivesAlikeWholeSplitOrInARangeOfALargerBlock) {
  build();
  // More packets than one pull usually brings: header only, payload only, and both.
  constexpr int kPackets = 21;
  for (int i = 0; i < kPackets; ++i) {
    auto p = commtest::packet(i % 3 == 0 ? Bytes{} : commtest::pattern(static_cast<size_t>(i) * 5, static_cast<uint8_t>(i)));
    if (i % 3 != 1) p->pushHeader(TestHeader(static_cast<uint8_t>(i)));
    top->outgoing.push_back(p);
  }
  const Bytes stream = pullBytes();
  for (bool ranged : {false, true}) {
    for (size_t chunk : {size_t{1}, size_t{7}, stream.size()}) {
      top->received.clear();
      for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        const Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        StackPacketPtr in = commtest::packet(piece);
        if (ranged) {
          // The chunk lies amid other bytes of its block.
          Bytes padded{0xEE, 0xEE, 0xEE};
          padded.insert(padded.end(), piece.begin(), piece.end());
          padded.push_back(0xEE);
          in->setPayloadRange(commtest::block(padded), 3, static_cast<uint32_t>(n));
        }
        PacketList list{in};
        chain.push(list);
      }
      ASSERT_EQ(top->received.size(), static_cast<size_t>(kPackets)) << "chunk " << chunk << " ranged " << ranged;
      for (int i = 0; i < kPackets; ++i) {
        StackPacket& p = *top->received[static_cast<size_t>(i)];
        const Bytes payload = i % 3 == 0 ? Bytes{} : commtest::pattern(static_cast<size_t>(i) * 5, static_cast<uint8_t>(i));
        EXPECT_EQ(p.payloadSize(), payload.size()) << i;
        EXPECT_EQ(commtest::payloadOf(p), payload) << i;
        if (i % 3 == 1) {
          EXPECT_FALSE(p.hasContent()) << i;
          continue;
        }
        TestHeader h;
        ASSERT_FALSE(p.popHeader(h).isError()) << i;
        EXPECT_EQ(h.value, i);
        EXPECT_EQ(p.window().remaining(), 0u) << i;
      }
    }
  }
}

// A frame gathered from pieces reuses the block of the one before only once nothing holds that:
// packets kept above must stay as they came, those let go must not be needed again.
TEST_F(FramingTest, FramesGatheredFromPiecesStayIntactWhetherTheirPacketsAreKeptOrNot) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(testing::Message() << "kept above: " << keep);
    LayerChain local{&owner};
    auto framing = std::make_shared<FramingStack>(nullptr, nullptr);
    auto user = std::make_shared<commtest::EndpointStack>();
    local.add(framing);
    local.add(user);
    std::vector<Bytes> sent;
    for (size_t size : {5u, 300u, 40u, 300u, 1u}) sent.push_back(commtest::pattern(size, static_cast<uint8_t>(size)));
    for (const Bytes& payload : sent) user->send(payload);
    PacketList frames;
    local.pull(frames);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes stream = commtest::payloadOf(*frames[0]);
    std::vector<Bytes> got;
    for (size_t at = 0; at < stream.size(); at += 7) {
      PacketList in{commtest::packet(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 7)))};
      local.push(in);
      if (keep) continue;
      for (auto& p : user->received) got.push_back(commtest::payloadOf(*p));
      user->received.clear();
    }
    for (auto& p : user->received) got.push_back(commtest::payloadOf(*p));
    EXPECT_EQ(got, sent);
  }
}

// Each pull's frames are written into the block of the pull before only once nothing holds that.
TEST_F(FramingTest, APullsBlockStaysAsItWasWhileItIsHeld) {
  build();
  top->send(commtest::pattern(10, 1));
  PacketList first;
  chain.pull(first);
  ASSERT_EQ(first.size(), 1u);
  const Bytes firstBytes = commtest::payloadOf(*first[0]);
  for (uint8_t seed : {2, 3, 4}) {
    top->send(commtest::pattern(10, seed));
    PacketList next;
    chain.pull(next);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(commtest::payloadOf(*first[0]), firstBytes) << "a held block was written again";
    Bytes expected = firstBytes;
    const Bytes payload = commtest::pattern(10, seed);
    std::copy(payload.begin(), payload.end(), expected.end() - 10);
    EXPECT_EQ(commtest::payloadOf(*next[0]), expected);
  }
}

TEST_F(FramingTest, ShortFrameOf65535IsSentAnd65536Refused) {
  build();
  top->send(commtest::pattern(65535 - 3));
  top->send(commtest::pattern(65536 - 3));
  top->send({0x42});
  const Bytes stream = pullBytes();
  EXPECT_EQ(stream.size(), 65535u + 4u) << "the refused packet alone is left out";
  EXPECT_EQ(stats->drops, 1);
  EXPECT_TRUE(log->contains(u"_writePayload: packet exceeds size limit: 65536\n"));
  pushChunks(stream, 4096);
  ASSERT_EQ(top->received.size(), 2u);
  EXPECT_EQ(commtest::payloadOf(*top->received[1]), Bytes{0x42});
}

TEST_F(FramingTest, HeaderOf255IsSentAnd256Refused) {
  build();
  for (int headers : {255, 256}) {
    auto p = commtest::packet({1});
    for (int i = 0; i < headers; ++i) p->pushHeader(TestHeader(static_cast<uint8_t>(i)));
    top->outgoing.push_back(p);
  }
  const Bytes stream = pullBytes();
  EXPECT_EQ(stream.size(), 3u + 255u + 1u);
  EXPECT_EQ(stream[2], 255);
  EXPECT_TRUE(log->contains(u"_writeHeader: header exceeds size limit: 256\n"));
}

TEST_F(FramingTest, PreludeOnlyFrameYieldsNothingAndTheNextFrameArrives) {
  build();
  pushChunks({0, 3, 0, 0, 4, 0, 9}, 7);
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*top->received[0]), Bytes{9});
}

TEST_F(FramingTest, LostAlignmentIsPermanent) {
  build();
  pushChunks({0, 4, 2, 0, 0}, 5);  // frame length 4 cannot hold a 3-byte prelude and 2 header bytes
  EXPECT_TRUE(framing->unframer().lostAlignment());
  EXPECT_EQ(owner.codes, std::vector<int32_t>{ZTError::eIOError});
  EXPECT_TRUE(log->contains(u"_deserializePrelude: bad framing header"));
  EXPECT_TRUE(log->contains(u"unframe: we've lost alignment - all is lost"));
  const int64_t dropsBefore = stats->drops;
  pushChunks({0, 4, 0, 7}, 4);  // a good frame no longer gets through
  pushChunks({0, 4, 0, 7}, 2);
  EXPECT_TRUE(top->received.empty());
  EXPECT_EQ(stats->drops, dropsBefore + 3) << "every chunk after the loss is counted";
  EXPECT_EQ(owner.codes.size(), 1u) << "only the loss itself is raised";
}

TEST_F(FramingTest, FrameAboveTheLimitIsRefusedFromItsPrelude) {
  build(1, 4096);
  // A long-frame prelude announcing 4 GB: refused before any buffer is made.
  pushChunks({0xFF, 0xFF, 0xFF, 0xFF, 0}, 5);
  EXPECT_TRUE(framing->unframer().lostAlignment());
  EXPECT_EQ(framing->unframer().state(), comm::transport::Unframer::ePrelude);
  EXPECT_TRUE(log->contains(u"exceeds the limit of 4096 bytes"));
  EXPECT_EQ(owner.codes, std::vector<int32_t>{ZTError::eIOError});
}

TEST_F(FramingTest, LimitAppliesToSendingToo) {
  build(1, 4096);
  top->send(commtest::pattern(4096 - 5));
  top->send(commtest::pattern(4096 - 4));
  EXPECT_EQ(pullBytes().size(), 4096u);
  EXPECT_EQ(stats->drops, 1);
}

}  // namespace
