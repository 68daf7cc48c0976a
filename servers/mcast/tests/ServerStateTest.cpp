// The stand-in's session state and its side of an endpoint link, in memory: an endpoint rig's
// transport wired to a ServerLink's, pumped both ways, on a manual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "../ServerLink.h"
#include "../ServerState.h"
#include "EndpointRig.h"
#include "pal/clock/PalClock.h"

namespace {

using standin::testing::EndpointRig;
namespace mcast = comm::session::mcast;
namespace dstate = comm::session::mcast::dstate;
using comm::types::ChannelUUId;

constexpr int32_t kServer = 7;
constexpr int32_t kEndpoint = 1000;
// Number of the endpoint's end of the link. The ServerLink constructor and rig.init() both receive
// it, so the two ends must be given the same value for either to address the other.
constexpr int32_t kEndpointLink = 2000000500;
constexpr int kRounds = 200;
// Some day in 2023, in 100 ns units since 1601.
constexpr uint64_t kWallFileTime = pal::kFileTimeUnixEpoch + 17000000000000000ull;

// Holds one server state, one link and one endpoint rig with no sockets or threads between them.
// Time stands still unless a test advances the manual clock, and bytes move only in exchange(), so
// a test decides exactly how far both ends get. Tests may also skip the wire and call the link or
// the state directly.
class ServerLinkTest : public ::testing::Test {
 protected:
  // The state is initialised before it admits the endpoint, and the endpoint is admitted before
  // its link starts. Role 3, given here, is what later tests compare against when they check that
  // a role is neither lowered nor raised to 4.
  void SetUp() override {
    ASSERT_EQ(state.init().getCode(), ZTError::eNoError);
    ASSERT_EQ(state.admit(kEndpoint, 3).getCode(), ZTError::eNoError);
    ASSERT_EQ(link.init().getCode(), ZTError::eNoError);
    // Each end is told the other's address: the rig gets the server's link channel, whose number
    // is derived from the endpoint's id, and its own number, which the link already got in its
    // constructor.
    ASSERT_EQ(rig.init({kServer, standin::ServerLink::linkNumber(kEndpoint)}, kEndpointLink).getCode(),
              ZTError::eNoError);
    participantsIn = std::make_unique<dstate::PacketMapper<mcast::ParticipantElement>>(
        rig.channelService(), nullptr, ChannelUUId{kServer, 923}, dstate::PacketConfig{2, 0, 1});
  }
  // One round: state, link and rig each run a quantum, then the bytes cross in both directions.
  // Because the bytes move last, the quanta of the next round are the first that can act on them,
  // so a request and its answer need several rounds. The clock is not advanced here.
  void exchange() {
    state.runQuantum();
    link.runQuantum();
    rig.runQuantum();
    std::vector<uint8_t> bytes;
    link.transport().pullBytes(bytes);
    rig.transport().pushBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // One vector serves both directions. Emptying it keeps bytes meant for the rig from going back
    // to the link, whether pullBytes() appends or replaces.
    bytes.clear();
    rig.transport().pullBytes(bytes);
    link.transport().pushBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Bounded: a few hundred rounds are far more than any exchange here needs.
  bool pumpUntil(const std::function<bool()>& done) {
    // The condition is tested before each exchange, so one that already holds costs no round. It
    // may run up to 201 times, and must therefore bear being called repeatedly, as
    // readParticipants() does.
    for (int i = 0; i < kRounds; ++i) {
      if (done()) return true;
      exchange();
    }
    // Catches a condition that only the last exchange made true.
    return done();
  }
  // One of the endpoint's own state channels, activated and carried to the server.
  void openOwnChannel(const ChannelUUId& own) {
    mcast::ChannelElement channel;
    ASSERT_EQ(dstate::buildInfrastructureChannel(own, channel).getCode(), ZTError::eNoError);
    ASSERT_EQ(rig.activateChannel(channel).getCode(), ZTError::eNoError);
    ASSERT_EQ(rig.agreement().carryUnblock(channel, false).getCode(), ZTError::eNoError);
    // Publishing on the channel waits for this agreement. A fatal assertion in a helper returns
    // only from the helper, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(pumpUntil([&] { return rig.agreement().sends(own); }));
  }
  // What the endpoint has read of the server's participant channel so far.
  bool readParticipants() {
    // Each call pulls into the same member view, so a test can inspect the records after
    // pumpUntil() has returned. An error while pulling counts as "not yet" and lets the pumping go
    // on; only the arrival of the endpoint's own record ends it.
    const ZTResult pulled = participantsIn->pullKeys(participants, changed);
    return !pulled.isError() && participants.find(kEndpoint) != nullptr;
  }

  // The order of these members matters: the time reads the clock, the state and the rig take the
  // time's address, and the link refers to the state. Members are built in this order and
  // destroyed in reverse, so each outlives what refers to it, and the mapper goes before the rig
  // whose channel service it was given.
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(kWallFileTime, 1000000000);
  comm::AdjustedTime time{manual};
  standin::ServerState state{standin::StateOptions{kServer, 1, 0, 1000}, &time};
  standin::ServerLink link{state, kEndpoint, {kEndpoint, kEndpointLink}};
  EndpointRig rig{kEndpoint, kServer, &time};
  // Made once the rig has its channel service.
  std::unique_ptr<dstate::PacketMapper<mcast::ParticipantElement>> participantsIn;
  dstate::ComposedView<mcast::ParticipantElement> participants;
  dstate::KeySet<mcast::ParticipantElement> changed;
};

TEST_F(ServerLinkTest, TheServersRecordsReachTheEndpointOnlyOnceBothEndsAgreed) {
  const ChannelUUId channel{kServer, 923};
  ASSERT_EQ(rig.follow(923).getCode(), ZTError::eNoError);
  EXPECT_FALSE(link.agreement()->sends(channel)) << "nothing goes out before the endpoint's request arrives";
  // This also fills the participants view that the lookups below read. The endpoint's record needs
  // no null check there, since its presence is what ended the wait.
  ASSERT_TRUE(pumpUntil([&] { return readParticipants(); }));
  EXPECT_TRUE(link.agreement()->sends(channel));
  EXPECT_TRUE(rig.agreement().receives(channel));
  EXPECT_TRUE(link.agreement()->sends({kServer, standin::ServerLink::linkNumber(kEndpoint)}));
  const auto self = participants.find(kServer);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->state.role, 4) << "the server is a participant of role 4";
  const auto endpoint = participants.find(kEndpoint);
  EXPECT_EQ(endpoint->state.role, 3) << "as the endpoint asked when it joined";
  EXPECT_EQ(endpoint->state.phase, 1) << "joined";
  EXPECT_EQ(endpoint->active, 0) << "an ordinary participant: not flagged";
  // Being in sync is awaited separately: records may already flow while the two statements of the
  // channel still differ. The null check covers a link that has no local record for it.
  ASSERT_TRUE(pumpUntil([&] {
    auto record = link.agreement()->localRecord(channel);
    return record && link.agreement()->isInSync(*record);
  })) << "both ends end up stating the same";
}

// One published record mixes fields the server accepts with fields it ignores. Against the
// admitted role 3, the published role 1 changes nothing, while authority 4 and the dismissal are
// taken over; the active flag and the unknown participant 4242 are not.
TEST_F(ServerLinkTest, AnEndpointRaisesRecordsItPublishesAndNobodyLowersThem) {
  const ChannelUUId own{kEndpoint, 943};
  ASSERT_NO_FATAL_FAILURE(openOwnChannel(own));

  dstate::PacketMapper<mcast::ParticipantElement> out{rig.channelService(), nullptr, own,
                                                      dstate::PacketConfig{1, 15, 1}};
  dstate::ComposedView<mcast::ParticipantElement> local;
  auto record = std::make_shared<mcast::ParticipantElement>(kEndpoint, mcast::EntityType::eEp);
  record->state.role = 1;  // below what the server holds
  record->state.authority = 4;
  record->state.dismissed = 1;
  record->active = 1;
  local.insert(record);
  auto stranger = std::make_shared<mcast::ParticipantElement>(4242, mcast::EntityType::eEp);
  stranger->state.role = 3;
  local.insert(stranger);
  ASSERT_EQ(out.publishKeys(local, {kEndpoint, 4242}).getCode(), ZTError::eNoError);
  // Authority is a field the merge accepts, so its change shows that the record arrived; the role,
  // which has to stay 3, could not show that. The lookup is dereferenced before the first exchange
  // of this wait, so the endpoint must already be among the participants.
  ASSERT_TRUE(pumpUntil([&] { return state.participants()->find(kEndpoint)->state.authority == 4; }));
  const auto merged = state.participants()->find(kEndpoint);
  EXPECT_EQ(merged->state.role, 3) << "a role only rises";
  EXPECT_EQ(merged->state.dismissed, 1);
  EXPECT_EQ(merged->active, 0) << "the server's own record says whether the participant is flagged, not the endpoint";
  EXPECT_FALSE(state.participants()->find(4242)) << "nobody the server did not admit";

  // A record that would make the endpoint a server counts for nothing, the rest of it included.
  record->state.role = 4;
  // The flags accompany the forbidden role 4 to show that the record is dropped as a whole: they
  // stay 0 rather than being merged without the role.
  record->state.flags = 8;
  ASSERT_EQ(out.publishKeys(local, {kEndpoint}).getCode(), ZTError::eNoError);
  // An ignored record gives no event to wait for, so a fixed number of rounds gives it time to
  // travel before the state is checked.
  for (int i = 0; i < 50; ++i) exchange();
  EXPECT_EQ(state.participants()->find(kEndpoint)->state.role, 3);
  EXPECT_EQ(state.participants()->find(kEndpoint)->state.flags, 0u);
}

TEST_F(ServerLinkTest, TheNewestVersionOfAGroupThatAnEndpointPublishesGoesOut) {
  const ChannelUUId own{kEndpoint, 944};
  mcast::ChannelElement channel;
  ASSERT_EQ(dstate::buildInfrastructureChannel(own, channel).getCode(), ZTError::eNoError);
  ASSERT_EQ(rig.activateChannel(channel).getCode(), ZTError::eNoError);
  ASSERT_EQ(rig.agreement().carryUnblock(channel, false).getCode(), ZTError::eNoError);
  // Only the state runs here and no bytes cross, so the empty group 5 found next owes nothing to
  // the endpoint.
  state.runQuantum();
  const auto initial = state.groups()->find(5);
  ASSERT_TRUE(initial) << "the versioned groups are there before anybody sets them";
  EXPECT_TRUE(initial->members().empty());

  dstate::PacketMapper<mcast::VersionedGroupElement> out{rig.channelService(), nullptr, own,
                                                         dstate::PacketConfig{1, 15, 1}};
  dstate::ComposedView<mcast::VersionedGroupElement> local;
  auto group = std::make_shared<mcast::VersionedGroupElement>(5, comm::session::IdSet{kEndpoint, 1001});
  // The version names its author and a counter. Counter 1 from the endpoint is enough to replace
  // the group's initial empty content, and the author checked at the end shows whose version was
  // kept.
  group->setVersion(dstate::ElementVersion{kEndpoint, 1});
  local.insert(group);
  ASSERT_TRUE(pumpUntil([&] { return rig.agreement().sends(own); }));
  ASSERT_EQ(out.publishKeys(local, {5}).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return !state.groups()->find(5)->members().empty(); }));
  EXPECT_EQ(state.groups()->find(5)->members(), (comm::session::IdSet{kEndpoint, 1001}));
  EXPECT_EQ(state.groups()->find(5)->version().author, kEndpoint);
}

// As the service's servers name the session's initiator: the server's own version of a versioned
// group, newer than the one before; the other groups are not the server's to set this way.
TEST_F(ServerLinkTest, TheServerSetsAVersionedGroupAsANewerVersion) {
  state.runQuantum();
  ASSERT_FALSE(state.setVersionedGroup(6, kEndpoint).isError());
  ASSERT_TRUE(pumpUntil([&] { return state.groups()->find(6)->members() == comm::session::IdSet{kEndpoint}; }));
  // Taken between the two settings, so the comparison below proves that the second one raised the
  // counter and did not merely swap the members.
  const uint32_t first = state.groups()->find(6)->version().counter;
  // Participant 1001 was never admitted in this test: naming a member of a versioned group does
  // not require a participant record.
  ASSERT_FALSE(state.setVersionedGroup(6, 1001).isError());
  ASSERT_TRUE(pumpUntil([&] { return state.groups()->find(6)->members() == comm::session::IdSet{1001}; }));
  EXPECT_GT(state.groups()->find(6)->version().counter, first);
  // Group 3 stands for participants whose role is above 2, so its members follow from the roles
  // and cannot be set by hand.
  EXPECT_EQ(state.setVersionedGroup(3, kEndpoint).getCode(), ZTError::eBadParameter);
}

// One request on the endpoint's link: author and number form the channel id, advertised tells an
// advertisement from a plain request, and routed is the expected outcome.
struct AdvertisementCase {
  const char* name;
  int32_t author;
  int32_t number;
  int32_t mode;
  bool advertised;
  bool routed;
};

class AdvertisementTest : public ServerLinkTest, public ::testing::WithParamInterface<AdvertisementCase> {};

// Calls route() directly, without pumping. The result, the channel record and the engine's entry
// have to agree: an accepted request leaves both behind, and a refused one leaves neither.
TEST_P(AdvertisementTest, OnlyTheAuthorAdvertisesANumberThatMayBeAdvertised) {
  const AdvertisementCase& c = GetParam();
  const comm::session::IdSet groups{3};
  mcast::P2PChannelElement request(mcast::ChannelElement({c.author, c.number}, c.mode, &groups, &groups), c.advertised);
  mcast::ChannelElement routed;
  const ZTResult result = link.route(request, routed);
  EXPECT_EQ(!result.isError(), c.routed);
  EXPECT_EQ(state.channelRecord({c.author, c.number}) != nullptr, c.routed);
  EXPECT_EQ(state.engine().hasChannel({c.author, c.number}), c.routed);
  if (c.routed) {
    EXPECT_EQ(routed.mode, c.mode);
  }
}

// The link belongs to participant 1000, so author 1001 is refused even with number 5000, which
// passes for 1000 itself. The last case has the right author and an ordinary number but does not
// advertise, and as nobody has recorded that channel there is nothing to answer with.
INSTANTIATE_TEST_SUITE_P(Requests, AdvertisementTest,
                         ::testing::Values(AdvertisementCase{"OwnChannel", kEndpoint, 5000, 1, true, true},
                                           AdvertisementCase{"Number999", kEndpoint, 999, 2, true, true},
                                           AdvertisementCase{"FanIn", kEndpoint, 5001, 5, true, true},
                                           AdvertisementCase{"AnotherAuthor", kEndpoint + 1, 5000, 1, true, false},
                                           AdvertisementCase{"ServerNumber", kEndpoint, 921, 1, true, false},
                                           AdvertisementCase{"SensingNumber", kEndpoint, 2000000001, 1, true, false},
                                           AdvertisementCase{"ModeFour", kEndpoint, 5002, 4, true, false},
                                           AdvertisementCase{"ModeSeven", kEndpoint, 5003, 7, true, false},
                                           AdvertisementCase{"NotAdvertised", kEndpoint, 5004, 1, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two lists are the channel's access lists; which of them decides depends on the mode. An
// entry can be a group number such as 3 or a participant id such as 1000.
struct AccessCase {
  const char* name;
  int32_t mode;
  comm::session::IdSet first;
  comm::session::IdSet second;
  bool dismissed;
  bool carried;
};

class AccessTest : public ServerLinkTest, public ::testing::WithParamInterface<AccessCase> {};

// The endpoint (role 3) asks for a channel that participant 1001 advertised.
TEST_P(AccessTest, AnotherEndpointsChannelGoesOnlyToThoseItsListsAdmit) {
  const AccessCase& c = GetParam();
  ASSERT_EQ(state.admit(kEndpoint + 1, 1).getCode(), ZTError::eNoError);
  if (c.dismissed) {
    ASSERT_EQ(state.setDismissed(kEndpoint).getCode(), ZTError::eNoError);
  }
  // Run after the admission and the dismissal, so that the state has had a quantum to take them in
  // before the lists are consulted.
  state.runQuantum();
  const ChannelUUId id{kEndpoint + 1, 6000};
  const mcast::ChannelElement channel(id, c.mode, &c.first, &c.second);
  // The record is put straight into the state, standing for an advertisement by 1001, so no second
  // link is needed.
  ASSERT_EQ(state.addChannelRecord(channel).getCode(), ZTError::eNoError);
  mcast::ChannelElement routed;
  EXPECT_EQ(!link.route(mcast::P2PChannelElement(channel, false), routed).isError(), c.carried);
}

// The endpoint has role 3, so groups 2 and 3 hold it, while group 8 does not. In mode 5 the first
// list {8} would refuse it, but the second, {2}, admits it. In mode 6 passing the first list {2}
// is not enough, because the second, {8}, fails. The dismissed case repeats the list of the first
// case and turns its outcome round.
INSTANTIATE_TEST_SUITE_P(Lists, AccessTest,
                         ::testing::Values(AccessCase{"ByRole", 1, {3}, {}, false, true},
                                           AccessCase{"ByIdentity", 2, {kEndpoint}, {}, false, true},
                                           AccessCase{"NotByAuthority", 1, {8}, {}, false, false},
                                           AccessCase{"NoList", 1, {}, {}, false, false},
                                           AccessCase{"DismissedIsOut", 1, {3}, {}, true, false},
                                           AccessCase{"FanInBySecond", 5, {8}, {2}, false, true},
                                           AccessCase{"SharedNeedsBoth", 6, {2}, {8}, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The request deliberately differs from the record: it asks for mode 3 and gets mode 1. The record
// for channel 923 exists after SetUp() alone, before any quantum has run.
TEST_F(ServerLinkTest, AKnownChannelIsAnsweredWithItsRecord) {
  mcast::P2PChannelElement request(mcast::ChannelElement({kServer, 923}, 3, nullptr, nullptr), false);
  mcast::ChannelElement routed;
  ASSERT_EQ(link.route(request, routed).getCode(), ZTError::eNoError);
  EXPECT_EQ(routed.mode, 1) << "the server's description, not the request's";
  request = mcast::P2PChannelElement(mcast::ChannelElement({kServer, 5000}, 1, nullptr, nullptr), true);
  EXPECT_TRUE(link.route(request, routed).isError()) << "the server does not take advertisements of its own id";
}

TEST_F(ServerLinkTest, StrobesCarryTheServersClockAboutEverySecond) {
  const ChannelUUId strobes{kServer, 996};
  ASSERT_EQ(rig.follow(996).getCode(), ZTError::eNoError);
  std::vector<comm::routing::mcast::RoutingEvent> events;
  // The clock stands still during this wait, so the first strobe does not depend on a second
  // having passed.
  ASSERT_TRUE(pumpUntil([&] {
    rig.userPeer().receive(strobes, events);
    return !events.empty();
  }));
  const int64_t sent = state.strobes();
  exchange();
  EXPECT_EQ(state.strobes(), sent) << "none before the second is over";
  // Exactly one full second passes, and the next round adds exactly one strobe; the round before
  // it, at an unchanged time, added none.
  manual->advanceMillis(1000);
  exchange();
  EXPECT_EQ(state.strobes(), sent + 1);

  // The events were collected before the clock advanced, so this packet carries the earlier time.
  // The 1000 ms allowance in the lower bound below covers that advance.
  std::shared_ptr<const comm::mcapi::Packet> packet = events.back().packet;
  // A packet can arrive by itself or inside the epoch that carries it. If the epoch holds packets,
  // its last one is used.
  if (events.back().carrier && !events.back().carrier->packets().empty())
    packet = events.back().carrier->packets().back();
  ASSERT_TRUE(packet && packet->data());
  ZTMemReader reader(packet->data().get());
  int64_t serverTime = 0;
  ASSERT_EQ(reader.readInt64(serverTime).getCode(), ZTError::eNoError);
  EXPECT_GT(serverTime, 0);
  EXPECT_LE(serverTime, state.serverTimeMs());
  EXPECT_GE(serverTime, state.serverTimeMs() - 1000) << "the wall clock, as the join answer's server time";

  // Byte for byte, since the endpoint's runtime would read back any order this server wrote.
  const std::vector<uint8_t> expected{
      0x00, 0x00, 0x01, 0x8B, 0xCF, 0xE5, 0x68, 0x00,  // server time: 1,700,000,000,000 ms, the manual wall clock
      0x00,                                            // option tag 0: the empty option
  };
  EXPECT_EQ(std::vector<uint8_t>(packet->data()->data(), packet->data()->data() + packet->data()->size()), expected);
}

// Both accepted runs happen before a single quantum. The view then shows only the later value, 5,
// yet the counter is 2, because each run made a version of its own even though the first was never
// read.
TEST_F(ServerLinkTest, ScriptedCommandsGetANewVersionEachTime) {
  ASSERT_EQ(state.runCommand("zoom", 3).getCode(), ZTError::eNoError);
  ASSERT_EQ(state.runCommand("zoom", 5).getCode(), ZTError::eNoError);
  EXPECT_EQ(state.runCommand("", 1).getCode(), ZTError::eBadParameter);
  state.runQuantum();
  const auto command = state.commands()->find(mcast::CommandKey{1, u"zoom"});
  ASSERT_TRUE(command);
  int64_t value = 0;
  ASSERT_EQ(command->getSimpleValue(value).getCode(), ZTError::eNoError);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(command->version().counter, 2u);
  EXPECT_EQ(command->version().author, kServer);
}

// The endpoint holds role 3, so 2 would lower it and 4 is the server's own role; both are refused.
// After release the record stays in the view, with phase 3 and the authority it had been given, so
// a leaver can still be looked up.
TEST_F(ServerLinkTest, SettingsOfTheControlFileOnlyRaiseAndALeaverIsInactive) {
  EXPECT_EQ(state.setRole(kEndpoint, 2).getCode(), ZTError::eBadParameter) << "a role only rises";
  EXPECT_EQ(state.setRole(kEndpoint, 4).getCode(), ZTError::eBadParameter) << "no endpoint becomes a server";
  EXPECT_EQ(state.setAuthority(kEndpoint, 3).getCode(), ZTError::eNoError);
  EXPECT_EQ(state.setAuthority(kEndpoint + 1, 3).getCode(), ZTError::eNotFound);
  EXPECT_EQ(state.admit(kServer, 3).getCode(), ZTError::eBadParameter);
  ASSERT_EQ(state.release(kEndpoint).getCode(), ZTError::eNoError);
  state.runQuantum();
  const auto record = state.participants()->find(kEndpoint);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state.authority, 3);
  EXPECT_EQ(record->state.phase, 3);
  EXPECT_EQ(record->active, 0);
}

}  // namespace

namespace {

// An endpoint registers itself again when it leaves cleanly (phase 2 on the wire); the server
// takes that only from the participant's own record, never from what another publishes of it.
TEST_F(ServerLinkTest, OnlyTheParticipantsOwnRecordAsksToLeave) {
  ASSERT_EQ(state.admit(kEndpoint + 1, 3).getCode(), ZTError::eNoError);
  const ChannelUUId own{kEndpoint, 943};
  ASSERT_NO_FATAL_FAILURE(openOwnChannel(own));
  dstate::PacketMapper<mcast::ParticipantElement> out{rig.channelService(), nullptr, own,
                                                      dstate::PacketConfig{1, 15, 1}};
  dstate::ComposedView<mcast::ParticipantElement> local;
  auto other = std::make_shared<mcast::ParticipantElement>(kEndpoint + 1, mcast::EntityType::eEp);
  other->state.phase = 2;
  // Authority 2 serves as the signal that the record about the other participant arrived and was
  // merged. Its phase 2 came in the same record, so finding phase 1 afterwards shows that this one
  // field was left out.
  other->state.authority = 2;
  local.insert(other);
  ASSERT_EQ(out.publishKeys(local, {kEndpoint + 1}).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return state.participants()->find(kEndpoint + 1)->state.authority == 2; }));
  EXPECT_FALSE(state.asksToLeave(kEndpoint + 1)) << "another's leave is not the endpoint's to register";
  EXPECT_EQ(state.participants()->find(kEndpoint + 1)->state.phase, 1);
  EXPECT_FALSE(state.asksToLeave(kEndpoint));

  auto self = std::make_shared<mcast::ParticipantElement>(kEndpoint, mcast::EntityType::eEp);
  self->state.phase = 2;
  self->state.role = 3;
  local.insert(self);
  // Only the listed key is published, although the view still holds the other participant's
  // record.
  ASSERT_EQ(out.publishKeys(local, {kEndpoint}).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return state.asksToLeave(kEndpoint); }));
  // Asking does not complete the departure: the request stands until release() is called, and
  // after the next quantum it is no longer reported.
  ASSERT_EQ(state.release(kEndpoint).getCode(), ZTError::eNoError);
  state.runQuantum();
  EXPECT_FALSE(state.asksToLeave(kEndpoint)) << "once released, it has left";
}

}  // namespace
