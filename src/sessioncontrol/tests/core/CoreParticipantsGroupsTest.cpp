// The participant manager's states from the session's status reports, and the groups manager's
// mirror of the session's groups.
#include <gtest/gtest.h>

#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

// The ids 5 to 9 in these tests exist nowhere but in the reports the tests pass in; the joined
// participant serves to give the manager a live session.
class ParticipantManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    participant = &fixture.add();
    ASSERT_FALSE(fixture.join(*participant, false).isError());
    manager = participant->core->getParticipantManager();
    // The hub tells a new listener who is present: wait for this participant's own record.
    ASSERT_TRUE(tvqtest::eventually([&] {
      ParticipantSet ids;
      manager->getParticipants(ids);
      return ids.count(participant->id) != 0;
    }));
    // Registered only now because the tests compare the recorder's whole list of kinds: the event
    // for this participant's own joining would otherwise stand at its front.
    int32_t id = 0;
    manager->registerListener(recorder, id);
  }
  // The lists run in parallel: entry i of each describes one participant. Status 0 means present
  // and 1 means left, a flag other than 0 marks the participant, and the stamp decides whether the
  // entry is newer than what the manager holds.
  ZTResult report(std::vector<int32_t> ids, std::vector<int32_t> statuses, std::vector<int32_t> flags,
                  std::vector<int64_t> stamps) {
    return manager->participantStatusEvent(ids, statuses, flags, stamps);
  }
  CoreFixture fixture;
  Participant* participant = nullptr;
  std::shared_ptr<CCoreParticipantManager> manager;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ParticipantManagerTest, StatesFollowNewerReportsAndRaiseOneEventPerState) {
  // One call gives three events, one per state and not in list order: 18 for 5 (present), 19 for 7
  // (left), 20 for 6 (present with flag 3).
  ASSERT_FALSE(report({5, 6, 7}, {0, 0, 1}, {0, 3, 0}, {10, 10, 10}).isError());
  // Same stamp, older stamp, newer stamp with the same state: nothing changes state.
  ASSERT_FALSE(report({5, 6, 7}, {1, 1, 0}, {0, 0, 0}, {10, 9, 10}).isError());
  ASSERT_FALSE(report({5}, {0}, {0}, {11}).isError());
  // 5 leaves: kind 19 alone.
  ASSERT_FALSE(report({5}, {1}, {0}, {12}).isError());
  // Three events from the first report and one from the last. Had a report in between raised
  // something, it would stand before the final 19 and the comparison of kinds would fail.
  ASSERT_TRUE(recorder->awaitCount(4));
  const std::vector<CCoreEvent> events = recorder->events();
  ASSERT_EQ(recorder->kinds(), (std::vector<int32_t>{18, 19, 20, 19}));
  EXPECT_EQ(events[0].getParticipants(), ParticipantSet{5});
  EXPECT_EQ(events[1].getParticipants(), ParticipantSet{7});
  EXPECT_EQ(events[2].getParticipants(), ParticipantSet{6});
  EXPECT_EQ(events[3].getParticipants(), ParticipantSet{5});
  ParticipantSet left;
  manager->getLeftParticipants(left);
  // 7 counts as left although no report ever showed it present.
  EXPECT_EQ(left, (ParticipantSet{5, 7}));
  // Still flagged from the first report: the second one carried flag 0 for 6, but with stamp 9
  // against the 10 already held.
  bool flagged = false;
  EXPECT_FALSE(manager->isParticipantFlagged(6, flagged).isError());
  EXPECT_TRUE(flagged);
  // Starts as true so that a false written on the failure path would show.
  bool joined = true;
  EXPECT_EQ(manager->isParticipantJoined(99, joined).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(joined) << "an unknown id leaves the output alone";
}

TEST_F(ParticipantManagerTest, InvalidStatusInTheThirdEntryKeepsTheFirstTwoAndRaisesNothing) {
  // Status 5 is neither present nor left. Entries are stored as they are read, so 5 and 6 are
  // already in when 8 stops the call, while events are raised only if the whole report was taken.
  EXPECT_EQ(report({5, 6, 8}, {0, 0, 5}, {0, 0, 0}, {10, 10, 10}).getCode(), ZTError::eUnexpected);
  bool joined = false;
  EXPECT_FALSE(manager->isParticipantJoined(6, joined).isError());
  EXPECT_TRUE(joined);
  EXPECT_EQ(manager->isParticipantJoined(8, joined).getCode(), ZTError::eNotFound);
  // A later report reaches the listener alone: the failed call raised nothing.
  ASSERT_FALSE(report({9}, {0}, {0}, {10}).isError());
  ASSERT_TRUE(recorder->awaitCount(1));
  ASSERT_EQ(recorder->kinds(), std::vector<int32_t>{18});
  EXPECT_EQ(recorder->events()[0].getParticipants(), ParticipantSet{9});
}

TEST_F(ParticipantManagerTest, ListsOfUnequalLengthAreReadAsFarAsAllReach) {
  // The status list ends after two entries, so 7 has no status and is not read. The call still
  // succeeds.
  ASSERT_FALSE(report({5, 6, 7}, {0, 0}, {0, 0, 0}, {10, 10, 10}).isError());
  bool joined = false;
  EXPECT_FALSE(manager->isParticipantJoined(6, joined).isError());
  EXPECT_EQ(manager->isParticipantJoined(7, joined).getCode(), ZTError::eNotFound);
}

TEST_F(ParticipantManagerTest, MyIdComesFromTheSession) {
  EXPECT_EQ(manager->getMyParticipantId(), participant->id);
}

// Group 7 already has members 2 and 4 at the hub before a test touches the manager, so the manager
// has to fetch them when it opens the group.
class GroupsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    participant = &fixture.add();
    ASSERT_FALSE(fixture.join(*participant, false).isError());
    manager = participant->core->getGroupsManager();
    group = fixture.hub.group(7);
    int32_t version = 0;
    group->setMembers(comm::mcapi::IdSet{2, 4}, 0, version);
  }
  CoreFixture fixture;
  Participant* participant = nullptr;
  std::shared_ptr<CCoreGroupsManager> manager;
  std::shared_ptr<corehub::HubGroup> group;
  std::shared_ptr<Recorder> first = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> second = std::make_shared<Recorder>();
};

TEST_F(GroupsManagerTest, MemberChangeRaisesAddedThenRemoved) {
  int32_t id = 0;
  ASSERT_FALSE(manager->registerListener(7, first, id).isError());
  // Waits for the opening list, kind 14, before the hub changes the group; the change then reaches
  // the listener as a difference from {2, 4}.
  ASSERT_TRUE(first->awaitCount(1));
  int32_t version = 0;
  // From {2, 4} to {4, 6}: 6 comes as added (15), 2 as removed (16), and 4, being in both, appears
  // in neither event.
  group->setMembers(comm::mcapi::IdSet{4, 6}, 0, version);
  ASSERT_TRUE(first->awaitCount(3));
  const std::vector<CCoreEvent> events = first->events();
  ASSERT_EQ(first->kinds(), (std::vector<int32_t>{14, 15, 16}));
  EXPECT_EQ(events[0].getMembers().getMembers(), (ParticipantSet{2, 4}));
  EXPECT_EQ(events[1].getMembers().getMembers(), ParticipantSet{6});
  EXPECT_EQ(events[2].getMembers().getMembers(), ParticipantSet{2});
  EXPECT_EQ(events[2].getMembers().getGroupId(), 7);
}

TEST_F(GroupsManagerTest, SecondListenerMakesBothHearTheMembers) {
  int32_t id = 0;
  ASSERT_FALSE(manager->registerListener(7, first, id).isError());
  ASSERT_FALSE(manager->registerListener(7, second, id).isError());
  // The first listener gets the full list twice, once for its own registration and once for the
  // second listener's.
  ASSERT_TRUE(first->awaitCount(2));
  ASSERT_TRUE(second->awaitCount(1));
  EXPECT_EQ(first->kinds(), (std::vector<int32_t>{14, 14}));
  // The id belongs to a listener of group 7, so asking for it under group 8 finds nothing.
  EXPECT_EQ(manager->unregisterListener(8, id).getCode(), ZTError::eNotFound);
}

TEST_F(GroupsManagerTest, SetMembersWaitsForTheSessionsReportAndIsMemberOpensTheGroup) {
  bool member = false;
  // No listener has been registered yet: the question alone makes the manager open group 7 and
  // read its members.
  ASSERT_FALSE(manager->isMember(7, 4, member).isError());
  EXPECT_TRUE(member);
  int32_t id = 0;
  ASSERT_FALSE(manager->registerListener(7, first, id).isError());
  ASSERT_TRUE(first->awaitCount(1));
  // The hub reports the change on its own thread: hold that thread so the report waits.
  std::mutex gate;
  // Locked before the blocking task is handed to the hub; otherwise the task could pass the gate
  // before the members are set.
  std::unique_lock<std::mutex> held(gate);
  fixture.hub.deliver([&] { std::lock_guard<std::mutex> wait(gate); });
  ASSERT_FALSE(manager->setMembers(7, ParticipantSet{9}).isError());
  ParticipantSet members;
  manager->getMembers(7, members);
  EXPECT_EQ(members, (ParticipantSet{2, 4})) << "unchanged until the session reports";
  held.unlock();
  // The opening list, then 9 as added and 2 and 4 as removed make three events.
  ASSERT_TRUE(first->awaitCount(3));
  manager->getMembers(7, members);
  EXPECT_EQ(members, ParticipantSet{9});
}

TEST_F(GroupsManagerTest, ReportForAnUnopenedGroupAnswers2020) {
  // Nothing in this test opened group 12, so there is no mirror the report could update.
  EXPECT_EQ(manager->setMembersEvent(12, 1).getCode(), ZTError::eUnexpected);
}

}  // namespace
