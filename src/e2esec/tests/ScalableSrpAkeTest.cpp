// The coordinator end to end over an in-process session: the first participant creates the keys
// and serves, the others authenticate by SRP and receive its associations; failed attempts, the
// attempt limit, time-outs, leaving during an authentication, and the coordinator's own states.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "e2esec/ScalableSrpAke.h"
#include "e2esec/auth/MSA.h"
#include "e2esec/control/SecControl.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "e2esec/tests/SecurityFixture.h"
#include "e2esec/tests/SecurityHub.h"
#include "e2esec/transport/AuthTransport.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqEventually.h"

namespace e2esec {
namespace {

using namespace e2esectest;

// Four coordinators share one in-process hub, each with its own participant. Participant 1 creates
// the keys and becomes the authenticator; the others call authenticate, which blocks until the
// associations have arrived or the attempt has failed. The attempt listener is registered with
// participant 1 alone, so it hears the serving side's view. Tests that need a silent authenticator
// stop after createKeys and leave out becomeAuthenticator.
class Coordinators : public ::testing::Test {
 protected:
  void SetUp() override {
    // Being in group 3 lets all four authenticate whether or not the session is still in its grace
    // period.
    for (int32_t id = 1; id <= 4; ++id) hub.groups[3]->members.insert(id);
    for (int32_t id = 1; id <= 4; ++id) {
      // Participant 1 runs on system time and the others on clocks of their own, so a test can
      // speed up one waiting side without touching the authenticator.
      ake[id] = std::make_shared<ScalableSrpAke>(id == 1 ? E2EClock::system() : clocks[id].clock());
      ASSERT_FALSE(ake[id]->init(hub.at(id)).isError());
      ASSERT_FALSE(ake[id]->afterJoin(id).isError());
    }
    ASSERT_FALSE(ake[1]->registerListener(attempts).isError());
  }
  void TearDown() override {
    // Also reaches a coordinator that a test has already made leave, so a repeated beforeLeave has
    // to do no harm.
    for (auto& [id, coordinator] : ake) coordinator->beforeLeave();
  }
  // Participant 1 holds the keys and serves.
  void serve(const CSecPolicySpec& policy) {
    // The keys come first, because an authenticator hands out the associations made here. The test
    // enters participant 1 in groups 7 and 8 itself before it starts to serve.
    ASSERT_FALSE(ake[1]->createKeys(asContainer(policy)).isError());
    hub.groups[7]->members.insert(1);
    hub.groups[8]->members.insert(1);
    ASSERT_FALSE(ake[1]->becomeAuthenticator(asContainer(policy)).isError());
  }
  ZTResultCode authenticate(int32_t id, const char16_t* secret) {
    return ake[id]->authenticate(asContainer(securityPolicy(id, 1, secret))).getCode();
  }
  // Same policies and key bytes for the SPI in both sessions.
  static bool sameSa(HubParticipant& a, HubParticipant& b, int32_t spi) {
    uint32_t ap = 0, ai = 0, bp = 0, bi = 0;
    ZTMemBlockPtr ak, aik, bk, bik;
    // A failed look-up on either side counts as different, and the return here keeps the null key
    // pointers from being dereferenced below.
    if (a.getSA(spi, ap, ak, ai, aik).isError() || b.getSA(spi, bp, bk, bi, bik).isError()) return false;
    return ap == bp && ai == bi && bytesOf(*ak) == bytesOf(*bk) && bytesOf(*aik) == bytesOf(*bik);
  }

  SecurityHub hub{4};
  // Declared before the coordinators and so destroyed after them. A std::map does not move its
  // elements, so a clock stays where it is while others are added.
  std::map<int32_t, TestClock> clocks;
  std::map<int32_t, std::shared_ptr<ScalableSrpAke>> ake;
  std::shared_ptr<AttemptRecorder> attempts = std::make_shared<AttemptRecorder>();
};

TEST_F(Coordinators, ParticipantsAuthenticateAndReceiveTheSessionsAssociations) {
  serve(securityPolicy(1, 1, u"open sesame"));
  // The creator of the keys makes SPIs 1 and 2 and sets them as its session's defaults.
  EXPECT_EQ(hub.at(1)->defaults, std::make_pair(1, 2));
  std::vector<uint8_t> spis;
  hub.at(1)->getSPIs(spis);
  EXPECT_EQ(spis, std::vector<uint8_t>({1, 2}));

  // Two at once, as participants of a real session do.
  auto second = std::async(std::launch::async, [&] { return authenticate(2, u"open sesame"); });
  // std::launch::async forces a thread for each. With the default policy a call could be deferred
  // until get(), and the two would then run one after the other.
  auto third = std::async(std::launch::async, [&] { return authenticate(3, u"open sesame"); });
  EXPECT_EQ(second.get(), ZTError::eNoError);
  EXPECT_EQ(third.get(), ZTError::eNoError);
  for (const int32_t id : {2, 3}) {
    EXPECT_TRUE(sameSa(*hub.at(1), *hub.at(id), 1)) << id;
    EXPECT_TRUE(sameSa(*hub.at(1), *hub.at(id), 2)) << id;
    EXPECT_TRUE(hub.groups[7]->members.contains(id)) << id;
    // The authenticatee sets no defaults of its own.
    EXPECT_EQ(hub.at(id)->defaults, std::make_pair(0, 0));
  }
  // The listener hears of an attempt on the authenticator's side, possibly after authenticate has
  // returned to the other participant, so the test waits for both reports.
  EXPECT_TRUE(tvqtest::eventually([&] { return attempts->heard().size() == 2; }));
  for (const auto& [id, ok] : attempts->heard()) EXPECT_TRUE(ok) << id;
}

TEST_F(Coordinators, AWrongSecretFailsUntilTheLimitAndThenNoFurtherAttemptIsServed) {
  serve(securityPolicy(1, 1, u"right"));
  EXPECT_EQ(authenticate(2, u"wrong"), ZTError::eNoAccess);
  EXPECT_EQ(authenticate(2, u"wrong"), ZTError::eNoAccess);
  // The third failure is the one that reaches the limit, and it already answers eTooMany in place
  // of eNoAccess.
  EXPECT_EQ(authenticate(2, u"wrong"), ZTError::eTooMany);
  EXPECT_TRUE(tvqtest::eventually([&] { return attempts->heard().size() == 3; }));
  for (const auto& [id, ok] : attempts->heard()) {
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(ok);
  }
  std::vector<uint8_t> spis;
  hub.at(2)->getSPIs(spis);
  EXPECT_TRUE(spis.empty());
  // The guesses are used up: the right secret is not served either, and the wait runs out.
  clocks[2].fast = true;
  // An attempt that is not served gets no reply, so it ends as a time-out and not as a refusal.
  // The fast clock keeps the wait short.
  EXPECT_EQ(authenticate(2, u"right"), ZTError::eTimeout);
  // The unserved attempt is neither counted as a failure nor reported to the listener: both
  // figures stay at 3.
  EXPECT_EQ(ake[1]->securityControl()->failedAttempts(2), 3);
  EXPECT_EQ(attempts->heard().size(), 3u);
  // Another participant is still served.
  EXPECT_EQ(authenticate(3, u"right"), ZTError::eNoError);
}

TEST_F(Coordinators, ASilentAuthenticatorEndsTheWaitAfterMoreThanThirtySeconds) {
  // Keys exist, but nobody has become authenticator, so participant 2's request goes unanswered.
  ASSERT_FALSE(ake[1]->createKeys(asContainer(securityPolicy(1, 1, u"s"))).isError());
  clocks[2].fast = true;
  const int64_t start = clocks[2].now();
  EXPECT_EQ(authenticate(2, u"s"), ZTError::eTimeout);
  // Measured on participant 2's own clock, the one its wait runs on, so the real duration is much
  // shorter.
  EXPECT_GT(clocks[2].now() - start, 30);
}

TEST_F(Coordinators, LeavingDuringAnAuthenticationEndsIt) {
  ASSERT_FALSE(ake[1]->createKeys(asContainer(securityPolicy(1, 1, u"s"))).isError());
  auto waiting = std::async(std::launch::async, [&] { return authenticate(2, u"s"); });
  // Waits until the authenticatee's control exists. Without this, beforeLeave could run before the
  // authentication has begun, and there would be nothing to interrupt.
  ASSERT_TRUE(tvqtest::eventually([&] {
    const auto control = ake[2]->securityControl();
    return control && control->getAuthenticateeControl();
  }));
  ASSERT_FALSE(ake[2]->beforeLeave().isError());
  EXPECT_EQ(waiting.get(), ZTError::eEnd);
  EXPECT_FALSE(ake[2]->isJoined());
  // After leaving, the coordinator answers as one that was never initialised does, so joining
  // again needs more than afterJoin.
  EXPECT_EQ(ake[2]->afterJoin(2).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(Coordinators, AnAuthenticateeRefusedAtTheLimitHearsItInTheBatchAndIsBusy) {
  CSecPolicySpec policy = securityPolicy(1, 1, u"s");
  // With room for one authenticatee, the connection placed below is enough to have participant 2
  // refused. The short batch interval brings that refusal quickly.
  policy.setMaxConcurrentAuthenticatees(1);
  policy.setDeferMessageBatchIntervalMS(1);
  serve(policy);
  // A conversation that holds the only place.
  const auto transport = ake[1]->transport();
  auto msa = std::make_shared<MSA>();
  ASSERT_FALSE(msa->init(hub.at(1)).isError());
  // The connection is built by hand and never carries a conversation. It is entered under
  // participant 4 and number 9, the same pair it was initialised with, and merely takes up the
  // place.
  auto holder = std::make_shared<AuthTransportConnection>();
  ASSERT_FALSE(holder->init(transport.get(), transport->channelSet(), msa, 1, 4, 9, AuthTransportConnection::kPeerParticipant,
                            false)
                   .isError());
  ASSERT_FALSE(transport->_setTransportConnection(4, 9, holder).isError());

  // eBusy shows that the refusal reached participant 2; had it been lost, the call would have
  // ended as a time-out.
  EXPECT_EQ(authenticate(2, u"s"), ZTError::eBusy);
  std::vector<uint8_t> spis;
  hub.at(2)->getSPIs(spis);
  EXPECT_TRUE(spis.empty());
}

TEST_F(Coordinators, PolicyVersionsAndJoinStates) {
  zttest::LogLines log;
  for (const int32_t version : {1, 4}) {
    CSecPolicySpec policy = securityPolicy(1, 1, u"s");
    policy.setVersion(version);
    EXPECT_EQ(ake[1]->createKeys(asContainer(policy)).getCode(), ZTError::eUnexpected) << version;
  }
  EXPECT_EQ(log.count(u"illegal policy version (1)"), 1);
  EXPECT_EQ(log.count(u"illegal policy version (4)"), 1);
  EXPECT_EQ(ake[1]->createKeys(ZTContainer()).getCode(), ZTError::eNotFound) << "no version";
  // The version is checked before any key is made, so the refused calls leave no association
  // behind.
  std::vector<uint8_t> spis;
  hub.at(1)->getSPIs(spis);
  EXPECT_TRUE(spis.empty());

  // SetUp has already joined participant 1; a second join is refused and logged.
  EXPECT_EQ(ake[1]->afterJoin(1).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(log.count(u"Security already joined"), 1);
  // There is room for one listener, and it can be removed only by passing that same object: a
  // different recorder gives eNotFound.
  EXPECT_EQ(ake[1]->registerListener(std::make_shared<AttemptRecorder>()).getCode(), ZTError::eTooMany);
  EXPECT_EQ(ake[1]->unregisterListener(std::make_shared<AttemptRecorder>()).getCode(), ZTError::eNotFound);
  EXPECT_FALSE(ake[1]->unregisterListener(attempts).isError());

  // An uninitialised coordinator refuses to join or to create keys, but beforeLeave succeeds, so
  // clean-up code may call it in any state.
  ScalableSrpAke fresh;
  EXPECT_EQ(fresh.afterJoin(5).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(fresh.createKeys(asContainer(securityPolicy(5, 1, u"s"))).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(fresh.init(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(fresh.beforeLeave().isError());

  // Version 2 lifts the attempt limit in the copy the coordinator uses.
  CSecPolicySpec two = securityPolicy(1, 1, u"s");
  two.setVersion(2);
  ASSERT_FALSE(ake[1]->createKeys(asContainer(two)).isError());
  // createKeys works on the container made from this policy and leaves the object here as it was,
  // so the check is run on it directly to see the limit become -1.
  ASSERT_FALSE(ScalableSrpAke::_checkAndUpdatePolicy(two).isError());
  int32_t attemptsAllowed = 0;
  two.getMaxAttemptsPerAuthenticatee(attemptsAllowed);
  EXPECT_EQ(attemptsAllowed, -1);
}

}  // namespace
}  // namespace e2esec
