// The authentication policy over a session whose groups are plain sets, with the participant
// states fed through the session listener; the group and participant-state helpers; the version
// check of a loaded security policy.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "e2esec/auth/GrpUtil.h"
#include "e2esec/auth/MSA.h"
#include "e2esec/ScalableSrpAke.h"
#include "e2esec/auth/MWCPolicyModule.h"
#include "e2esec/auth/PartStateUtil.h"
#include "runtime/core/ZTResultCodes.h"
#include "e2esec/tests/GroupSessionFake.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {
namespace {

using comm::session::IdSet;
using e2esectest::GroupSession;

// The policy's answers are drawn from two sources that the tests set separately: participant
// states, which arrive through the session listener and are kept by the adaptor's state helper,
// and group membership, which is read from the fake session's sets. Group 7 holds the
// authenticated, group 8 the authenticators and group 3 the fundamental authenticators. A member
// counts towards the load and the grace period if the state helper also tracks it, so a test
// usually calls present() before it fills groups. The adaptor has to be initialised and joined
// before the policy is created over it.
class PolicyModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_shared<GroupSession>(bus);
    adaptor = std::make_shared<MSA>();
    ASSERT_FALSE(adaptor->init(session).isError());
    ASSERT_FALSE(adaptor->afterJoin().isError());
    ASSERT_FALSE(MWCPolicyModule::createInstance(adaptor, policy).isError());
  }
  // One test has already called uninit when this runs, so a second call has to be harmless.
  void TearDown() override { adaptor->uninit(); }

  // Participants 1..n present with flag 0, so tracked.
  void present(int32_t n, int32_t flag = 0) {
    std::vector<int32_t> ids, statuses, flags;
    std::vector<int64_t> stamps;
    for (int32_t id = 1; id <= n; ++id) {
      ids.push_back(id);
      statuses.push_back(0);
      flags.push_back(flag);
      stamps.push_back(100);
    }
    // Four parallel lists, one position for each participant. The listener pointer is used
    // unchecked, so the adaptor must have registered itself in SetUp.
    session->listener->participantStatusEvent(ids, statuses, flags, stamps);
  }
  // Both ends are included, and members are added to those already there: (8, 1, 4) followed by
  // (8, 5, 5) leaves five.
  void members(int32_t group, int32_t first, int32_t last) {
    for (int32_t id = first; id <= last; ++id) session->groups[group]->members.insert(id);
  }
  bool promote(int32_t connections, int32_t partId) {
    // Starts as true, so a "no" has to be written by the policy and cannot be left over from the
    // initial value.
    bool yes = true;
    EXPECT_FALSE(policy->shouldMakeAuthenticator(connections, partId, yes).isError());
    return yes;
  }

  sharedtest::FakeBus bus;
  std::shared_ptr<GroupSession> session;
  std::shared_ptr<MSA> adaptor;
  std::shared_ptr<MWCPolicyModule> policy;
};

TEST_F(PolicyModuleTest, PromotionFollowsTheLoadOfTheAuthenticators) {
  present(10);
  members(7, 1, 5);  // 5 authenticated, so 5 waiting
  members(8, 1, 4);  // 4 authenticators: 5/4 = 1.25
  // Waiting means tracked but not authenticated: 10 - 5 = 5. With one connection the ratio
  // decides, and 1.25 is enough where 1.0 is not.
  EXPECT_TRUE(promote(1, 6));
  members(8, 5, 5);  // 5 authenticators: 5/5 = 1.0
  EXPECT_FALSE(promote(1, 6));
  // At the same load of 1.0 the asked participant's connections decide: three are enough, two are
  // not. Either reason is sufficient by itself.
  EXPECT_TRUE(promote(3, 6));
  EXPECT_FALSE(promote(2, 6));
}

TEST_F(PolicyModuleTest, PromotionByGroupAndTheAuthenticatorCap) {
  present(60);
  members(8, 1, 51);
  // Five connections would be enough below the cap, so this "no" comes from the cap.
  EXPECT_FALSE(promote(5, 55));  // more than 50 tracked authenticators, whatever the connections
  members(9, 55, 55);
  EXPECT_TRUE(promote(0, 55));
  members(8, 52, 60);
  EXPECT_TRUE(promote(0, 55));  // group 9 even with 60 authenticators
  // Group 3 passes the cap as group 9 does. Participant 56 is already in group 8 here, and that
  // does not change the answer.
  members(3, 56, 56);
  EXPECT_TRUE(promote(0, 56));
}

TEST_F(PolicyModuleTest, PromotionWithoutAuthenticatorsDependsOnWaitingParticipants) {
  present(3);
  // The load has to be a floating-point division: 3/0 is then infinity, which exceeds any finite
  // threshold, where an integer division by zero would be undefined.
  EXPECT_TRUE(promote(0, 2));  // 3/0: infinite
  members(7, 1, 3);
  // Comparisons such as > are false for NaN, so nobody is promoted. Turning the test round, to
  // "not less than or equal", would make this a yes.
  EXPECT_FALSE(promote(0, 2));  // 0/0: not a number
}

TEST_F(PolicyModuleTest, UntrackedMembersAreNotCounted) {
  present(10);
  // If these 60 were counted, the cap would refuse. As it is there are 5 waiting and 0
  // authenticators, an infinite load.
  members(8, 11, 70);  // 60 authenticators nobody tracks
  members(7, 1, 5);
  EXPECT_TRUE(promote(0, 6));
}

TEST_F(PolicyModuleTest, GracePeriodAdmitsOnlyFundamentalAuthenticatees) {
  present(4);
  members(8, 1, 1);
  members(3, 2, 2);
  bool grace = false;
  ASSERT_FALSE(policy->_isSessionInGracePeriod(grace).isError());
  EXPECT_TRUE(grace);
  // From here the expected answer alternates, so each call has to write yes anew; a value left
  // from the call before would fail.
  bool yes = true;
  // The two questions take their arguments in opposite order: canAuthenticatePart has the
  // authenticator first, canGetAuthenticatedByPart the authenticatee.
  EXPECT_FALSE(policy->canAuthenticatePart(1, 3, yes).isError());
  EXPECT_FALSE(yes);
  EXPECT_FALSE(policy->canAuthenticatePart(1, 2, yes).isError());
  EXPECT_TRUE(yes);
  EXPECT_FALSE(policy->canGetAuthenticatedByPart(3, 1, yes).isError());
  EXPECT_FALSE(yes);
  EXPECT_FALSE(policy->canGetAuthenticatedByPart(2, 1, yes).isError());
  EXPECT_TRUE(yes);
  EXPECT_FALSE(policy->canGetAuthenticatedByPart(2, 4, yes).isError());
  EXPECT_FALSE(yes);  // 4 is no authenticator

  members(7, 2, 2);  // the fundamental authenticator is authenticated: the grace period is over
  ASSERT_FALSE(policy->_isSessionInGracePeriod(grace).isError());
  EXPECT_FALSE(grace);
  EXPECT_FALSE(policy->canAuthenticatePart(1, 3, yes).isError());
  EXPECT_TRUE(yes);
  // The end of the grace period lifts only the limit on authenticatees. The authenticating side
  // must still be in group 8, and 4 is not.
  EXPECT_FALSE(policy->canAuthenticatePart(4, 3, yes).isError());
  EXPECT_FALSE(yes);
  EXPECT_FALSE(policy->canGetAuthenticatedByPart(3, 1, yes).isError());
  EXPECT_TRUE(yes);
}

TEST_F(PolicyModuleTest, AnUntrackedFundamentalAuthenticatorLeavesTheGracePeriodOn) {
  present(2);
  members(3, 9, 9);
  // Participant 9 is in groups 3 and 7, which would end the grace period if it were among the
  // tracked participants 1 and 2.
  members(7, 9, 9);
  bool grace = false;
  ASSERT_FALSE(policy->_isSessionInGracePeriod(grace).isError());
  EXPECT_TRUE(grace);
}

TEST_F(PolicyModuleTest, ErrorsAnswerNo) {
  MWCPolicyModule bare;
  bool yes = true;
  // Besides returning an error, a failing call sets the answer to false, so a caller that reads
  // the flag alone does not go ahead.
  EXPECT_EQ(bare.shouldMakeAuthenticator(5, 1, yes).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(yes);
  yes = true;
  EXPECT_EQ(bare.canGetAuthenticatedByPart(1, 2, yes).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(yes);
  std::shared_ptr<MWCPolicyModule> none;
  EXPECT_EQ(MWCPolicyModule::createInstance(nullptr, none).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(none);

  auto uninitialised = std::make_shared<MSA>();  // no helpers yet
  ASSERT_FALSE(bare.init(uninitialised).isError());
  yes = true;
  // The adaptor is there now but cannot supply its helpers, which gives a different code from
  // having no adaptor.
  EXPECT_EQ(bare.canAuthenticatePart(1, 2, yes).getCode(), ZTError::eUnexpected);
  EXPECT_FALSE(yes);

  // The error must not pass for an empty group: 3 waiting and 0 authenticators would be an
  // infinite load and a yes.
  session->groups.erase(8);  // a failed group look-up
  present(3);
  yes = true;
  EXPECT_TRUE(policy->shouldMakeAuthenticator(0, 2, yes).isError());
  EXPECT_FALSE(yes);
}

TEST_F(PolicyModuleTest, ParticipantStatesKeepTheNewestReport) {
  auto parts = adaptor->getPartStateUtil();
  auto& listener = *session->listener;
  // The lists are ids, statuses, flags and stamps. Status 0 means present, and the flag then
  // chooses the set: 0 for the first, 1 for the second.
  listener.participantStatusEvent({1, 2, 3, 4}, {0, 0, 1, 0}, {0, 1, 0, 2}, {10, 10, 10, 10});
  IdSet kind0, kind1;
  parts->getSets(kind0, kind1);
  EXPECT_EQ(kind0, IdSet({1}));  // 3 has left, 4 has a flag of neither set
  EXPECT_EQ(kind1, IdSet({2}));

  listener.participantStatusEvent({1}, {1}, {0}, {9});  // earlier: ignored
  EXPECT_EQ(parts->countKind0(), 1u);
  // Participant 2 changes its flag from 1 to 0 at the stamp it already had, and so moves from the
  // second set to the first.
  listener.participantStatusEvent({2}, {0}, {0}, {10});  // equal stamp: applied again
  listener.participantStatusEvent({1}, {1}, {0}, {11});
  parts->getSets(kind0, kind1);
  EXPECT_EQ(kind0, IdSet({2}));
  EXPECT_TRUE(kind1.empty());

  listener.participantStatusEvent({5, 6}, {0}, {0, 0}, {20, 20});  // unequal lists: read up to the shortest
  parts->getSets(kind0, kind1);
  EXPECT_EQ(kind0, IdSet({2, 5}));

  // Stamps compare as signed numbers.
  listener.participantStatusEvent({7}, {0}, {0}, {-5});
  // The first report on 7 was taken despite its negative stamp, so an unknown participant must not
  // start out with stamp 0. This departure at -6 is older than -5 and is ignored, which leaves 2,
  // 5 and 7.
  listener.participantStatusEvent({7}, {1}, {0}, {-6});
  EXPECT_EQ(parts->countKind0(), 3u);

  adaptor->uninit();
  // The helper outlives uninit through the shared pointer, but its states are cleared and the
  // session lets go of the listener.
  EXPECT_EQ(parts->countKind0(), 0u);
  EXPECT_FALSE(session->listener);
}

// A participant that joins an ongoing session (a customer back after its restart): the session
// reports who is present while the listener registers. The authenticated fundamental
// authenticator in that report ends the grace period, so the newcomer, no fundamental
// authenticator itself, takes the authenticator's messages.
TEST_F(PolicyModuleTest, TheReportDuringRegistrationIsKept) {
  auto joined = std::make_shared<GroupSession>(bus);
  // Filled before init, so that the session has somebody to report at the moment of registration.
  joined->present = {1001};
  joined->groups[3]->members = {1001};
  joined->groups[7]->members = {1001};
  joined->groups[8]->members = {1001};
  auto late = std::make_shared<MSA>();
  ASSERT_FALSE(late->init(joined).isError());
  ASSERT_FALSE(late->afterJoin().isError());
  std::shared_ptr<MWCPolicyModule> module;
  ASSERT_FALSE(MWCPolicyModule::createInstance(late, module).isError());
  // The state helper must be ready before the listener registers. Otherwise the report is lost,
  // the count is 0 and the grace period never ends for the newcomer.
  EXPECT_EQ(late->getPartStateUtil()->countKind0(), 1u);
  bool grace = true;
  ASSERT_FALSE(module->_isSessionInGracePeriod(grace).isError());
  EXPECT_FALSE(grace);
  bool yes = false;
  EXPECT_FALSE(module->canGetAuthenticatedByPart(1002, 1001, yes).isError());
  EXPECT_TRUE(yes);
  // TearDown releases the fixture's adaptor only, so this one is released by hand.
  late->uninit();
}

TEST_F(PolicyModuleTest, GroupHelperLooksUpAndChangesGroups) {
  GrpUtil groups;
  bool yes = true;
  EXPECT_EQ(groups.isMember(1, 8, yes).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(yes);
  EXPECT_EQ(groups.init(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(groups.init(session).isError());
  ASSERT_FALSE(groups.addMember(4, 8).isError());
  ASSERT_FALSE(groups.isMember(4, 8, yes).isError());
  EXPECT_TRUE(yes);
  ASSERT_FALSE(groups.isMember(5, 8, yes).isError());
  EXPECT_FALSE(yes);
  IdSet m;
  ASSERT_FALSE(groups.getMembers(8, m).isError());
  EXPECT_EQ(m, IdSet({4}));
  // The session has no group 42. Adding to it is an error and does not create the group.
  EXPECT_EQ(groups.addMember(4, 42).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(groups.getMembers(42, m).getCode(), ZTError::eUnexpected);
}

// The check takes the policy by reference and may change it. Version 3 keeps its limit of 3
// attempts, while version 2 has the same setting overwritten with -1, which stands for no limit.
TEST(SecPolicyCheckTest, VersionsTwoAndThreePassOthersAreRefused) {
  for (const int32_t version : {1, 4, 0, -1}) {
    CSecPolicySpec policy;
    ASSERT_FALSE(policy.setVersion(version).isError());
    EXPECT_EQ(ScalableSrpAke::_checkAndUpdatePolicy(policy).getCode(), ZTError::eUnexpected) << version;
  }
  CSecPolicySpec three;
  ASSERT_FALSE(three.setVersion(3).isError());
  ASSERT_FALSE(three.setMaxAttemptsPerAuthenticatee(3).isError());
  ASSERT_FALSE(ScalableSrpAke::_checkAndUpdatePolicy(three).isError());
  int32_t attempts = 0;
  ASSERT_FALSE(three.getMaxAttemptsPerAuthenticatee(attempts).isError());
  EXPECT_EQ(attempts, 3);

  CSecPolicySpec two;
  ASSERT_FALSE(two.setVersion(2).isError());
  ASSERT_FALSE(two.setMaxAttemptsPerAuthenticatee(3).isError());
  ASSERT_FALSE(ScalableSrpAke::_checkAndUpdatePolicy(two).isError());
  ASSERT_FALSE(two.getMaxAttemptsPerAuthenticatee(attempts).isError());
  EXPECT_EQ(attempts, -1);

  CSecPolicySpec noVersion;
  EXPECT_TRUE(ScalableSrpAke::_checkAndUpdatePolicy(noVersion).isError());
}

}  // namespace
}  // namespace e2esec
