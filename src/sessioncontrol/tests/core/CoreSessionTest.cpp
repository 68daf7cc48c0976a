// The core session's start and stop, and the session manager's join, state and session events.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

// Fails the making of one part.
class FailingFactory : public CCoreSessionFactory {
 public:
  // A null part stands for a failed creation; the other parts still come from the base factory.
  std::shared_ptr<CCoreSettingsManager> makeSettingsManager(const CoreEnvironment&) override { return nullptr; }
};

// Records the order in which the managers and the thread were stopped.
class OrderFactory : public CCoreSessionFactory {
 public:
  // Holds the factory by reference, so the factory has to outlive the thread. The test declares
  // its factory before the core, which is therefore destroyed first.
  class Thread : public ZTWorkerThread {
   public:
    explicit Thread(OrderFactory& factory) : ZTWorkerThread(u"CCoreSession::_coreThread", 3), factory_(factory) {}
    // The entry is made before the base class stops the thread, so it marks when the stop was
    // asked for, not when it finished.
    ZTResult stop() override {
      factory_.stops.push_back("thread");
      return ZTWorkerThread::stop();
    }

   private:
    OrderFactory& factory_;
  };
  std::shared_ptr<ZTWorkerThread> makeCoreThread() override { return std::make_shared<Thread>(*this); }
  std::vector<std::string> stops;
};

// A core whose session refuses the join, as the first step of several failure paths.
struct RefusingJoin {
  // Ignores the arguments of createSession and hands out the one prepared session, so the test
  // holds the very object the core joins.
  class OneSession : public CRemotableObject<comm::mcapi::IMSessionProvider> {
   public:
    explicit OneSession(std::shared_ptr<corehub::HubSession> s) : s_(std::move(s)) {}
    ZTResult createSession(int64_t, const comm::mcapi::MParticipantInfo&, const ZTContainer&,
                           std::shared_ptr<comm::mcapi::IMSession>& out) override {
      out = s_;
      return ZTError::eNoError;
    }
    std::shared_ptr<corehub::HubSession> s_;
  };

  RefusingJoin(CoreFixture& fixture, Participant& participant)
      : session(std::make_shared<corehub::HubSession>(fixture.hub, comm::mcapi::MParticipantInfo())) {
    // The fault is set before the core is built, so the first join already meets it.
    session->faults.join = ZTError::eTimeout;
    auto one = std::make_shared<OneSession>(session);
    // Everything but the session provider comes from the fixture, including the participant's
    // coordinator. A test can therefore read from that coordinator whether this core called it.
    CoreEnvironment environment = fixture.environment(participant.coordinator);
    // Captures the provider by value: the environment's function keeps it alive after this
    // constructor returns.
    environment.findSessionProvider = [one](std::shared_ptr<comm::mcapi::IMSessionProvider>& out) {
      out = one;
      return ZTResult(ZTError::eNoError);
    };
    core = std::make_shared<CCoreSession>(environment);
    core->init();
  }
  // Runs for tests that stop after the failed join as well as for those that already left through
  // the session manager, so the core has to accept a leave in either case.
  ~RefusingJoin() { core->leave(); }

  std::shared_ptr<corehub::HubSession> session;
  std::shared_ptr<CCoreSession> core;
};

TEST(CoreSessionTest, FailedManagerCreationAnswers2004AndLeavesTheSessionUninitialised) {
  CoreFixture fixture;
  // No coordinator is needed, since init fails before anything could be joined.
  CCoreSession core(fixture.environment(nullptr), std::make_shared<FailingFactory>());
  const ZTResult r = core.init();
  EXPECT_EQ(r.getCode(), ZTError::eNoMemory);
  EXPECT_FALSE(core.isInitialised());
}

TEST(CoreSessionDeathTest, ManagerBeforeInitStops) {
  CoreFixture fixture;
  CCoreSession core(fixture.environment(nullptr));
  // The statement runs in a child process, so the test process itself goes on. The empty pattern
  // accepts whatever the child writes.
  EXPECT_DEATH(core.getSettingsManager(), "");
}

TEST(CoreSessionTest, GetInstanceAnswersTheSameObject) {
  EXPECT_EQ(&CCoreSession::getInstance(), &CCoreSession::getInstance());
}

TEST(CoreSessionTest, LeaveStopsTheCoreThreadAfterEveryManagerAndTheSessionIsLeft) {
  CoreFixture fixture;
  auto factory = std::make_shared<OrderFactory>();
  auto coordinator = std::make_shared<corehub::FakeCoordinator>();
  CCoreSession core(fixture.environment(coordinator), factory);
  ASSERT_FALSE(core.init().isError());
  int32_t id = 0;
  ASSERT_FALSE(core.getSessionManager()->join(comm::mcapi::MParticipantInfo(), joinParameters(), id).isError());
  // Securing gives the settings manager its shared space. Without this step the leave would have
  // no space to close, and the check of destroyedAfterLeave below would say nothing.
  ASSERT_FALSE(core.getSessionManager()->createKeys(ZTContainer()).isError());
  // Taken before the leave, because its counters and its listener list are read afterwards.
  const auto session = fixture.hub.sessions().at(0);
  EXPECT_FALSE(core.leave().isError());
  EXPECT_EQ(session->leaveCalls, 1);
  EXPECT_EQ(session->destroyedAfterLeave, 0) << "the settings' shared space closed after the session was left";
  EXPECT_TRUE(session->listeners().empty()) << "session and participant managers unregistered";
  EXPECT_TRUE(core.getSessionManager()->hasLeft());
  // Leaving does not undo init: the managers can still be asked for, as the line above does.
  EXPECT_TRUE(core.isInitialised());
  ASSERT_FALSE(factory->stops.empty());
  EXPECT_EQ(factory->stops.back(), "thread");
}

// The participant is added but not joined, so each test decides how far to take it. The recorder
// is registered before that, which makes the join's own event, kind 1, the first in its list.
class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    participant = &fixture.add();
    manager = participant->core->getSessionManager();
    int32_t id = 0;
    manager->registerListener(recorder, id);
  }
  CoreFixture fixture;
  Participant* participant = nullptr;
  std::shared_ptr<CCoreSessionManager> manager;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(SessionManagerTest, JoinRaisesJoinStartedAndSecuringReachesState4) {
  // With false the support joins without securing, which leaves the manager joined but not secured
  // until createKeys below takes it to state 4.
  ASSERT_FALSE(fixture.join(*participant, false).isError());
  EXPECT_EQ(participant->id, 1);
  EXPECT_TRUE(manager->isJoined());
  EXPECT_FALSE(manager->isSecured());
  EXPECT_EQ(manager->getSessionId(), 77);
  ASSERT_FALSE(manager->createKeys(ZTContainer()).isError());
  EXPECT_TRUE(manager->isSecured());
  EXPECT_EQ(manager->state(), 4);
  ASSERT_TRUE(recorder->awaitCount(1));
  EXPECT_EQ(recorder->kinds().front(), CoreEventKind::eSessionJoinStarted);
}

TEST_F(SessionManagerTest, StatusOneAfterLeaveKeepsStateSixAndRaisesNothing) {
  ASSERT_FALSE(fixture.join(*participant).isError());
  ASSERT_TRUE(recorder->awaitCount(1));
  ASSERT_FALSE(manager->leave().isError());
  // Called on the manager itself, because the leave has unregistered it from the session and a
  // report through the hub would not arrive.
  manager->sessionStatusEvent(1, 0);
  EXPECT_EQ(manager->state(), 6);
  EXPECT_FALSE(manager->isEnded());
  EXPECT_TRUE(manager->hasLeft());
  // Status 2 raises kind 5 in any state; as the listener's queue keeps order, it arriving alone
  // shows that status 1 raised nothing.
  manager->sessionStatusEvent(2, 0);
  ASSERT_TRUE(recorder->awaitCount(2));
  EXPECT_EQ(recorder->kinds(), (std::vector<int32_t>{1, 5}));
}

TEST_F(SessionManagerTest, SessionReportsBecomeSessionEvents) {
  ASSERT_FALSE(fixture.join(*participant).isError());
  // The events come in the order of the reports: after the 1 from the join, status 1 gives 4 and
  // the fatal error gives 6. Status 1 is also what makes isEnded true at the end.
  fixture.hub.reportSessionStatus(1);
  fixture.hub.reportFatalError();
  fixture.hub.reportEndpointSecurity(0);
  fixture.hub.reportEndpointSecurity(1);
  fixture.hub.reportEndpointSecurity(2);
  fixture.hub.reportEndpointSecurity(3);
  // The failed attempt below comes from the coordinator on this thread and not through the hub.
  // Waiting for the hub's events first fixes its place in the list.
  ASSERT_TRUE(recorder->awaitCount(6));
  participant->coordinator->attempts->failedAuthenticationAttempt(4);
  ASSERT_TRUE(recorder->awaitCount(7));
  EXPECT_EQ(recorder->kinds(), (std::vector<int32_t>{1, 4, 6, 2, 3, 7, 3}));
  EXPECT_TRUE(manager->isEnded());
}

// A session in another process delivers its events while the leave runs, and its leave and
// unregisterListener wait for them: the manager takes them without holding its lock over those calls.
TEST_F(SessionManagerTest, EventsDeliveredDuringTheSessionsLeaveAreTakenAtOnce) {
  ASSERT_FALSE(fixture.join(*participant).isError());
  const auto session = fixture.hub.sessions().at(0);
  std::vector<bool> delivered;
  // Kept here: a delivery still blocked would hold up its future's end inside the leave.
  std::vector<std::future<void>> events;
  // The session runs this once inside unregisterListener and once inside leave, hence two results.
  session->whileLeaving = [&] {
    // The event comes from another thread, as a real delivery would. If the leaving thread held
    // the manager's lock, the call could not finish, and the 20 second limit turns that into a
    // false instead of a hang.
    events.push_back(std::async(std::launch::async, [&] { manager->sessionEvent(0, 0, 0); }));
    delivered.push_back(events.back().wait_for(std::chrono::seconds(20)) == std::future_status::ready);
  };
  EXPECT_FALSE(manager->leave().isError());
  // The function refers to local vectors by reference, so it is removed before they go out of
  // scope.
  session->whileLeaving = nullptr;
  EXPECT_EQ(delivered, (std::vector<bool>{true, true})) << "unregisterListener, then leave";
}

TEST_F(SessionManagerTest, LeaveInStateZeroCallsNothing) {
  // Nothing was joined, so there is no session to leave and no coordinator to call. The second
  // leave below has to succeed just the same.
  EXPECT_FALSE(manager->leave().isError());
  EXPECT_TRUE(fixture.hub.sessions().empty());
  EXPECT_TRUE(participant->coordinator->callsMade().empty());
  EXPECT_FALSE(manager->leave().isError());
}

TEST_F(SessionManagerTest, AfterAFailedSessionJoinOnlyTheSessionsLeaveIsCalled) {
  RefusingJoin refusing(fixture, *participant);
  int32_t id = 0;
  const ZTResult r = refusing.core->getSessionManager()->join(comm::mcapi::MParticipantInfo(), joinParameters(), id);
  EXPECT_EQ(r.getCode(), ZTError::eTimeout);
  // A failed join does not fall back to state 0, and that is why the following leave still reaches
  // the session.
  EXPECT_EQ(refusing.core->getSessionManager()->state(), 1);
  EXPECT_FALSE(refusing.core->getSessionManager()->leave().isError());
  EXPECT_EQ(refusing.session->leaveCalls, 1);
  EXPECT_TRUE(participant->coordinator->callsMade().empty()) << "no coordinator was made, none is called";
}

TEST_F(SessionManagerTest, FailedCreateKeysStaysInStateThreeWithoutSecuringTheCore) {
  ASSERT_FALSE(fixture.join(*participant, false).isError());
  // Set after the join, so that only the securing step fails.
  participant->coordinator->secureResult = ZTError::eSomeError;
  EXPECT_TRUE(manager->createKeys(ZTContainer()).isError());
  EXPECT_EQ(manager->state(), 3);
  // The settings manager was not initialised: a setting stays pending, without a space.
  EXPECT_EQ(participant->core->getSharedCommandManager()->registerCommand(1, 0).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(SessionManagerTest, SecuringWithoutACoordinatorAnswers2021) {
  RefusingJoin refusing(fixture, *participant);
  const std::shared_ptr<CCoreSessionManager> failed = refusing.core->getSessionManager();
  int32_t id = 0;
  // The join fails at the session, before a coordinator is made. The three securing calls below
  // then find none, and none of them moves the state on from 1.
  ASSERT_TRUE(failed->join(comm::mcapi::MParticipantInfo(), joinParameters(), id).isError());
  EXPECT_EQ(failed->createKeys(ZTContainer()).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(failed->authenticate(ZTContainer()).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(failed->becomeAuthenticator(ZTContainer()).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(failed->state(), 1);
}

}  // namespace
