/*
 * Tests the multicast routing engine through its carry states, the per-peer view of one channel.
 * Items pushed into one carry are kept by the source of their author, and another carry pulls them
 * as whole epochs, deltas and packets. The fixture runs the engine on a manual clock, so waiting
 * times pass without sleeping. A new carry stays blocked, which is why the tests call unblock
 * before pulling. The later tests reach the same engine through the byte adaptor and through user
 * peers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "pal/clock/PalClock.h"
#include "testsupport/TvqCaseNames.h"
#include "session/mcast/PeerChannelAdaptor.h"
#include "session/mcast/UserPool.h"

namespace {

using namespace comm::routing::mcast;
using comm::mcapi::DeliveryFlags;
using comm::mcapi::Epoch;
using comm::mcapi::Packet;

constexpr int32_t kAuthor = 10;
constexpr int32_t kServer = 1;

// Gives one answer for all participants, so a test can tell from the result whether the list was
// consulted at all.
struct FixedAcl : IAcl {
  explicit FixedAcl(bool admitAll) : admit(admitAll) {}
  bool admits(int32_t) const override { return admit; }
  comm::notify::NotifyNet<uint64_t>& changeNet() override { return net; }
  bool admit;
  comm::notify::NotifyNet<uint64_t> net;
};

// The last argument is the set of retired ids, left empty here; ids are the active ones.
std::shared_ptr<const Epoch> epochOf(int32_t number, int32_t author, std::initializer_list<int32_t> ids) {
  return std::make_shared<const Epoch>(number, author, 0, 0, comm::session::IdSet(ids), comm::session::IdSet());
}
std::shared_ptr<const Packet> packetOf(int32_t id, int32_t author) {
  return std::make_shared<const Packet>(id, author, std::make_shared<ZTMemBlock>("x", 1));
}
ChannelParams paramsOf(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3) {
  ChannelParams p;
  p.d0 = d0;
  p.d1 = d1;
  p.d2 = d2;
  p.d3 = d3;
  return p;
}

// Members are built top to bottom, the clock, then the time on it, then the engine using that
// time, so their order must stay.
class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine.init().getCode(), ZTError::eNoError); }
  // Uses EXPECT_ because ASSERT_ cannot be used in a function that returns a value. If the channel
  // was not added, the result stays null.
  MCastChannel* addChannel(const ChannelParams& params, ChannelUUId id = {kAuthor, 1}) {
    EXPECT_EQ(engine.addChannel(engine.factory()->createChannel(id, params)).getCode(), ZTError::eNoError);
    MCastChannel* channel = nullptr;
    engine.getChannel(id, channel);
    return channel;
  }
  // Registers a new peer under the next free number for each call, so two calls with the same
  // participant still give two separate peers.
  std::shared_ptr<CarryState> carryOn(MCastChannel* channel, const PeerDescriptor& descriptor, int32_t participant) {
    const int32_t number = engine.factory()->nextNumber();
    EXPECT_EQ(engine.addPeer(engine.factory()->createPeer(number, descriptor, participant)).getCode(), ZTError::eNoError);
    std::shared_ptr<CarryState> carry;
    EXPECT_EQ(channel->carryOnPeer(number, carry).getCode(), ZTError::eNoError);
    return carry;
  }
  // Time moves only when a test advances this clock.
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  comm::AdjustedTime time{manual};
  MCastEngine engine{nullptr, &time};
};

struct PermissionCase {
  const char* what;
  int32_t mode;
  bool network;
  bool author;
  int acl;  // 0 none, 1 admitting, 2 refusing (on the list the mode uses for the check)
  uint8_t pushRefused;
  uint8_t pullRefused;
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.what; }

class PermissionTest : public RoutingTest, public ::testing::WithParamInterface<PermissionCase> {};

// Bit 0 of either state means refused. For pulling, bit 1 means blocked and is set apart from any
// permission, so a peer can be allowed and still get nothing until unblocked.
TEST_P(PermissionTest, CarryStateRefusalBits) {
  const PermissionCase& c = GetParam();
  DeliveryFlags flags;
  ASSERT_EQ(DeliveryFlags::forMode(c.mode, flags).getCode(), ZTError::eNoError);
  ChannelParams params = ChannelParams::fromFlags(flags);
  auto acl = c.acl ? std::make_shared<FixedAcl>(c.acl == 1) : nullptr;
  // The list has to go where the mode looks for it; putting it in the other place would break the
  // pairing checked below.
  if (params.usesSecond()) {
    params.second = acl;
  } else {
    params.first = acl;
  }
  ASSERT_TRUE(params.pairingHolds());
  auto carry = carryOn(addChannel(params), c.network ? PeerDescriptor::network() : PeerDescriptor::user(),
                       c.network ? kServer : (c.author ? kAuthor : 20));
  EXPECT_EQ(carry->pushState() & 1, c.pushRefused) << c.what;
  EXPECT_EQ(carry->pullState() & 1, c.pullRefused) << c.what;
  EXPECT_EQ(carry->pullState() & 2, 2) << "a new carry state stays blocked";
}

// In mode 1 the author alone may push and a refusing list stops others from pulling. In mode 5 the
// author alone may pull and the list stops others from pushing. In mode 6 both ways are open and
// the list affects pushing. Network peers are not refused in any row, even with a refusing list.
INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionTest,
    ::testing::Values(PermissionCase{"mode1 user author", 1, false, true, 0, 0, 0},
                      PermissionCase{"mode1 user other", 1, false, false, 0, 1, 0},
                      PermissionCase{"mode1 user other refused by acl", 1, false, false, 2, 1, 1},
                      PermissionCase{"mode1 network", 1, true, false, 2, 0, 0},
                      PermissionCase{"mode5 user author", 5, false, true, 0, 0, 0},
                      PermissionCase{"mode5 user other", 5, false, false, 0, 0, 1},
                      PermissionCase{"mode5 user other refused by acl", 5, false, false, 2, 1, 1},
                      PermissionCase{"mode5 network", 5, true, false, 2, 0, 0},
                      PermissionCase{"mode6 user author", 6, false, true, 0, 0, 0},
                      PermissionCase{"mode6 user other", 6, false, false, 1, 0, 0},
                      PermissionCase{"mode6 user other refused by acl", 6, false, false, 2, 1, 0},
                      PermissionCase{"mode6 network", 6, true, false, 0, 0, 0}),
    tvqtest::CaseNames());

TEST(ChannelParamsTest, AnUnusedListMustBeAbsent) {
  auto acl = std::make_shared<FixedAcl>(true);
  ChannelParams mode1 = paramsOf(0, 1, 1, 0);
  EXPECT_TRUE(mode1.pairingHolds()) << "a used list may be absent";
  // The first list belongs to this mode, so it may be missing, but a list in the second place
  // breaks the pairing. The other parameters below show the reverse.
  mode1.second = acl;
  EXPECT_FALSE(mode1.pairingHolds());
  ChannelParams mode5 = paramsOf(1, 0, 1, 0);
  mode5.first = acl;
  EXPECT_FALSE(mode5.pairingHolds());
}

TEST_F(RoutingTest, StaleNetworkEpochIsCountedAndNewCarryIsSilentUntilUnblocked) {
  MCastChannel* channel = addChannel(paramsOf(0, 1, 0, 0));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  ASSERT_EQ(in->push({epochOf(2, kAuthor, {})}).getCode(), ZTError::eNoError);
  EXPECT_EQ(in->push({epochOf(1, kAuthor, {})}).getCode(), ZTError::eNoError) << "a stale epoch is no failure";
  // Epoch 1 arrives after epoch 2, so it is counted and ignored; the pull further down still hands
  // out number 2.
  EXPECT_EQ(channel->findSource(kAuthor)->stats().dupEpochs, 1);

  auto out = carryOn(channel, PeerDescriptor::network(), 2);
  ItemList items;
  EXPECT_EQ(out->pull(items).getCode(), ZTError::eNoError);
  EXPECT_TRUE(items.empty()) << "blocked until unblocked";
  out->unblock();
  EXPECT_EQ(out->pull(items).getCode(), ZTError::eNoError);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(static_cast<const Epoch&>(*items[0]).number(), 2);
  items.clear();
  // The source holds epoch 2, but this carry brought it in, so there is nothing to hand back.
  in->pull(items);
  EXPECT_TRUE(items.empty()) << "what a peer pushed never goes back to it";
}

TEST_F(RoutingTest, UserPeerStaleEpochAnswers2005) {
  UserPeer peer(engine, nullptr);
  ASSERT_EQ(peer.init(0).getCode(), ZTError::eNoError);
  // Makes the peer the author of the channel it is about to send epochs on.
  peer.setParticipantId(kAuthor);
  ASSERT_EQ(peer.activate({kAuthor, 1}, paramsOf(0, 1, 0, 0)).getCode(), ZTError::eNoError);
  ASSERT_EQ(peer.sendEpoch(comm::mcapi::EpochCarrier({kAuthor, 1}, epochOf(3, kAuthor, {}))).getCode(), ZTError::eNoError);
  // The same number sent twice is an error for a user peer, whereas a network carry accepts a
  // stale epoch and counts it.
  EXPECT_EQ(peer.sendEpoch(comm::mcapi::EpochCarrier({kAuthor, 1}, epochOf(3, kAuthor, {}))).getCode(),
            ZTError::eBadParameter);
  std::vector<RoutingEvent> events;
  // Channel {10, 9} was not activated on this peer, so nothing is appended to events.
  EXPECT_EQ(peer.receive({kAuthor, 9}, events).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(events.empty());
}

struct OrderCase {
  const char* what;
  uint8_t d3;
  bool twoAuthors;
  std::vector<int32_t> packets;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }
class ReadyOrderTest : public RoutingTest, public ::testing::WithParamInterface<OrderCase> {};

// With one author all ready packets leave in a single pull, ascending for d3 of 0 and descending
// for 1. Once a second author also has a packet ready, a pull takes just one from author 10: 5
// when ascending, 9 when descending.
TEST_P(ReadyOrderTest, ReadyPacketsLeaveInTheirOrder) {
  const OrderCase& c = GetParam();
  MCastChannel* channel = addChannel(paramsOf(1, 1, 0, c.d3));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  ASSERT_EQ(in->push({epochOf(1, kAuthor, {5, 7, 9}), packetOf(5, kAuthor), packetOf(7, kAuthor), packetOf(9, kAuthor)})
                .getCode(),
            ZTError::eNoError);
  if (c.twoAuthors) {
    ASSERT_EQ(in->push({epochOf(1, 11, {1}), packetOf(1, 11)}).getCode(), ZTError::eNoError);
  }
  auto out = carryOn(channel, PeerDescriptor::network(), 2);
  out->unblock();
  ItemList items;
  ASSERT_EQ(out->pull(items).getCode(), ZTError::eNoError);
  std::vector<int32_t> got;
  for (const Item& item : items) {
    // Type 3 is a packet, which makes the cast valid. Epochs and the other author's packet are
    // passed over, so only the order within author 10 is compared.
    if (item->typeId() == 3 && item->secondId() == kAuthor) got.push_back(static_cast<const Packet&>(*item).id());
  }
  EXPECT_EQ(got, c.packets) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Orders, ReadyOrderTest,
                         ::testing::Values(OrderCase{"single", 0, false, {5, 7, 9}},
                                           OrderCase{"single descending", 1, false, {9, 7, 5}},
                                           OrderCase{"non single", 0, true, {5}},
                                           OrderCase{"non single descending", 1, true, {9}}),
                         tvqtest::CaseNames());

// A local peer normally gets an epoch together with its packets. Packet 5 does not arrive, so the
// newer epoch is held back behind the first until the wait has lasted 10000 ms.
TEST_F(RoutingTest, D2DeadlockForcesTheNewerEpochAfter10000Ms) {
  MCastChannel* channel = addChannel(paramsOf(0, 1, 1, 0));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  auto user = carryOn(channel, PeerDescriptor::user(), 20);
  user->unblock();
  ASSERT_EQ(in->push({epochOf(1, kAuthor, {5})}).getCode(), ZTError::eNoError);
  ItemList items;
  user->pull(items);
  EXPECT_TRUE(items.empty()) << "a local peer waits for the packets of its epoch";
  ASSERT_EQ(in->push({epochOf(2, kAuthor, {6}), packetOf(6, kAuthor)}).getCode(), ZTError::eNoError);
  // Both epochs came in at the same clock time. 9999 ms is one short of the limit, and the single
  // millisecond added below reaches it.
  manual->advanceMillis(9999);
  engine.runQuantum();
  EXPECT_EQ(channel->findSource(kAuthor)->stats().deadlocks, 0);
  manual->advanceMillis(1);
  EXPECT_EQ(engine.runQuantum().getCode(), ZTError::eNoError);
  // The event is counted at the source and at the carry that was stuck.
  EXPECT_EQ(channel->findSource(kAuthor)->stats().deadlocks, 1);
  EXPECT_EQ(user->stats().deadlocks, 1);
  user->pull(items);
  ASSERT_EQ(items.size(), 2u);
  // Epoch 1 is skipped for good: the pull yields epoch 2 and its packet 6.
  EXPECT_EQ(static_cast<const Epoch&>(*items[0]).number(), 2);
  EXPECT_EQ(items[1]->typeId(), 3);
}

TEST_F(RoutingTest, DeltasByDeliveryMode) {
  MCastChannel* channel = addChannel(paramsOf(0, 1, 0, 0));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  auto smaller = carryOn(channel, PeerDescriptor::network(), 2);
  // This carry asks for deltas outright, while the plain network one takes whichever form is
  // smaller.
  auto always = carryOn(channel, PeerDescriptor{0, 0, DeliveryMode::eDelta, 1}, 3);
  smaller->unblock();
  always->unblock();
  // Returns the type of the first item, 1 for a whole epoch and 2 for a delta, or 0 if nothing
  // came. The pull also moves the carry on, so both carries must be asked after each push to keep
  // the next delta relative to the epoch just before.
  auto kinds = [&](const std::shared_ptr<CarryState>& carry) {
    ItemList items;
    carry->pull(items);
    return items.empty() ? 0 : items[0]->typeId();
  };
  in->push({epochOf(1, kAuthor, {1, 2, 3, 4})});
  EXPECT_EQ(kinds(smaller), 1);
  EXPECT_EQ(kinds(always), 1) << "the first epoch is always whole";
  in->push({epochOf(2, kAuthor, {1, 2, 3, 4, 5})});
  EXPECT_EQ(kinds(smaller), 2) << "one id changed: the delta is smaller";
  EXPECT_EQ(kinds(always), 2);
  // Going from {1, 2, 3, 4, 5} to {9} removes five ids and adds one.
  in->push({epochOf(3, kAuthor, {9})});
  EXPECT_EQ(kinds(smaller), 1) << "six changes against one id: the epoch goes whole";
  EXPECT_EQ(kinds(always), 2);
}

TEST_F(RoutingTest, AdaptorDropsUnknownKindBytesAndKeepsTheRest) {
  MCastChannel* channel = addChannel(paramsOf(0, 1, 0, 0));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  auto adaptor = std::make_shared<PeerChannelAdaptor>(in, std::make_shared<PeerStats>());
  auto packetWith = [](std::shared_ptr<ZTMemBlock> block) {
    auto p = std::make_shared<comm::stack::StackPacket>();
    p->setPayload(std::move(block));
    return p;
  };
  auto epochBytes = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(epochBytes);
  ASSERT_EQ(epochOf(4, kAuthor, {1})->serialize(writer).getCode(), ZTError::eNoError);
  // The first byte tells the kind. 0 and 4 lie on either side of the known kinds 1 to 3, and the
  // valid epoch is placed between them to show that a dropped buffer does not stop the rest.
  const uint8_t zero[] = {0, 1, 2};
  const uint8_t four[] = {4, 1, 2};
  comm::stack::PacketList list{packetWith(std::make_shared<ZTMemBlock>(zero, 3)), packetWith(epochBytes),
                               packetWith(std::make_shared<ZTMemBlock>(four, 3))};
  adaptor->push(list);
  EXPECT_EQ(adaptor->stats().drops, 2);
  // The source exists only if the epoch got through, so this is checked before it is used.
  ASSERT_NE(channel->findSource(kAuthor), nullptr);
  EXPECT_EQ(channel->findSource(kAuthor)->current()->number(), 4);

  auto out = carryOn(channel, PeerDescriptor::network(), 2);
  auto outAdaptor = std::make_shared<PeerChannelAdaptor>(out, std::make_shared<PeerStats>());
  out->unblock();
  comm::stack::PacketList pulled;
  outAdaptor->pull(pulled);
  ASSERT_EQ(pulled.size(), 1u);
  // What leaves is byte for byte what came in, so reading and writing the epoch lose nothing.
  EXPECT_EQ(*pulled[0]->payload(), *epochBytes) << "one multicast message per buffer, the record's own bytes";
}

// An author that takes a packet out of its active set lists it as retired while it keeps it, and
// may name it active again without pushing it anew (every link has it marked sent). The source
// keeps it meanwhile, so a carry that comes later still gets it with the epoch that names it.
TEST_F(RoutingTest, ASourceKeepsRetiredPacketsForCarriesThatComeLater) {
  MCastChannel* channel = addChannel(paramsOf(0, 1, 1, 0));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  // Unlike epochOf, this one lets the test name the retired ids as well.
  auto epoch = [](int32_t n, comm::session::IdSet active, comm::session::IdSet retired) {
    return std::make_shared<const Epoch>(n, kAuthor, 0, 0, std::move(active), std::move(retired));
  };
  ASSERT_EQ(in->push({epoch(1, {1}, {}), packetOf(1, kAuthor)}).getCode(), ZTError::eNoError);
  ASSERT_EQ(in->push({epoch(2, {2}, {1}), packetOf(2, kAuthor)}).getCode(), ZTError::eNoError);
  // Packet 1 is active again but is not pushed a second time. The source can still supply it
  // because epoch 2 listed it as retired, and packet 2 takes its place as the retired one.
  ASSERT_EQ(in->push({epoch(3, {1}, {2})}).getCode(), ZTError::eNoError);
  auto late = carryOn(channel, PeerDescriptor::network(), 2);
  late->unblock();
  ItemList items;
  ASSERT_EQ(late->pull(items).getCode(), ZTError::eNoError);
  std::vector<int32_t> packets;
  for (const Item& item : items)
    if (item->typeId() == 3) packets.push_back(static_cast<const Packet&>(*item).id());
  // Packet 2 is kept by the source but not handed out, since epoch 3 does not name it as active.
  EXPECT_EQ(packets, std::vector<int32_t>{1}) << "the epoch's one active packet";
  // Epoch 4 names packet 2 in neither set, and epoch 5 does the same to packet 1, so a carry that
  // starts now should see neither.
  ASSERT_EQ(in->push({epoch(4, {1}, {})}).getCode(), ZTError::eNoError);
  ASSERT_EQ(in->push({epoch(5, {3}, {}), packetOf(3, kAuthor)}).getCode(), ZTError::eNoError);
  auto later = carryOn(channel, PeerDescriptor::network(), 3);
  later->unblock();
  items.clear();
  ASSERT_EQ(later->pull(items).getCode(), ZTError::eNoError);
  packets.clear();
  for (const Item& item : items)
    if (item->typeId() == 3) packets.push_back(static_cast<const Packet&>(*item).id());
  EXPECT_EQ(packets, std::vector<int32_t>{3}) << "the later epoch's packet";
}

// A receiver that dropped every packet it was handed (a leaf that unsubscribed) must be handed
// the author's current epoch whole again, though the source has not moved on; after that only
// what is new.
TEST_F(RoutingTest, ACarryThatForgetsWhatItHandedHandsTheCurrentEpochWholeAgain) {
  MCastChannel* channel = addChannel(paramsOf(0, 1, 1, 0));
  auto in = carryOn(channel, PeerDescriptor::network(), kServer);
  in->unblock();
  auto user = carryOn(channel, PeerDescriptor::user(), 20);
  user->unblock();
  // Packets appear as their ids and other items as their negated type, so {-1, 5, 6} is a whole
  // epoch followed by packets 5 and 6, and -2 is a delta.
  auto pulled = [&] {
    ItemList items;
    EXPECT_EQ(user->pull(items).getCode(), ZTError::eNoError);
    std::vector<int32_t> kinds;
    for (const Item& item : items)
      kinds.push_back(item->typeId() == 3 ? static_cast<const Packet&>(*item).id() : -item->typeId());
    return kinds;
  };
  ASSERT_EQ(in->push({epochOf(1, kAuthor, {5, 6}), packetOf(5, kAuthor), packetOf(6, kAuthor)}).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(pulled(), (std::vector<int32_t>{-1, 5, 6}));
  // With nothing new at the source a second pull is empty, which makes the refill after
  // forgetHanded meaningful.
  EXPECT_TRUE(pulled().empty());
  user->forgetHanded();
  EXPECT_FALSE(user->drained()) << "it has something to pull again";
  EXPECT_EQ(pulled(), (std::vector<int32_t>{-1, 5, 6})) << "the whole epoch, no delta, every packet";
  ASSERT_EQ(in->push({epochOf(2, kAuthor, {5, 6, 7}), packetOf(7, kAuthor)}).getCode(), ZTError::eNoError);
  // The second handing-out counts like the first: epoch 1 is again the base for a delta, and
  // packets 5 and 6 are not repeated.
  EXPECT_EQ(pulled(), (std::vector<int32_t>{-2, 7})) << "then a delta and the new packet only";
}

// Runs the path from publisher to receiver with user peers alone. The primary participant is the
// channel's author and activates it, and only then does participant 20 join.
TEST_F(RoutingTest, UserPeersExchangeThroughTheEngine) {
  comm::session::mcast::UserPool pool(engine);
  ASSERT_EQ(pool.init().getCode(), ZTError::eNoError);
  ASSERT_EQ(pool.setPrimaryParticipantId(kAuthor).getCode(), ZTError::eNoError);
  ASSERT_EQ(pool.addParticipant(20).getCode(), ZTError::eNoError);
  UserPeer* sender = pool.primaryUserPeer();
  UserPeer* receiver = nullptr;
  ASSERT_EQ(pool.getUserPeer(20, receiver).getCode(), ZTError::eNoError);
  const ChannelUUId id{kAuthor, 1};
  ASSERT_EQ(sender->activate(id, paramsOf(0, 1, 1, 0)).getCode(), ZTError::eNoError);
  ASSERT_EQ(receiver->join(id).getCode(), ZTError::eNoError);
  comm::session::mcast::EpochPublisher publisher(*sender, &time);
  auto packet = publisher.makePacket(id, std::make_shared<ZTMemBlock>("hi", 2));
  // makePacket gives the packet its id, and the epoch published here names that id as active,
  // which is what makes the packet deliverable.
  ASSERT_EQ(publisher.publishChanges(id, comm::session::IdSet{packet->id()}, {}).getCode(), ZTError::eNoError);
  EXPECT_EQ(publisher.lastPublished(id)->number(), 1);
  // The channel turns ready at the receiver during the publishing, with no engine quantum in
  // between.
  EXPECT_TRUE(receiver->readySet().contains(id));
  std::vector<RoutingEvent> events;
  ASSERT_EQ(receiver->receiveAll(events).getCode(), ZTError::eNoError);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, RoutingEvent::eEpoch);
  // One event carries both the epoch and its packet, so the receiver does not have to match them
  // up itself.
  EXPECT_EQ(events[0].carrier->packets().size(), 1u) << "the packet rides with its epoch";
}

}  // namespace
