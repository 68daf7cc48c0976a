// Shared settings between participants of one hub session: merge rules, the timestamp of a write,
// replays to new listeners, and copies that cannot be read whole.
#include <gtest/gtest.h>

#include <set>

#include "session/mcapi/MSharedSpace.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

const ZTString kSetting(u"ChatStatus");

// A participant that writes its copy of a setting by hand, member by member.
class RawPeer : public CRemotableObject<IMSharedObjListener> {
 public:
  // Joins session 77 directly at the hub, without a core, so that a test can choose update ids and
  // timestamps a settings manager would pick itself. The order is fixed: the space is opened on a
  // joined session, and the root is created in that space. The cast is unchecked and relies on the
  // hub's provider making HubSession objects.
  explicit RawPeer(corehub::Hub& hub) {
    std::shared_ptr<comm::mcapi::IMSession> created;
    hub.provider()->createSession(77, comm::mcapi::MParticipantInfo(), ZTContainer(), created);
    session = std::static_pointer_cast<corehub::HubSession>(created);
    session->join(id);
    MSharedSpace::open(session, 10, 0, 1, space);
    space->createSharedObject(kSetting, root);
  }
  // The root was created in the space, so it is let go first.
  ~RawPeer() override {
    root.reset();
    space.reset();
  }
  // Sends the root's present members as one copy. The stamp handed back is dropped, because the
  // merge rules look at the stamps written as members.
  ZTResult commit() {
    int64_t stamp = 0;
    return root->commit(stamp);
  }
  // One participant's value takes three members. For 40 they are "40" for the value, "~40" for the
  // update id and "~~40" for the timestamp. Nothing is sent until commit, and the members stay in
  // the root, so later copies carry them again.
  void writeValue(int32_t participant, const ZTContainer& v, int32_t updateId, int64_t stamp) {
    root->setContainer(ZTString::formatFromString(u"%d", participant).c_str(), v);
    root->setInt32(ZTString::formatFromString(u"~%d", participant).c_str(), updateId);
    root->setInt64(ZTString::formatFromString(u"~~%d", participant).c_str(), stamp);
  }
  // The global value has fixed member names and, unlike a participant's, is stored once per copy,
  // whoever wrote it.
  void writeGlobal(const ZTContainer& v, int32_t updateId, int64_t stamp) {
    root->setContainer(u"~GlobalValue", v);
    root->setInt32(u"~GlobalUpdateId", updateId);
    root->setInt64(u"~GlobalTimestamp", stamp);
  }
  // Every copy of the setting this peer receives.
  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& leaf) override {
    bool first = false;
    {
      // The lock covers the two containers alone and is released before registerListener, so a
      // delivery started from there could take the mutex again.
      std::lock_guard<std::mutex> lock(mutex);
      leaves.push_back(leaf);
      // insert reports true for an owner's first copy only. Registering on every copy would add
      // this peer to the same object's listeners repeatedly.
      first = watched.insert(leaf->owner).second;
    }
    // The space tells of new objects; their later states come to the object's listeners.
    if (first) leaf->registerListener(self());
    return ZTError::eNoError;
  }
  // The empty deleter lets a peer that lives on the test's stack be passed as a shared pointer.
  // Such a pointer does not keep the peer alive, so its holders must be done with it before the
  // peer goes out of scope.
  std::shared_ptr<IMSharedObjListener> self() { return std::shared_ptr<IMSharedObjListener>(this, [](auto*) {}); }
  ZTResult destroyMSharedObjEvent(int32_t, const ZTString&) override { return ZTError::eNoError; }

  std::shared_ptr<corehub::HubSession> session;
  int32_t id = 0;
  std::unique_ptr<MSharedSpace> space;
  std::shared_ptr<MSharedObjRoot> root;
  // Guards leaves and watched, which deliveries fill while a test reads leaves.
  std::mutex mutex;
  std::vector<std::shared_ptr<MSharedObjLeaf>> leaves;
  std::set<int32_t> watched;
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer is kept across the second add, so the fixture must not move participants it
    // already holds.
    a = &fixture.add();
    b = &fixture.add();
    // The order matters: a joins first, so its session is the hub's first one, which the failed
    // publish test relies on when it sets a fault.
    ASSERT_FALSE(fixture.join(*a).isError());
    ASSERT_FALSE(fixture.join(*b).isError());
    settingsA = a->core->getSettingsManager();
    settingsB = b->core->getSettingsManager();
    int32_t id = 0;
    ASSERT_FALSE(settingsA->registerListener(kSetting, heardA, id).isError());
    ASSERT_FALSE(settingsB->registerListener(kSetting, heardB, id).isError());
  }
  // Answers -1 when there is no global value; the tests write positive numbers only, so the two
  // cannot be confused.
  int32_t globalAt(CCoreSettingsManager& settings) {
    ZTContainer v;
    return settings.getGlobalValue(kSetting, v).isError() ? -1 : valueOf(v);
  }

  CoreFixture fixture;
  Participant* a = nullptr;
  Participant* b = nullptr;
  std::shared_ptr<CCoreSettingsManager> settingsA;
  std::shared_ptr<CCoreSettingsManager> settingsB;
  std::shared_ptr<Recorder> heardA = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> heardB = std::make_shared<Recorder>();
};

TEST_F(SettingsTest, GlobalValueReachesTheOthersAndTheLaterWriteWins) {
  ASSERT_FALSE(settingsA->setGlobalValue(kSetting, value(1)).isError());
  // B writes only after it has heard A's value, so that its own write is the later one.
  ASSERT_TRUE(heardB->awaitCount(1));
  const CCoreSettingUpdate update = heardB->events()[0].getUpdate();
  EXPECT_EQ(update.getName(), kSetting);
  EXPECT_EQ(update.getParticipant(), a->id);
  EXPECT_EQ(valueOf(update.getValue()), 1);
  ASSERT_FALSE(settingsB->setGlobalValue(kSetting, value(2)).isError());
  // Two events at A: its own write comes back to its listener as well, followed by B's.
  ASSERT_TRUE(heardA->awaitCount(2));
  ASSERT_TRUE(heardB->awaitCount(2));
  EXPECT_EQ(globalAt(*settingsA), 2);
  EXPECT_EQ(globalAt(*settingsB), 2);
}

TEST_F(SettingsTest, GlobalValueNeedsAStrictlyNewerTimestamp) {
  RawPeer peer(fixture.hub);
  peer.writeGlobal(value(1), 1, 5000);
  ASSERT_FALSE(peer.commit().isError());
  ASSERT_TRUE(heardA->awaitCount(1));
  // Stamp 5000 again: the higher update id does not help a global value, only a newer stamp does.
  peer.writeGlobal(value(2), 2, 5000);
  ASSERT_FALSE(peer.commit().isError());
  peer.writeGlobal(value(3), 3, 5001);
  ASSERT_FALSE(peer.commit().isError());
  ASSERT_TRUE(heardA->awaitCount(2));
  EXPECT_EQ(heardA->count(), 2u) << "the equal timestamp was not taken";
  EXPECT_EQ(valueOf(heardA->events()[1].getUpdate().getValue()), 3);
}

TEST_F(SettingsTest, ParticipantValuesCompareUpdateIdsUnsigned) {
  RawPeer peer(fixture.hub);
  // The peer writes under 40, an id of its own choosing: the merge goes by the number in the
  // member name.
  peer.writeValue(40, value(1), 0x7FFFFFFF, 5000);
  ASSERT_FALSE(peer.commit().isError());
  // Above 0x7FFFFFFF as an unsigned number, though older.
  peer.writeValue(40, value(2), static_cast<int32_t>(0x80000000u), 4000);
  ASSERT_FALSE(peer.commit().isError());
  // A smaller update id loses even with a newer timestamp; an equal one needs a newer timestamp.
  peer.writeValue(40, value(3), 1, 9000);
  ASSERT_FALSE(peer.commit().isError());
  // Same id and same stamp 4000, so value 4 is dropped; value 5 with stamp 4001 is taken.
  peer.writeValue(40, value(4), static_cast<int32_t>(0x80000000u), 4000);
  ASSERT_FALSE(peer.commit().isError());
  peer.writeValue(40, value(5), static_cast<int32_t>(0x80000000u), 4001);
  ASSERT_FALSE(peer.commit().isError());
  ASSERT_TRUE(heardA->awaitCount(3));
  std::vector<int32_t> seen;
  for (const CCoreEvent& event : heardA->events()) seen.push_back(valueOf(event.getUpdate().getValue()));
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 5}));
}

TEST_F(SettingsTest, SetGlobalValueClearsTheParticipantValuesEverywhere) {
  ASSERT_FALSE(settingsA->setMyValue(kSetting, value(7)).isError());
  ASSERT_TRUE(heardA->awaitCount(1));
  ASSERT_TRUE(heardB->awaitCount(1));
  ZTContainer v;
  ASSERT_FALSE(settingsB->getValue(kSetting, a->id, v).isError());
  ASSERT_FALSE(settingsA->setGlobalValue(kSetting, value(8)).isError());
  // Checked right after the call: the writer's own value is gone at once, without waiting for its
  // copy to come back.
  EXPECT_EQ(settingsA->getMyValue(kSetting, v).getCode(), ZTError::eNotFound);
  // Once this participant's own copy is back and merged, the old value must not return.
  ASSERT_TRUE(heardA->awaitCount(2));
  ASSERT_TRUE(heardB->awaitCount(2));
  // One event for the value 7 and one for the global 8; clearing the participant value raises none
  // of its own.
  EXPECT_EQ(heardA->count(), 2u);
  EXPECT_EQ(settingsA->getMyValue(kSetting, v).getCode(), ZTError::eNotFound);
  EXPECT_EQ(settingsB->getValue(kSetting, a->id, v).getCode(), ZTError::eNotFound);
  EXPECT_EQ(globalAt(*settingsB), 8);
}

TEST_F(SettingsTest, AWriteInTheSameMillisecondYieldsThenTakesTheNextStamp) {
  RawPeer peer(fixture.hub);
  // The settings API does not show timestamps, so the peer listens on the space to read them from
  // the raw copies.
  ASSERT_FALSE(peer.space->registerListener(peer.self()).isError());
  // With the time held at 50000, both writes get the same time from the session.
  fixture.hub.setTime(50000);
  fixture.hub.freezeTime(true);
  ASSERT_FALSE(settingsA->setMyValue(kSetting, value(1)).isError());
  const int32_t before = fixture.clock->yields;
  ASSERT_FALSE(settingsA->setMyValue(kSetting, value(2)).isError());
  // The second write waits for the time to move on and gives up when more than 10 ms of ticks have
  // passed, at the eleventh yield. It then takes the last stamp plus one, 50000 + 1 = 50001, which
  // keeps its stamps rising.
  EXPECT_EQ(fixture.clock->yields - before, 11) << "yields for more than 10 ms of ticks";
  const ZTString stampKey = ZTString::formatFromString(u"~~%d", a->id);
  ASSERT_TRUE(tvqtest::eventually([&] {
    // Copies arrive while this polls, so the list is read under the peer's mutex. Leaves of other
    // owners are skipped, because the stamp of interest is in a's own copy.
    std::lock_guard<std::mutex> lock(peer.mutex);
    for (const auto& leaf : peer.leaves) {
      int64_t stamp = 0;
      if (leaf->owner == a->id && !leaf->getInt64(stampKey.c_str(), stamp).isError() && stamp == 50001) return true;
    }
    return false;
  }));
  fixture.hub.freezeTime(false);
}

TEST_F(SettingsTest, ACopyThatCannotBeReadWholeChangesNothing) {
  RawPeer peer(fixture.hub);
  peer.writeValue(3, value(1), 1, 5000);
  // "x" is not a participant number, which makes the whole copy unreadable, the well-formed value
  // of participant 3 included.
  peer.root->setContainer(u"x", value(9));
  ASSERT_FALSE(peer.commit().isError());
  // The root keeps its members between commits: "x" has to be taken out by hand, while the value
  // of 3 stays and goes out again together with that of 4.
  peer.root->removeMember(u"x");
  peer.writeValue(4, value(2), 1, 5000);
  ASSERT_FALSE(peer.commit().isError());
  ASSERT_TRUE(heardA->awaitCount(2));
  std::vector<int32_t> participants;
  for (const CCoreEvent& event : heardA->events()) participants.push_back(event.getUpdate().getParticipant());
  EXPECT_EQ(participants, (std::vector<int32_t>{3, 4})) << "the bad copy gave no value; the good one gave both";
}

TEST_F(SettingsTest, AFailedPublishAnswersTheErrorAndKeepsNoValue) {
  // Makes a's session fail when asked for the time. A write needs that for its stamp, so it fails
  // before anything is published or kept.
  fixture.hub.sessions()[0]->faults.time = true;
  EXPECT_TRUE(settingsA->setMyValue(kSetting, value(1)).isError());
  ZTContainer v;
  EXPECT_EQ(settingsA->getMyValue(kSetting, v).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(settingsA->setGlobalValue(kSetting, value(2)).isError());
  EXPECT_EQ(settingsA->getGlobalValue(kSetting, v).getCode(), ZTError::eNotFound);
  fixture.hub.sessions()[0]->faults.time = false;
}

TEST_F(SettingsTest, ANewListenerHearsTheCurrentValues) {
  ASSERT_FALSE(settingsA->setGlobalValue(kSetting, value(1)).isError());
  ASSERT_FALSE(settingsB->setMyValue(kSetting, value(2)).isError());
  // Both values must have reached A before the late listener registers, or the replay could hold
  // just one of them.
  ASSERT_TRUE(heardA->awaitCount(2));
  auto late = std::make_shared<Recorder>();
  int32_t id = 0;
  ASSERT_FALSE(settingsA->registerListener(kSetting, late, id).isError());
  ASSERT_TRUE(late->awaitCount(2));
  // The replay uses the ordinary update event, kind 9, with the global value first and the
  // participant value after it.
  EXPECT_EQ(late->kinds(), (std::vector<int32_t>{9, 9}));
  EXPECT_EQ(late->events()[0].getUpdate().getParticipant(), a->id);
  EXPECT_EQ(late->events()[1].getUpdate().getParticipant(), b->id);
}

TEST(SettingsPendingTest, GlobalValueIsReadableBeforeTheSessionIsSecured) {
  CoreFixture fixture;
  Participant& a = fixture.add();
  const auto settings = a.core->getSettingsManager();
  ZTContainer v;
  EXPECT_EQ(settings->getGlobalValue(kSetting, v).getCode(), ZTError::eNotFound);
  // There is no session yet, so the value is held locally and is readable at once.
  ASSERT_FALSE(settings->setGlobalValue(kSetting, value(4)).isError());
  ASSERT_FALSE(settings->setMyValue(u"Other", value(5)).isError());
  ASSERT_FALSE(settings->getGlobalValue(kSetting, v).isError());
  EXPECT_EQ(valueOf(v), 4);
  // Securing publishes what was written before, the own value under this participant's id.
  Participant& b = fixture.add();
  // b is in the session before a, so it is there to receive what a publishes on securing.
  ASSERT_FALSE(fixture.join(b).isError());
  ASSERT_FALSE(fixture.join(a).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    ZTContainer seen;
    // The value was written before a had an id; b finds it under the id that a's join handed out.
    return !b.core->getSettingsManager()->getValue(u"Other", a.id, seen).isError() && valueOf(seen) == 5;
  }));
  ASSERT_TRUE(tvqtest::eventually([&] {
    ZTContainer seen;
    return !b.core->getSettingsManager()->getGlobalValue(kSetting, seen).isError() && valueOf(seen) == 4;
  }));
}

}  // namespace
