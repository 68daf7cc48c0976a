/*
 * Checks how two ends of a point-to-point link agree on which channels flow between them and in
 * which direction. Each End joins a core, a channel state and a channel helper, and both ends
 * share one ChannelBus, so what one publishes can reach the other when that one runs a quantum.
 * The fixture starts and connects the local end alone. A test that needs a neighbour then either
 * starts the peer end and pumps both, or leaves it idle and publishes the neighbour's records by
 * hand. Records have a left and a right side; here participant 3 is left and 7 is right.
 */
#include "session/mcast/P2PChannelHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "session/dstate/PacketMappers.h"
#include "session/mcast/ChannelHelper.h"
#include "session/tests/base/RecordBytes.h"
#include "session/tests/mcast/ChannelStateFakes.h"

namespace comm::session::mcast::p2ptest {
namespace {

using channeltest::ChannelBus;
using channeltest::ChannelCore;
using channeltest::EventLog;

constexpr int32_t kLocal = 7;
constexpr int32_t kPeer = 3;
constexpr int32_t kLinkNumber = 945;
// Neighbour ids are private to the end that uses them: local finds participant 3 under 30, while
// the peer finds participant 7 under 70. Mixing up the two ids, or passing a participant id
// instead, looks up the wrong helper.
constexpr int32_t kPeerAtLocal = 30;  // the neighbour id the local end knows the peer by
constexpr int32_t kLocalAtPeer = 70;
constexpr types::ChannelUUId kLocalLink{kLocal, kLinkNumber};
constexpr types::ChannelUUId kPeerLink{kPeer, kLinkNumber};

// One end of a link: its core, channel state and channel helper.
struct End {
  // Members are built in declaration order, so core and state exist before channels takes them.
  // The helpers hold the address of this object's core, so an End has to stay where it was built.
  End(int32_t id, std::shared_ptr<ChannelBus> bus)
      : core(id, std::move(bus)), state(&core, nullptr), channels(&core, state) {}
  // Both helpers are initialised before either is activated, with state ahead of channels because
  // channels works on it. The function returns void because a failing ASSERT_ macro leaves it
  // through a plain return.
  void start() {
    ASSERT_FALSE(state.init().isError());
    ASSERT_FALSE(channels.init().isError());
    ASSERT_FALSE(state.activate().isError());
    ASSERT_FALSE(channels.activate().isError());
    core.events.addListener(&log, EventType::eChannelBlock);
  }
  // Incoming views are processed first, then the helper acts on them, and the event queue runs
  // last so that events queued by the first two steps can reach the log in the same round.
  void quantum() {
    state.processViews();
    channels.runQuantum();
    core.events.runQuantum();
  }
  std::shared_ptr<P2PChannelElement> record(int32_t neighborId, const types::ChannelUUId& id) {
    P2PChannelHelper* helper = channels.p2pHelper(neighborId);
    return helper ? helper->localRecord(id) : nullptr;
  }
  // Keeps the log's order, so back() on the result is the latest event for the channel. The
  // pointers are borrowed from the log and are good only while it holds the events.
  std::vector<const ChannelBlockEvent*> blockEvents(const types::ChannelUUId& id) const {
    std::vector<const ChannelBlockEvent*> out;
    for (const auto& event : log.events)
      if (auto* block = dynamic_cast<const ChannelBlockEvent*>(event.get()); block && block->channel().channel() == id)
        out.push_back(block);
    return out;
  }

  ChannelCore core;
  ChannelStateHelper state;
  ChannelHelper channels;
  EventLog log;
};

// Both link channels are given with author 0, and the helper fills in the real authors: at the
// local end they come out as {7, 945} and {3, 945}.
P2PLinkRecord linkTo(int32_t participantId, int32_t neighborId) {
  return P2PLinkRecord{participantId, neighborId, {0, kLinkNumber}, {0, kLinkNumber}};
}

// Serialises the record so that two records can be compared over all they write, without naming
// fields one by one. A failed serialisation gives an empty result.
sessiontest::Bytes bytesOf(const P2PChannelElement& record) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  if (record.serialize(writer, dstate::SerializationContext{3, 15, 0}).isError()) return {};
  return sessiontest::Bytes(block->data(), block->data() + block->size());
}

bool contains(const std::vector<types::ChannelUUId>& list, const types::ChannelUUId& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

class P2PChannelHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    local.start();
    // The indexing is there for its side effect, an entry for the peer, and comes before
    // connectPeer puts the link channels on that carrier. Carriers are keyed by participant id,
    // not by neighbour id.
    local.core.carriers[kPeer];
    ASSERT_FALSE(local.channels.connectPeer(linkTo(kPeer, kPeerAtLocal)).isError());
  }
  // For tests with two real ends. It should not be combined with publishAsPeer, because both would
  // then write on the peer's link channel.
  void connectPeerEnd() {
    peer.start();
    peer.core.carriers[kLocal];
    ASSERT_FALSE(peer.channels.connectPeer(linkTo(kLocal, kLocalAtPeer)).isError());
  }
  // Runs the ends in turn. An agreement takes several crossings, as one end's request has to be
  // seen, answered and seen again, hence more than one round. The peer end must have been started
  // first.
  void pump(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
      local.quantum();
      peer.quantum();
    }
  }
  // What a hand-driven neighbour publishes on its link channel.
  void publishAsPeer(const std::vector<P2PChannelElement>& records) {
    // The view holds copies of the records and the key set names the same ones, so publishKeys has
    // a record for each key it is asked to write. The local end picks them up in its next quantum.
    dstate::ComposedView<P2PChannelElement> view;
    dstate::KeySet<P2PChannelElement> keys;
    for (const auto& record : records) {
      view.insert(std::make_shared<P2PChannelElement>(record));
      keys.insert(record.getKey());
    }
    ASSERT_FALSE(peerWriter.publishKeys(view, keys).isError());
  }
  channeltest::FakeCarrier& localCarrier() { return local.core.carriers[kPeer]; }

  // Has to stay above both ends, since their initialisers copy this pointer and members are
  // initialised in declaration order.
  std::shared_ptr<ChannelBus> bus = std::make_shared<ChannelBus>();
  End local{kLocal, bus};
  End peer{kPeer, bus};
  // Writes on the peer's link channel over the same bus, which lets a test play the neighbour
  // while the peer End stays unstarted.
  dstate::PacketMapper<P2PChannelElement> peerWriter{bus, nullptr, kPeerLink, dstate::PacketConfig{3, 15, 5}};
};

TEST_F(P2PChannelHelperTest, ConnectCarriesBothLinkChannelsAndUnblocksOwnSendingAtOnce) {
  P2PChannelHelper* helper = local.channels.p2pHelper(kPeerAtLocal);
  ASSERT_NE(helper, nullptr);
  EXPECT_FALSE(helper->localIsLeft()) << "participant 7 is the right side of a link to 3";
  EXPECT_EQ(helper->localChannel(), kLocalLink) << "an author of 0 stands for the local participant";
  EXPECT_EQ(helper->peerChannel(), kPeerLink);
  EXPECT_TRUE(contains(localCarrier().carried, kLocalLink));
  EXPECT_TRUE(contains(localCarrier().carried, kPeerLink));
  // The link channel carries the records by which the ends confirm each other, so its own sending
  // cannot wait for a confirmation. Only the local side opens; the neighbour's side of this
  // channel stays blocked.
  const auto own = local.record(kPeerAtLocal, kLocalLink);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->right.asserted, CarryValue::eUnblock) << "unblock at start needs no confirmation";
  EXPECT_EQ(own->left.asserted, CarryValue::eBlock);
  EXPECT_EQ(localCarrier().unblocked, std::vector<types::ChannelUUId>{kLocalLink});
}

struct FlowCase {
  const char* what;
  int32_t author;
  int32_t mode;
  int32_t localPending;
  int32_t peerPending;
  int32_t peerAsserted;
};

class P2PFlowTest : public P2PChannelHelperTest, public ::testing::WithParamInterface<FlowCase> {};

// Covers the state straight after carryUnblock, with no quantum run and no neighbour answering.
// What is wanted is already pending on both sides, but local sending remains asserted as blocked.
TEST_P(P2PFlowTest, FirstCarryAssertsBlockedOnBothSidesThenRequestsPerMode) {
  const FlowCase& c = GetParam();
  const types::ChannelUUId id{c.author, 500};
  ASSERT_FALSE(local.channels.cacheChannel(ChannelElement(id, c.mode, nullptr, nullptr)).isError());
  ASSERT_FALSE(local.channels.carryUnblock(kPeerAtLocal, id).isError());
  const auto record = local.record(kPeerAtLocal, id);
  ASSERT_TRUE(record);
  EXPECT_EQ(std::count(localCarrier().carried.begin(), localCarrier().carried.end(), id), 1);
  // The local end is the right side.
  EXPECT_EQ(record->right.pending, c.localPending);
  EXPECT_EQ(record->left.pending, c.peerPending);
  EXPECT_EQ(record->right.asserted, CarryValue::eBlock) << "local sending waits for the confirmation";
  EXPECT_EQ(record->left.asserted, c.peerAsserted);
  EXPECT_FALSE(contains(localCarrier().unblocked, id));
  bool blocked = false;
  ASSERT_FALSE(local.channels.isCarryBlocked(kPeerAtLocal, id, blocked).isError());
  // Local sending is still blocked at this point, so the answer depends on the neighbour's side
  // alone: true for a peerAsserted of 1, false for 2. After an agreement that opens local sending
  // it turns false as well, as the two-end test shows.
  EXPECT_EQ(blocked, c.peerAsserted != CarryValue::eUnblock);
  int32_t mode = 0;
  ASSERT_FALSE(local.channels.getCarryMode(kPeerAtLocal, id, mode).isError());
  // The requested mode is reported for as long as it is pending; once both ends agree the answer
  // becomes eNone.
  EXPECT_EQ(mode, CarryValue::eUnblock);
}

// Mode 1 on an own channel gives pending 2 here and 1 for the neighbour. Either mode 5 or a
// channel authored by the peer swaps the two, and both together swap them back. Mode 6 gives 2 on
// both sides. In each row peerAsserted equals peerPending, because the neighbour's side is
// asserted without waiting.
INSTANTIATE_TEST_SUITE_P(Modes, P2PFlowTest,
                         ::testing::Values(FlowCase{"OwnMode1", kLocal, 1, 2, 1, 1},
                                           FlowCase{"OwnMode5", kLocal, 5, 1, 2, 2},
                                           FlowCase{"PeersMode1", kPeer, 1, 1, 2, 2},
                                           FlowCase{"PeersMode5", kPeer, 5, 2, 1, 1},
                                           FlowCase{"SharedMode6", 2000000001, 6, 2, 2, 2}),
                         [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.what); });

TEST_F(P2PChannelHelperTest, BadModeIsRefusedAndNothingIsPending) {
  const types::ChannelUUId id{kLocal, 501};
  // Caching takes the unknown mode 9 without complaint; the mode is judged when a carry is
  // requested.
  ASSERT_FALSE(local.channels.cacheChannel(ChannelElement(id, 9, nullptr, nullptr)).isError());
  EXPECT_EQ(local.channels.carryUnblock(kPeerAtLocal, id).getCode(), ZTError::eInvalidType);
  int32_t mode = -1;
  ASSERT_FALSE(local.channels.getCarryMode(kPeerAtLocal, id, mode).isError());
  // The start value of -1 shows that eNone was written by the call and not left over.
  EXPECT_EQ(mode, CarryValue::eNone);
}

TEST_F(P2PChannelHelperTest, TwoEndsAgreeOnAnAdvertisedChannelAndTellTheSession) {
  // The link itself is settled first, so the advertisement below starts from two connected ends.
  connectPeerEnd();
  pump();
  const IdSet readers{5};
  const ChannelElement channel({kLocal, 500}, 1, &readers, nullptr);
  ASSERT_FALSE(local.channels.advertise(channel).isError());
  ASSERT_FALSE(local.channels.activate(channel).isError());
  ASSERT_FALSE(local.channels.carryUnblock(kPeerAtLocal, channel.channel()).isError());
  pump();

  // The neighbour learned the channel from the advertisement (servers admitted) and routes it.
  const auto& cache = peer.channels.definitiveCache();
  ASSERT_EQ(cache.count(channel.channel()), 1u);
  ASSERT_TRUE(cache.at(channel.channel())->list1);
  // The advertised readers {5} arrive as {1, 5}.
  EXPECT_EQ(*cache.at(channel.channel())->list1, (IdSet{1, 5}));
  EXPECT_TRUE(peer.core.engine.hasChannel(channel.channel()));

  EXPECT_TRUE(contains(localCarrier().unblocked, channel.channel())) << "sending opened after the confirmation";
  bool blocked = true;
  ASSERT_FALSE(local.channels.isCarryBlocked(kPeerAtLocal, channel.channel(), blocked).isError());
  EXPECT_FALSE(blocked);
  int32_t mode = -1;
  ASSERT_FALSE(local.channels.getCarryMode(kPeerAtLocal, channel.channel(), mode).isError());
  EXPECT_EQ(mode, CarryValue::eNone);

  const auto localEvents = local.blockEvents(channel.channel());
  const auto peerEvents = peer.blockEvents(channel.channel());
  // Calling back() on an empty vector is undefined, so both lists are checked before their last
  // events are read.
  ASSERT_FALSE(localEvents.empty());
  ASSERT_FALSE(peerEvents.empty());
  // The two ends report one flow from opposite sides: with mode 1 the author sends and the
  // neighbour receives, and the other direction stays closed at both.
  EXPECT_EQ(localEvents.back()->sendUnblocked(), 1);
  EXPECT_EQ(localEvents.back()->receiveUnblocked(), 0);
  EXPECT_EQ(localEvents.back()->neighborId(), kPeerAtLocal);
  EXPECT_EQ(peerEvents.back()->sendUnblocked(), 0);
  EXPECT_EQ(peerEvents.back()->receiveUnblocked(), 1);

  // In sync with nothing pending: a repeated unblock changes and publishes nothing.
  const int before = bus->publishes[kLocalLink];
  const auto record = local.record(kPeerAtLocal, channel.channel());
  // A copy by value serves as the baseline; a second pointer would compare the record with itself.
  const P2PChannelElement copy = *record;
  ASSERT_FALSE(local.channels.carryUnblock(kPeerAtLocal, channel.channel()).isError());
  pump(2);
  EXPECT_EQ(bus->publishes[kLocalLink], before);
  EXPECT_EQ(bytesOf(*record), bytesOf(copy));
}

TEST_F(P2PChannelHelperTest, NeighbourRecordWithoutAssertedValueFailsSyncButIsStillAnswered) {
  const types::ChannelUUId id{kLocal, 500};
  ASSERT_FALSE(local.channels.cacheChannel(ChannelElement(id, 6, nullptr, nullptr)).isError());
  // Gives the local end its own record for the channel first, so there are mirrored values that a
  // failed sync must leave at 0.
  ASSERT_FALSE(local.channels.carryBlock(kPeerAtLocal, id).isError());
  P2PChannelElement theirs(ChannelElement(id, 6, nullptr, nullptr), false);
  // Left is the neighbour's own side. Its missing asserted value is enough to fail the sync, even
  // though the right side has one.
  theirs.left = {0, 0, 1, CarryValue::eUnblock};  // the neighbour asks to send, asserting nothing yet
  theirs.right = {1, 2, 1, 0};
  publishAsPeer({theirs});
  local.quantum();
  const auto record = local.record(kPeerAtLocal, id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->left.mirrored, 0) << "the failed sync leaves the mirrored values";
  EXPECT_EQ(record->right.mirrored, 0);
  EXPECT_EQ(record->left.asserted, CarryValue::eUnblock) << "the neighbour's request is answered";
}

TEST_F(P2PChannelHelperTest, UnknownChannelAskedByNeighbourIsRoutedFromItsRecord) {
  // Nothing is cached or carried locally for this channel, so the record's own channel data is
  // what the local end has to route it from.
  const types::ChannelUUId id{kPeer, 921};  // a server's state channel: known without advertisement
  P2PChannelElement theirs(ChannelElement(id, 1, nullptr, nullptr), false);
  theirs.left = {0, 1, 0, CarryValue::eUnblock};
  theirs.right = {1, 1, 0, 0};
  publishAsPeer({theirs});
  local.quantum();
  EXPECT_TRUE(local.core.engine.hasChannel(id));
  const auto record = local.record(kPeerAtLocal, id);
  ASSERT_TRUE(record);
  // The 1 in second place of the neighbour's left side comes back here as the mirrored value,
  // which shows that this sync succeeded.
  EXPECT_EQ(record->left.mirrored, 1);
  EXPECT_EQ(record->left.asserted, CarryValue::eUnblock);
  EXPECT_TRUE(contains(localCarrier().carried, id));
}

TEST_F(P2PChannelHelperTest, ReconnectRemovesTheEarlierCollectionsFromTheEngine) {
  P2PChannelHelper* helper = local.channels.p2pHelper(kPeerAtLocal);
  // Holding the earlier collections keeps their addresses in use. Otherwise a new collection could
  // be placed at the same address, and the search by pointer below would take it for the old one.
  const auto oldLocal = helper->localCollection();
  const auto oldPeer = helper->peerCollection();
  ASSERT_FALSE(local.channels.connectPeer(linkTo(kPeer, kPeerAtLocal)).isError());
  EXPECT_EQ(local.channels.p2pHelper(kPeerAtLocal), helper) << "the same helper is initialised again";
  auto held = [this](const dstate::BaseViewCollection* collection) {
    for (const auto& entry : local.channels.p2pEngine().collections().entries())
      if (entry.item.get() == collection) return true;
    return false;
  };
  EXPECT_FALSE(held(oldLocal.get()));
  EXPECT_FALSE(held(oldPeer.get()));
  EXPECT_TRUE(held(helper->localCollection().get()));
  EXPECT_TRUE(held(helper->peerCollection().get()));
  EXPECT_TRUE(local.record(kPeerAtLocal, kLocalLink)) << "this end's records stay";

  // Another participant on the same neighbour id: refused, and the existing helper goes.
  const auto current = helper->localCollection();
  // Participant 4 asks for neighbour id 30, which belongs to 3. The refused call also drops the
  // helper, so the pointer must not be used from here on, and the collection to look for was
  // fetched beforehand.
  EXPECT_EQ(local.channels.connectPeer(linkTo(kPeer + 1, kPeerAtLocal)).getCode(), ZTError::eExists);
  EXPECT_EQ(local.channels.p2pHelper(kPeerAtLocal), nullptr);
  EXPECT_FALSE(held(current.get()));
}

}  // namespace
}  // namespace comm::session::mcast::p2ptest
