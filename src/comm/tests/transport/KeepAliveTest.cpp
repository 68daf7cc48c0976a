/*
 * Tests the keep-alive layer between a recording endpoint above and a recording owner, on a clock
 * that moves when a test advances it. The start event begins the timing; from then on a pull
 * compares the clock with the last send and the last receipt, and either emits a keep-alive,
 * raises the failure or passes data down. Pushed packets refresh the receipt time, and keep-alives
 * among them stop at this layer. Tests that use the fixture's chain call build() first, since it
 * creates the layer and links the endpoint.
 */
#include <gtest/gtest.h>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/tests/transport/TransportLoop.h"
#include "comm/transport/KeepAliveStack.h"

namespace {

using namespace comm::stack;
using comm::transport::KeepAliveConfig;
using comm::transport::KeepAliveStack;
using comm::transport::KeepAliveStats;
using commtest::Bytes;

class KeepAliveTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    clock->advanceMillis(1000000);  // a clock that does not start at 0
  }
  // The layer is added before the endpoint because the chain is filled from the bottom up. The
  // header mode is set before the layer is constructed with the config.
  void build(bool explicitHeader = false) {
    config->explicitHeader = explicitHeader;
    layer = std::make_shared<KeepAliveStack>(config, stats, &time);
    chain.add(layer);
    chain.add(top);
  }
  void seconds(uint64_t s) { clock->advanceMillis(s * 1000); }
  PacketList pull() {
    PacketList out;
    chain.pull(out);
    return out;
  }
  // The order of these members matters: the chain is given the address of `owner` and the layer
  // that of `time`, and members are destroyed in reverse, so both outlive their users.
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{clock};
  std::shared_ptr<KeepAliveConfig> config = std::make_shared<KeepAliveConfig>();
  std::shared_ptr<KeepAliveStats> stats = std::make_shared<KeepAliveStats>();
  commtest::RecordingOwner owner;
  LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
  std::shared_ptr<KeepAliveStack> layer;
};

TEST_F(KeepAliveTest, KeepAliveDueOnlyAfterMoreThanTenSeconds) {
  build();
  chain.broadcast(StartEvent());
  // The comparison is strict: 10 s elapsed gives nothing, 11 s gives one packet.
  seconds(10);
  EXPECT_TRUE(pull().empty()) << "10 s is not yet due";
  seconds(1);
  PacketList out = pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), Bytes{0xFF});
  EXPECT_EQ(out[0]->payloadSize(), 0u);
  EXPECT_TRUE(pull().empty()) << "the keep-alive moved the last-send time";
}

TEST_F(KeepAliveTest, DataPacketsMoveLastSendAndCarryNoMarker) {
  build();
  chain.broadcast(StartEvent());
  seconds(9);
  top->send({5});
  PacketList out = pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), Bytes{});
  // The clock is now 19 s past the start but 10 s past the data packet, so nothing is due. Had the
  // data not moved the last-send time, a keep-alive would come out here.
  seconds(10);
  EXPECT_TRUE(pull().empty());
}

TEST_F(KeepAliveTest, FailsAtThirtySecondsWithoutReceipt) {
  build();
  chain.broadcast(StartEvent());
  // This pull sends a keep-alive, as 29 s is over the send period, but sending does not count as
  // receipt. Unlike the send period, the timeout strikes at its exact value, 30 s.
  seconds(29);
  pull();
  EXPECT_EQ(owner.count(EventType::eError), 0u);
  seconds(1);
  top->send({1});
  EXPECT_TRUE(pull().empty()) << "a failed connection sends nothing";
  EXPECT_EQ(owner.codes, std::vector<int32_t>{ZTError::eIOError});
  EXPECT_TRUE(log->contains(u"KeepAliveStack:: pull: keep-alive failure"));
  pull();
  EXPECT_EQ(owner.codes.size(), 2u) << "the failure is raised again at every pull";
}

TEST_F(KeepAliveTest, AnyReceiptRefreshesAndKeepAlivesStayBelow) {
  build();
  chain.broadcast(StartEvent());
  seconds(25);
  auto keepAlive = commtest::packet({});
  keepAlive->pushHeader(comm::transport::KeepAliveHeader(0xFF));
  PacketList in{keepAlive};
  chain.push(in);
  EXPECT_EQ(top->pushes, 0) << "a keep-alive reaches no upper layer";
  // 50 s after the start but 25 s after the receipt, so there is no failure; 5 s more make it 30.
  seconds(25);
  pull();
  EXPECT_EQ(owner.count(EventType::eError), 0u);
  seconds(5);
  pull();
  EXPECT_EQ(owner.count(EventType::eError), 1u);
}

// Even 1000 s, far over the timeout, raises nothing while no start event has set the timing going.
TEST_F(KeepAliveTest, NeverFailsBeforeTheStartEvent) {
  build();
  seconds(1000);
  pull();
  EXPECT_EQ(owner.count(EventType::eError), 0u);
}

// In this mode data carries no marker, so the layer peeks at the first byte and takes 0xFF for a
// keep-alive. Headers of the layer above must therefore not begin with 0xFF. The second packet
// begins with 0x00 and goes up with both of its bytes unread.
TEST_F(KeepAliveTest, WithoutExplicitHeadersAFirstByteOf0xFFReadsAsKeepAlive) {
  build();
  PacketList in;
  StackPacketPtr p;
  makePacket(commtest::block({0xFF, 1}), commtest::block({9}), p);
  in.push_back(p);
  makePacket(commtest::block({0x00, 1}), commtest::block({8}), p);
  in.push_back(p);
  chain.push(in);
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(top->received[0]->window().remaining(), 2u) << "peeked, not consumed";
}

TEST_F(KeepAliveTest, APacketWithNothingToReadIsDroppedAndTheRestOfThePushGoesOn) {
  for (bool explicitHeader : {false, true}) {
    auto cfg = std::make_shared<KeepAliveConfig>();
    cfg->explicitHeader = explicitHeader;
    auto st = std::make_shared<KeepAliveStats>();
    auto above = std::make_shared<commtest::EndpointStack>();
    LayerChain local{&owner};
    local.add(std::make_shared<KeepAliveStack>(cfg, st, &time));
    local.add(above);
    StackPacketPtr data;
    makePacket(commtest::block({0x00, 0x33}), commtest::block({3}), data);
    // The first packet has a payload but no header bytes, and the second entry is null. Together
    // they add one drop, and the data behind them still arrives, with its marker byte consumed in
    // explicit mode and left in place otherwise.
    PacketList in{commtest::packet({1}), nullptr, data};
    local.push(in);
    ASSERT_EQ(above->received.size(), 1u) << explicitHeader;
    EXPECT_EQ(above->received[0]->window().remaining(), explicitHeader ? 1u : 2u);
    EXPECT_EQ(st->drops, 1) << explicitHeader;
  }
  EXPECT_TRUE(log->contains(u"push: failed to deserialize header"));
}

TEST_F(KeepAliveTest, ExplicitHeaderMarksAndStripsEveryDataPacket) {
  build(true);
  top->send({3});
  PacketList out = pull();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(commtest::headerBytesOf(*out[0]), Bytes{0x00});
  PacketList in;
  StackPacketPtr p;
  makePacket(commtest::block({0x00, 0x33}), commtest::block({3}), p);
  in.push_back(p);
  chain.push(in);
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(top->received[0]->window().remaining(), 1u);
}

TEST_F(KeepAliveTest, ActivityCheckNotifiesWhenDueAndInitNeedsAnAgent) {
  build();
  chain.broadcast(StartEvent());
  layer->checkActivity();
  EXPECT_EQ(owner.count(EventType::eNotify), 0u);
  seconds(11);
  layer->checkActivity();
  EXPECT_EQ(owner.count(EventType::eNotify), 1u);
  EXPECT_EQ(stats->activityChecks, 2);
  // init() looks for the session agent of the current thread, and this test creates none.
  EXPECT_EQ(layer->init().getCode(), ZTError::eNullPointer) << "no session agent on this thread";
}

TEST_F(KeepAliveTest, ActivityCheckRunsEveryCheckPeriodUntilTheCloseEvent) {
  // The agent must exist before init(). It shares the fixture's clock, so one advance moves both
  // the scheduled check and the layer's own timing.
  transporttest::TestAgent agent(clock);
  ASSERT_TRUE(agent.ready);
  build();
  ASSERT_EQ(layer->init().getCode(), ZTError::eNoError);
  chain.broadcast(StartEvent());
  clock->advanceMillis(1);
  agent.service->run();
  EXPECT_EQ(stats->activityChecks, 1);
  clock->advanceMillis(2000);
  agent.service->run();
  EXPECT_EQ(stats->activityChecks, 2);
  layer->handleInbound(CloseEvent(ZTError::eNoError));
  // Twice the step that brought the second check, so a check still scheduled would have run.
  clock->advanceMillis(4000);
  agent.service->run();
  EXPECT_EQ(stats->activityChecks, 2) << "the close event stopped the check";
}

// The order and the names are fixed here, but of the values just the send period is compared; its
// 10 is the limit the tests above count on.
TEST(KeepAliveConfigTest, DescribesThreePairsInOrder) {
  comm::config::DescribePairs pairs;
  KeepAliveConfig().describe(pairs, {});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, ZTString(u"sendPeriod"));
  EXPECT_EQ(pairs[0].second, ZTString(u"10"));
  EXPECT_EQ(pairs[1].first, ZTString(u"timeout"));
  EXPECT_EQ(pairs[2].first, ZTString(u"checkPeriod"));
}

}  // namespace
