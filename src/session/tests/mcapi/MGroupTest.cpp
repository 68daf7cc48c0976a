// Groups over a table-backed group state and a recording participant state, under a real agent's
// guard.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "session/mcapi/MGroup.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqEventually.h"

namespace comm::mcapi {
namespace {

constexpr int32_t kSelf = 1001;

// Group state kept in plain maps that the tests fill directly. A group exists once it has an entry
// in members, even an empty one; the other maps only add to that.
class FakeGroups : public session::mcast::IGroupStateMgr {
 public:
  bool hasGroup(int32_t id) const override { return members.count(id) != 0; }
  // Yes and no are result codes here, so callers compare the code; an unknown group is an error
  // and not a no.
  ZTResult isMonotonic(int32_t id) const override {
    if (!hasGroup(id)) return ZTError::eNotFound;
    return monotonic.count(id) ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult getGroupCounter(int32_t id, uint32_t& count) const override {
    if (!hasGroup(id)) return ZTError::eNotFound;
    // A group without a counter entry reads as 0, so a test need not set one.
    count = counters.count(id) ? counters.at(id) : 0;
    return ZTError::eNoError;
  }
  ZTResult isMember(int32_t id, int32_t p) const override {
    if (!hasGroup(id)) return ZTError::eNotFound;
    return members.at(id).contains(p) ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult getMemberCount(int32_t id, uint32_t& count) const override {
    count = hasGroup(id) ? static_cast<uint32_t>(members.at(id).size()) : 0;
    return hasGroup(id) ? ZTError::eNoError : ZTError::eNotFound;
  }
  ZTResult getMembers(int32_t id, IdSet& out) const override {
    if (!hasGroup(id)) return ZTError::eNotFound;
    out = members.at(id);
    return ZTError::eNoError;
  }
  // Creates the group if needed and raises the counter on every call, even when the participant is
  // already a member.
  ZTResult addMember(int32_t id, int32_t p) override {
    members[id].insert(p);
    ++counters[id];
    return ZTError::eNoError;
  }
  ZTResult updateMembers(int32_t, const IdSet&) override { return ZTError::eNotImplemented; }
  // Replaces the set only if the caller's counter is still current: with the counter at 4,
  // expecting 4 succeeds and leaves 5, and expecting 4 again is refused.
  ZTResult setMembersAt(int32_t id, uint32_t expected, const IdSet& set) override {
    if (monotonic.count(id)) return ZTError::eInvalidType;
    if (counters[id] != expected) return ZTError::eBadParameter;
    members[id] = set;
    ++counters[id];
    return ZTError::eNoError;
  }
  ZTResult resetMembers(int32_t, const IdSet&) override { return ZTError::eNotImplemented; }
  ZTResult canRead(int32_t, int32_t) const override { return ZTStatus::eYes; }
  // The second argument is the group; who is asking plays no part. Group 4 has a query of its own
  // below, answered from the same map.
  ZTResult canWrite(int32_t, int32_t id) const override { return writable.count(id) ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult canWriteGroup4(int32_t) const override { return writable.count(4) ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult canPromoteByAuthority(int32_t, int32_t) const override { return ZTStatus::eNo; }
  ZTResult canPromoteByRole(int32_t, int32_t) const override { return ZTStatus::eNo; }

  std::map<int32_t, IdSet> members;
  std::map<int32_t, uint32_t> counters;
  // In this map and in writable only the presence of the key counts, not the bool stored with it.
  std::map<int32_t, bool> monotonic;
  std::map<int32_t, bool> writable;
};

// Notes each change asked of a participant as text, such as "role 44=3", and gives back whatever
// the test put in answer.
class FakeParticipants : public session::mcast::IParticipantStateMgr {
 public:
  std::shared_ptr<session::mcast::dstate::ComposedView<session::mcast::ParticipantElement>> getView(
      int32_t) const override {
    return nullptr;
  }
  ZTResult getParticipant(int32_t, std::shared_ptr<session::mcast::ParticipantElement>&, int32_t) const override {
    return ZTError::eNotFound;
  }
  ZTResult registerLocal(int32_t, int32_t, uint32_t) override { return ZTError::eNotImplemented; }
  ZTResult setDismissed(int32_t p) override { return record("dismissed " + std::to_string(p)); }
  ZTResult setAuthority(int32_t p, int32_t a) override {
    return record("authority " + std::to_string(p) + "=" + std::to_string(a));
  }
  ZTResult setRole(int32_t p, int32_t r) override { return record("role " + std::to_string(p) + "=" + std::to_string(r)); }
  ZTResult addFlags(int32_t, uint32_t) override { return ZTError::eNoError; }

  std::vector<std::string> calls;
  // Returned after the call is noted, so a call answered with an error still appears in calls.
  ZTResult answer = ZTError::eNoError;

 private:
  ZTResult record(std::string what) {
    calls.push_back(std::move(what));
    return answer;
  }
};

// Gives MGroup its session state, own id and the two fakes. The fakes are public members, so a
// test sets up a group and later reads the effect on the same objects.
class FakeGroupHost : public IGroupHost {
 public:
  explicit FakeGroupHost(SessionGate& gate) : gate_(gate) {}
  SessionGate& gate() override { return gate_; }
  bool isJoined() const override { return joined; }
  bool isLeaving() const override { return leaving; }
  int32_t ownParticipantId() const override { return kSelf; }
  session::mcast::IGroupStateMgr* groups() override { return &groupState; }
  session::mcast::IParticipantStateMgr* participants() override { return &participantState; }

  bool joined = true;
  bool leaving = false;
  FakeGroups groupState;
  FakeParticipants participantState;

 private:
  SessionGate& gate_;
};

// Keeps each event as "group@version", for instance "20@3". The mutex is there because events may
// arrive on another thread while the test polls.
class RecordingGroupListener : public CRemotableObject<IMGroupListener> {
 public:
  ZTResult setMembersEvent(int32_t groupId, int32_t version) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::to_string(groupId) + "@" + std::to_string(version));
    return ZTError::eNoError;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class MGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(agent_.ok()); }
  ::mcapitest::AgentGate agent_{4804};
  // Must follow agent_, whose gate its initializer uses.
  FakeGroupHost host_{agent_.gate()};
};

TEST_F(MGroupTest, MembersAreReadAndReplacedWithTheVersionBeforeTheChange) {
  host_.groupState.members[20] = IdSet{5, 6};
  host_.groupState.counters[20] = 4;
  MGroup group(20, host_);
  // Filled with 99 to show that the read replaces the set and does not add to it.
  IdSet members{99};
  int32_t version = -1;
  ASSERT_FALSE(group.getMembers(members, version).isError());
  EXPECT_EQ(members, (IdSet{5, 6}));
  EXPECT_EQ(version, 4);
  EXPECT_EQ(group.isMember(6).getCode(), ZTStatus::eYes);
  EXPECT_EQ(group.isMember(7).getCode(), ZTStatus::eNo);
  ASSERT_FALSE(group.setMembers(IdSet{7}, 0, version).isError());
  // The version handed back is the one the change was based on. It stays 4 although the fake's
  // counter is now 5.
  EXPECT_EQ(version, 4);
  EXPECT_EQ(host_.groupState.members[20], IdSet{7});
  ASSERT_FALSE(group.addMember(8).isError()) << "an ordinary group takes members directly";
  EXPECT_EQ(host_.groupState.members[20], (IdSet{7, 8}));

  host_.groupState.members[21] = IdSet{};
  // Marked monotonic, so replacing the whole set is refused as an invalid type.
  host_.groupState.monotonic[21] = true;
  MGroup monotonic(21, host_);
  EXPECT_EQ(monotonic.isMonotonic().getCode(), ZTStatus::eYes);
  EXPECT_EQ(monotonic.setMembers(IdSet{1}, 0, version).getCode(), ZTError::eInvalidType);
  MGroup unknown(22, host_);
  // The group does not exist, yet this question is answered with a plain no, while the membership
  // question below reports eNotFound.
  EXPECT_EQ(unknown.isMonotonic().getCode(), ZTStatus::eNo);
  EXPECT_EQ(unknown.isMember(1).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(unknown.getMembers(members, version).isError());
}

// Adding someone to one of these groups is turned into a change of that participant's role,
// authority or dismissal, and the group's own member set stays as it was. Without write access the
// call still succeeds but has no effect.
TEST_F(MGroupTest, BuiltInGroupsChangeTheParticipantOnlyWhenTheWriteAccessAdmits) {
  struct Case {
    int32_t group;
    bool writable;
    const char* call;  // null: nothing changes
  };
  // The group number picks the change and its value: 3 sets role 3 and 9 sets role 2, while 7, 10
  // and 8 set authority 2, 3 and 4, and 4 dismisses. The last two cases repeat 7 and 4 without
  // access.
  for (const Case& c : {Case{3, true, "role 44=3"}, Case{4, true, "dismissed 44"}, Case{7, true, "authority 44=2"},
                        Case{8, true, "authority 44=4"}, Case{9, true, "role 44=2"}, Case{10, true, "authority 44=3"},
                        Case{7, false, nullptr}, Case{4, false, nullptr}}) {
    // The host is shared by all cases, so the calls and rights of the previous one have to go
    // first.
    host_.participantState.calls.clear();
    host_.groupState.writable.clear();
    if (c.writable) host_.groupState.writable[c.group] = true;
    MGroup group(c.group, host_);
    EXPECT_EQ(group.addMember(44).getCode(), ZTError::eNoError) << c.group;
    EXPECT_EQ(host_.participantState.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
        << c.group;
    EXPECT_FALSE(host_.groupState.members[c.group].contains(44)) << "never edited directly";
  }
  // Group 2 has no such translation and no entry in the fake state, and adding to it is reported
  // as not found.
  MGroup everybody(2, host_);
  EXPECT_EQ(everybody.addMember(44).getCode(), ZTError::eNotFound);
  host_.groupState.writable[3] = true;
  host_.participantState.answer = ZTError::eBadParameter;
  EXPECT_EQ(MGroup(3, host_).addMember(44).getCode(), ZTError::eNoError) << "2005 counts as done";
  // Any answer is not swallowed: eBadParameter above became success, but eNotFound reaches the
  // caller.
  host_.participantState.answer = ZTError::eNotFound;
  EXPECT_EQ(MGroup(3, host_).addMember(44).getCode(), ZTError::eNotFound);
}

// Before the join, reads are refused as well as changes. While leaving, a replacement reports
// success, and the check on the group state shows that the members are still {5}.
TEST_F(MGroupTest, BeforeTheJoinMembershipIsRefusedAndWhileLeavingNothingChanges) {
  host_.groupState.members[20] = IdSet{5};
  MGroup group(20, host_);
  int32_t version = 0;
  IdSet members;
  host_.joined = false;
  EXPECT_EQ(group.addMember(1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(group.getMembers(members, version).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(group.isMember(5).getCode(), ZTError::ePreconditionFailed);
  host_.joined = true;
  host_.leaving = true;
  EXPECT_EQ(group.setMembers(IdSet{9}, 0, version).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_.groupState.members[20], IdSet{5});
}

TEST_F(MGroupTest, AListenerHearsVersionZeroFirstThenEveryChangeAndRegistersOnce) {
  MGroup group(20, host_);
  auto listener = std::make_shared<RecordingGroupListener>();
  ASSERT_FALSE(group.registerListener(listener).isError());
  EXPECT_EQ(group.registerListener(listener).getCode(), ZTError::eBadParameter);
  {
    // The change is announced with the session's guard held, in a scope of its own so that it is
    // released before the wait.
    ServiceGuard guard(agent_.gate());
    group.membersChanged(3);
  }
  // The events are waited for because they need not have arrived when membersChanged returns. The
  // first comes from registering, the second carries the version given above.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->events().size() == 2; }));
  EXPECT_EQ(listener->events(), (std::vector<std::string>{"20@0", "20@3"}));
  ASSERT_FALSE(group.unregisterListener(listener).isError());
  EXPECT_EQ(group.unregisterListener(listener).getCode(), ZTError::eBadParameter);
  // After detach the group object still exists and can be called, but it refuses with eBadStatus.
  group.detach();
  EXPECT_EQ(group.registerListener(listener).getCode(), ZTError::eBadStatus) << "the session is gone";
}

}  // namespace
}  // namespace comm::mcapi
