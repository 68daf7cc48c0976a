// Matchmaking from the action to its outcome, with a scripted broker and a scripted launcher UI:
// joining by support key (the prompt's statuses, the attempt limit, a wrong build), the
// unattended request (approval answers, a stop during the prompt, polling and its time-out, a
// withdrawn request) and host authentication leading to the removal of unattended support.
#include "launcher/matchmaking/CMatchMakingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/storage/Preferences.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::FakeLauncherUI;
using launchertest::UICommand;

class MatchMakingTest : public ::testing::Test {
 protected:
  std::shared_ptr<CAction> action(int32_t kind, const ZTContainer& params) {
    auto a = std::make_shared<CAction>();
    a->setAction(kind);
    a->params() = params;
    return a;
  }
  static ZTContainer withUi() {
    ZTContainer p;
    p.setBool(u"UIRunning", true);
    return p;
  }
  static ZTContainer unattendedRequest() {
    ZTContainer p = withUi();
    p.setBool(u"IsUserPresent", true);
    p.setString(u"HAT", u"hat-1");
    p.setInt64(u"ExpertKey", 55);
    p.setBool(u"AlreadyAcceptedRequest", false);
    p.setString(u"ExpertEmail", u"expert@example.org");
    return p;
  }
  // Runs the action's flow to its end on this thread.
  void run(const std::shared_ptr<CAction>& a) {
    CMatchMakingManager manager(0);
    manager.setListener(&outcomes_);
    manager.setUIClient(ui_);
    manager.setClock(clock_);
    ASSERT_FALSE(manager.setAction(a).isError());
    EXPECT_FALSE(manager.performAction().isError());
  }
  int32_t requests(const char16_t* method) {
    int32_t n = 0;
    for (const auto& r : scope_.broker->requests()) n += r.method == method ? 1 : 0;
    return n;
  }
  const launchertest::BrokerRequest* lastRequest(const char16_t* method) {
    requests_ = scope_.broker->requests();
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
      if (it->method == method) return &*it;
    return nullptr;
  }
  // The UI answers every support-key prompt with this key.
  void answerKeyPrompt(int64_t key) {
    ui_->script = [key](const UICommand& c, IUICustomerLauncherListener& l) {
      if (c.id != 27) return;
      ZTContainer answer;
      answer.setInt64(u"MeetingID", key);
      l.verifyMeetingIdEvent(answer);
    };
  }
  void answerApproval(int32_t answer) {
    ui_->script = [answer](const UICommand& c, IUICustomerLauncherListener& l) {
      if (c.id == 65) l.USShowConnectionPromptEvent(answer);
    };
  }
  void pollFindsSession(int64_t meetingId) {
    scope_.broker->on(u"pollForSessionJoin", [meetingId](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      r.setInt64(u"MeetingID", meetingId);
      return ZTResult(ZTError::eNoError);
    });
  }

  tvqtest::SysRoot root_;
  launchertest::FakeBrokerScope scope_;
  BrokerInterface pool_;
  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
  std::shared_ptr<launchertest::FakeFlowClock> clock_ = std::make_shared<launchertest::FakeFlowClock>();
  launchertest::OutcomeRecorder outcomes_;
  std::vector<launchertest::BrokerRequest> requests_;
};

// A failed key is reported on the prompt with the status its code maps to, and the customer is
// asked again; the next key joins.
TEST_F(MatchMakingTest, AFailedKeyShowsItsStatusAndAsksAgain) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {{7201, 2}, {7202, 3}, {7203, 3}, {2024, 5}, {7001, 4}};
  for (const auto& [code, status] : cases) {
    SCOPED_TRACE(code);
    launchertest::OutcomeRecorder outcomes;
    auto joins = std::make_shared<std::atomic<int>>(0);
    scope_.broker->on(u"joinMeeting", [joins, code = code](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      if ((*joins)++ == 0) return ZTResult(code);
      r.setInt64(u"SessionId", 4242);
      return ZTResult(ZTError::eNoError);
    });
    ui_ = std::make_shared<FakeLauncherUI>();
    answerKeyPrompt(123456);
    CMatchMakingManager manager(0);
    manager.setListener(&outcomes);
    manager.setUIClient(ui_);
    manager.setAction(action(CAction::eJoin, withUi()));
    manager.performAction();

    std::vector<int32_t> statuses;
    for (const UICommand& c : ui_->commands()) {
      int32_t s = -1;
      if (c.id == 29 && !c.payload.getInt32(u"Status", s).isError()) statuses.push_back(s);
    }
    // asking, failed, asking, joined
    EXPECT_EQ(statuses, (std::vector<int32_t>{0, status, 0, 1}));
    EXPECT_EQ(ui_->count(27), 2);
    ASSERT_EQ(outcomes.summary(), u"sessionJoined, actionEnded 2");
    int64_t key = 0, session = 0;
    outcomes.outcomes()[0].payload.getInt64(u"MeetingID", key);
    outcomes.outcomes()[0].payload.getInt64(u"SessionId", session);
    EXPECT_EQ(key, 123456);
    EXPECT_EQ(session, 4242);
  }
}

// Ten wrong keys end the join; the count starts afresh for the next flow of the same process.
TEST_F(MatchMakingTest, TheTenthWrongKeyEndsTheJoinInEachFlow) {
  scope_.broker->on(u"joinMeeting", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7201); });
  answerKeyPrompt(999);
  run(action(CAction::eJoin, withUi()));
  EXPECT_EQ(requests(u"joinMeeting"), 10);
  EXPECT_EQ(outcomes_.summary(), u"sessionJoinError, actionEnded 2");

  run(action(CAction::eJoin, withUi()));
  EXPECT_EQ(requests(u"joinMeeting"), 20);
  EXPECT_EQ(outcomes_.summary(), u"sessionJoinError, actionEnded 2, sessionJoinError, actionEnded 2");
}

TEST_F(MatchMakingTest, AKeyCancelledOnThePromptEndsTheAction) {
  ui_->script = [](const UICommand& c, IUICustomerLauncherListener& l) {
    if (c.id == 27) l.actionCancelledEvent(27);
  };
  run(action(CAction::eJoin, withUi()));
  EXPECT_EQ(requests(u"joinMeeting"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionCancelled 2, actionEnded 2");
}

TEST_F(MatchMakingTest, NoUiEndsTheJoinWithoutAsking) {
  run(action(CAction::eJoin, ZTContainer()));
  EXPECT_TRUE(ui_->commands().empty());
  EXPECT_EQ(outcomes_.summary(), u"actionEnded 2");
}

// A session that needs another build fetches that build's version information.
TEST_F(MatchMakingTest, AWrongBuildAsksForTheVersionInformation) {
  scope_.broker->on(u"joinMeeting", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    r.setInt32(u"Build", 311);
    return ZTResult(7207);
  });
  scope_.broker->on(u"getVersionInfo", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    r.setString(u"Url", u"https://example.org/311");
    return ZTResult(ZTError::eNoError);
  });
  answerKeyPrompt(4711);
  run(action(CAction::eJoin, withUi()));
  const auto* request = lastRequest(u"getVersionInfo");
  ASSERT_NE(request, nullptr);
  int32_t build = 0;
  request->params.getInt32(u"Build", build);
  EXPECT_EQ(build, 311);
  ASSERT_EQ(outcomes_.summary(), u"wrongBuild, actionEnded 2");
  int64_t key = 0;
  outcomes_.outcomes()[0].payload.getInt64(u"MeetingID", key);
  EXPECT_EQ(key, 4711);
}

TEST_F(MatchMakingTest, AFailedRejoinAfterARebootReportsTheReasonWithoutAsking) {
  scope_.broker->on(u"joinMeeting", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7201); });
  ZTContainer params = withUi();
  params.setInt32(u"RestartReason", 1);
  auto a = action(CAction::eJoin, params);
  a->setMeetingID(31337);
  run(a);
  EXPECT_EQ(ui_->count(27), 0);
  ASSERT_EQ(outcomes_.summary(), u"sessionJoinError, actionEnded 2");
  int32_t reason = 0;
  outcomes_.outcomes()[0].payload.getInt32(u"RestartReason", reason);
  EXPECT_EQ(reason, 1);
}

// The customer's answer to an expert's request: 0 and 2 accept, 1 refuses.
TEST_F(MatchMakingTest, TheApprovalAnswerAcceptsOrRefuses) {
  struct Case {
    int32_t answer;
    bool accepted;
  };
  for (const Case& c : {Case{0, true}, Case{2, true}, Case{1, false}}) {
    SCOPED_TRACE(c.answer);
    launchertest::FakeBrokerScope scope;
    ui_ = std::make_shared<FakeLauncherUI>();
    answerApproval(c.answer);
    scope.broker->on(u"pollForSessionJoin", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      r.setInt64(u"MeetingID", 8080);
      return ZTResult(ZTError::eNoError);
    });
    launchertest::OutcomeRecorder outcomes;
    CMatchMakingManager manager(0);
    manager.setListener(&outcomes);
    manager.setUIClient(ui_);
    manager.setClock(clock_);
    manager.setAction(action(CAction::eUnattendedRequest, unattendedRequest()));
    manager.performAction();

    std::vector<std::u16string> methods;
    for (const auto& r : scope.broker->requests()) methods.push_back(r.method);
    ASSERT_FALSE(methods.empty());
    EXPECT_EQ(methods[0], u"acceptConnection");
    bool accepted = !c.accepted;
    int32_t reason = -1;
    scope.broker->requests()[0].params.getBool(u"Accepted", accepted);
    scope.broker->requests()[0].params.getInt32(u"RejectReason", reason);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(reason, c.accepted ? 0 : 1);
    if (c.accepted) {
      EXPECT_EQ(methods, (std::vector<std::u16string>{u"acceptConnection", u"pollForSessionJoin", u"joinMeeting"}));
      EXPECT_EQ(outcomes.summary(), u"sessionJoined, actionEnded 14");
    } else {
      EXPECT_EQ(methods.size(), 1u);
      EXPECT_EQ(outcomes.summary(), u"actionCancelled 14, actionEnded 14");
    }
  }
}

// Stopping the launcher while the customer is asked never counts as the customer's consent.
TEST_F(MatchMakingTest, AStopDuringTheApprovalPromptRefuses) {
  CMatchMakingManager manager(0);
  manager.setListener(&outcomes_);
  manager.setUIClient(ui_);
  manager.setClock(clock_);
  manager.setAction(action(CAction::eUnattendedRequest, unattendedRequest()));
  std::thread flow([&] { manager.performAction(); });
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(65) == 1; }));
  manager.abortFlow(0);
  flow.join();
  ASSERT_EQ(requests(u"acceptConnection"), 1);
  bool accepted = true;
  lastRequest(u"acceptConnection")->params.getBool(u"Accepted", accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(requests(u"pollForSessionJoin"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionCancelled 14, actionEnded 14");
}

TEST_F(MatchMakingTest, AnAbortWithCancelOneEndsTheWaitingPromptAtOnce) {
  CMatchMakingManager manager(0);
  manager.setListener(&outcomes_);
  manager.setUIClient(ui_);
  manager.setAction(action(CAction::eJoin, withUi()));
  std::thread flow([&] { manager.performAction(); });
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(27) == 1; }));
  manager.abortFlow(1);
  flow.join();
  EXPECT_EQ(requests(u"joinMeeting"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionEnded 2");
  EXPECT_FALSE(ui_->listening());
}

// A flow that was to start after its thread was told to go ends at once instead of waiting.
TEST_F(MatchMakingTest, AShutdownBeforeTheFlowBeginsEndsItUnasked) {
  CMatchMakingManager manager(0);
  manager.setListener(&outcomes_);
  manager.setUIClient(ui_);
  manager.setAction(action(CAction::eJoin, withUi()));
  manager.shutdown();
  manager.performAction();
  EXPECT_EQ(requests(u"joinMeeting"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionEnded 2");
}

// A session that does not come within the minute ends the request; the clock is the flow's own.
TEST_F(MatchMakingTest, PollingGivesUpAfterSixtySeconds) {
  pollFindsSession(-1);
  answerApproval(0);
  run(action(CAction::eUnattendedRequest, unattendedRequest()));
  // One poll a second from the first second on, none at the sixtieth.
  EXPECT_EQ(requests(u"pollForSessionJoin"), 59);
  EXPECT_EQ(requests(u"joinMeeting"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionCancelled 14, actionEnded 14");
}

TEST_F(MatchMakingTest, ARequestWithdrawnWhilePollingClosesThePrompt) {
  scope_.broker->on(u"pollForSessionJoin", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7701); });
  answerApproval(0);
  run(action(CAction::eUnattendedRequest, unattendedRequest()));
  EXPECT_EQ(ui_->count(71), 1);
  EXPECT_EQ(requests(u"joinMeeting"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionCancelled 14, actionEnded 14");
}

TEST_F(MatchMakingTest, ARequestRemovedDuringThePromptEndsIt) {
  CMatchMakingManager manager(0);
  manager.setListener(&outcomes_);
  manager.setUIClient(ui_);
  manager.setAction(action(CAction::eUnattendedRequest, unattendedRequest()));
  std::thread flow([&] { manager.performAction(); });
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(65) == 1; }));
  manager.notifyMatchMakingEvent(1);
  flow.join();
  EXPECT_EQ(ui_->count(71), 1);
  EXPECT_EQ(requests(u"acceptConnection"), 0);
  EXPECT_EQ(outcomes_.summary(), u"actionCancelled 14, actionEnded 14");
}

TEST_F(MatchMakingTest, ACustomerWhoCannotBeAskedStartsTheSession) {
  ui_->canShowApproval = false;
  pollFindsSession(8080);
  run(action(CAction::eUnattendedRequest, unattendedRequest()));
  EXPECT_EQ(ui_->count(65), 0);
  EXPECT_EQ(requests(u"joinMeeting"), 1);
  EXPECT_EQ(outcomes_.summary(), u"sessionJoined, actionEnded 14");
}

// The broker's codes for a host it no longer serves remove unattended support; others do not.
TEST_F(MatchMakingTest, HostAuthenticationCodesThatRemoveUnattendedSupport) {
  struct Case {
    int32_t code;
    int32_t state;
    bool removed;
  };
  for (const Case& c : {Case{7101, 6, true}, Case{7705, 6, true}, Case{7709, 6, true}, Case{2024, 2, false},
                        Case{7001, 2, false}, Case{2000, 1, false}}) {
    SCOPED_TRACE(c.code);
    launchertest::FakeBrokerScope scope;
    ASSERT_FALSE(Preferences::setMachineKey(77).isError());
    Preferences::setMachineSecret(u"secret");
    Preferences::setExpertEmail(u"expert@example.org");
    Preferences::setExpertName(u"Expert");
    Preferences::setExpertKey(55);
    Preferences::setAccess(true);
    scope.broker->on(u"authenticateHost", [code = c.code](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      r.setString(u"HAT", u"hat-2");
      r.setString(u"PresenceDomain", u"presence.local");
      return ZTResult(code);
    });
    ZTContainer params;
    params.setString(u"HAT", u"hat-2");
    launchertest::OutcomeRecorder outcomes;
    CMatchMakingManager manager(9);
    manager.setListener(&outcomes);
    manager.setAction(action(CAction::eAuthenticateHost, params));
    manager.performAction();

    int32_t unentitles = 0;
    for (const auto& r : scope.broker->requests()) unentitles += r.method == u"unentitleExpert" ? 1 : 0;
    EXPECT_EQ(unentitles, c.removed ? 1 : 0);
    ASSERT_FALSE(outcomes.outcomes().empty());
    int32_t state = 0;
    outcomes.outcomes()[0].payload.getInt32(u"SetupState", state);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(outcomes.summary(), c.removed ? u"unattendedSetup, unattendedRemoved, actionEnded 11"
                                            : u"unattendedSetup, actionEnded 11");
    EXPECT_EQ(Preferences::hasUnattendedSetup(), !c.removed);
  }
}

TEST_F(MatchMakingTest, RemovingUnattendedSupportUnentitlesTheStoredExpert) {
  Preferences::setMachineKey(77);
  Preferences::setExpertKey(55);
  ZTContainer params;
  params.setString(u"HAT", u"hat-3");
  run(action(CAction::eRemoveUnattended, params));
  const auto* request = lastRequest(u"unentitleExpert");
  ASSERT_NE(request, nullptr);
  int64_t expert = 0;
  bool unregister = false;
  request->params.getInt64(u"ExpertKey", expert);
  request->params.getBool(u"Unregister", unregister);
  EXPECT_EQ(expert, 55);
  EXPECT_TRUE(unregister);
  EXPECT_EQ(outcomes_.summary(), u"unattendedRemoved, actionEnded 15");
}

}  // namespace
