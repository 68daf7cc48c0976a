/*
 * Drives the group state manager from both of its inputs, participant and server records posted as
 * events and group elements injected as channel bytes, and checks who is in which group
 * afterwards. Groups 5 and 6 are versioned: their lists are replaced through published elements,
 * and a local change shows in the record only after the aggregate has it. The other built-in
 * groups and the identity groups are monotonic and only gain members. The fixture joins manager,
 * access-control helper and event queue, and its helpers run the quanta that carry an input
 * through, so a test can check right after calling them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "session/dstate/Composers.h"
#include "session/dstate/ElementHeader.h"
#include "session/dstate/StateEvents.h"
#include "session/mcast/GroupStateMgr.h"
#include "session/tests/dstate/DStateFakes.h"
#include "session/tests/mcast/AclFakes.h"
#include "testsupport/TvqCaseNames.h"

namespace comm::session::mcast {
namespace {

using dstate::testing::Bytes;
using dstate::testing::FakeCore;

// At level 0 the result is empty, since the element writes nothing for that level.
Bytes groupBytes(const VersionedGroupElement& element, int32_t level) {
  return dstate::testing::bytesOf(element, level);
}

// The level is the first field of the context, so it must be the one the bytes were written for.
// Level 0 succeeds without touching the output.
ZTResult readGroup(const Bytes& bytes, int32_t level, VersionedGroupElement& out) {
  auto block = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader reader(block);
  return out.deserialize(reader, {level, 15, 0});
}

TEST(VersionedGroupElementTest, PacketFormAndItsReading) {
  VersionedGroupElement group(5, {3, 1});
  group.setVersion({12, 3});
  // Big-endian 32-bit fields: group 5, author 12, counter 3, two members, then 1 and 3. The
  // members were given as 3, 1 and go out in ascending order.
  const Bytes expected{0, 0, 0, 5, 0, 0, 0, 12, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3};
  EXPECT_EQ(groupBytes(group, 1), expected);
  EXPECT_EQ(groupBytes(group, 2), expected);
  EXPECT_TRUE(groupBytes(group, 0).empty());

  VersionedGroupElement read(9, {44});
  // The count says three and the members come as 3, 3, 1. The reader has to sort them and drop the
  // repeat, because a packet need not arrive in the order the writer uses.
  const Bytes unsorted{0, 0, 0, 5, 0, 0, 0, 12, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 3};
  ASSERT_FALSE(readGroup(unsorted, 2, read).isError());
  EXPECT_EQ(read.groupId(), 5);
  EXPECT_EQ(read.version(), (dstate::ElementVersion{12, 3}));
  EXPECT_EQ(read.members(), (IdSet{1, 3})) << "sorted, without duplicates, the old list gone";
  EXPECT_EQ(read.getKey(), 5);

  // A count larger than the packet fails at its end.
  const Bytes shortened{0, 0, 0, 5, 0, 0, 0, 12, 0, 0, 0, 3, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
  EXPECT_TRUE(readGroup(shortened, 2, read).isError());
  VersionedGroupElement untouched(9, {44});
  ASSERT_FALSE(readGroup(expected, 0, untouched).isError());
  EXPECT_EQ(untouched.members(), (IdSet{44})) << "level 0 reads nothing";
}

// Two participants set group 5 from the same aggregate version: both publish counter + 1, and
// the lower positive author wins wherever the two arrive first.
TEST(VersionedGroupElementTest, EqualCountersGoToTheLowerAuthor) {
  // The version is author first, then counter. The counter stays 5 for every author, so only the
  // author can decide between two elements.
  auto fromAuthor = [](int32_t author, IdSet members) {
    auto element = std::make_shared<VersionedGroupElement>(5, std::move(members));
    element->setVersion({author, 5});
    return element;
  };
  // In the first round author 20 arrives through input 3, in the second through input 8. The
  // result must be author 20 with members {20} both times, which rules out a choice by list order
  // or by source id.
  for (bool lowerFirst : {true, false}) {
    auto a = std::make_shared<dstate::LocalViewInput<VersionedGroupElement>>(3, EntityType::eMcs);
    auto b = std::make_shared<dstate::LocalViewInput<VersionedGroupElement>>(8, EntityType::eMcs);
    a->sourceView()->insert(fromAuthor(lowerFirst ? 20 : 30, lowerFirst ? IdSet{20} : IdSet{30}));
    b->sourceView()->insert(fromAuthor(lowerFirst ? 30 : 20, lowerFirst ? IdSet{30} : IdSet{20}));
    // The list holds plain pointers to the inputs, so a and b have to outlive the composing below.
    const dstate::VersionList<VersionedGroupElement> list{{a.get(), a->visibleView()->find(5)},
                                                          {b.get(), b->visibleView()->find(5)}};
    dstate::VersionedComposer<VersionedGroupElement> composer(nullptr, true);
    std::shared_ptr<VersionedGroupElement> current;
    bool changed = false;
    ASSERT_FALSE(composer.compose(list, current, changed).isError());
    ASSERT_TRUE(changed && current);
    EXPECT_EQ(current->version(), (dstate::ElementVersion{20, 5})) << lowerFirst;
    EXPECT_EQ(current->members(), (IdSet{20})) << lowerFirst;
  }
}

// The group state of endpoint 12 with a real access-control helper on the same events.
class GroupStateTest : public ::testing::Test {
 protected:
  // The manager takes the helper in its constructor while the helper's core needs a pointer to the
  // manager, so that pointer can only be set once both exist. Both pointers are in place before
  // either init runs, and the sink hears group events from then on.
  void SetUp() override {
    aclCore.groups = &mgr;
    aclCore.shared = &core().events;
    ASSERT_FALSE(acls.init().isError());
    ASSERT_FALSE(mgr.init().isError());
    core().events.addListener(&groupEvents, EventType::eGroup);
  }
  FakeCore& core() { return endpoint; }
  // Posts a whole record, not a change to one: a field left at its default is sent as 0. The
  // source matters on a server, which derives role groups from source 1 but not from source 0. For
  // the endpoint of this fixture the default 0 is enough.
  void participant(int32_t p, int32_t role, int32_t authority, int32_t phase = 0, int32_t dismissed = 0,
                   int32_t source = 0) {
    ParticipantElement element(p, EntityType::eEp);
    element.state.role = role;
    element.state.authority = authority;
    element.state.phase = phase;
    element.state.dismissed = dismissed;
    core().events.postEvent(std::make_shared<ParticipantEvent>(element, source));
    core().events.runQuantum();
  }
  // Posts a server record in which only the id and the load differ from the defaults.
  void server(int32_t id, int32_t loadA) {
    MCSElement element;
    element.serverId = id;
    element.load.loadA = loadA;
    core().events.postEvent(std::make_shared<MCSEvent>(element, 0));
    core().events.runQuantum();
  }
  // Server 7 publishes the group on its group channel; one quantum later the aggregate has it.
  void publishFromServer(int32_t groupId, IdSet members, dstate::ElementVersion version) {
    // The manager follows a server's group channel only once the server is registered. A test may
    // publish several times, so registering server 7 again has to succeed too.
    ASSERT_FALSE(mgr.registerSource(7, EntityType::eMcs).isError());
    VersionedGroupElement element(groupId, std::move(members));
    element.setVersion(version);
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    // Header and element must agree on level 2 and on the 15 beside it. At level 0 the element
    // would write no bytes after the header.
    dstate::writeElementHeader(writer, 15, 2, 1);
    element.serialize(writer, {2, 15, 0});
    core().service->inject(Bytes(block->data(), block->data() + block->size()));
    // Two steps are needed: the manager's quantum takes the injected bytes in, and the event
    // quantum then delivers what came of them.
    ASSERT_FALSE(mgr.runQuantum().isError());
    core().events.runQuantum();
  }
  // Asks about each of the built-in groups 1 to 11, so comparing the result with an expected set
  // also catches a group that was joined by mistake.
  IdSet builtinGroupsOf(int32_t p) const {
    IdSet in;
    for (int32_t g = 1; g <= 11; ++g)
      if (mgr.isMember(g, p).getCode() == ZTStatus::eYes) in.insert(g);
    return in;
  }
  // This is the manager's own change count for a group, not the counter inside an element's
  // version. EXPECT is used because a gtest ASSERT cannot stand in a function that returns a
  // value; on an error the count stays 0.
  uint32_t counter(int32_t groupId) const {
    uint32_t count = 0;
    EXPECT_FALSE(mgr.getGroupCounter(groupId, count).isError());
    return count;
  }

  // The order of these members matters: the helper is built from aclCore and the manager from the
  // endpoint and the helper, so each must be declared before its user.
  FakeCore endpoint;
  acltest::AclCore aclCore;
  AccessControlHelper acls{aclCore};
  dstate::GroupStateMgr mgr{&core(), acls};
  dstate::testing::EventSink groupEvents;
};

// The built-in groups exist right after init, before any record has arrived. An id that no group
// has gives eNotFound rather than a plain no, so callers must tell three answers apart. Setting
// the list of group 2 fails with eInvalidType because a monotonic group cannot be replaced.
TEST_F(GroupStateTest, BuiltinGroupsAndUnknownGroups) {
  for (int32_t g = 1; g <= 11; ++g) {
    EXPECT_TRUE(mgr.hasGroup(g)) << g;
    const bool versioned = g == 5 || g == 6;
    EXPECT_EQ(mgr.isMonotonic(g).getCode(), versioned ? ZTStatus::eNo : ZTStatus::eYes) << g;
  }
  EXPECT_EQ(mgr.isMember(1000000, 12).getCode(), ZTError::eNotFound);
  IdSet members;
  EXPECT_EQ(mgr.getMembers(1000000, members).getCode(), ZTError::eNotFound);
  EXPECT_EQ(mgr.canRead(12, 1000000).getCode(), ZTError::eNotFound);
  EXPECT_EQ(mgr.setMembersAt(2, 0, {12}).getCode(), ZTError::eInvalidType);
  EXPECT_EQ(mgr.resetMembers(1000000, {12}).getCode(), ZTError::eNotFound);
}

// One participant record and the groups that must follow from it.
struct MembershipCase {
  const char* what;
  int32_t role;
  int32_t authority;
  int32_t phase;
  int32_t dismissed;
  IdSet groups;   // built-in groups participant 20 is in afterwards
  bool identity;  // whether group 20 exists, holding 20 alone
};
// gtest finds this by argument lookup and prints the case by its text instead of dumping its
// bytes.
void PrintTo(const MembershipCase& c, std::ostream* os) { *os << c.what; }

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class MembershipTest : public GroupStateTest, public ::testing::WithParamInterface<MembershipCase> {};

// The identity group carries the participant's own id. Its absence matters as much as its
// presence, since the record with role 4 must not create one.
TEST_P(MembershipTest, ParticipantRecordsDeriveTheMonotonicGroups) {
  const MembershipCase& c = GetParam();
  participant(20, c.role, c.authority, c.phase, c.dismissed);
  EXPECT_EQ(builtinGroupsOf(20), c.groups);
  EXPECT_EQ(mgr.hasGroup(20), c.identity);
  if (c.identity) {
    IdSet members;
    ASSERT_FALSE(mgr.getMembers(20, members).isError());
    EXPECT_EQ(members, (IdSet{20}));
    EXPECT_EQ(mgr.isMonotonic(20).getCode(), ZTStatus::eYes);
  }
}

// Against role 1 with authority 2, role 2 with authority 3 adds groups 9 and 10. In the last row
// the same authority 4 as in the first gives none of the groups 7 to 10, so authority must not be
// judged without the role.
INSTANTIATE_TEST_SUITE_P(Records, MembershipTest,
                         ::testing::Values(MembershipCase{"role3 authority4", 3, 4, 0, 0, {2, 3, 7, 8, 9, 10}, true},
                                           MembershipCase{"role1 authority2", 1, 2, 0, 0, {2, 7}, true},
                                           MembershipCase{"role2 authority3", 2, 3, 0, 0, {2, 7, 9, 10}, true},
                                           MembershipCase{"phase3 dismissed", 0, 0, 3, 1, {4, 11}, true},
                                           MembershipCase{"server role4", 4, 4, 3, 1, {1, 4, 11}, false}),
                         tvqtest::CaseNames());

// The second record for 20 lowers role 3 to 1 and authority 4 to 0. Neither the groups nor the
// counter of group 2 may move, because nothing was added.
TEST_F(GroupStateTest, GroupsOnlyGrowAndRaiseOneEventPerChange) {
  participant(20, 3, 4);
  const uint32_t before = counter(2);
  participant(20, 1, 0);
  EXPECT_EQ(builtinGroupsOf(20), (IdSet{2, 3, 7, 8, 9, 10})) << "a lower role removes nothing";
  EXPECT_EQ(counter(2), before);
  // Drops the events that the joins of participant 20 left behind, so that only those of 21 are
  // compared.
  groupEvents.events.clear();
  participant(21, 1, 0);
  // The helper's own quantum delivered the record; this one lets group events raised during that
  // delivery reach the sink.
  core().events.runQuantum();
  std::vector<int32_t> changed;
  // The cast holds because SetUp registered the sink for eGroup events alone.
  for (const auto& event : groupEvents.events) changed.push_back(static_cast<const GroupEvent&>(*event).groupId());
  EXPECT_EQ(changed, (std::vector<int32_t>{21, 2})) << "the identity group first";
}

// The limit itself is outside: load 2 joins and load 4 does not.
TEST_F(GroupStateTest, ServersWithLoadBelowFourJoinGroupOne) {
  server(7, 2);
  server(8, 4);
  EXPECT_EQ(mgr.isMember(1, 7).getCode(), ZTStatus::eYes);
  EXPECT_EQ(mgr.isMember(1, 8).getCode(), ZTStatus::eNo);
}

TEST_F(GroupStateTest, SharedListRefusesAMemberOfGroupsThreeAndEleven) {
  // Fetched before any record exists, so the list must follow later changes. The first set admits,
  // through group 1 for server 7 and group 3 for the participants; the second set refuses.
  const auto acl = acls.getAcl({1, 3}, {4, 11});
  server(7, 2);
  participant(20, 3, 0);
  participant(21, 3, 0);
  EXPECT_TRUE(acl->admits(7));
  EXPECT_TRUE(acl->admits(21));
  // Phase 3 puts 21 into group 11, while it stays in group 3 because groups only grow. Refusal
  // therefore has to win over admission, and 20, in neither refusing group, is unaffected.
  participant(21, 3, 0, 3);
  EXPECT_FALSE(acl->admits(21)) << "a group event of 11 made the list evaluate again";
  EXPECT_TRUE(acl->admits(20));
}

// Participant 20 has role 3 and so is in group 3, while 21 has role 1 and is in group 2 only.
// Neither is in group 7, as both have authority 0. Roles and authorities outside the expected
// values, here 4 and 5, are answered with no even for 20.
TEST_F(GroupStateTest, RightsFollowTheWriteLists) {
  participant(20, 3, 0);
  participant(21, 1, 0);
  EXPECT_EQ(mgr.canPromoteByRole(20, 2).getCode(), ZTStatus::eYes);
  EXPECT_EQ(mgr.canPromoteByRole(20, 3).getCode(), ZTStatus::eYes);
  EXPECT_EQ(mgr.canPromoteByRole(21, 2).getCode(), ZTStatus::eNo);
  EXPECT_EQ(mgr.canPromoteByRole(20, 4).getCode(), ZTStatus::eNo) << "an unexpected role";
  EXPECT_EQ(mgr.canPromoteByAuthority(20, 5).getCode(), ZTStatus::eNo);
  EXPECT_EQ(mgr.canWriteGroup4(20).getCode(), ZTStatus::eYes);
  EXPECT_EQ(mgr.canRead(21, 3).getCode(), ZTStatus::eYes) << "group 3 is read by group 2";
  EXPECT_EQ(mgr.canWrite(21, 3).getCode(), ZTStatus::eNo);
  EXPECT_EQ(mgr.canRead(21, 20).getCode(), ZTStatus::eNo) << "identity groups are read by group 7";
}

TEST_F(GroupStateTest, SetMembersAtPublishesOneAboveTheAggregateAndRefusesAStaleCount) {
  // Two counts are in play from here on. The element's version has counter 4, while the manager's
  // change count for group 5 becomes 1. setMembersAt is given the second and publishes from the
  // first.
  publishFromServer(5, {30}, {7, 4});
  IdSet members;
  ASSERT_FALSE(mgr.getMembers(5, members).isError());
  EXPECT_EQ(members, (IdSet{30}));
  EXPECT_EQ(counter(5), 1u) << "the second delivery of the same change is no change";

  // The caller read the group at count 0, before the server's list arrived. Accepting the call
  // would overwrite members the caller has never seen.
  EXPECT_EQ(mgr.setMembersAt(5, 0, {30, 31}).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(mgr.stateHelper()->hasLocalOutput()) << "a stale count changes nothing";

  ASSERT_EQ(mgr.setMembersAt(5, 1, {30, 31}).getCode(), ZTError::eNoError);
  const auto local = mgr.stateHelper()->localView()->find(5);
  ASSERT_TRUE(local);
  // Author 12 is this endpoint, and the counter is the aggregate's 4 plus one. That is what lets
  // the new list win over the server's.
  EXPECT_EQ(local->version(), (dstate::ElementVersion{12, 5}));
  EXPECT_EQ(local->members(), (IdSet{30, 31}));
  EXPECT_TRUE(mgr.stateHelper()->hasLocalOutput());
  // New output unblocks the endpoint's own channel 944. The lists of the servers come in on 924
  // instead.
  EXPECT_EQ(core().unblocked, (std::vector<types::ChannelUUId>{{12, 944}}));
  ASSERT_FALSE(mgr.getMembers(5, members).isError());
  EXPECT_EQ(members, (IdSet{30})) << "the record waits for the aggregate";
}

// Both elements are taken in without an error and then ignored. Group 2 follows participant
// records alone, and a published element cannot bring group 500 into being.
TEST_F(GroupStateTest, PublishedVersionsNeverTouchMonotonicOrUnknownGroups) {
  participant(20, 1, 0);
  const uint32_t before = counter(2);
  publishFromServer(2, {99}, {7, 1});
  publishFromServer(500, {99}, {7, 1});
  EXPECT_EQ(mgr.isMember(2, 99).getCode(), ZTStatus::eNo);
  EXPECT_EQ(mgr.isMember(2, 20).getCode(), ZTStatus::eYes);
  EXPECT_EQ(counter(2), before);
  EXPECT_FALSE(mgr.hasGroup(500));
}

TEST_F(GroupStateTest, ResetOfAGroupTheServersHaveNotPublished) {
  // The error does not mean that nothing happened: the call leaves a local element with version
  // counter 1, and the requested member 20 is not in it.
  EXPECT_EQ(mgr.resetMembers(6, {20}).getCode(), ZTError::eNotFound);
  const auto local = mgr.stateHelper()->localView()->find(6);
  ASSERT_TRUE(local) << "an empty local element exists all the same";
  EXPECT_TRUE(local->members().empty());
  EXPECT_EQ(local->version(), (dstate::ElementVersion{12, 1}));
  // Succeeds because the requested list and the local element are both empty, so there is nothing
  // to change.
  EXPECT_EQ(mgr.resetMembers(6, {}).getCode(), ZTError::eNoError) << "empty on both sides";
}

// Adding to a monotonic group takes effect at once and stays local, even for 22, which has no
// participant record. Adding to a versioned group publishes the whole list, the aggregate's {30}
// with 31 added, one above the aggregate's counter 4.
TEST_F(GroupStateTest, AddMemberPublishesOnlyVersionedChanges) {
  participant(20, 1, 0);
  ASSERT_EQ(mgr.addMember(2, 20).getCode(), ZTError::eNoError);
  ASSERT_EQ(mgr.addMember(2, 22).getCode(), ZTError::eNoError);
  EXPECT_EQ(mgr.isMember(2, 22).getCode(), ZTStatus::eYes);
  EXPECT_FALSE(mgr.stateHelper()->hasLocalOutput());

  publishFromServer(5, {30}, {7, 4});
  // Already a member, so the call succeeds but must not use up a version, which would make the
  // other participants take in an unchanged list.
  ASSERT_EQ(mgr.addMember(5, 30).getCode(), ZTError::eNoError);
  EXPECT_FALSE(mgr.stateHelper()->localView()->find(5)) << "an existing member publishes no version";
  ASSERT_EQ(mgr.addMember(5, 31).getCode(), ZTError::eNoError);
  EXPECT_TRUE(mgr.stateHelper()->hasLocalOutput());
  EXPECT_EQ(mgr.stateHelper()->localView()->find(5)->version(), (dstate::ElementVersion{12, 5}));
  EXPECT_EQ(mgr.stateHelper()->localView()->find(5)->members(), (IdSet{30, 31}));
}

TEST_F(GroupStateTest, ManagerFollowsOnlyServerSources) {
  // An endpoint source is accepted without an error but leads to no subscription, so success here
  // does not mean that a channel is followed.
  ASSERT_FALSE(mgr.registerSource(40, EntityType::eEp).isError());
  EXPECT_TRUE(core().subscribedChannels.empty());
  ASSERT_FALSE(mgr.registerSource(7, EntityType::eMcs).isError());
  EXPECT_EQ(core().subscribedChannels, (std::vector<types::ChannelUUId>{{7, 924}}));
  ChannelIdList channels;
  ASSERT_FALSE(mgr.getInfraChannels(40, EntityType::eEp, channels).isError());
  EXPECT_TRUE(channels.empty());
  ASSERT_FALSE(mgr.getInfraChannels(7, EntityType::eMcs, channels).isError());
  EXPECT_EQ(channels, (ChannelIdList{{7, 924}}));
  // No participant record was posted for the local id 12, yet it is expected in group 2 once
  // activate has returned.
  ASSERT_FALSE(mgr.activate().isError());
  EXPECT_EQ(mgr.isMember(2, 12).getCode(), ZTStatus::eYes);
}

// Differs from the endpoint's core in the entity type alone; the local id is still 12, as the
// seeded versions show.
struct ServerCore : FakeCore {
  int32_t entityType() const override { return EntityType::eMcs; }
};

TEST(ServerGroupStateTest, ServersSeedVersionedGroupsAndTrustOnlySourceOne) {
  ServerCore core;
  acltest::AclCore aclCore;
  AccessControlHelper acls{aclCore};
  dstate::GroupStateMgr mgr{&core, acls};
  aclCore.groups = &mgr;
  ASSERT_FALSE(mgr.init().isError());
  // A server has elements for groups 5 and 6 straight after init, with counter 1. On an endpoint
  // there is none until a local change makes it.
  for (int32_t g : {5, 6}) {
    const auto seeded = mgr.stateHelper()->localView()->find(g);
    ASSERT_TRUE(seeded) << g;
    EXPECT_EQ(seeded->version(), (dstate::ElementVersion{12, 1}));
  }
  // The same record is posted twice and only its source differs. From source 0 it creates the
  // identity group but gives no role groups; from source 1 role 3 counts.
  ParticipantElement element(20, EntityType::eEp);
  element.state.role = 3;
  core.events.postEvent(std::make_shared<ParticipantEvent>(element, 0));
  core.events.runQuantum();
  EXPECT_TRUE(mgr.hasGroup(20));
  EXPECT_EQ(mgr.isMember(2, 20).getCode(), ZTStatus::eNo) << "an endpoint's own word is not enough";
  core.events.postEvent(std::make_shared<ParticipantEvent>(element, 1));
  core.events.runQuantum();
  EXPECT_EQ(mgr.isMember(3, 20).getCode(), ZTStatus::eYes);
}

}  // namespace
}  // namespace comm::session::mcast
