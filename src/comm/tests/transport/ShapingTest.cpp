/*
 * Checks bandwidth shaping from the layer that limits pulled bytes to the configuration that feeds
 * it. The layer tests queue payloads on an endpoint, set a grant, attach a token bucket and move a
 * manual clock, so the bytes released per period are exact and need no real waiting. The remaining
 * tests cover how records and configurations describe themselves, how a registration exchanges
 * messages with the bandwidth manager, and how the transport subtree is assembled.
 */
#include <gtest/gtest.h>

#include "comm/config/TreeBuilder.h"
#include "comm/queue/QueueDispatcher.h"
#include "comm/queue/QueueMgr.h"
#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/ShapingStack.h"
#include "comm/transport/TransportConfig.h"

namespace {

using namespace comm::stack;
namespace bw = comm::io::bandwidth;
using comm::transport::ShapingStack;
using comm::transport::ShapingStats;
using commtest::Bytes;

// The chain is empty until a test calls build(), which must happen once, before any pull or push.
class ShapingTest : public commtest::LoggingTest {
 protected:
  // The layer shares config with the test, so a role or policy changed after build() takes effect.
  // Only an upstream record is made, with a demand of 50.
  void build(int32_t role = bw::ShapingRole::eEP, int32_t policy = bw::ShapingPolicy::eFixed) {
    config->role = role;
    config->mode = bw::ShapingMode::eUpstream;
    config->policy = policy;
    bw::BandwidthRecord up;
    up.demand = 50;
    config->records[bw::Direction::eUpstream] = up;
    layer = std::make_shared<ShapingStack>(config, stats, &time);
    chain.add(layer);
    chain.add(top);
  }
  // Makes one pull and counts payload bytes only, which is what the rate checks compare.
  uint64_t pullBytes() {
    PacketList out;
    chain.pull(out);
    uint64_t n = 0;
    for (auto& p : out) n += p->payloadSize();
    return n;
  }
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{clock};
  std::shared_ptr<bw::ShapingConfig> config = std::make_shared<bw::ShapingConfig>();
  std::shared_ptr<ShapingStats> stats = std::make_shared<ShapingStats>();
  commtest::RecordingOwner owner;
  LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
  std::shared_ptr<ShapingStack> layer;
};

TEST_F(ShapingTest, InitTakesDirectionsFromTheRoleAndTheDemandFromItsRecord) {
  build();
  EXPECT_EQ(layer->init().getCode(), ZTError::eNoError);
  EXPECT_EQ(layer->demand(), 50u);
  EXPECT_TRUE(log->contains(u"init: role=eEP mode=eUpstream policy=eFixed shapingSupported=No"));
  // init() can be repeated and reads the role afresh each time.
  config->role = bw::ShapingRole::eUnknown;
  EXPECT_EQ(layer->init().getCode(), ZTError::eBadParameter);
  config->role = bw::ShapingRole::eCommSrv;  // its own direction is downstream: no record
  EXPECT_EQ(layer->init().getCode(), ZTError::eBadParameter);
}

TEST_F(ShapingTest, PassThroughMakesOnePassUnlessCompletePull) {
  build();
  // One packet per pass makes the number of passes visible in the byte count. No token bucket is
  // attached, so nothing is limited.
  top->perPull = 1;
  for (int i = 0; i < 3; ++i) top->send({1});
  EXPECT_EQ(pullBytes(), 1u);
  config->policy = bw::ShapingPolicy::eCompletePull;
  EXPECT_EQ(pullBytes(), 2u);
  // One pull under the fixed policy, then two that bring a packet and one that finds none.
  EXPECT_EQ(top->pulls, 4) << "complete pull stops at the pass that adds nothing";
  // A null entry in the list is tolerated: only the real packet reaches the endpoint.
  PacketList in{commtest::packet({5}), nullptr};
  chain.push(in);
  EXPECT_EQ(top->received.size(), 1u);
}

TEST_F(ShapingTest, ConfiguredRateHoldsWithinFivePercentOverTenSeconds) {
  build();
  ASSERT_FALSE(layer->init().isError());
  // 800 kbit/s is 100,000 bytes a second, hence a rate of 10,000 for each 100 ms period.
  layer->setOwnGrant(800);  // kbit/s: 10,000 bytes per 100 ms
  layer->attachTokenBucket();
  EXPECT_EQ(layer->rate(), 10000u);
  uint64_t sent = 0;
  // A thousand steps of 10 ms, each with at least 50 packets of 1400 bytes waiting, so the grant
  // and not the supply sets the limit.
  for (int ms = 0; ms < 10000; ms += 10) {
    while (top->outgoing.size() < 50) top->send(commtest::pattern(1400));
    sent += pullBytes();
    clock->advanceMillis(10);
  }
  const double expected = 800.0 * 1000 / 8 * 10;  // bytes in 10 s
  EXPECT_NEAR(static_cast<double>(sent), expected, expected * 0.05) << "sent " << sent;
  // The statistic keeps the grant in kbit/s, not in bytes per period.
  EXPECT_EQ(stats->grant[bw::Direction::eUpstream].value_or(0), 800u);
}

TEST_F(ShapingTest, ChunksNeverExceedTheTokensOr65535Bytes) {
  build();
  layer->init();
  layer->setOwnGrant(8000);  // 100,000 bytes per 100 ms
  layer->attachTokenBucket();
  // Offers 200,000 bytes, twice what one period allows, so the tokens must end the pull.
  for (int i = 0; i < 10; ++i) top->send(commtest::pattern(20000));
  PacketList out;
  chain.pull(out);
  uint64_t total = 0;
  for (auto& p : out) {
    EXPECT_LE(p->payloadSize(), 65535u);
    total += p->payloadSize();
  }
  EXPECT_LE(total, 100000u);
  // Up to 32 bytes of the period's tokens may go unused.
  EXPECT_GE(total, 100000u - 32);
}

TEST_F(ShapingTest, IdleTimeIsNotSavedUp) {
  build();
  layer->init();
  layer->setOwnGrant(80);  // 1,000 bytes per 100 ms
  layer->attachTokenBucket();
  // Pulls with nothing queued, so that the idle stretch begins after the bucket has been used.
  pullBytes();
  clock->advanceMillis(5000);
  for (int i = 0; i < 20; ++i) top->send(commtest::pattern(500));
  EXPECT_EQ(pullBytes(), 1000u) << "five idle seconds still give one period's bytes";
  // No time has passed since the last pull, so there are no new tokens.
  EXPECT_EQ(pullBytes(), 0u);
  clock->advanceMillis(100);
  EXPECT_EQ(pullBytes(), 1000u);
  // 20 packets of 500 bytes are 10,000; two pulls took 1,000 each. The rest waits in the layer,
  // not in the endpoint.
  EXPECT_EQ(layer->queuedBytes(), 8000u);
}

TEST(BandwidthRecordTest, DescribesUnderItsDirectionName) {
  bw::BandwidthRecord record;
  record.priority = 2;
  record.minBandwidth = 20;
  record.demand = 20;
  record.isBursty = 1;
  comm::config::DescribePairs pairs;
  record.describe(pairs);
  ASSERT_EQ(pairs.size(), 4u);
  // The direction was left at its default, which is named upstream.
  EXPECT_EQ(pairs[0].first, ZTString(u"upstream::priority"));
  EXPECT_EQ(pairs[0].second, ZTString(u"2"));
  EXPECT_EQ(pairs[3].first, ZTString(u"upstream::isBursty"));
  // A number that is not one of the two directions is still described, as downstream.
  record.direction = 7;
  pairs.clear();
  record.describe(pairs);
  EXPECT_EQ(pairs[1].first, ZTString(u"downstream::minBandwidth"));
}

TEST(ShapingConfigTest, RoleAndModeByNameOrNumberThenTheRecords) {
  bw::ShapingConfig config;
  config.role = bw::ShapingRole::eEP;
  // 9 has no mode name, so the number itself is printed.
  config.mode = 9;
  config.records[1].direction = 1;
  comm::config::DescribePairs pairs;
  config.describe(pairs, {});
  // Role and mode, then four pairs from the single record.
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(pairs[0].second, ZTString(u"eEP"));
  EXPECT_EQ(pairs[1].first, ZTString(u"mode"));
  EXPECT_EQ(pairs[1].second, ZTString(u"9"));
  EXPECT_EQ(pairs[2].first, ZTString(u"downstream::priority"));
}

// The callback side of a registration, recording what the manager set.
struct Callback : bw::IBandwidthCallback {
  const bw::ShapingConfig& shapingConfig() const override { return config; }
  void setOwnGrant(uint32_t v) override { ownGrant = v; }
  void setPeerGrant(uint32_t v) override { peerGrant = v; }
  void setOwnUnclaimed(uint32_t v) override { ownUnclaimed = v; }
  void setPeerUnclaimed(uint32_t v) override { peerUnclaimed = v; }
  bw::ShapingConfig config;
  // The fields are wider than the 32-bit grants, so -1 means the setter was never called and
  // cannot be confused with a grant of 0.
  int64_t ownGrant = -1, peerGrant = -1, ownUnclaimed = -1, peerUnclaimed = -1;
};

// Imitates a message from the manager. The cookie matters for an assignment, where it tells which
// direction the id belongs to; the value carries a grant.
std::shared_ptr<bw::BandwidthMessage> reply(int32_t subtype, int32_t id, uint64_t cookie = 0, uint32_t value = 0) {
  auto m = std::make_shared<bw::BandwidthMessage>();
  m->subtype = subtype;
  m->registrationId = id;
  m->cookie = cookie;
  m->value = value;
  return m;
}

TEST(ShapingFactoryTest, RegistrationTalksToTheManagerQueue) {
  comm::queue::QueueMgr manager;
  comm::queue::QueueDispatcher dispatcher(manager, 0, true);
  Callback callback;
  callback.config.records[0].direction = 0;
  callback.config.records[0].demand = 20;
  callback.config.records[1].direction = 1;
  std::shared_ptr<bw::BandwidthRegistration> reg;
  ASSERT_EQ(bw::ShapingFactory::create(&callback, dispatcher, reg).getCode(), ZTError::eNoError);
  bw::ShapingFactory factory;
  EXPECT_EQ(factory.create(&callback, reg).getCode(), ZTError::eNullPointer) << "no agent on this thread";
  // Made again so that the steps below do not depend on what the failed call left in reg.
  ASSERT_EQ(bw::ShapingFactory::create(&callback, dispatcher, reg).getCode(), ZTError::eNoError);

  EXPECT_EQ(reg->release().getCode(), ZTError::eNoError);
  EXPECT_TRUE(dispatcher.outbox(5).isEmpty()) << "nothing to release yet";
  EXPECT_EQ(reg->requestUpstream(callback.config.records[0]).getCode(), ZTError::eNoError);
  EXPECT_EQ(callback.ownGrant, 20) << "before an id the demand is granted at once";
  EXPECT_TRUE(dispatcher.outbox(5).isEmpty());

  ASSERT_FALSE(reg->open().isError());
  // Opening asks for both directions, and the replies below assign an id to each.
  EXPECT_EQ(dispatcher.outbox(5).size(), 2u);
  reg->handle(5, reply(bw::BandwidthSubtype::eAssigned, 41, bw::kUpstreamCookie));
  reg->handle(5, reply(bw::BandwidthSubtype::eAssigned, 42, bw::kDownstreamCookie));
  EXPECT_EQ(reg->upstreamId(), 41);
  reg->handle(5, reply(bw::BandwidthSubtype::eGrant, 99, 0, 7));
  EXPECT_EQ(callback.ownGrant, 20) << "a grant for neither id changes nothing";
  // 42 was assigned with the downstream cookie, so its grant goes to the peer's side and ownGrant
  // is left alone.
  reg->handle(5, reply(bw::BandwidthSubtype::eGrant, 42, 0, 300));
  EXPECT_EQ(callback.peerGrant, 300);
  // The same call that was answered locally before now sends a message, because an upstream id
  // exists.
  reg->requestUpstream(callback.config.records[0]);
  EXPECT_EQ(dispatcher.outbox(5).size(), 3u);
  reg->release();
  // Two more messages, as both directions hold an id now; the ids are then cleared.
  EXPECT_EQ(dispatcher.outbox(5).size(), 5u);
  EXPECT_EQ(reg->upstreamId(), 0);
  // Lets go of the registration while the callback and dispatcher it was created with still exist.
  reg.reset();
}

TEST(TransportConfigTest, TransportSubtreeHoldsTheSevenRecordsAndTheEndpointShaping) {
  auto root = comm::config::createConfigRoot(u"mcapi");
  comm::transport::TransportConfigSet set;
  ASSERT_EQ(comm::transport::attachTransportConfig(*root, set).getCode(), ZTError::eNoError);
  EXPECT_TRUE(set.isComplete());
  EXPECT_NE(root->find(u"transport/retransmit"), nullptr);
  EXPECT_EQ(set.shaping->role, bw::ShapingRole::eEP);
  ASSERT_TRUE(set.shaping->factory);
  // One record for each direction, keyed by the direction number.
  ASSERT_EQ(set.shaping->records.size(), 2u);
  EXPECT_EQ(set.shaping->records[1].direction, 1);
  EXPECT_EQ(set.shaping->records[0].demand, 20);
  ZTString text;
  root->describe(u"", {}, text);
  // find() gives -1 when the text is absent, so this asks only that the line appears somewhere in
  // the description.
  EXPECT_NE(text.find(u"upstream::priority = 2", 0), -1) << commtest::narrow(text.c_str());
  EXPECT_NE(text.find(u"maxFragSize = 2048", 0), -1);

  // Statistics hang under a root of their own, separate from the configuration tree.
  auto stats = comm::config::createStatsRoot(u"mcapi");
  comm::transport::TransportStatsSet statsSet;
  EXPECT_EQ(comm::transport::attachTransportStats(*stats, statsSet).getCode(), ZTError::eNoError);
  EXPECT_NE(stats->find(u"transport/keepAlive"), nullptr);
}

}  // namespace
