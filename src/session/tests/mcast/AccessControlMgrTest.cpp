#include "session/mcast/AccessControlMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "session/tests/mcast/AclFakes.h"

namespace comm::session::mcast {
namespace {

// Stands for a carry state of a channel: told when its list changes, it asks the list again.
struct CarryProbe : notify::INotifyListener<uint64_t> {
  explicit CarryProbe(std::shared_ptr<Acl> watched) : acl(std::move(watched)) { acl->addListener(this); }
  ~CarryProbe() override { acl->removeListener(this); }
  void notify(uint64_t, int32_t) override { admits.push_back(acl->isAllowed(kMember)); }

  static constexpr int32_t kMember = 5;
  std::shared_ptr<Acl> acl;
  std::vector<bool> admits;
};

class AccessControlMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core.groups = &groups;
    groups.groups[3] = IdSet{5, 6};
    groups.groups[11] = IdSet{};
    ASSERT_FALSE(mgr.init().isError());
  }
  // One session quantum: the access-control manager, then the event dispatch.
  void quantum() {
    ASSERT_FALSE(mgr.runQuantum().isError());
    ASSERT_FALSE(core.events.runQuantum().isError());
  }

  acltest::GroupTable groups;
  acltest::AclCore core;
  AccessControlMgr mgr{core};
};

TEST_F(AccessControlMgrTest, OneListFormExcludesDismissedAndPhaseThree) {
  const std::shared_ptr<Acl> one = mgr.getAcl(IdSet{1, 3});
  ASSERT_TRUE(one);
  EXPECT_EQ(one, mgr.getAcl(IdSet{1, 3}, IdSet{4, 11}));
  EXPECT_NE(one, mgr.getAcl(IdSet{1, 3}, IdSet{4}));
  EXPECT_EQ(mgr.findAcl(one->id()), one);
  EXPECT_FALSE(mgr.findAcl(999));
}

TEST_F(AccessControlMgrTest, ARevokedMemberIsRefusedByTheCarryStateAfterOneNotification) {
  CarryProbe carry(mgr.getAcl(IdSet{3}));
  ASSERT_TRUE(carry.acl->isAllowed(CarryProbe::kMember));

  groups.groups[3].erase(CarryProbe::kMember);
  ASSERT_FALSE(core.events.postEvent(std::make_shared<GroupEvent>(3, 2)).isError());
  ASSERT_FALSE(core.events.runQuantum().isError());
  core.manual->advanceMillis(AccessControlHelper::kFirstDelayMs);
  quantum();

  EXPECT_EQ(carry.admits, std::vector<bool>{false}) << "the list told its carry state, which refuses now";
  quantum();
  EXPECT_EQ(carry.admits.size(), 1u) << "one change, one notification";
}

}  // namespace
}  // namespace comm::session::mcast
