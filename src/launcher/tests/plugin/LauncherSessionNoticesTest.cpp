// What the launcher plug-in tells a running session (the unattended status, status records, a
// setup in progress, the expert's prompts, the leave on exit), and what it keeps from the outcomes
// of a setup and a host authentication; driven through the plug-in with the fixture's fake session
// control and a fake launcher UI.
#include <gtest/gtest.h>

#include <atomic>

#include "launcher/action/CAction.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/tests/broker/BrokerSrpServer.h"
#include "launcher/tests/plugin/LauncherNoticesFixture.h"
#include "launcher/tests/plugin/ServiceFakes.h"
#include "testsupport/TvqEventually.h"

namespace {

using launchertest::FakeLauncherUI;
using launchertest::kNoticeJoinLine;
using launchertest::kNoticeStartLine;
using launchertest::LauncherNoticesTest;
using launchertest::LauncherSessionEventsTest;


// The user's exit and the service's stop during a session ask its session control to leave; the
// launcher goes once session control has left, also where unattended support would keep it.
TEST_F(LauncherNoticesTest, AnExitDuringASessionAsksSessionControlToLeave) {
  struct Case {
    const char* what;
    bool service, unattended;
  } cases[] = {{"the user's exit", false, false}, {"the user's exit, unattended", false, true},
               {"the service's stop", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launchertest::FakeBrokerScope scope;
    const int32_t leavesBefore = times(4);
    CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
    joinSession(launcher, scope.broker.get());
    if (c.unattended) launcher.setUnattendedStatus(3, false, false);
    if (c.service) launcher.serviceStop();
    else launcher.uiExitEvent();
    ASSERT_TRUE(tvqtest::eventually([&] { return times(4) == leavesBefore + 1; })) << "session control is told to leave";
    EXPECT_EQ(launcher.stoppedItself().wait(0).getCode(), ZTError::eTimeout) << "the session goes first";
    sessionPlugin_->control->listener()->leaveEvent();
    ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
    stop(launcher);
  }
}

// The unattended status, a status record, a setup in progress and the expert's prompt reach the
// running session as its commands 19, 18, 15/16 and 20; a prompt the session refuses is a failure.
TEST_F(LauncherNoticesTest, TheSetupsNoticesReachTheSessionAsItsCommands) {
  Preferences::setExpertKey(55);
  Preferences::setUserName(u"anna");
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  joinSession(launcher);

  launcher.setUnattendedStatus(10, false, false);
  ASSERT_TRUE(sent(19));
  int64_t key = 0;
  payload(19).getInt64(u"ExpertKey", key);
  EXPECT_EQ(status(payload(19)), 10);
  EXPECT_EQ(key, 55);

  launcher.setUnattendedStatus(6, true, true);
  ASSERT_TRUE(sent(18));
  bool provided = false;
  payload(18).getBool(u"CredentialsProvided", provided);
  EXPECT_EQ(status(payload(18)), 6);
  EXPECT_TRUE(provided);
  EXPECT_EQ(text(payload(18), u"CustomerUserName"), u"anna");

  launcher.uiActionCancelledEvent(62);
  EXPECT_EQ(status(payload(18)), 2) << "no new stored password";

  launcher.setupInProgressEvent(true, true);
  EXPECT_TRUE(sent(15));
  EXPECT_TRUE(sessionPlugin_->control->flag(15));
  launcher.setupInProgressEvent(false, false);
  EXPECT_TRUE(sent(16));

  ZTContainer prompt;
  prompt.setInt32(u"CmdId", 23);
  EXPECT_FALSE(launcher.sendRemoteUIEvent(prompt).isError());
  int32_t id = 0;
  payload(20).getInt32(u"CmdId", id);
  EXPECT_EQ(id, 23);
  sessionPlugin_->control->failingCommand = 20;
  EXPECT_TRUE(launcher.sendRemoteUIEvent(prompt).isError());

  endSession(launcher);
  stop(launcher);
}

// A setup the expert asks for during the session shows its login on the expert's side and waits
// for the answer, which comes back through the session (it ended at its first prompt before).
TEST_F(LauncherNoticesTest, AnInSessionSetupGetsPastItsFirstPrompt) {
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  joinSession(launcher);
  scope_.broker->on(u"createBAT", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7400); });
  ZTContainer expert;
  expert.setString(u"Email", u"ed@example.org");
  expert.setString(u"FirstName", u"Ed");
  expert.setString(u"LastName", u"Stone");
  sessionPlugin_->control->listener()->setupUnattendedEvent(expert);
  ASSERT_TRUE(sent(20));
  int32_t id = 0;
  payload(20).getInt32(u"CmdId", id);
  EXPECT_EQ(id, 23) << "the login prompt";
  EXPECT_TRUE(launcher.setupRunning());

  ZTContainer login, answer;
  login.setString(u"Email", u"ed@example.org");
  login.setString(u"Password", u"wrong");
  answer.setBool(u"IsCmd", false);
  answer.setInt32(u"EventId", 12);
  answer.setContainer(u"Info", login);
  sessionPlugin_->control->listener()->remoteUIEvent(answer);
  // The broker refuses the password: the login goes back to the expert with its status.
  ASSERT_TRUE(tvqtest::eventually([&] {
    ZTContainer info;
    payload(20).getContainer(u"Info", info);
    return info.isMember(u"StatusInfo") == ZTStatus::eYes;
  }));
  ZTContainer again;
  payload(20).getContainer(u"Info", again);
  EXPECT_NE(again.isMember(u"Password"), ZTStatus::eYes);
  EXPECT_TRUE(launcher.setupRunning());

  // The session's go-ahead puts the approval to the customer; the expert's cancel of a password
  // update tells the launcher UI and ends the setup's in-progress notice.
  sessionPlugin_->control->listener()->screenPlaybackBlockedEvent(true);
  EXPECT_EQ(ui_->count(57), 1) << "the customer's approval";
  const int32_t ended = times(16);
  sessionPlugin_->control->listener()->cancelPasswordPrivacyUpdateEvent();
  EXPECT_EQ(ui_->count(66), 1);
  EXPECT_EQ(times(16), ended + 1);

  endSession(launcher);
  stop(launcher);
}

// The expert logs in during the session: the setup's answer to the login is its next call, made
// from within the login's report on the broker worker. The setup ends with the session: the
// launcher drops it (a copy of its services goes with it).
TEST_F(LauncherNoticesTest, AnInSessionSetupGoesOnFromItsLoginAndGoesWithTheSession) {
  LauncherServices s = noticeServices(kNoticeJoinLine);
  const auto held = std::make_shared<int>(0);
  s.unattendedSetup.computerName = [held](ZTString& name) {
    name = u"ANNA-PC";
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  joinSession(launcher);
  std::atomic<bool> companiesAsked{false};
  launchertest::BrokerSrpServer server("right");
  for (const char16_t* step : {u"createBAT", u"initBAT", u"finishBAT"})
    scope_.broker->on(step, [&server, step](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      const bool last = ZTString(step).equals(u"finishBAT") == ZTStatus::eYes;
      const ZTResult r = server.step(ZTString(step).equals(u"createBAT") == ZTStatus::eYes, in, out);
      if (!last) out.setInt64(u"BATKey", 77);
      if (last && !r.isError()) out.setString(u"BAT", u"bat-1");
      return r;
    });
  scope_.broker->on(u"getOptions", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  scope_.broker->on(u"getCompanies", [&](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    companiesAsked = true;
    r.setContainerArray(u"Companies", std::vector<ZTContainer>(1));
    return ZTResult(ZTError::eNoError);
  });
  const long copies = held.use_count();
  ZTContainer expert;
  expert.setString(u"Email", u"ed@example.org");
  sessionPlugin_->control->listener()->setupUnattendedEvent(expert);
  ASSERT_TRUE(launcher.setupRunning());
  EXPECT_EQ(held.use_count(), copies + 1) << "the setup's copy of the services";
  ZTContainer login, answer;
  login.setString(u"Email", u"ed@example.org");
  login.setString(u"Password", u"right");
  answer.setBool(u"IsCmd", false);
  answer.setInt32(u"EventId", 12);
  answer.setContainer(u"Info", login);
  const int32_t inProgress = times(15);
  sessionPlugin_->control->listener()->remoteUIEvent(answer);
  ASSERT_TRUE(tvqtest::eventually([&] { return companiesAsked.load(); }));
  ASSERT_TRUE(tvqtest::eventually([&] { return times(15) > inProgress; })) << "the companies' report";

  endSession(launcher);
  EXPECT_FALSE(launcher.setupRunning());
  EXPECT_EQ(held.use_count(), copies) << "the setup is gone";
  stop(launcher);
}

UnattendedSetupInfo noticeFinishedSetup() {
  UnattendedSetupInfo done;
  done.setSetupState(eSetupDone);
  done.setInitialSetup(true);
  done.setMachineKey(int64_t{91});
  done.setMachineSecret(ZTString(u"machine-secret"));
  done.setExpertKey(int64_t{17});
  done.setExpertEmail(ZTString(u"expert@example.org"));
  done.setExpertName(ZTString(u"Expert"));
  done.setAccessCode(ZTString());
  done.setSalt(ZTMemBlock("salt", 4));
  done.setVerifier(ZTMemBlock("verifier", 8));
  done.setKey1(ZTString(u"key-1"));
  done.setEncryptedCredentials(ZTString(u"wrapped"));
  done.setUserName(ZTString(u"anna"));
  done.setKDRN(true);
  return done;
}

// A setup that brought its verifier without an access code keeps the verifier as it is, with the
// password-privacy credentials and the management flag; the launcher UI and the customer hear of
// the new support. Credentials without a user name, or an empty verifier, store nothing.
TEST_F(LauncherNoticesTest, AFinishedSetupKeepsItsVerifierCredentialsAndKdrn) {
  Preferences::setPasswordPrivacyInvalid(true);
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
  startReady(launcher);
  launcher.unattendedSetupDoneEvent(noticeFinishedSetup(), true);
  ASSERT_EQ(stored_.size(), 1u);
  EXPECT_EQ(stored_[0].first, ZTMemBlock("salt", 4));
  EXPECT_EQ(stored_[0].second, ZTMemBlock("verifier", 8));
  ZTString user;
  bool kdrn = false, invalid = true;
  Preferences::getUserName(user);
  Preferences::getIsKdrn(kdrn);
  Preferences::getPasswordPrivacyInvalid(invalid);
  EXPECT_EQ(user, u"anna");
  EXPECT_TRUE(kdrn);
  EXPECT_FALSE(invalid);
  EXPECT_EQ(PasswordPrivacyManager::hasPasswordPrivacy().getCode(), ZTStatus::eYes);
  EXPECT_TRUE(uiBool(72)) << "password privacy enabled";
  EXPECT_EQ(uiInt(41), 0) << "the first setup's information";
  EXPECT_TRUE(launcher.unattendedSetUp());

  // A launcher UI (re)initialised later hears that the credentials are stored and, once they no
  // longer log the customer on, is told so.
  Preferences::setPasswordPrivacyInvalid(true);
  const int32_t before72 = ui_->count(72), before41 = ui_->count(41);
  ASSERT_FALSE(launcher.launchUICustomerLauncher().isError());
  EXPECT_EQ(ui_->count(72), before72 + 1);
  EXPECT_TRUE(uiBool(72));
  EXPECT_EQ(ui_->count(41), before41 + 1);
  EXPECT_EQ(uiInt(41), 1) << "the stored credentials are invalid";
  stop(launcher);

  PasswordPrivacyManager::clearPasswordPrivacy();
  Preferences::setUserName(u"");
  stored_.clear();
  launchertest::FakeBrokerScope scope;
  CLauncherCustomerPlugin second(noticeServices(kNoticeStartLine));
  startReady(second, scope.broker.get());
  UnattendedSetupInfo partial = noticeFinishedSetup();
  partial.setUserName(ZTString());
  partial.setSalt(ZTMemBlock());
  second.unattendedSetupDoneEvent(partial, true);
  EXPECT_TRUE(stored_.empty()) << "an empty salt would wipe the stored verifier";
  EXPECT_EQ(PasswordPrivacyManager::hasPasswordPrivacy().getCode(), ZTStatus::eNo);
  stop(second);
}

// Stored credentials that no longer log the customer on: the customer they belong to is told,
// "PPInvalid" is set and timer 10 retries hourly until new credentials arrive, which the session
// hears of.
TEST_F(LauncherNoticesTest, InvalidCredentialsAreShownAndRetriedUntilNewOnesArrive) {
  Preferences::setUserName(u"ANNA");
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  joinSession(launcher);
  sessionPlugin_->control->listener()->logonWithCredentialsFailedEvent();
  bool invalid = false;
  Preferences::getPasswordPrivacyInvalid(invalid);
  EXPECT_TRUE(invalid);
  EXPECT_EQ(uiInt(41), 1);
  EXPECT_EQ(timers_->delay(10), 3600000);

  ZTContainer update;
  update.setString(u"CredentialsKey1", u"key-2");
  update.setString(u"EncryptedCredentials", u"wrapped-2");
  update.setString(u"CustomerUserName", u"anna");
  launcher.credentialsUpdateDoneEvent(update);
  EXPECT_EQ(timers_->delay(10), -1);
  Preferences::getPasswordPrivacyInvalid(invalid);
  EXPECT_FALSE(invalid);
  EXPECT_EQ(PasswordPrivacyManager::hasPasswordPrivacy().getCode(), ZTStatus::eYes);
  EXPECT_EQ(status(payload(18)), 0);
  EXPECT_EQ(text(payload(18), u"CustomerUserName"), u"anna");
  PasswordPrivacyManager::clearPasswordPrivacy();

  endSession(launcher);
  stop(launcher);
}

// In the service a host authentication makes the service start by itself; a failed setup makes
// it start by hand again, unless unattended support was set up before.
TEST_F(LauncherNoticesTest, TheServicesStartModeFollowsTheSetupsOutcome) {
  std::vector<int32_t> modes;
  LauncherServices s = noticeServices(kNoticeStartLine);
  s.isRunningAsService = [] { return true; };
  PlatformServices& p = s.platform;
  p.isLocalSystem = [] { return true; };
  p.startedByService = [] { return true; };
  p.reboot = [] { return false; };
  p.consoleSession = [](uint32_t&) { return false; };  // nobody logged on: no launcher UI
  p.setServiceStartType = [&](int32_t type) {
    modes.push_back(type);
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  // Without stored unattended support the start leaves the service to be started on demand.
  EXPECT_EQ(modes, std::vector<int32_t>{CLauncherPlatform::kStartManually});
  modes.clear();
  UnattendedSetupInfo failed;
  failed.setSetupState(eSetupDeclined);
  launcher.unattendedSetupEvent(failed);
  EXPECT_EQ(modes, std::vector<int32_t>{CLauncherPlatform::kStartManually});
  UnattendedSetupInfo authenticated;
  authenticated.setSetupState(eSetupHostAuthenticated);
  authenticated.setInitialSetup(false);
  launcher.unattendedSetupEvent(authenticated);
  launcher.unattendedSetupEvent(failed);
  EXPECT_EQ(modes, (std::vector<int32_t>{CLauncherPlatform::kStartManually, CLauncherPlatform::kStartAutomatic}));
  stop(launcher);
}

// A restart after a reboot that left no rejoin record has nothing to rejoin, and says so (it
// answered success).
TEST_F(LauncherNoticesTest, LoadingARejoinRecordThatIsMissingFails) {
  CLauncherCustomerPlugin::deleteRejoinRecord();
  CLauncherCustomerPlugin launcher(noticeServices(""));
  EXPECT_EQ(launcher.loadRejoinRecord().getCode(), ZTError::eNotFound);
  EXPECT_FALSE(launcher.unattendedSession());
  EXPECT_EQ(launcher.customerId(), 0);
}

}  // namespace

namespace {

// The customer counts as present while the launcher UI says the computer was used in the last
// 900,000 ms (a negative time too); when it cannot tell, as away.
TEST_F(LauncherNoticesTest, TheUserIsPresentUpToFifteenIdleMinutes) {
  struct Case {
    int64_t idleMs;
    bool present;
  } cases[] = {{120000, true}, {900000, true}, {900001, false}, {-5, true}, {FakeLauncherUI::kNoIdleTime, false}};
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
  EXPECT_FALSE(launcher.userPresent()) << "no launcher UI";
  launcher.setUIClient(ui_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idleMs);
    ui_->idleMs = c.idleMs;
    EXPECT_EQ(launcher.userPresent(), c.present);
  }
  launcher.setUIClient(nullptr);
}

}  // namespace

namespace {

// While a session runs the gateway-address and version timers are held; they run again once the
// session has ended. The session learns at its start that no unattended support is set up.
TEST_F(LauncherNoticesTest, TimersWaitWhileASessionRunsAndItLearnsTheStatus) {
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  joinSession(launcher);
  ASSERT_TRUE(tvqtest::eventually([&] { return timers_->held() == std::set<int32_t>{0, 2}; }));
  ASSERT_TRUE(tvqtest::eventually([&] { return sent(19); }));
  EXPECT_EQ(status(payload(19)), 10);
  endSession(launcher);
  ASSERT_TRUE(tvqtest::eventually([&] { return timers_->held().empty(); }));
  stop(launcher);
}

// The user's exit without a session ends the launcher also where stored unattended support would
// keep it.
TEST_F(LauncherNoticesTest, TheUsersExitOutranksStoredUnattendedSupport) {
  Preferences::setMachineKey(77);
  Preferences::setMachineSecret(u"secret");
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
  startReady(launcher);
  launcher.uiExitEvent();
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  stop(launcher);
}

}  // namespace

namespace {

// With unattended support set up the broker hears that the machine is in a session once it has
// joined, and that it is free again once the session's plug-in has stopped.
TEST_F(LauncherNoticesTest, TheBrokerHearsTheMachineIsFreeWhenTheSessionStops) {
  scope_.broker->on(u"setStatus", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  launcher.setUnattendedStatus(3, false, false);
  joinSession(launcher);
  // The reports so far, and whether the last said "in session".
  auto reports = [&](bool& lastBusy) {
    int32_t count = 0;
    for (const launchertest::BrokerRequest& r : scope_.broker->requests()) {
      if (r.method != u"setStatus") continue;
      ++count;
      r.params.getBool(u"InSession", lastBusy);
    }
    return count;
  };
  bool busy = true;
  ASSERT_TRUE(tvqtest::eventually([&] { return reports(busy) >= 1; })) << "the join's report";
  const int32_t before = reports(busy);
  endSession(launcher);
  ASSERT_TRUE(tvqtest::eventually([&] { return reports(busy) > before; }));
  EXPECT_FALSE(busy);
  stop(launcher);
}

}  // namespace

namespace {

// The customer UI plug-in's interface, recording the commands it is sent.
class FakeCustomerUI final : public CRemotableObject<IUICustomer> {
 public:
  ZTResult registerListener(const std::shared_ptr<IUICustomerListener>&) override { return ZTError::eNoError; }
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerListener>&) override { return ZTError::eNoError; }
  ZTResult dispatchCommand(const int32_t& id) override { return take(std::to_string(id)); }
  ZTResult dispatchCommand(const int32_t& id, int32_t v) override { return take(std::to_string(id) + " " + std::to_string(v)); }
  ZTResult dispatchCommand(const int32_t& id, int64_t) override { return take(std::to_string(id)); }
  ZTResult dispatchCommand(const int32_t& id, bool) override { return take(std::to_string(id)); }
  ZTResult dispatchCommand(const int32_t& id, const ZTString&) override { return take(std::to_string(id)); }
  ZTResult dispatchCommand(const int32_t& id, const std::set<int32_t>&) override { return take(std::to_string(id)); }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer&) override { return take(std::to_string(id)); }
  ZTResult dispatchQuery(const int32_t&, int32_t&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int64_t&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, bool&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, ZTString&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, std::set<int32_t>&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int32_t, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int64_t, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, bool, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const ZTString&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const std::set<int32_t>&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const ZTContainer&, ZTContainer&) override { return ZTError::eNotFound; }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  ZTResult take(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(line);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

class FakeCustomerUIPlugin final : public CRemotableObject<IPlugin> {
 public:
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != UICustomerIpc::kInterfaceId) return ZTError::eInvalidType;
    out = ui;
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeCustomerUI> ui = std::make_shared<FakeCustomerUI>();
};

}  // namespace

namespace {

// After the join the customer's session UI is started (27), hears the chat the session asks for
// (10), and is let go when the session's plug-in stops.
TEST_F(LauncherNoticesTest, TheCustomerUIStartsAfterTheJoinAndGoesWithTheSession) {
  auto plugin = std::make_shared<FakeCustomerUIPlugin>();
  LauncherServices s = noticeServices(kNoticeJoinLine);
  s.getPlugin = [&](const ZTString& name, std::shared_ptr<IPlugin>& out) {
    if (!(name == u"UICUSTOMER")) return ZTResult(ZTError::eNotFound);
    out = plugin;
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  joinSession(launcher);
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.customerUIHeld(); }));
  launcher.activateChat(5);
  EXPECT_EQ(plugin->ui->commands(), (std::vector<std::string>{"27", "10 5"}));
  endSession(launcher);
  ASSERT_TRUE(tvqtest::eventually([&] { return !launcher.customerUIHeld(); }));
  stop(launcher);
}

}  // namespace
