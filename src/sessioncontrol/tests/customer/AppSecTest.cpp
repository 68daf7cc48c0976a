// End-to-end authentication of the local participant over a core session on the test hub, with
// a security coordinator that answers what each case scripts.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "runtime/core/ZTLog.h"
#include "runtime/tests/LogLines.h"
#include "sessioncontrol/customer/AppSecPolicyCustomer.h"
#include "sessioncontrol/plugin/AppSec.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

// Answers authenticate from a script (success once it runs out) and keeps the specs it was given.
class ScriptedCoordinator : public corehub::FakeCoordinator {
 public:
  ZTResult authenticate(const ZTContainer& parameters) override {
    std::lock_guard<std::mutex> hold(lock);
    specs.push_back(parameters);
    ZTResultCode answer = ZTError::eNoError;
    if (!script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    return record("authenticate", answer);
  }
  ZTResult becomeAuthenticator(const ZTContainer& parameters) override {
    std::lock_guard<std::mutex> hold(lock);
    authenticatorSpecs.push_back(parameters);
    return record("becomeAuthenticator", ZTError::eNoError);
  }
  std::mutex lock;
  std::deque<ZTResultCode> script;
  std::vector<ZTContainer> specs;
  std::vector<ZTContainer> authenticatorSpecs;
};

// Time passes only through the waits, all at once.
class VirtualClock : public ICoreClock {
 public:
  uint64_t tickMs() override { return ticks; }
  void yield() override {}
  ZTResult wait(ZTEvent& event, int32_t ms) override {
    if (event.isSet() == ZTStatus::eYes) return ZTError::eNoError;
    ticks += static_cast<uint64_t>(ms);
    return ZTError::eTimeout;
  }
  std::atomic<uint64_t> ticks{0};
};

class AppSecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends a run of lines an earlier case left on this thread, which the log would fold into this one.
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"-- %hs", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    participant.coordinator = coordinator;
    participant.core = std::make_shared<CCoreSession>(fixture.environment(coordinator));
    participant.core->init();
    ASSERT_FALSE(fixture.join(participant, false).isError());
    me = participant.id;
  }
  std::shared_ptr<CAppSec> make(std::shared_ptr<ICoreClock> clock = nullptr) {
    auto appSec = std::make_shared<CAppSec>(participant.core, std::move(clock));
    appSec->setSelf(appSec);
    EXPECT_FALSE(appSec->setPolicy(std::make_shared<CAppSecPolicyCustomer>(participant.core, 3)).isError());
    return appSec;
  }
  void group(int32_t groupId, const comm::mcapi::IdSet& members) {
    int32_t version = 0;
    fixture.hub.group(groupId)->setMembers(members, 0, version);
  }
  void joined(const std::vector<int32_t>& ids) {
    std::vector<int32_t> zeros(ids.size(), 0);
    std::vector<int64_t> stamps(ids.size(), 10);
    ASSERT_FALSE(participant.core->getParticipantManager()->participantStatusEvent(ids, zeros, zeros, stamps).isError());
  }
  // Another participant, 50, is the initiator and the one authenticator; this one is already
  // reported authenticated, as the authenticator would make it.
  void authenticatorPresent() {
    group(6, {50});
    group(3, {50});
    group(8, {50});
    group(7, {50, me});
    joined({50});
  }
  bool member(int32_t groupId, int32_t id) {
    ParticipantSet ids;
    participant.core->getGroupsManager()->getMembers(groupId, ids);
    return ids.count(id) != 0;
  }
  int32_t calls(const std::string& name) {
    auto made = coordinator->callsMade();
    return static_cast<int32_t>(std::count(made.begin(), made.end(), name));
  }

  CoreFixture fixture;
  std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();
  Participant participant;
  int32_t me = 0;
  ZTMemBlock secret{"\x01\x02\x03secret bytes", 15};
};

TEST_F(AppSecTest, UnattendedInitiatorCreatesTheKeysAndBecomesAnAuthenticator) {
  group(6, {me});
  auto appSec = make();
  ZTMemBlock salt("0123456789abcdef", 16);
  ZTMemBlock verifier("verifier", 8);
  ASSERT_FALSE(appSec->authenticateUnattended(salt, verifier).isError());
  EXPECT_TRUE(appSec->isSetup());
  EXPECT_EQ(calls("createKeys"), 1);
  EXPECT_TRUE(member(7, me));
  EXPECT_TRUE(tvqtest::eventually([&] { return member(10, me) && member(8, me); }));
  ASSERT_TRUE(tvqtest::eventually([&] { return appSec->becameAuthenticator(); }));
  EXPECT_EQ(calls("becomeAuthenticator"), 1) << "an authenticator once only";
  std::lock_guard<std::mutex> hold(coordinator->lock);
  ZTResult r;
  CSecPolicySpec spec(coordinator->authenticatorSpecs.front(), r);
  ZTContainer credential;
  ZTMemBlock v;
  ASSERT_FALSE(spec.getComplexCredential(credential).isError());
  ASSERT_FALSE(credential.getMemBlock(u"V", v).isError());
  EXPECT_TRUE(v == verifier);
  EXPECT_EQ(appSec->authenticateUnattended(salt, verifier).getCode(), ZTError::ePreconditionFailed)
      << "a second entry once set up";
}

TEST_F(AppSecTest, AttendedCustomerAuthenticatesToTheAuthenticatorAfterItWasAbsentThreeTimes) {
  zttest::LogLines log;
  authenticatorPresent();
  coordinator->script = {ZTError::eNotFound, ZTError::eNotFound, ZTError::eNotFound};
  auto appSec = make();
  ASSERT_FALSE(appSec->authenticate(secret).isError());
  EXPECT_TRUE(appSec->isSetup());
  EXPECT_EQ(log.count(u"{AppSec} couldn't find authenticator; sleeping and trying again"), 3);
  EXPECT_EQ(calls("createKeys"), 0);
  EXPECT_TRUE(tvqtest::eventually([&] { return member(10, me); }));

  ZTString base64(true);
  secret.toBase64(base64);
  std::lock_guard<std::mutex> hold(coordinator->lock);
  ASSERT_EQ(coordinator->specs.size(), 4u);
  ZTResult r;
  CSecPolicySpec spec(coordinator->specs.back(), r);
  ZTString credential;
  int32_t authenticator = 0;
  spec.getSimpleCredential(credential);
  spec.getAuthenticatorId(authenticator);
  EXPECT_EQ(credential, base64) << "the secret's base64 text is the credential";
  EXPECT_EQ(authenticator, 50);
  EXPECT_EQ(log.count(std::u16string(base64.c_str())), 0) << "the secret reached the log";
}

TEST_F(AppSecTest, AnEarlyAuthenticatorSelfJoinWaitsUntilTheRunIsSetUp) {
  zttest::LogLines log;
  authenticatorPresent();
  group(8, {50, me});  // seen before this participant is set up
  auto appSec = make();
  ASSERT_FALSE(appSec->authenticate(secret).isError());
  EXPECT_GE(log.count(u"not ready to become because (0,1,1,1)"), 1);
  EXPECT_TRUE(appSec->becameAuthenticator()) << "the end of the run tests again";
  EXPECT_EQ(calls("becomeAuthenticator"), 1);
}

TEST_F(AppSecTest, FatalAndTransientAnswersEndTheAttemptAtOnce) {
  for (ZTResultCode code : {ZTError::eNoAccess, ZTError::eVerifyFailed}) {
    SCOPED_TRACE(code);
    coordinator->script = {code};
    authenticatorPresent();
    auto appSec = make();
    EXPECT_EQ(appSec->authenticate(secret).getCode(), code);
    EXPECT_FALSE(appSec->isSetup());
  }
  EXPECT_EQ(calls("authenticate"), 2);
}

// The multicast session reports each present participant with its active flag set, which the
// participant manager keeps as joined and flagged: the run takes that as its own status too.
TEST_F(AppSecTest, AnOwnStatusReportedWithTheActiveFlagCountsAsPresent) {
  const std::vector<int32_t> ids{me}, statuses{0}, flags{1};
  const std::vector<int64_t> stamps{20};
  ASSERT_FALSE(participant.core->getParticipantManager()->participantStatusEvent(ids, statuses, flags, stamps).isError());
  bool joinedOnly = true;
  ASSERT_FALSE(participant.core->getParticipantManager()->isParticipantJoined(me, joinedOnly).isError());
  ASSERT_FALSE(joinedOnly);
  group(6, {me});
  auto appSec = make();
  EXPECT_FALSE(appSec->authenticateUnattended(ZTMemBlock("0123456789abcdef", 16), ZTMemBlock("verifier", 8)).isError());
  EXPECT_EQ(calls("createKeys"), 1);
}

TEST_F(AppSecTest, WithoutAnInitiatorTheRunGivesUpAtTheTimeLimit) {
  zttest::LogLines log;
  auto clock = std::make_shared<VirtualClock>();
  auto appSec = make(clock);
  EXPECT_EQ(appSec->authenticate(secret).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(log.count(u"{AppSec} timeout or session ended; unable to determine E2ESI"), 1);
  EXPECT_GE(clock->ticks.load(), static_cast<uint64_t>(CAppSec::kTimeLimitMs));
}

TEST_F(AppSecTest, SessionEndStopsTheWaitForTheInitiator) {
  auto appSec = make();
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    appSec->handleCoreEvent(CCoreEvent(CoreEventKind::eSessionStatus2));
  });
  EXPECT_EQ(appSec->authenticate(secret).getCode(), ZTError::eUnexpected);
  ender.join();
}

TEST_F(AppSecTest, AnAuthenticatorWithoutVerifierIsNotReadyToBecome) {
  zttest::LogLines log;
  group(6, {me});
  auto appSec = make();
  ZTMemBlock salt("0123456789abcdef", 16);
  ASSERT_FALSE(appSec->authenticateUnattended(salt, ZTMemBlock()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return log.count(u"not ready to become because (1,1,1,0)") >= 1; }));
  EXPECT_FALSE(appSec->becameAuthenticator());
  EXPECT_EQ(calls("becomeAuthenticator"), 0);
}

}  // namespace
