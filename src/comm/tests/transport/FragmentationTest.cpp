#include <gtest/gtest.h>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/FragmentationStack.h"

namespace {

using namespace comm::stack;
using comm::transport::FragmentationConfig;
using comm::transport::FragmentationHeader;
using comm::transport::FragmentationStack;
using comm::transport::FragmentationStats;
using commtest::Bytes;

using AboveHeader = ByteHeader<struct AboveFragmentationTag>;

class FragmentationTest : public commtest::LoggingTest {
 protected:
  void build() {
    layer = std::make_shared<FragmentationStack>(config, stats);
    chain.add(layer);
    chain.add(top);
  }
  PacketList pull() {
    PacketList out;
    chain.pull(out);
    return out;
  }
  static uint8_t flagsOf(StackPacket& p) {
    FragmentationHeader h;
    EXPECT_FALSE(p.peekHeader(h).isError());
    return h.value;
  }
  // A received fragment: its flags byte in the window, then the payload.
  static StackPacketPtr received(uint8_t flags, const Bytes& payload) {
    StackPacketPtr p;
    makePacket(commtest::block({flags}), commtest::block(payload), p);
    return p;
  }
  std::shared_ptr<FragmentationConfig> config = std::make_shared<FragmentationConfig>();
  std::shared_ptr<FragmentationStats> stats = std::make_shared<FragmentationStats>();
  commtest::RecordingOwner owner;
  LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
  std::shared_ptr<FragmentationStack> layer;
};

TEST_F(FragmentationTest, FiveThousandBytesBecome2048_2048_904) {
  build();
  auto p = commtest::packet(commtest::pattern(5000));
  p->pushHeader(AboveHeader(0x77));
  top->outgoing.push_back(p);
  PacketList out = pull();
  ASSERT_EQ(out.size(), 3u);
  const uint32_t sizes[] = {2048, 2048, 904};
  const uint8_t flags[] = {0x01, 0x01, 0x03};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i]->payloadSize(), sizes[i]);
    EXPECT_EQ(flagsOf(*out[i]), flags[i]);
  }
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), (Bytes{0x01, 0x77})) << "only the first carries the headers above";
  EXPECT_EQ(commtest::headerBytesOf(*out[1]), Bytes{0x01});

  PacketList in(out.begin(), out.end());
  chain.push(in);
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*top->received[0]), commtest::pattern(5000));
}

// A packet that nobody but the layer holds becomes its own first fragment, and a first fragment
// that nobody else holds becomes the joined packet; held ones are copied and stay as they were.
TEST_F(FragmentationTest, HeldPacketsAndFragmentsStayAsTheyWere) {
  build();
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    auto p = commtest::packet(commtest::pattern(5000));
    p->pushHeader(AboveHeader(0x77));
    top->outgoing.push_back(p);
    std::weak_ptr<StackPacket> sent = p;
    if (!held) p.reset();
    PacketList out = pull();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(commtest::headerBytesOf(*out[0]), (Bytes{0x01, 0x77}));
    EXPECT_EQ(out[0]->payloadSize(), 2048u);
    EXPECT_EQ(out[0]->payloadData(), out[1]->payloadData() - 2048) << "fragments share the payload block";
    EXPECT_EQ(out[0] == sent.lock(), !held);
    if (held) {
      EXPECT_EQ(commtest::headerBytesOf(*p), Bytes{0x77}) << "the sender's packet is untouched";
      EXPECT_EQ(commtest::payloadOf(*p), commtest::pattern(5000));
    }

    // The same way up: received fragments, the first held by the test or not.
    std::vector<StackPacketPtr> keep;
    PacketList in;
    for (size_t i = 0; i < out.size(); ++i) {
      StackPacketPtr r;
      makePacket(commtest::block({static_cast<uint8_t>(i + 1 < out.size() ? 0x01 : 0x03), 0x77}),
                 commtest::block(commtest::payloadOf(*out[i])), r);
      in.push_back(r);
      if (held) keep.push_back(r);
    }
    std::weak_ptr<StackPacket> first = in[0];
    top->received.clear();
    chain.push(in);
    ASSERT_EQ(top->received.size(), 1u);
    EXPECT_EQ(commtest::payloadOf(*top->received[0]), commtest::pattern(5000));
    EXPECT_EQ(commtest::headerBytesOf(*top->received[0]), Bytes{0x77}) << "the first fragment's headers above";
    EXPECT_EQ(top->received[0] == first.lock(), !held);
    if (held) {
      EXPECT_EQ(keep[0]->payloadSize(), 2048u) << "the held first fragment is untouched";
    }
  }
}

TEST_F(FragmentationTest, ExactlyMaxFragSizeTravelsWholeAndOneMoreSplits) {
  build();
  top->send(commtest::pattern(2048));
  top->send(commtest::pattern(2049));
  PacketList out = pull();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(flagsOf(*out[0]), 0x00);
  EXPECT_EQ(flagsOf(*out[1]), 0x01);
  EXPECT_EQ(flagsOf(*out[2]), 0x03);
}

TEST_F(FragmentationTest, PullsAreRationedByCountAndBytes) {
  build();
  for (int i = 0; i < 20; ++i) top->send({static_cast<uint8_t>(i)});
  EXPECT_EQ(pull().size(), 15u);
  EXPECT_EQ(pull().size(), 5u);
  EXPECT_EQ(top->pulls, 1) << "the second pull took from what was left";
  for (int i = 0; i < 7; ++i) top->send(commtest::pattern(2000));
  EXPECT_EQ(pull().size(), 6u) << "a seventh 2,000-byte packet would pass 12,288 bytes";
}

// Pieces are cut as pulls take them: a packet cut across two pulls is shared with the layer until
// its last piece goes, and then held only by the trains that carry it.
TEST_F(FragmentationTest, APacketCutAcrossPullsIsLetGoWithItsLastPiece) {
  build();
  auto p = commtest::packet(commtest::pattern(16384));
  p->pushHeader(AboveHeader(0x77));
  std::weak_ptr<StackPacket> sent = p;
  top->outgoing.push_back(std::move(p));
  top->send({9});
  PacketTrain first;
  layer->pullTrain(first);
  ASSERT_EQ(first.size(), 5u) << "a sixth 2,048-byte piece would reach 12,288 bytes";
  EXPECT_EQ(layer->outgoing(), 4u);
  EXPECT_EQ(sent.use_count(), 2) << "the first pull's train and the layer";
  PacketTrain second;
  layer->pullTrain(second);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(layer->outgoing(), 0u);
  EXPECT_EQ(sent.use_count(), 2) << "the two trains";
  EXPECT_EQ(top->pulls, 1);

  PacketList out;
  first.unpack(out);
  second.unpack(out);
  ASSERT_EQ(out.size(), 9u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i]->payloadSize(), 2048u);
    EXPECT_EQ(flagsOf(*out[i]), i < 7 ? 0x01 : 0x03);
  }
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), (Bytes{0x01, 0x77}));
  EXPECT_EQ(commtest::headerBytesOf(*out[8]), (Bytes{0x00}));
  EXPECT_EQ(commtest::payloadOf(*out[8]), Bytes{9});
  PacketList in(out.begin(), out.end());
  chain.push(in);
  ASSERT_EQ(top->received.size(), 2u);
  EXPECT_EQ(commtest::payloadOf(*top->received[0]), commtest::pattern(16384));
}

TEST_F(FragmentationTest, AReassembledPacketPastTheMaximumIsCountedWarnedAndDelivered) {
  config->maxPktSize = 5000;
  build();
  PacketList in{received(0x01, commtest::pattern(2048)), received(0x01, commtest::pattern(2048)),
                received(0x01, commtest::pattern(2048)), received(0x03, commtest::pattern(10))};
  chain.push(in);
  ASSERT_EQ(top->received.size(), 1u) << "an oversized packet is still delivered";
  EXPECT_EQ(top->received[0]->payloadSize(), 3 * 2048u + 10);
  EXPECT_EQ(stats->overSizedPkts, 1u);
  EXPECT_EQ(stats->drops, 0);
  EXPECT_TRUE(log->contains(u"_accumulate: packet is too big at 6154 bytes"));
  EXPECT_EQ(layer->reassembling(), 0u);
  EXPECT_EQ(owner.count(EventType::eError), 0u) << "the connection stays up";
  PacketList next{received(0x00, {1, 2})};
  chain.push(next);
  ASSERT_EQ(top->received.size(), 2u);
}

// A series that would pass the cap is dropped as it arrives, to its last fragment, without an
// error; the series after it is joined as usual.
TEST_F(FragmentationTest, ASeriesPastTheCapIsDroppedAndTheConnectionStaysUp) {
  config->maxPktSize = 1000;
  config->maxSeriesSize = 5000;
  build();
  PacketList in{received(0x01, commtest::pattern(2048)), received(0x01, commtest::pattern(2048)),
                received(0x01, commtest::pattern(2048))};
  chain.push(in);
  EXPECT_EQ(layer->reassembling(), 1u) << "the dropped series holds no fragment";
  PacketList rest{received(0x01, commtest::pattern(2048)), received(0x03, commtest::pattern(10)),
                  received(0x01, {1}), received(0x03, {2})};
  chain.push(rest);
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*top->received[0]), (Bytes{1, 2}));
  EXPECT_EQ(stats->drops, 5) << "every fragment of the dropped series";
  EXPECT_EQ(stats->overSizedPkts, 1u);
  EXPECT_EQ(layer->reassembling(), 0u);
  EXPECT_TRUE(owner.codes.empty()) << "the connection stays up";
}

TEST_F(FragmentationTest, LastFragmentWithoutASeriesIsRefused) {
  build();
  PacketList in{received(0x03, {1})};
  chain.push(in);
  EXPECT_TRUE(top->received.empty());
  EXPECT_EQ(owner.codes, std::vector<int32_t>{ZTError::eIOError});
  EXPECT_TRUE(log->contains(u"_accumulate: unexpected packet marked as last fragment"));
}

TEST_F(FragmentationTest, WholePacketInsideASeriesIsRefusedAndTheSeriesWaits) {
  build();
  PacketList in{received(0x01, {1}), received(0x00, {2}), received(0x03, {3})};
  chain.push(in);
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*top->received[0]), (Bytes{1, 3}));
  EXPECT_EQ(stats->drops, 1);
}

TEST_F(FragmentationTest, FrontEntryAtTheBudgetStopsEveryPull) {
  config->maxFragSize = 20000;
  build();
  top->send(commtest::pattern(12288));
  EXPECT_TRUE(pull().empty());
  EXPECT_TRUE(pull().empty());
  EXPECT_EQ(log->count(u"_extract: extracted 0 fragments from buffer"), 2u);
}

}  // namespace
