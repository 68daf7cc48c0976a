#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "session/mcast/AccessControlHelper.h"
#include "session/mcast/AccessControlMgr.h"
#include "session/mcast/MCastEngine.h"
#include "session/tests/mcast/AclFakes.h"
#include "testsupport/TvqCaseNames.h"

namespace comm::session::mcast {
namespace {

using acltest::AclCore;
using acltest::AclNotifier;
using acltest::GroupTable;

// The helper's context over a group table, counting its evaluations.
struct CountingContext : Acl::IEvaluationContext {
  CountingContext() { core.groups = &table; }
  void evaluate(const IdSet& first, const IdSet& second, IdSet& members) override {
    ++evaluations;
    inner.evaluate(first, second, members);
  }
  GroupTable table;
  AclCore core;
  AccessControlHelper::EvaluationContext inner{core};
  int evaluations = 0;
};

TEST(AclTest, AdmitsTheFirstListsMembersOutsideTheSecondsAndEvaluatesOnlyWhenAsked) {
  CountingContext context;
  context.table.groups = {{1, {7}}, {3, {20, 21, 22}}, {4, {21}}, {11, {22}}};
  Acl acl(1, {1, 3}, {4, 11}, &context);
  EXPECT_TRUE(acl.isDirty());
  EXPECT_EQ(context.evaluations, 0) << "a new list is evaluated at its first check, not before";
  EXPECT_TRUE(acl.admits(7));
  EXPECT_TRUE(acl.admits(20));
  EXPECT_FALSE(acl.admits(21)) << "dismissed";
  EXPECT_FALSE(acl.admits(22)) << "a member of 3 and of 11 is refused";
  EXPECT_EQ(context.evaluations, 1);

  context.table.groups[4].insert(20);
  acl.markDirty();
  EXPECT_EQ(context.evaluations, 1) << "a change alone evaluates nothing";
  EXPECT_FALSE(acl.admits(20));
  EXPECT_EQ(acl.members(), (IdSet{7}));
  EXPECT_EQ(context.evaluations, 2);

  acl.setContext(nullptr);
  acl.markDirty();
  EXPECT_FALSE(acl.admits(7)) << "without a context nobody is admitted";
}

TEST(AclTest, NotifyTellsTheListenersTheListsId) {
  Acl acl(6, {2}, {}, nullptr);
  notify::NotificationRecorder<uint64_t> recorder(acl.changeNet());
  acl.notify();
  EXPECT_EQ(recorder.ids(), (std::set<uint64_t>{6}));
}

class AccessControlHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core.groups = &table;
    ASSERT_FALSE(helper.init().isError());
    core.events.addListener(&notifier, EventType::eAcl);
  }
  int64_t now() { return core.time.now(TimeUnit::eMilliseconds); }
  // One millisecond of the session: the group events posted now, the helper's quantum, then the
  // helper's own events.
  void tick() {
    core.events.runQuantum();
    ASSERT_FALSE(helper.runQuantum().isError());
    core.events.runQuantum();
    core.manual->advanceMillis(1);
  }
  void changeGroup(int32_t id) { core.events.postEvent(std::make_shared<GroupEvent>(id, 1)); }

  GroupTable table;
  AclCore core;
  AccessControlHelper helper{core};
  AclNotifier notifier{helper};
};

TEST_F(AccessControlHelperTest, OneListPerPairOfGroupLists) {
  const auto shared = helper.getAcl({1, 3}, {4, 11});
  ASSERT_TRUE(shared);
  EXPECT_EQ(helper.getAcl({1, 3}, {4, 11}), shared);
  EXPECT_EQ(helper.getAclExcluding({1, 3}), shared);
  const auto other = helper.getAcl({1, 3}, {4});
  ASSERT_TRUE(other);
  EXPECT_NE(other, shared);
  EXPECT_EQ(shared->id(), 1);
  EXPECT_EQ(other->id(), 2);
  EXPECT_EQ(helper.findAcl(2), other);
  EXPECT_FALSE(helper.findAcl(3));
}

struct NotifyCase {
  const char* what;
  std::vector<int64_t> changes;        // ms after the start at which group 3 changes
  std::vector<int64_t> notifications;  // ms after the start at which the list's event comes
};
void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.what; }

class AclNotifyTest : public AccessControlHelperTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(AclNotifyTest, QuietPeriodStretchesWithABurst) {
  const NotifyCase& c = GetParam();
  const auto acl = helper.getAcl({3}, {});
  helper.getAcl({5}, {});  // names another group: never notified here
  const int64_t start = now();
  std::vector<int64_t> seen;
  size_t next = 0;
  const int64_t end = c.changes.back() + 1200;
  for (int64_t t = 0; t <= end; ++t) {
    if (next < c.changes.size() && c.changes[next] == t) {
      changeGroup(3);
      ++next;
    }
    const size_t before = notifier.notified.size();
    tick();
    if (notifier.notified.size() != before) {
      EXPECT_EQ(notifier.notified.back(), (IdSet{acl->id()}));
      seen.push_back(now() - 1 - start);
    }
  }
  EXPECT_EQ(seen, c.notifications);
  EXPECT_EQ(helper.timerDue(), 0) << "nothing pending, nothing armed";
}

std::vector<int64_t> everyMillisecondUntil(int64_t last) {
  std::vector<int64_t> all;
  for (int64_t t = 0; t <= last; ++t) all.push_back(t);
  return all;
}

// In the burst the first change after each notification comes 1 ms later, so the gaps are the
// delays plus one: 31, 91, 271, 501.
INSTANTIATE_TEST_SUITE_P(Timing, AclNotifyTest,
                         ::testing::Values(NotifyCase{"two changes 200 ms apart", {0, 200}, {10, 230}},
                                           NotifyCase{"changes while waiting", {0, 4, 9}, {10}},
                                           NotifyCase{"quiet second restarts", {0, 1100, 1500}, {10, 1110, 1530}},
                                           NotifyCase{"a burst stretches to 500",
                                                      everyMillisecondUntil(1400),
                                                      {10, 41, 132, 403, 904, 1405}}),
                         tvqtest::CaseNames());

TEST_F(AccessControlHelperTest, AnUnaskedListIsNotEvaluatedAgain) {
  CountingContext counting;
  counting.table.groups = {{3, {20}}};
  Acl acl(1, {3}, {}, &counting);
  EXPECT_TRUE(acl.admits(20));
  for (int i = 0; i < 3; ++i) acl.markDirty();
  EXPECT_EQ(counting.evaluations, 1);
}

TEST_F(AccessControlHelperTest, ListsOutliveTheHelperAdmittingNobody) {
  table.groups = {{2, {20}}};
  std::shared_ptr<Acl> kept;
  {
    AccessControlHelper shortLived(core);
    ASSERT_FALSE(shortLived.init().isError());
    kept = shortLived.getAcl({2}, {});
    EXPECT_TRUE(kept->admits(20));
  }
  EXPECT_FALSE(kept->admits(20));
}

TEST_F(AccessControlHelperTest, OtherEventTypesAreIgnored) {
  helper.getAcl({3}, {});
  helper.handleEvents({std::make_shared<Event>(EventType::eSession)});
  EXPECT_EQ(helper.timerDue(), 0);
  changeGroup(8);  // a group no list names
  tick();
  EXPECT_EQ(helper.timerDue(), 0);
}

// A member that leaves the access list of a channel stops receiving it once the list notifies:
// the access-control manager has the lists of the helper's event notify, and the carry state of
// the member's peer evaluates again.
TEST(AccessControlTest, ARevokedMemberStopsReceivingWithinOneNotify) {
  GroupTable table;
  table.groups = {{2, {20}}, {4, {}}, {11, {}}};
  AclCore core;
  core.groups = &table;
  AccessControlMgr acls(core);
  ASSERT_FALSE(acls.init().isError());
  auto tick = [&core, &acls] {
    core.events.runQuantum();
    ASSERT_FALSE(acls.runQuantum().isError());
    core.events.runQuantum();
    core.manual->advanceMillis(1);
  };

  routing::mcast::MCastEngine engine(nullptr, &core.time);
  ASSERT_FALSE(engine.init().isError());
  mcapi::DeliveryFlags flags;
  ASSERT_FALSE(mcapi::DeliveryFlags::forMode(1, flags).isError());
  const types::ChannelUUId id{10, 5000};
  const auto params = routing::mcast::ChannelParams::fromFlags(flags, acls.getAcl({2}));
  ASSERT_FALSE(engine.addChannel(engine.factory()->createChannel(id, params)).isError());
  routing::mcast::MCastChannel* channel = nullptr;
  ASSERT_FALSE(engine.getChannel(id, channel).isError());
  const int32_t number = engine.factory()->nextNumber();
  auto peer = engine.factory()->createPeer(number, routing::mcast::PeerDescriptor::user(), 20);
  ASSERT_FALSE(engine.addPeer(std::move(peer)).isError());
  std::shared_ptr<routing::mcast::CarryState> carry;
  ASSERT_FALSE(channel->carryOnPeer(number, carry).isError());
  carry->unblock();
  ASSERT_EQ(carry->pullState(), 0) << "member 20 receives";

  table.groups[4].insert(20);
  core.events.postEvent(std::make_shared<GroupEvent>(4, 1));
  for (int ms = 0; ms < 10; ++ms) tick();
  EXPECT_EQ(carry->pullState(), 0) << "before the list notifies";
  tick();
  EXPECT_EQ(carry->pullState() & 1, 1) << "refused 10 ms after the change";
  EXPECT_FALSE(carry->mayReceiveNow(10));
}

}  // namespace
}  // namespace comm::session::mcast
