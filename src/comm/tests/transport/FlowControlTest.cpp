#include <gtest/gtest.h>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/FlowControlStack.h"

namespace {

using namespace comm::stack;
using comm::transport::FlowControlConfig;
using comm::transport::FlowControlHeader;
using comm::transport::FlowControlStack;
using commtest::Bytes;

struct Side {
  explicit Side(bool deprecated = false) {
    config->deprecated = deprecated;
    layer = std::make_shared<FlowControlStack>(config, stats);
    chain.add(layer);
    chain.add(top);
  }
  PacketList pull() {
    PacketList out;
    chain.pull(out);
    return out;
  }
  void push(PacketList list) { chain.push(list); }
  std::shared_ptr<FlowControlConfig> config = std::make_shared<FlowControlConfig>();
  std::shared_ptr<comm::stats::LayerStats> stats = std::make_shared<comm::stats::LayerStats>();
  commtest::RecordingOwner owner;
  LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
  std::shared_ptr<FlowControlStack> layer;
};

FlowControlHeader headerOf(const StackPacket& p) {
  FlowControlHeader h;
  EXPECT_FALSE(p.peekHeader(h).isError());
  return h;
}

StackPacketPtr incoming(uint16_t kind, uint16_t acks, const Bytes& payload = {1}) {
  auto p = commtest::packet(payload);
  p->pushHeader(FlowControlHeader(kind, acks));
  return p;
}

// What one side sends, handed to the other as received (headers stay as objects).
void deliver(Side& from, Side& to) { to.push(from.pull()); }

class FlowControlTest : public commtest::LoggingTest {};

TEST_F(FlowControlTest, FifthPacketWaitsForAnAcknowledgement) {
  Side side;
  for (int i = 0; i < 5; ++i) side.top->send({static_cast<uint8_t>(i)});
  EXPECT_EQ(side.pull().size(), 4u);
  EXPECT_EQ(side.layer->queued(), 1u);
  EXPECT_TRUE(side.pull().empty());
  side.push({incoming(0, 1, {})});
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*out[0]), Bytes{4});
}

TEST_F(FlowControlTest, BareAcknowledgementOnlyWithoutData) {
  Side side;
  side.push({incoming(1, 0), incoming(1, 0), incoming(1, 0)});
  EXPECT_EQ(side.top->received.size(), 3u);
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), (Bytes{0, 0, 0, 3}));
  EXPECT_EQ(out[0]->payloadSize(), 0u);

  side.push({incoming(1, 0), incoming(1, 0)});
  side.top->send({7});
  side.top->send({8});
  out = side.pull();
  ASSERT_EQ(out.size(), 2u) << "with data to carry them, no bare acknowledgement";
  EXPECT_EQ(headerOf(*out[0]).acks, 2);
  EXPECT_EQ(headerOf(*out[1]).acks, 0);
  EXPECT_EQ(headerOf(*out[0]).kind, 1);
}

TEST_F(FlowControlTest, ZeroLengthDataIsNotMistakenForAnAcknowledgement) {
  for (bool deprecated : {false, true}) {
    Side a(deprecated), b(deprecated);
    a.top->send({});
    a.top->send(commtest::pattern(65536));
    a.top->send({1, 2, 3});
    deliver(a, b);
    ASSERT_EQ(b.top->received.size(), 3u) << "deprecated " << deprecated;
    EXPECT_EQ(b.layer->acksOwed(), 3);
    deliver(b, a);
    EXPECT_EQ(a.layer->credit(), 4) << "deprecated " << deprecated;
  }
}

TEST_F(FlowControlTest, DeprecatedKindIsThePayloadSize) {
  Side side(true);
  side.top->send(commtest::pattern(300));
  PacketList out = side.pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(headerOf(*out[0]).kind, 300);
}

TEST_F(FlowControlTest, OverAcknowledgementCapsTheCreditAtTheWindow) {
  Side side;
  side.top->send({1});
  side.pull();
  EXPECT_EQ(side.layer->credit(), 3);
  side.push({incoming(0, 9, {})});
  EXPECT_EQ(side.layer->credit(), 4);
  EXPECT_TRUE(log->contains(u"_processPacket: peer acked 8 too many packets"));
}

TEST_F(FlowControlTest, OneNotificationUntilTheNextPull) {
  Side side;
  side.push({incoming(1, 0)});
  side.push({incoming(1, 0)});
  EXPECT_EQ(side.owner.count(EventType::eNotify), 1u);
  side.pull();
  side.push({incoming(1, 0)});
  EXPECT_EQ(side.owner.count(EventType::eNotify), 2u);
}

TEST_F(FlowControlTest, WindowOfZeroIsRefused) {
  auto config = std::make_shared<FlowControlConfig>();
  config->tokens = 0;
  EXPECT_EQ(FlowControlStack(config, nullptr).validate().getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(FlowControlStack(nullptr, nullptr).validate().getCode(), ZTError::eNoError);
}

}  // namespace
