// The packet store and the send and receive adaptors over a recording routing side.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "session/mcapi/ChannelAdaptors.h"
#include "session/security/E2ESec.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/FakeRouting.h"

namespace comm::mcapi::adapt {
namespace {

using routing::mcast::RoutingEvent;

using fakes::FakeRouting;
using fakes::kOwn;
// Author and channel number; the author is the fake's own participant, as a sending side needs.
const types::ChannelUUId kChannel{kOwn, 40};

DeliveryFlags flagsOf(int32_t mode) {
  DeliveryFlags flags;
  DeliveryFlags::forMode(mode, flags);
  return flags;
}

ZTMemBlockPtr bytes(std::vector<uint8_t> b) { return std::make_shared<ZTMemBlock>(b.data(), static_cast<uint32_t>(b.size())); }

// Gives each test a fresh routing side, an empty store and a security adaptor without keys.
// Senders made here are built over these same members, so a test can prepare packets in the store
// and then read what was pushed from the routing side.
class ChannelAdaptorsTest : public ::testing::Test {
 protected:
  SendAdaptor sender(const DeliveryFlags& flags) { return SendAdaptor(kChannel, flags, routing, security, store); }
  FakeRouting routing;
  SecurityAdaptor security{1, nullptr};
  PacketStore store;
};

// A slot accepts an id only if it is greater than the one it holds. Slot 1 goes from 5 to 7 and
// slot 2 holds 6, so the values end as 6 and 7, with 5 gone. Id 0 does not even take the empty
// slot 3.
TEST(SlotTableTest, OnlyNewerIdsTakeASlotAndEachSlotKeepsOneId) {
  SlotTable table;
  EXPECT_TRUE(table.raise(1, 5));
  EXPECT_TRUE(table.raise(2, 6));
  EXPECT_FALSE(table.raise(1, 5)) << "stale";
  EXPECT_FALSE(table.raise(1, 4)) << "older";
  EXPECT_FALSE(table.raise(3, 0));
  EXPECT_TRUE(table.raise(1, 7));
  EXPECT_EQ(table.values(), (IdSet{6, 7}));
}

TEST_F(ChannelAdaptorsTest, AMissingPacketFailsTheSendPushesNothingAndUsesUpTheNumber) {
  SendAdaptor send = sender(flagsOf(1));
  int32_t epoch = 0;
  // No packet 9 was ever put in the store, so the send has nothing to carry under that id.
  EXPECT_EQ(send.sendMulticast(IdSet{9}, IdSet{}, false, epoch).getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(routing.sent.empty());
  const auto packet = store.createOwn(kOwn, bytes({1}));
  ASSERT_EQ(send.sendMulticast(IdSet{packet->id()}, IdSet{}, false, epoch).getCode(), ZTError::eNoError);
  // The failed send used number 1, so the first epoch that goes out is number 2.
  EXPECT_EQ(epoch, 2);
  ASSERT_EQ(routing.sent.size(), 1u);
  EXPECT_EQ(routing.sent[0].packets().size(), 1u);
  // One notification for two calls: the failed send must not wake the routing side.
  EXPECT_EQ(routing.notified, 1);
}

TEST_F(ChannelAdaptorsTest, AFailedProtectionIsAnsweredAndNothingIsPushed) {
  SendAdaptor send = sender(flagsOf(1));
  const auto packet = store.createOwn(kOwn, bytes({1}));
  int32_t epoch = 0;
  // The adaptor holds no E2ESec: protection answers 2021.
  EXPECT_EQ(send.sendMulticast(IdSet{packet->id()}, IdSet{}, true, epoch).getCode(), ZTError::ePreconditionFailed);
  EXPECT_TRUE(routing.sent.empty());
  // The fake still records a carrier it answers with an error, so the check that nothing was
  // pushed has to come before this.
  routing.pushResult = ZTError::eNoAccess;
  // Empty sets still make an epoch to push, and without protection the push is the only step left
  // to fail.
  EXPECT_EQ(send.sendMulticast(IdSet{}, IdSet{}, false, epoch).getCode(), ZTError::eNoAccess) << "a push failure too";
  // Both failed sends used up a number, whether they stopped at protection or at the push.
  EXPECT_EQ(send.epochCounter(), 2);
}

TEST_F(ChannelAdaptorsTest, ARemovedPacketDestroyedMeanwhileIsNotRetired) {
  SendAdaptor send = sender(flagsOf(1));
  const auto a = store.createOwn(kOwn, bytes({1}));
  const auto b = store.createOwn(kOwn, bytes({2}));
  int32_t epoch = 0;
  ASSERT_FALSE(send.sendMulticast(IdSet{a->id(), b->id()}, IdSet{}, false, epoch).isError());
  // Packet a leaves the store while the sender still counts it as active.
  store.destroy(kOwn, a->id(), true);
  ASSERT_FALSE(send.sendMulticast(IdSet{}, IdSet{a->id(), b->id()}, false, epoch).isError());
  const auto& last = routing.sent.back().epoch();
  EXPECT_TRUE(last->active().empty());
  // Both ids were asked to be removed, but only b can still be named as retired, because a
  // receiver could never get a back.
  EXPECT_EQ(last->retired(), (IdSet{b->id()}));
}

TEST_F(ChannelAdaptorsTest, SlottedSendsKeepTheLatestPacketPerSlotWithTheSlotPrefixOnSharedChannels) {
  SendAdaptor send = sender(flagsOf(6));
  int32_t epoch = 0;
  ASSERT_FALSE(send.sendSlotted(1, bytes({0xAA}), false, epoch).isError());
  ASSERT_FALSE(send.sendSlotted(1, bytes({0xBB}), false, epoch).isError());
  EXPECT_EQ(send.activeSet().size(), 1u);
  // The id of the 0xBB packet, which replaced 0xAA in slot 1. It is kept to show below that a send
  // in slot 2 leaves slot 1 alone.
  const int32_t second = *send.activeSet().begin();
  ASSERT_FALSE(send.sendSlotted(2, bytes({0xCC}), false, epoch).isError());
  EXPECT_EQ(send.activeSet().size(), 2u);
  EXPECT_TRUE(send.activeSet().contains(second));
  EXPECT_EQ(epoch, 3);
  const auto& packet = routing.sent.back().packets().at(0);
  // Four bytes of slot number, high byte first, and one byte of data: slot 2 with 0xCC becomes 0,
  // 0, 0, 2, 0xCC.
  ASSERT_EQ(packet->data()->size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(packet->data()->data(), packet->data()->data() + 5),
            (std::vector<uint8_t>{0, 0, 0, 2, 0xCC}));
}

// Plays the remote side by queuing carriers in the fake routing, from where the receiver pulls
// them. A channel also needs an entry in routing.flags, or the fake answers eNotFound for its
// delivery flags.
class ReceiveTest : public ChannelAdaptorsTest {
 protected:
  // An epoch of author 2002 bringing packets 4, 5 and 6.
  void arriveEpoch(const types::ChannelUUId& channel, int32_t number = 1) {
    // After number and author come the time stamp, the tag (0 for none), the active ids and the
    // retired ids.
    auto epoch = std::make_shared<Epoch>(number, 2002, 10, 0, IdSet{4, 5, 6}, IdSet{});
    auto carrier = std::make_shared<EpochCarrier>(channel, epoch);
    for (int32_t id : {4, 5, 6}) carrier->addPacket(std::make_shared<Packet>(id, 2002, bytes({uint8_t(id)})));
    routing.incoming[channel].push_back({RoutingEvent::eEpoch, channel, carrier, nullptr});
  }
  // Flattens the events into one list: the kind of each event, followed by the packet id if it is
  // a new packet event. An epoch event and a new packet 4 thus give 1, 2, 4. The loop stops at the
  // first answer other than eNoError, so a failure shows up as a list that is too short.
  std::vector<int32_t> drain(const types::ChannelUUId& channel) {
    std::vector<int32_t> kinds;
    std::shared_ptr<MReceiveEvent> event;
    while (receiver.receiveEvent({channel}, event, false).getCode() == ZTError::eNoError) {
      kinds.push_back(event->kind());
      if (auto* packet = dynamic_cast<MNewPacketEvent*>(event.get())) kinds.push_back(packet->packetId());
    }
    return kinds;
  }
  ReceiveAdaptor receiver{routing, security, store};
  const types::ChannelUUId remote{2002, 40};
};

TEST_F(ReceiveTest, AnEpochOfThreeNewPacketsGivesItsEventThenOnePerPacketInTheFlagsOrder) {
  struct Case {
    uint8_t d2, d3;
    std::vector<int32_t> expected;
  };
  // With d3 set the packets are announced from the highest id down, and with d2 set only the epoch
  // event is left.
  const std::vector<Case> cases{{0, 0, {1, 2, 4, 2, 5, 2, 6}}, {0, 1, {1, 2, 6, 2, 5, 2, 4}}, {1, 0, {1}}};
  for (const Case& c : cases) {
    PacketStore fresh;
    // Assigned in place because the receiver was built over this store. Packets 4 to 6 would
    // otherwise still be held from the case before and would not be new.
    store = fresh;
    DeliveryFlags flags = flagsOf(1);
    flags.d2 = c.d2;
    flags.d3 = c.d3;
    routing.flags[remote] = flags;
    arriveEpoch(remote);
    EXPECT_EQ(drain(remote), c.expected) << "d2=" << int(c.d2) << " d3=" << int(c.d3);
    // Holds for d2 = 1 as well: leaving out the packet events does not leave out storing the
    // packets.
    EXPECT_TRUE(store.find(2002, 5)) << "the epoch's packets are held";
  }
}

TEST_F(ReceiveTest, OnePullServesSeveralReceivesAndAnEmptySetPullsNothing) {
  routing.flags[remote] = flagsOf(1);
  // Without packet events each epoch gives exactly one event, so the receives below can be counted
  // against the epochs.
  routing.flags[remote].d2 = 1;
  arriveEpoch(remote, 1);
  arriveEpoch(remote, 2);
  arriveEpoch(remote, 3);
  std::shared_ptr<MReceiveEvent> event;
  // With no channel to ask, the receiver must answer without touching the routing side, although
  // three epochs are waiting.
  EXPECT_EQ(receiver.receiveEvent({}, event, false).getCode(), ZTError::eIncomplete);
  EXPECT_EQ(routing.pulls, 0);
  for (int32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(receiver.receiveEvent({remote}, event, false).getCode(), ZTError::eNoError);
    EXPECT_EQ(static_cast<MEpochEvent&>(*event).epoch(), n);
  }
  // The first receive took all three epochs from the routing side; the second and third were
  // served from the receiver's own queue.
  EXPECT_EQ(routing.pulls, 1);
  EXPECT_EQ(receiver.receiveEvent({remote}, event, false).getCode(), ZTError::eIncomplete);
}

TEST_F(ReceiveTest, QueuedEventsOfAChannelLetGoAreDroppedAndOthersStay) {
  const types::ChannelUUId other{2002, 41};
  for (const auto& channel : {remote, other}) {
    routing.flags[channel] = flagsOf(1);
    routing.flags[channel].d2 = 1;
    arriveEpoch(channel, 1);
    arriveEpoch(channel, 2);
  }
  std::shared_ptr<MReceiveEvent> event;
  // This one receive pulls the epochs of both channels and hands out epoch 1 of remote, which
  // leaves its epoch 2 and both epochs of other in the queue.
  ASSERT_EQ(receiver.receiveEvent({remote, other}, event, false).getCode(), ZTError::eNoError);
  receiver.dropQueued(remote);
  std::vector<std::pair<int32_t, int32_t>> left;
  while (receiver.receiveEvent({remote, other}, event, false).getCode() == ZTError::eNoError)
    left.emplace_back(event->channel().channel, static_cast<MEpochEvent&>(*event).epoch());
  // Epoch 2 of remote is gone, and the events of channel 41 keep their order.
  EXPECT_EQ(left, (std::vector<std::pair<int32_t, int32_t>>{{41, 1}, {41, 2}}));
}

TEST_F(ReceiveTest, SlottedPacketsComeOutWithoutPrefixAndStaleIdsAreDropped) {
  routing.flags[remote] = flagsOf(6);
  // Queues an epoch with a single packet, whose data starts with the four-byte slot prefix a
  // sender on such a channel puts there. Slots here must stay below 256, as only the lowest prefix
  // byte is filled.
  auto deliver = [&](int32_t number, int32_t id, int32_t slot, uint8_t byte) {
    auto epoch = std::make_shared<Epoch>(number, 2002, 10, 0, IdSet{id}, IdSet{});
    auto carrier = std::make_shared<EpochCarrier>(remote, epoch);
    carrier->addPacket(std::make_shared<Packet>(id, 2002, bytes({0, 0, 0, uint8_t(slot), byte})));
    routing.incoming[remote].push_back({RoutingEvent::eEpoch, remote, carrier, nullptr});
  };
  deliver(1, 7, 1, 0x11);
  deliver(2, 6, 1, 0x22);  // not newer on slot 1
  deliver(3, 8, 2, 0x33);
  std::vector<std::pair<int32_t, uint8_t>> got;
  std::shared_ptr<MReceiveEvent> event;
  // The stale packet 6 must not end this loop: a receive that drops it has to go on to the next
  // epoch and still answer eNoError.
  while (receiver.receiveEvent({remote}, event, false).getCode() == ZTError::eNoError) {
    auto& slotted = static_cast<MSlottedPacketEvent&>(*event);
    ASSERT_EQ(slotted.kind(), ReceiveEventKind::eSlottedPacket);
    // Only the data byte is left; the slot number is now read from the event.
    ASSERT_EQ(slotted.data()->size(), 1u);
    got.push_back({slotted.slot(), slotted.data()->data()[0]});
  }
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, uint8_t>>{{1, 0x11}, {2, 0x33}}));
}

// From {4, 5} to {5, 6} the delta adds 6 and removes 4. Epoch 1 never reached this receiver, so
// the absence of 5 among the added ids shows that the delta's base is taken into account.
TEST_F(ReceiveTest, AnEpochHandedOverAsADeltaReportsTheIdsItAddsAndRemoves) {
  routing.flags[remote] = flagsOf(1);
  auto base = std::make_shared<const Epoch>(1, 2002, 10, 0, IdSet{4, 5}, IdSet{});
  auto next = std::make_shared<const Epoch>(2, 2002, 20, 0, IdSet{5, 6}, IdSet{4});
  std::shared_ptr<EpochDelta> delta;
  ASSERT_FALSE(makeDelta(next, base, delta).isError());
  auto carrier = std::make_shared<EpochCarrier>(remote, next, delta);
  // Only packet 6 travels, since a receiver that knows the base already has 5.
  carrier->addPacket(std::make_shared<Packet>(6, 2002, bytes({6})));
  routing.incoming[remote].push_back({RoutingEvent::eEpoch, remote, carrier, nullptr});
  std::shared_ptr<MReceiveEvent> event;
  ASSERT_EQ(receiver.receiveEvent({remote}, event, false).getCode(), ZTError::eNoError);
  auto& epoch = static_cast<MEpochEvent&>(*event);
  EXPECT_EQ(epoch.epoch(), 2);
  EXPECT_EQ(epoch.added(), (IdSet{6}));
  EXPECT_EQ(epoch.removed(), (IdSet{4}));
  EXPECT_TRUE(store.find(2002, 6));
}

namespace Policy = security::SecurityPolicy;

// A receiver whose session holds association 1 (HMAC, no encryption) for epochs and packets; the
// sender's protection is made with the same association.
class SecureReceiveTest : public ChannelAdaptorsTest {
 protected:
  void SetUp() override {
    // The fixture has a member called security too, but a name before :: is looked up only among
    // namespaces, types and templates, so this still finds the namespace.
    ASSERT_FALSE(security::E2ESec::create(e2e).isError());
    ZTMemBlock key;
    key.assign("0123456789abcdef", 16);
    ASSERT_FALSE(e2e->createSA(1, Policy::eEncryptionNone, ZTMemBlock(), Policy::eIntegrityHmacSha1, key).isError());
    // The defaults hold for every channel without a setting of its own.
    ASSERT_FALSE(e2e->setDefaultSAs(1, 1).isError());
    // Has to happen before a test protects or receives anything, because a security adaptor
    // without an E2ESec fails protection.
    checker.setE2ESec(e2e);
  }
  // Protection writes the tag into the epoch itself, so the returned epoch is ready to be sent or
  // to lend its tag to another one.
  std::shared_ptr<Epoch> protectedEpoch(int32_t number, const IdSet& active) {
    auto epoch = std::make_shared<Epoch>(number, 2002, 10, 0, active, IdSet{});
    EXPECT_FALSE(checker.protectEpoch(remote, *epoch).isError());
    return epoch;
  }
  void arrive(std::shared_ptr<const Epoch> epoch, std::vector<std::shared_ptr<Packet>> packets = {}) {
    auto carrier = std::make_shared<EpochCarrier>(remote, std::move(epoch));
    for (auto& packet : packets) carrier->addPacket(packet);
    routing.incoming[remote].push_back({RoutingEvent::eEpoch, remote, carrier, nullptr});
  }

  const types::ChannelUUId remote{2002, 40};
  std::shared_ptr<security::E2ESec> e2e;
  std::vector<int32_t> reported;
  // Declared after reported, which its callback fills, and before receiver, which is built over
  // it. Members are constructed in the order of their declaration.
  SecurityAdaptor checker{1, [this](int32_t, int32_t participant) { reported.push_back(participant); }};
  ReceiveAdaptor receiver{routing, checker, store};
};

TEST_F(SecureReceiveTest, AnEpochWhoseTagDoesNotMatchItsActiveSetIsDroppedAndItsAuthorReported) {
  routing.flags[remote] = flagsOf(1);
  arrive(protectedEpoch(1, IdSet{4}));
  std::shared_ptr<MReceiveEvent> event;
  ASSERT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(static_cast<MEpochEvent&>(*event).added(), (IdSet{4}));

  // The tag of {4, 5} on an epoch that says {4, 6}; another time stamp alone is not covered.
  const auto signedFor = protectedEpoch(2, IdSet{4, 5});
  // Time stamp 99 in place of 10 with an unchanged tag: this epoch must still be accepted.
  arrive(std::make_shared<Epoch>(2, 2002, 99, signedFor->tag(), IdSet{4, 5}, IdSet{}));
  arrive(std::make_shared<Epoch>(3, 2002, 10, signedFor->tag(), IdSet{4, 6}, IdSet{}));
  ASSERT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(static_cast<MEpochEvent&>(*event).epoch(), 2);
  const ZTResult refused = receiver.receiveEvent({remote}, event, true);
  EXPECT_EQ(refused.getCode(), ZTError::eSomeError);
  // The event of the previous receive must not survive a refused one, or a caller could take it
  // for new.
  EXPECT_FALSE(event);
  // One entry only: the two accepted epochs reported nobody.
  EXPECT_EQ(reported, std::vector<int32_t>{2002});
  EXPECT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eIncomplete) << "the epoch was dropped";
}

// The check code is added by the sender and removed again by the receiver, so the event shows the
// plain data byte. The second half changes a packet after sealing and expects a refusal together
// with a report of the author.
TEST_F(SecureReceiveTest, FanInPacketsArriveUnprotectedAndATamperedOneIsRefused) {
  routing.flags[remote] = flagsOf(5);
  auto sealed = [&](int32_t id, uint8_t byte) {
    std::shared_ptr<Packet> out;
    EXPECT_FALSE(checker.protectSlottedPacket(remote, 0, Packet(id, 2002, bytes({byte})), out).isError());
    return out;
  };
  auto first = sealed(7, 0xAB);
  EXPECT_EQ(first->spi(), 1);
  // One byte of data plus four of code. Nothing is encrypted under association 1, so the size
  // grows by the code alone.
  EXPECT_EQ(first->data()->size(), 5u) << "the data and the folded code";
  arrive(protectedEpoch(1, IdSet{7}), {first});
  std::shared_ptr<MReceiveEvent> event;
  ASSERT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eNoError);
  auto& packet = static_cast<MPacketEvent&>(*event);
  ASSERT_EQ(packet.kind(), ReceiveEventKind::ePacket);
  ASSERT_EQ(packet.data()->size(), 1u);
  EXPECT_EQ(packet.data()->data()[0], 0xAB);

  auto second = sealed(8, 0xCD);
  std::vector<uint8_t> changed(second->data()->data(), second->data()->data() + second->data()->size());
  // A single flipped bit is enough for the code not to match.
  changed[0] ^= 1;
  // The epoch is properly protected and the packet keeps its spi, so only the check of the
  // packet's data can cause the refusal.
  arrive(protectedEpoch(2, IdSet{8}), {std::make_shared<Packet>(8, 2002, bytes(changed), second->spi())});
  EXPECT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eSomeError);
  EXPECT_EQ(reported, std::vector<int32_t>{2002});
}

// An epoch sent insecurely carries no tag. A secure receive takes only the association its
// channel is configured for, so it refuses such an epoch where association 1 is configured:
// otherwise anyone on the path could strip the protection. An insecure receive takes it.
TEST_F(SecureReceiveTest, AnUntaggedEpochIsRefusedBySecureReceiveWhereAnAssociationIsConfigured) {
  routing.flags[remote] = flagsOf(1);
  // Tag 0 and no call to protectEpoch, while the defaults from SetUp ask for association 1.
  arrive(std::make_shared<Epoch>(1, 2002, 10, 0, IdSet{4}, IdSet{}));
  std::shared_ptr<MReceiveEvent> event;
  EXPECT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eSomeError);
  EXPECT_EQ(reported, std::vector<int32_t>{2002});
  // The refused epoch 1 was dropped, so a new one is needed to show what an insecure receive does.
  arrive(std::make_shared<Epoch>(2, 2002, 10, 0, IdSet{4}, IdSet{}));
  ASSERT_EQ(receiver.receiveEvent({remote}, event, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(static_cast<MEpochEvent&>(*event).epoch(), 2);
  // A channel configured for the null association takes it securely.
  ASSERT_FALSE(e2e->setChannelSAs(remote.channel, 0, 0).isError());
  // The setting for channel 40 now goes before the defaults of 1, so the same kind of untagged
  // epoch passes a secure receive.
  arrive(std::make_shared<Epoch>(3, 2002, 10, 0, IdSet{4}, IdSet{}));
  ASSERT_EQ(receiver.receiveEvent({remote}, event, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(static_cast<MEpochEvent&>(*event).epoch(), 3);
}

TEST(PacketStoreTest, ReleasingAnEpochKeepsPacketsALaterHeldEpochStillLists) {
  PacketStore store;
  auto first = std::make_shared<Epoch>(1, 2002, 0, 0, IdSet{1, 2}, IdSet{});
  auto second = std::make_shared<Epoch>(2, 2002, 0, 0, IdSet{2, 3}, IdSet{});
  // Empty data will do, as these checks are about ids only.
  auto packet = [](int32_t id) { return std::make_shared<Packet>(id, 2002, std::make_shared<ZTMemBlock>()); };
  store.hold(kChannel, first, {packet(1), packet(2)});
  // Epoch 2 lists packet 2 as well but does not bring it; it relies on the copy that came with
  // epoch 1.
  store.hold(kChannel, second, {packet(3)});
  EXPECT_EQ(store.latestHeld(kChannel)->number(), 2);
  EXPECT_TRUE(store.release(kChannel, 1));
  // Packet 1 was listed by epoch 1 alone and goes with it, while packet 2 stays for epoch 2.
  EXPECT_FALSE(store.find(2002, 1));
  EXPECT_TRUE(store.find(2002, 2));
  EXPECT_FALSE(store.release(kChannel, 1)) << "not held any more";
  EXPECT_TRUE(store.release(kChannel, 2));
  EXPECT_FALSE(store.find(2002, 2));
  EXPECT_FALSE(store.latestHeld(kChannel));
  const auto own = store.createOwn(kOwn, std::make_shared<ZTMemBlock>());
  // Own packets are numbered from 1, and takeNextId draws from the same counter, so its 2 will not
  // be given to a packet later.
  EXPECT_EQ(own->id(), 1);
  EXPECT_EQ(store.takeNextId(), 2);
  EXPECT_TRUE(store.ownLive().contains(1));
  store.destroy(kOwn, 1, true);
  // Destroying an own packet also takes its id out of the live set.
  EXPECT_FALSE(store.ownLive().contains(1));
}

// A sender that takes a packet out of its active set and keeps it names it retired; it may make it
// active again later without sending it anew (the routing engine gives no receiver a packet twice),
// so the receiver keeps it while a held epoch lists it, and lets it go with the last one.
TEST(PacketStoreTest, ARetiredPacketStaysWhileAHeldEpochListsItAndComesBackActive) {
  PacketStore store;
  auto packet = [](int32_t id) { return std::make_shared<Packet>(id, 2002, std::make_shared<ZTMemBlock>()); };
  auto epoch = [](int32_t n, IdSet active, IdSet retired) {
    return std::make_shared<Epoch>(n, 2002, 0, 0, std::move(active), std::move(retired));
  };
  store.hold(kChannel, epoch(1, {1}, {}), {packet(1)});
  // Epoch 2 names packet 1 as retired, which is the only thing that keeps it once epoch 1 is
  // released.
  store.hold(kChannel, epoch(2, {2}, {1}), {packet(2)});
  ASSERT_TRUE(store.release(kChannel, 1));
  EXPECT_TRUE(store.find(2002, 1)) << "retired by epoch 2, not gone";
  // Swaps the roles of the two packets and brings none, so both must come from what the store
  // still holds.
  store.hold(kChannel, epoch(3, {1}, {2}), {});
  ASSERT_TRUE(store.release(kChannel, 2));
  EXPECT_TRUE(store.find(2002, 1)) << "active again without being sent again";
  EXPECT_TRUE(store.find(2002, 2));
  // Lists packet 1 only. Packet 2 then hangs on epoch 3 and goes when that is released.
  store.hold(kChannel, epoch(4, {1}, {}), {});
  ASSERT_TRUE(store.release(kChannel, 3));
  EXPECT_FALSE(store.find(2002, 2)) << "no held epoch lists it any more";
  EXPECT_TRUE(store.find(2002, 1));
  // Epochs 4 and 5 are both held now, one with packet 1 active and one with it retired; releaseAll
  // has to let go of both.
  store.hold(kChannel, epoch(5, {}, {1}), {});
  store.releaseAll(kChannel);
  EXPECT_FALSE(store.find(2002, 1)) << "unsubscribing drops retired packets too";
  EXPECT_FALSE(store.latestHeld(kChannel));
}

}  // namespace
}  // namespace comm::mcapi::adapt
