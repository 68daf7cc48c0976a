// The expert-information flow with a scripted broker (its login exchange through an SRP server)
// and a scripted launcher UI: the stored expert's information, the login and its statuses, a
// retried login, a lockout, another expert's login, a cancel, and the new access code; and the
// lapsed login (7403) that asks for the login again in a join.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "launcher/action/CAction.h"
#include "launcher/auth/UserAuthenticator.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/matchmaking/CMatchMakingManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/tests/broker/BrokerSrpServer.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::UICommand;

class ExpertInfoFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserAuthenticator::setBAT(u"");
    Preferences::setMachineKey(5);
    Preferences::setMachineSecret(u"machine-secret");
    Preferences::setExpertEmail(u"expert@example.org");
    Preferences::setExpertName(u"Old Name");
    Preferences::setExpertKey(55);
    Preferences::setAccess(true);
    scope_.broker->on(u"getExpertInfo", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      ZTContainer expert;
      expert.setString(u"ExpertEmail", u"expert@example.org");
      expert.setString(u"ExpertName", u"New Name");
      r.setContainerArray(u"ExpertList", std::vector<ZTContainer>{expert});
      return ZTResult(ZTError::eNoError);
    });
    scope_.broker->on(u"createBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      ZTResult r = server_.step(true, in, out);
      out.setInt64(u"BATKey", 1);
      return r;
    });
    scope_.broker->on(u"initBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      const int32_t code = failures_ > 0 ? failureCode_ : 2000;
      if (failures_ > 0) {
        --failures_;
        if (lockout_ > 0) out.setInt32(u"MinutesLockedOutFor", lockout_);
        return ZTResult(code);
      }
      return server_.step(false, in, out);
    });
    scope_.broker->on(u"finishBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      ZTResult r = server_.step(false, in, out);
      out.setString(u"BAT", u"ticket-9");
      return r;
    });
    setAccessCodeStore([this](const ZTString& code) {
      std::lock_guard<std::mutex> lock(mutex_);
      stored_ = code;
      return ZTResult(ZTError::eNoError);
    });
    ui_->script = [this](const UICommand& c, IUICustomerLauncherListener& l) {
      if (c.id == 30) {
        if (cancelLogin_) {
          l.actionCancelledEvent(30);
          return;
        }
        ZTContainer login;
        login.setString(u"Email", loginEmail_);
        login.setString(u"Password", u"pw-right");
        l.verifyLoginEvent(login);
      } else if (c.id == 60) {
        ZTContainer answer;
        answer.setString(u"AccessCode", u"4321");
        l.USVerifyChangeAccessCodeEvent(answer);
      }
    };
  }
  void TearDown() override {
    setAccessCodeStore(nullptr);
    UserAuthenticator::setBAT(u"");
  }
  void run(int32_t kind) {
    auto a = std::make_shared<CAction>();
    a->setAction(kind);
    a->params().setBool(u"UIRunning", true);
    CMatchMakingManager manager(9);
    manager.setListener(&outcomes_);
    manager.setUIClient(ui_);
    ASSERT_FALSE(manager.setAction(a).isError());
    manager.performAction();
  }
  std::vector<int32_t> ids() {
    std::vector<int32_t> out;
    for (const UICommand& c : ui_->commands()) out.push_back(c.id);
    return out;
  }
  std::vector<int32_t> loginStatuses() {
    std::vector<int32_t> out;
    for (const UICommand& c : ui_->commands()) {
      int32_t s = -1;
      if (c.id == 31 && !c.payload.getInt32(u"LoginStatus", s).isError()) out.push_back(s);
    }
    return out;
  }

  tvqtest::SysRoot root_;
  launchertest::FakeBrokerScope scope_;
  BrokerInterface pool_;
  launchertest::BrokerSrpServer server_{"pw-right"};
  std::shared_ptr<launchertest::FakeLauncherUI> ui_ = std::make_shared<launchertest::FakeLauncherUI>();
  launchertest::OutcomeRecorder outcomes_;
  std::atomic<int32_t> failures_{0};
  int32_t failureCode_ = 7401;
  int32_t lockout_ = 0;
  bool cancelLogin_ = false;
  const char16_t* loginEmail_ = u"expert@example.org";
  std::mutex mutex_;
  ZTString stored_;
};

TEST_F(ExpertInfoFlowTest, TheStoredExpertLogsInAndSetsANewAccessCode) {
  run(12);
  EXPECT_EQ(ids(), (std::vector<int32_t>{30, 31, 60, 61}));
  EXPECT_EQ(loginStatuses(), (std::vector<int32_t>{0}));
  EXPECT_EQ(stored_, u"4321");
  ZTString name;
  Preferences::getExpertName(name);
  EXPECT_EQ(name, u"New Name");
  int32_t status = -1;
  for (const UICommand& c : ui_->commands())
    if (c.id == 61) c.payload.getInt32(u"Status", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(UserAuthenticator::getBAT(), u"ticket-9");
}

// A rejected login (7400, 7401, 7404) asks for the login again; a lockout reports its minutes and
// ends the flow.
TEST_F(ExpertInfoFlowTest, ARejectedLoginAsksAgainAndALockoutEnds) {
  struct Case {
    int32_t code;
    int32_t lockout;
    std::vector<int32_t> ids;
    std::vector<int32_t> statuses;
  } cases[] = {{7401, 0, {30, 31, 30, 31, 60, 61}, {3, 0}},
               {7404, 0, {30, 31, 30, 31, 60, 61}, {3, 0}},
               {7402, 10, {30, 31}, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto script = ui_->script;
    ui_ = std::make_shared<launchertest::FakeLauncherUI>();
    ui_->script = script;
    failures_ = 1;
    failureCode_ = c.code;
    lockout_ = c.lockout;
    run(12);
    EXPECT_EQ(ids(), c.ids);
    EXPECT_EQ(loginStatuses(), c.statuses);
    if (c.lockout > 0) {
      int32_t minutes = 0;
      for (const UICommand& cmd : ui_->commands())
        if (cmd.id == 31) cmd.payload.getInt32(u"LockOutMinutes", minutes);
      EXPECT_EQ(minutes, 10);
    }
  }
}

TEST_F(ExpertInfoFlowTest, AnotherExpertsLoginOnlyTellsTheUI) {
  loginEmail_ = u"other@example.org";
  run(12);
  EXPECT_EQ(ids(), (std::vector<int32_t>{30, 31, 70}));
  EXPECT_TRUE(stored_.empty());
}

TEST_F(ExpertInfoFlowTest, ACancelledLoginIsReportedAndWithoutStoredValuesNothingIsAsked) {
  cancelLogin_ = true;
  run(12);
  EXPECT_EQ(ids(), (std::vector<int32_t>{30}));
  EXPECT_NE(outcomes_.summary().find(u"actionCancelled 12"), std::u16string::npos) << std::string(outcomes_.summary().begin(), outcomes_.summary().end());

  Preferences::clearUnattendedSettings();
  ui_ = std::make_shared<launchertest::FakeLauncherUI>();
  int before = 0;
  for (const auto& r : scope_.broker->requests()) before += r.method == u"getExpertInfo" ? 1 : 0;
  run(12);
  int after = 0;
  for (const auto& r : scope_.broker->requests()) after += r.method == u"getExpertInfo" ? 1 : 0;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(ui_->commands().empty());
}

// A join refused because the expert's login has lapsed (7403) asks for the login again.
TEST_F(ExpertInfoFlowTest, ALapsedLoginInAJoinAsksForTheLoginAgain) {
  std::atomic<int> joins{0};
  scope_.broker->on(u"joinMeeting", [&](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    if (joins++ == 0) return ZTResult(7403);
    r.setInt64(u"SessionId", 1);
    return ZTResult(ZTError::eNoError);
  });
  auto script = ui_->script;
  ui_->script = [script](const UICommand& c, IUICustomerLauncherListener& l) {
    if (c.id == 27) {
      ZTContainer key;
      key.setInt64(u"MeetingID", 123);
      l.verifyMeetingIdEvent(key);
      return;
    }
    script(c, l);
  };
  run(CAction::eJoin);
  const std::vector<int32_t> got = ids();
  EXPECT_NE(std::find(got.begin(), got.end(), 30), got.end());
  EXPECT_EQ(loginStatuses(), (std::vector<int32_t>{0}));
  EXPECT_EQ(joins.load(), 2);
}

}  // namespace
