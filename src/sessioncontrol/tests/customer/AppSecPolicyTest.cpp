// The customer's application security policy over a core session on the test hub: the choice of
// authenticator, the dead-session test, the initiator rule and the specs it builds.
#include <gtest/gtest.h>

#include "runtime/core/ZTLog.h"
#include "runtime/tests/LogLines.h"
#include "sessioncontrol/customer/AppSecPolicyCustomer.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

class AppSecPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends a run of lines an earlier case left on this thread, which the log would fold into this one.
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"-- %hs", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    participant = &fixture.add();
    ASSERT_FALSE(fixture.join(*participant, false).isError());
    policy = std::make_shared<CAppSecPolicyCustomer>(participant->core, 4);
  }
  // Sets a group on the hub before the core first reads it.
  void group(int32_t groupId, const comm::mcapi::IdSet& members) {
    int32_t version = 0;
    fixture.hub.group(groupId)->setMembers(members, 0, version);
  }
  // Present participants; `active` ones with the flag the multicast session sets for them.
  void joined(const std::vector<int32_t>& ids, bool active = false) {
    std::vector<int32_t> zeros(ids.size(), 0);
    std::vector<int32_t> flags(ids.size(), active ? 1 : 0);
    std::vector<int64_t> stamps(ids.size(), 10);
    ASSERT_FALSE(participant->core->getParticipantManager()->participantStatusEvent(ids, zeros, flags, stamps).isError());
  }
  CoreFixture fixture;
  Participant* participant = nullptr;
  std::shared_ptr<CAppSecPolicyCustomer> policy;
};

TEST_F(AppSecPolicyTest, ChoosesTheSmallestActiveFundamentalAuthenticatorThenRecyclesIt) {
  zttest::LogLines log;
  group(3, {5, 9});
  group(8, {9, 12, 5});
  joined({9, 12});
  int32_t id = 0;
  ASSERT_FALSE(policy->chooseAuthenticator(id).isError());
  EXPECT_EQ(id, 9);
  EXPECT_EQ(policy->excluded(), (ParticipantSet{9}));
  EXPECT_EQ(log.count(u"potentials = (fund:{5,9} ^ actv^auth:{9,12}) - excl:{}"), 1);

  id = 0;
  ASSERT_FALSE(policy->chooseAuthenticator(id).isError());
  EXPECT_EQ(id, 9) << "the tried authenticator is offered again after recycling";
  EXPECT_EQ(log.count(u"{AppSec} had to recycle excluded authenticators"), 1);
  EXPECT_EQ(policy->excluded(), (ParticipantSet{9}));
}

TEST_F(AppSecPolicyTest, AnAuthenticatorTheSessionReportsActiveIsChosen) {
  group(3, {5, 9});
  group(8, {5, 9});
  joined({9}, true);
  int32_t id = 0;
  ASSERT_FALSE(policy->chooseAuthenticator(id).isError());
  EXPECT_EQ(id, 9);
}

TEST_F(AppSecPolicyTest, NobodyActiveAnswersNotFoundWithoutRecycling) {
  zttest::LogLines log;
  group(3, {5});
  int32_t id = -1;
  EXPECT_EQ(policy->chooseAuthenticator(id).getCode(), ZTError::eNotFound);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(log.count(u"had to recycle"), 0);
}

TEST_F(AppSecPolicyTest, EverybodyAuthenticatedGoneIsADeadSession) {
  zttest::LogLines log;
  group(11, {4, 7});
  group(7, {4, 7});
  group(3, {4});
  group(8, {4});
  joined({4});
  EXPECT_EQ(policy->testDeadSession_().getCode(), ZTStatus::eYes);
  EXPECT_EQ(log.count(u"gone:{4,7} auth'd:{4,7}"), 1);
  int32_t id = -1;
  ZTResult r = policy->chooseAuthenticator(id);
  EXPECT_EQ(r.getCode(), ZTError::eEnd);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"Session does not contain anyone for us to authenticate to!"),
            std::u16string::npos);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(log.count(u"{AppSec} detected dead session."), 1);
}

TEST_F(AppSecPolicyTest, NoneGoneAndNoneAuthenticatedIsAlive) {
  zttest::LogLines log;
  EXPECT_EQ(policy->testDeadSession_().getCode(), ZTStatus::eNo);
  EXPECT_EQ(log.count(u"gone:{} auth'd:{}"), 1);
}

TEST_F(AppSecPolicyTest, InitiatorMustMatchUnattendedAndNotRestarted) {
  EXPECT_EQ(policy->initialize(true, false).getCode(), ZTError::ePreconditionFailed) << "no initiator yet";
  group(6, {77});
  ASSERT_TRUE(tvqtest::eventually([&] { return policy->isE2ESIDetermined(); }));
  ASSERT_FALSE(policy->amIE2ESI());
  struct Case {
    bool unattended, restarted;
    ZTResultCode expected;
  };
  for (const Case& c : {Case{true, false, ZTError::eVerifyFailed}, Case{false, false, ZTError::eNoError},
                        Case{true, true, ZTError::eNoError}}) {
    EXPECT_EQ(policy->initialize(c.unattended, c.restarted).getCode(), c.expected)
        << "not the initiator, unattended " << c.unattended << " restarted " << c.restarted;
  }
}

TEST_F(AppSecPolicyTest, AnAttendedInitiatorFailsInitialize) {
  group(6, {participant->id});
  EXPECT_TRUE(policy->amIE2ESI());
  EXPECT_EQ(policy->initialize(false, false).getCode(), ZTError::eVerifyFailed);
  EXPECT_FALSE(policy->initialize(true, false).isError());
}

TEST_F(AppSecPolicyTest, SpecsCarryTheFixedMembersAndTheCredentials) {
  ZTContainer out;
  ZTMemBlock salt("salt", 4);
  ZTMemBlock verifier("vvvv", 4);
  ASSERT_FALSE(policy->buildAuthenticatorSpec(salt, verifier, out).isError());
  ZTResult r;
  CSecPolicySpec spec(out, r);
  ASSERT_FALSE(r.isError());
  int32_t v = 0;
  std::vector<int32_t> channels;
  spec.getVersion(v);
  EXPECT_EQ(v, 3);
  spec.getMyParticipantId(v);
  EXPECT_EQ(v, participant->id);
  spec.getFanInChannels(channels);
  EXPECT_EQ(channels, (std::vector<int32_t>{3, 4}));
  spec.getMaxAttemptsPerAuthenticatee(v);
  EXPECT_EQ(v, 4);
  spec.getAuthenticatorConnectionTimeout(v);
  EXPECT_EQ(v, 60);
  std::list<CAuthModulePolicySpec> modules;
  ASSERT_FALSE(spec.getAuthPolicies(modules).isError());
  ASSERT_EQ(modules.size(), 1u);
  ZTString name;
  modules.front().getAuthModuleName(name);
  EXPECT_EQ(name, ZTString(u"SRP"));
  ZTContainer credential;
  ASSERT_FALSE(spec.getComplexCredential(credential).isError());
  ZTMemBlock read;
  ASSERT_FALSE(credential.getMemBlock(u"V", read).isError());
  EXPECT_EQ(read.size(), 4u);

  ZTContainer authenticatee;
  ASSERT_FALSE(policy->buildAuthenticateeSpec(ZTString(u"c2VjcmV0"), 9, authenticatee).isError());
  CSecPolicySpec second(authenticatee, r);
  ZTString secret;
  second.getSimpleCredential(secret);
  EXPECT_EQ(secret, ZTString(u"c2VjcmV0"));
  second.getAuthenticatorId(v);
  EXPECT_EQ(v, 9);
  EXPECT_TRUE(second.getComplexCredential(credential).isError()) << "an authenticatee carries no verifier";
}

TEST(AppSecPolicyFormat, SetsAreWrittenInBraces) {
  EXPECT_EQ(formatParticipantSet({4, 3}), ZTString(u"{3,4}"));
  EXPECT_EQ(formatParticipantSet({}), ZTString(u"{}"));
}

}  // namespace
