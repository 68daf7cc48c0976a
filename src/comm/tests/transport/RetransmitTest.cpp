/*
 * Exercises one retransmission layer by playing both of its neighbours. Payloads queued on the
 * endpoint above are pulled through the chain and examined as wire packets, while the peer is
 * imitated by pushing packets built by hand with chosen acknowledgement and sequence numbers.
 * Delivery, statistics, log text and the count of unacknowledged packets then show how the layer
 * reacted. State builds up inside a Side, so the order of sends, pulls and pushes within a test
 * decides which sequence numbers are expected.
 */
#include <gtest/gtest.h>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/RetransmitStack.h"

namespace {

using namespace comm::stack;
using comm::transport::RetransmitConfig;
using comm::transport::RetransmitHeader;
using comm::transport::RetransmitStack;
using comm::transport::RetransmitStats;
using commtest::Bytes;

// One retransmission layer with an endpoint above; received packets are made by hand.
struct Side {
  // The layer keeps a pointer to this object's time, so clock, time and stats must stay declared
  // before layer, and a Side must not be copied or moved. Pass a config to change limits.
  explicit Side(std::shared_ptr<RetransmitConfig> config = std::make_shared<RetransmitConfig>())
      : layer(std::make_shared<RetransmitStack>(config, stats, &time)) {
    // Layers are added from the bottom up: a pull reaches top through layer, and a pushed packet
    // passes layer first.
    chain.add(layer);
    chain.add(top);
  }
  PacketList pull() {
    PacketList out;
    chain.pull(out);
    return out;
  }
  void push(PacketList list) { chain.push(list); }
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{clock};
  std::shared_ptr<RetransmitStats> stats = std::make_shared<RetransmitStats>();
  commtest::RecordingOwner owner;
  LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
  std::shared_ptr<RetransmitStack> layer;
};

// Peeking leaves the header in place, so a test can read the same packet repeatedly and still
// check its payload or header count.
RetransmitHeader headerOf(const StackPacket& p) {
  RetransmitHeader h;
  EXPECT_FALSE(p.peekHeader(h).isError());
  return h;
}

// Builds what a peer would send. With sequence 0xFFFF and an empty payload it is a pure
// acknowledgement, which frees sent packets without advancing the receive side.
StackPacketPtr incoming(uint16_t ack, uint16_t seq, const Bytes& payload = {1}) {
  auto p = commtest::packet(payload);
  p->pushHeader(RetransmitHeader(ack, seq));
  return p;
}

class RetransmitTest : public commtest::LoggingTest {};

TEST_F(RetransmitTest, FirstPacketIsSequenceOneAcknowledgingZero) {
  Side side;
  side.top->send({1});
  side.top->send({2});
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 2u);
  // The header is two 16-bit numbers, high byte first: acknowledgement 0, then sequence 1.
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(headerOf(*out[1]).seq, 2);
}

TEST_F(RetransmitTest, SequenceWrapsFrom32767ToZero) {
  Side side;
  std::vector<uint16_t> seqs;
  // Each packet is acknowledged before the next is sent, so the send window never fills during the
  // 32768 rounds.
  for (int i = 0; i < 32768; ++i) {
    side.top->send({1});
    PacketList out = side.pull();
    ASSERT_EQ(out.size(), 1u);
    seqs.push_back(headerOf(*out[0]).seq);
    side.push({incoming(seqs.back(), 0xFFFF, {})});  // the peer acknowledges it
  }
  // Numbering starts at 1, so index i holds sequence i + 1; index 32767 is the first to wrap and
  // holds 0.
  EXPECT_EQ(seqs[32766], 32767);
  EXPECT_EQ(seqs[32767], 0);
  EXPECT_EQ(side.layer->unacknowledged(), 0u);
  // An acknowledgement of 0 straight after 32767 must count as the next one, not as a jump
  // backwards.
  EXPECT_FALSE(log->contains(u"out of range"));
}

TEST_F(RetransmitTest, GapDropsThePacketAndEntersRetransmitMode) {
  Side side;
  side.top->send({10});
  side.pull();  // seq 1 is now unacknowledged
  // All three acknowledge 0, so sequence 1 stays kept and there is something to resend later.
  side.push({incoming(0, 1), incoming(0, 2), incoming(0, 3)});
  EXPECT_EQ(side.top->received.size(), 3u);
  side.push({incoming(0, 5)});
  EXPECT_EQ(side.top->received.size(), 3u) << "5 without 4 is not delivered";
  EXPECT_EQ(side.stats->drops, 1);
  EXPECT_TRUE(side.layer->retransmitMode());
  EXPECT_EQ(side.stats->modeActivations, 1);
  EXPECT_TRUE(log->contains(u"_processSeq: entering retransmit mode, received out of range sequence 5"));
  side.push({incoming(0, 3)});  // a duplicate: dropped without a new activation
  EXPECT_EQ(side.stats->drops, 2);
  EXPECT_EQ(side.stats->modeActivations, 1);

  PacketList resent = side.pull();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(headerOf(*resent[0]).seq, 1);
  EXPECT_EQ(headerOf(*resent[0]).ack, 3) << "a resent copy carries the current acknowledgement";
  EXPECT_EQ(commtest::payloadOf(*resent[0]), Bytes{10});
  // The mode ends within the pull that resends the last kept packet.
  EXPECT_FALSE(side.layer->retransmitMode());
  EXPECT_EQ(side.stats->retransmits, 1);
}

TEST_F(RetransmitTest, RetransmitModeSendsAtMostMaxRetransmitPerPull) {
  Side side;
  for (int i = 0; i < 25; ++i) side.top->send({static_cast<uint8_t>(i)});
  EXPECT_EQ(side.pull().size(), 25u);
  // A start event makes everything unacknowledged go again. With the default limit of 10, the 25
  // kept packets leave as 10, 10 and 5.
  side.layer->handleInbound(StartEvent());
  PacketList first = side.pull();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(headerOf(*first[0]).seq, 1);
  EXPECT_EQ(side.pull().size(), 10u);
  EXPECT_EQ(side.pull().size(), 5u);
  EXPECT_FALSE(side.layer->retransmitMode());
}

TEST_F(RetransmitTest, UnacknowledgedPacketsAreResentInOrderAcrossTheBuffersGrowth) {
  auto config = std::make_shared<RetransmitConfig>();
  // Raised above the default so that all 22 kept packets come back in a single pull.
  config->maxRetransmit = 100;
  Side side(config);
  uint8_t next = 0;  // the payload of sequence s is s - 1
  auto sendSome = [&](int n) {
    for (int i = 0; i < n; ++i) side.top->send({next++});
    return side.pull().size();
  };
  EXPECT_EQ(sendSome(12), 12u);
  // Frees 1 to 9 and leaves 10 to 12. The next 30 packets take sequences 13 to 42, so 33 are kept
  // at once.
  side.push({incoming(9, 0xFFFF, {})});
  EXPECT_EQ(sendSome(30), 30u) << "the buffer grows while its entries wrap around";
  side.push({incoming(20, 0xFFFF, {})});
  // Acknowledging 20 leaves sequences 21 to 42, which is 22 packets.
  ASSERT_EQ(side.layer->unacknowledged(), 22u);
  side.layer->handleInbound(StartEvent());
  PacketList resent = side.pull();
  ASSERT_EQ(resent.size(), 22u);
  for (size_t i = 0; i < resent.size(); ++i) {
    EXPECT_EQ(headerOf(*resent[i]).seq, 21 + i);
    EXPECT_EQ(commtest::payloadOf(*resent[i]), Bytes{static_cast<uint8_t>(20 + i)});
    EXPECT_EQ(resent[i]->headerCount(), 1u) << "the kept packet is as it came from above";
  }
}

TEST_F(RetransmitTest, HeadersAreReadFromAReceivedWindowAsFromStackedOnes) {
  Side side;
  side.top->send({10});
  side.pull();
  // Puts the header into the packet as raw bytes instead of stacking a header object as incoming()
  // does, so the layer has to parse it.
  auto received = [](const Bytes& window, const Bytes& payload) {
    StackPacketPtr p;
    makePacket(commtest::block(window), commtest::block(payload), p);
    return p;
  };
  // Sequence 1 acknowledging 1, sequence 2 with a byte left for the layer above, a cut header.
  side.push({received({0, 1, 0, 1}, {7}), received({0, 1, 0, 2, 0x55}, {8}), received({0, 1, 0}, {9})});
  ASSERT_EQ(side.top->received.size(), 2u);
  // Five bytes less the four of the header leave 0x55 for the layer above.
  EXPECT_EQ(side.top->received[1]->window().remaining(), 1u);
  EXPECT_EQ(side.layer->receiveWindow().high, 2);
  // Both good packets acknowledge 1, which frees the one packet sent earlier.
  EXPECT_EQ(side.layer->unacknowledged(), 0u);
  // Three bytes cannot hold the header, so that packet counts as a drop; the two before it are
  // still delivered.
  EXPECT_EQ(side.stats->drops, 1);
  EXPECT_TRUE(log->contains(u"push: encountered error during unserialize"));
}

TEST_F(RetransmitTest, The257thPacketWaitsUntilAnAcknowledgement) {
  Side side;
  // One more than the default window of 256. The endpoint hands over all of them in one pull, so
  // the layer must hold the last itself.
  for (int i = 0; i < 257; ++i) side.top->send({1});
  EXPECT_EQ(side.pull().size(), 256u);
  EXPECT_EQ(side.layer->held(), 1u);
  EXPECT_TRUE(side.pull().empty());
  EXPECT_TRUE(log->contains(u"pull: send window is full - last sent seq=256 ack=0"));
  side.push({incoming(10, 0xFFFF, {})});
  EXPECT_EQ(side.owner.count(EventType::eNotify), 1u) << "room again for the held packet";
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(headerOf(*out[0]).seq, 257);
}

TEST_F(RetransmitTest, APullTurnedAwayByAFullWindowIsAskedForAgainOnceThereIsRoom) {
  // The window filled exactly, so nothing is held; the packets still waiting above were never
  // pulled. Without a notification when room returns the sender would stall for good.
  Side side;
  for (int i = 0; i < 257; ++i) side.top->send({1});
  // Two pulls of 128 fill the window of 256 exactly, leaving the 257th packet in the endpoint.
  side.top->perPull = 128;
  EXPECT_EQ(side.pull().size(), 128u);
  EXPECT_EQ(side.pull().size(), 128u);
  EXPECT_EQ(side.layer->held(), 0u);
  EXPECT_TRUE(side.pull().empty());
  // Taken just before the push, so that only a notification caused by the acknowledgement is
  // counted.
  const size_t before = side.owner.count(EventType::eNotify);
  side.push({incoming(10, 0xFFFF, {})});
  EXPECT_EQ(side.owner.count(EventType::eNotify), before + 1) << "room again: pull me";
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(headerOf(*out[0]).seq, 257);
}

TEST_F(RetransmitTest, AckOnlyPacketCarries0xFFFFAndIsNeverDelivered) {
  Side side;
  for (uint16_t s = 1; s <= 127; ++s) side.push({incoming(0, s)});
  EXPECT_TRUE(side.pull().empty()) << "127 received: no acknowledgement due yet";
  side.push({incoming(0, 128)});
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), (Bytes{0, 128, 0xFF, 0xFF}));
  EXPECT_EQ(out[0]->payloadSize(), 0u);
  const size_t delivered = side.top->received.size();
  // 0xFFFF lies outside the 15-bit sequence range but marks an acknowledgement-only packet.
  side.push({incoming(0, 0xFFFF, {})});
  EXPECT_EQ(side.top->received.size(), delivered);
}

TEST_F(RetransmitTest, AckOnlyLeavesEvenWithAFullSendWindow) {
  // Both peers have filled their send windows; without acknowledgement-only packets neither
  // could ever free the other's window.
  auto config = std::make_shared<RetransmitConfig>();
  config->sendWindow = 4;
  config->ackWindow = 4;
  Side side(config);
  for (int i = 0; i < 4; ++i) side.top->send({1});
  EXPECT_EQ(side.pull().size(), 4u);
  side.top->send({2});
  // These acknowledge 0 and so free nothing: the window of 4 stays full and the fifth packet keeps
  // waiting, while four received packets make an acknowledgement due.
  for (uint16_t s = 1; s <= 4; ++s) side.push({incoming(0, s)});
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u) << "the acknowledgement leaves though the window is full";
  EXPECT_EQ(headerOf(*out[0]).seq, 0xFFFF);
  EXPECT_EQ(headerOf(*out[0]).ack, 4);
  EXPECT_TRUE(side.pull().empty()) << "and only once";
}

TEST_F(RetransmitTest, RoundTripSampleFromTheOldestAcknowledgedEntry) {
  Side side;
  side.top->send({1});
  side.pull();
  side.clock->advanceMicros(250400);
  side.top->send({2});
  side.pull();
  // One acknowledgement covers both packets but yields one sample. The first was sent 250,400
  // microseconds ago, giving 250 ms; the second, sent just now, would have given 0.
  side.push({incoming(2, 0xFFFF, {})});
  EXPECT_EQ(side.stats->rtts.moments().count, 1);
  EXPECT_EQ(side.stats->rtts.moments().last, 250);
  EXPECT_EQ(side.layer->unacknowledged(), 0u);
}

// The largest accepted send window, 32767, equals the highest sequence number. 0x10000 has sixteen
// zero low bits, so the check must see the full 32-bit value.
TEST_F(RetransmitTest, ValidityNeedsWindowsOf1To32767) {
  struct Case {
    uint32_t send, ack;
    int32_t code;
  } cases[] = {{256, 128, ZTError::eNoError},          {0, 128, ZTError::eVerifyFailed},
               {0x10000, 128, ZTError::eVerifyFailed}, {32768, 128, ZTError::eVerifyFailed},
               {32767, 1, ZTError::eNoError},          {256, 0, ZTError::eVerifyFailed}};
  for (const auto& c : cases) {
    auto config = std::make_shared<RetransmitConfig>();
    config->sendWindow = c.send;
    config->ackWindow = c.ack;
    EXPECT_EQ(RetransmitStack(config, nullptr).validate().getCode(), c.code) << c.send << "/" << c.ack;
  }
}

TEST_F(RetransmitTest, NumbersOutsideTheFifteenBitSpaceAreDropped) {
  Side side;
  side.top->send({1});
  side.pull();
  // Each packet has one number beyond 32767: the first its acknowledgement, the second its
  // sequence. Either is enough to drop the whole packet, so sequence 1 is not delivered and the
  // sent packet stays unacknowledged.
  side.push({incoming(40000, 1), incoming(0, 40000)});
  EXPECT_TRUE(side.top->received.empty());
  EXPECT_EQ(side.stats->drops, 2);
  EXPECT_EQ(side.layer->unacknowledged(), 1u);
}

}  // namespace
