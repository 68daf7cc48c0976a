// The session slot and the broker-action threads: one session at a time in slot 0, an unattended
// setup beside it, the end of the last session signalled once, and the joined session handed to
// its in-session manager until that returns.
#include "launcher/action/CBrokerActionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "runtime/sync/ZTEvent.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::FakeLauncherUI;

class FakeInSession final : public IInSessionManager {
 public:
  explicit FakeInSession(ZTEvent& release) : release_(release) {}
  ZTResult sessionJoined(const ZTContainer& reply) override {
    reply.getInt64(u"SessionId", sessionId);
    release_.wait(-1);
    return ZTError::eNoError;
  }
  ZTResultCode canExit(bool) override { return ZTStatus::eNo; }
  ZTResult relayCommand(int32_t id) override { return note(id, u""); }
  ZTResult relayCommand(int32_t id, bool value) override { return note(id, value ? u"true" : u"false"); }
  ZTResult relayCommand(int32_t id, const ZTContainer& value) override {
    int32_t status = -1;
    int64_t key = 0;
    ZTString name;
    value.getInt32(u"Status", status);
    value.getInt64(u"ExpertKey", key);
    value.getString(u"Name", name);
    return note(id, ZTString::formatFromString(u"%d/%lld/%s", status, static_cast<long long>(key), name.c_str()));
  }
  // What the relays carried, one "id payload" line each.
  std::vector<ZTString> relays() {
    std::lock_guard<std::mutex> lock(mutex_);
    return relays_;
  }
  int64_t sessionId = 0;
  int32_t failingId = -1;

 private:
  ZTResult note(int32_t id, const ZTString& payload) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      relays_.push_back(ZTString::formatFromString(u"%d %s", id, payload.c_str()));
    }
    if (onRelay) return onRelay(id);
    return id == failingId ? ZTResult(ZTError::eNotFound) : ZTResult(ZTError::eNoError);
  }

 public:
  // Runs inside every relay, as session control's own work would.
  std::function<ZTResult(int32_t id)> onRelay;

 private:
  ZTEvent& release_;
  std::mutex mutex_;
  std::vector<ZTString> relays_;
};

class CBrokerActionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.setBrokerActionListener(&outcomes_);
    manager_.setUIClient(ui_);
    manager_.setThreadDyingListener([this](int32_t index) {
      std::lock_guard<std::mutex> lock(mutex_);
      dying_.push_back(index);
    });
  }
  std::vector<int32_t> dying() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dying_;
  }
  static std::shared_ptr<CAction> action(int32_t kind, bool ui = true) {
    auto a = std::make_shared<CAction>();
    a->setAction(kind);
    a->params().setBool(u"UIRunning", ui);
    a->params().setString(u"HAT", u"hat-1");
    return a;
  }
  bool perform(int32_t kind, bool ui = true) { return manager_.performAction(action(kind, ui), u"bat", ZTContainer()); }
  void answerKeyPrompt() {
    ui_->script = [](const launchertest::UICommand& c, IUICustomerLauncherListener& l) {
      if (c.id != 27) return;
      ZTContainer answer;
      answer.setInt64(u"MeetingID", 123);
      l.verifyMeetingIdEvent(answer);
    };
    scope_.broker->on(u"joinMeeting", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      r.setInt64(u"SessionId", 4242);
      return ZTResult(ZTError::eNoError);
    });
  }

  tvqtest::SysRoot root_;
  launchertest::FakeBrokerScope scope_;
  BrokerInterface pool_;
  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
  launchertest::OutcomeRecorder outcomes_;
  std::mutex mutex_;
  std::vector<int32_t> dying_;
  CBrokerActionManager manager_;
};

// While a join waits for its key in slot 0 a second join is refused, an unattended setup still
// runs beside it, and a second setup is refused while the first runs.
TEST_F(CBrokerActionManagerTest, OneSessionInSlotZeroAndOneSetupBesideIt) {
  EXPECT_EQ(manager_.canExit(false), ZTStatus::eYes);
  ZTEvent unentitled(nullptr, 1);
  scope_.broker->on(u"unentitleExpert", [&](const ZTContainer&, ZTContainer&, ZTMemBlock&) {
    unentitled.wait(-1);
    return ZTResult(ZTError::eNoError);
  });

  ASSERT_TRUE(perform(CAction::eJoin));
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(27) == 1; }));
  EXPECT_EQ(manager_.sessionCount(), 1);
  EXPECT_FALSE(perform(CAction::eJoin));
  EXPECT_FALSE(perform(CAction::eUnattendedRequest));
  EXPECT_EQ(manager_.canExit(false), ZTStatus::eNo);

  ASSERT_TRUE(perform(CAction::eRemoveUnattended));
  ASSERT_TRUE(tvqtest::eventually([&] {
    for (const auto& r : scope_.broker->requests())
      if (r.method == u"unentitleExpert") return true;
    return false;
  }));
  EXPECT_FALSE(perform(CAction::eRemoveUnattended));
  unentitled.set();
  ASSERT_EQ(manager_.setupUnattendedClosed().wait(10000).getCode(), ZTError::eNoError);
  EXPECT_EQ(manager_.sessionCount(), 1);

  manager_.abortFlows(1);
  ASSERT_EQ(manager_.allSessionsClosed().wait(10000).getCode(), ZTError::eNoError);
  EXPECT_EQ(manager_.allSessionsClosed().wait(0).getCode(), ZTError::eTimeout);
  EXPECT_TRUE(tvqtest::eventually([&] { return dying() == std::vector<int32_t>{9, 0}; }));
  EXPECT_EQ(outcomes_.summary(), u"unattendedRemoved, actionEnded 15, actionEnded 2");
  EXPECT_TRUE(perform(CAction::eJoin));
}

TEST_F(CBrokerActionManagerTest, KindsWithoutAThreadAreRefused) {
  for (int32_t kind : {0, 1, 17, 19, 25}) EXPECT_FALSE(perform(kind)) << kind;
  EXPECT_EQ(manager_.sessionCount(), 0);
  EXPECT_EQ(manager_.allSessionsClosed().wait(0).getCode(), ZTError::eNoError);
}

// The joined session stays in its slot until the in-session manager returns.
TEST_F(CBrokerActionManagerTest, AJoinedSessionIsHeldByItsInSessionManager) {
  ZTEvent release(nullptr, 1);
  std::shared_ptr<FakeInSession> session;
  manager_.setInSessionFactory([&](const ZTContainer&, int32_t index) {
    EXPECT_EQ(index, 0);
    session = std::make_shared<FakeInSession>(release);
    return session;
  });
  answerKeyPrompt();
  ASSERT_TRUE(perform(CAction::eJoin));
  ASSERT_TRUE(tvqtest::eventually([&] { return manager_.inSession(); }));
  EXPECT_EQ(session->sessionId, 4242);
  EXPECT_EQ(manager_.canExit(false), ZTStatus::eNo);
  EXPECT_FALSE(perform(CAction::eJoin));
  release.set();
  ASSERT_EQ(manager_.allSessionsClosed().wait(10000).getCode(), ZTError::eNoError);
  EXPECT_EQ(outcomes_.summary(), u"sessionJoined, actionEnded 2");
  EXPECT_TRUE(tvqtest::eventually([&] { return dying() == std::vector<int32_t>{0}; }));
}

// Each notice reaches the running session as its session-control command with its payload; the
// expert's prompt answers the session's failure, and with no session running the prompt and the
// leave have nothing to go to.
TEST_F(CBrokerActionManagerTest, NoticesReachTheRunningSessionAsItsCommands) {
  ZTContainer prompt;
  prompt.setString(u"Name", u"prompt");
  EXPECT_EQ(manager_.remoteUINotice(prompt).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(manager_.endSession().getCode(), ZTError::eSomeError);

  ZTEvent release(nullptr, 1);
  std::shared_ptr<FakeInSession> session;
  manager_.setInSessionFactory([&](const ZTContainer&, int32_t) {
    session = std::make_shared<FakeInSession>(release);
    return session;
  });
  answerKeyPrompt();
  ASSERT_TRUE(perform(CAction::eJoin));
  ASSERT_TRUE(tvqtest::eventually([&] { return manager_.inSession(); }));
  ZTContainer record;
  record.setInt32(u"Status", 6);
  manager_.unattendedRequestStatus(10, 55);
  manager_.statusRecordNotice(record);
  manager_.setupInProgressNotice(true, true);
  manager_.setupInProgressNotice(false, true);
  manager_.uiStartedNotice(true);
  manager_.uiStartedNotice(false);
  manager_.rebootNotice(true);
  manager_.rebootNotice(false);
  EXPECT_FALSE(manager_.remoteUINotice(prompt).isError());
  EXPECT_FALSE(manager_.endSession().isError());
  const std::vector<ZTString> expected = {u"19 10/55/", u"18 6/0/", u"15 true", u"16 ", u"6 ", u"7 ",
                                          u"11 ", u"12 ", u"20 -1/0/prompt", u"4 "};
  EXPECT_EQ(session->relays(), expected);
  session->failingId = 20;
  EXPECT_EQ(manager_.remoteUINotice(prompt).getCode(), ZTError::eNotFound);
  release.set();
  ASSERT_EQ(manager_.allSessionsClosed().wait(10000).getCode(), ZTError::eNoError);
}

// Session control may answer a relay only after another of its threads has reported back to the
// manager (a leave during its authentication, which holds session control's lock): the relay
// must not hold the manager's lock meanwhile.
TEST_F(CBrokerActionManagerTest, ARelayLetsTheSessionReportBackMeanwhile) {
  ZTEvent release(nullptr, 1);
  std::shared_ptr<FakeInSession> session;
  manager_.setInSessionFactory([&](const ZTContainer&, int32_t) {
    session = std::make_shared<FakeInSession>(release);
    session->onRelay = [this](int32_t) {
      auto reported = std::make_shared<ZTEvent>(nullptr, 1);
      std::thread([this, reported] {
        manager_.sessionLeaveEvent(0);
        reported->set();
      }).detach();
      return reported->wait(tvqtest::kLongMs);
    };
    return session;
  });
  answerKeyPrompt();
  ASSERT_TRUE(perform(CAction::eJoin));
  ASSERT_TRUE(tvqtest::eventually([&] { return manager_.inSession(); }));
  EXPECT_FALSE(manager_.endSession().isError());
  manager_.unattendedRequestStatus(3, 55);
  EXPECT_TRUE(manager_.anyClosing());
  release.set();
  ASSERT_EQ(manager_.allSessionsClosed().wait(10000).getCode(), ZTError::eNoError);
}

// A joined session that gets no in-session manager still gives its slot back.
TEST_F(CBrokerActionManagerTest, AJoinWithoutAnInSessionManagerFreesTheSlot) {
  answerKeyPrompt();
  ASSERT_TRUE(perform(CAction::eJoin));
  ASSERT_EQ(manager_.allSessionsClosed().wait(10000).getCode(), ZTError::eNoError);
  EXPECT_EQ(manager_.sessionCount(), 0);
  EXPECT_TRUE(tvqtest::eventually([&] { return dying() == std::vector<int32_t>{0}; }));
}

// Going away while a flow waits for the customer ends that flow instead of waiting for ever.
TEST_F(CBrokerActionManagerTest, DestroyingTheManagerEndsAWaitingFlow) {
  auto manager = std::make_unique<CBrokerActionManager>();
  manager->setUIClient(ui_);
  ASSERT_TRUE(manager->performAction(action(CAction::eJoin), u"bat", ZTContainer()));
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(27) == 1; }));
  manager.reset();
  EXPECT_FALSE(ui_->listening());
}

}  // namespace
