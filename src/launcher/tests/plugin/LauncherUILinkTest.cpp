// The launcher UI's unattended-support events through the listener the launcher registers with the
// launcher UI plug-in (a fake launcher UI behind a fake plug-in; in a session, the notices
// fixture's), the UI's release and the setup it ends, and what meets the launcher's stop: a UI
// retry, and host authentications that bind to presence while the stop unbinds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/broker/BrokerInterface.h"
#include "launcher/presence/CPresenceManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "launcher/tests/plugin/LauncherNoticesFixture.h"
#include "launcher/tests/plugin/LauncherPluginFixture.h"
#include "launcher/tests/presence/PresenceFakes.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqEventually.h"

namespace launchertest {
namespace {

constexpr const char* kStartLine = "RDLAddress=127.0.0.1&RDLPort=443";

class LauncherUILinkTest : public LauncherPluginTest {
 protected:
  LauncherServices uiServices() {
    LauncherServices s = services(kStartLine);
    s.getPlugin = [plugin = plugin_](const ZTString&, std::shared_ptr<IPlugin>& out) {
      out = plugin;
      return ZTResult(ZTError::eNoError);
    };
    s.unattendedSetup.consoleUser = [] { return ZTString(u"anna"); };
    return s;
  }
  // Starts the launcher, which starts the launcher UI; answers the listener it registered.
  std::shared_ptr<IUICustomerLauncherListener> startReady(CLauncherCustomerPlugin& launcher) {
    scriptBroker();
    EXPECT_FALSE(launcher.start(ZTContainer()).isError());
    EXPECT_TRUE(tvqtest::eventually([&] { return launcher.isReady() && ui().registeredListener(); }));
    return ui().registeredListener();
  }
  FakeLauncherUI& ui() { return *plugin_->ui; }
  ZTString uiText(int32_t command, const char16_t* key) {
    ZTString text;
    for (const UICommand& c : ui().commands())
      if (c.id == command) c.payload.getString(key, text);
    return text;
  }
  int32_t brokerCalls(const char16_t* method) {
    int32_t n = 0;
    for (const BrokerRequest& r : scope_.broker->requests()) n += r.method == method ? 1 : 0;
    return n;
  }

  std::shared_ptr<FakeUIPlugin> plugin_ = std::make_shared<FakeUIPlugin>();
};

// The access code's change runs its own login: a setup waiting at its login prompt is let go of
// (before, it stayed and took the change's login answer as its own).
TEST_F(LauncherUILinkTest, ChangingTheAccessCodeLetsGoOfTheWaitingSetup) {
  zttest::LogLines log;
  CLauncherCustomerPlugin launcher(uiServices());
  const std::shared_ptr<IUICustomerLauncherListener> link = startReady(launcher);
  ASSERT_TRUE(link);
  ASSERT_FALSE(link->USSetupEvent().isError());
  ASSERT_TRUE(launcher.setupRunning());
  ASSERT_EQ(ui().count(30), 1) << "the setup's login prompt";

  EXPECT_FALSE(link->USChangeAccessCodeEvent().isError());
  EXPECT_FALSE(launcher.setupRunning());
  // The change's own flow starts (and ends at once: no unattended support is stored).
  EXPECT_TRUE(tvqtest::eventually([&] { return log.count(u"unable to retrieve unattended info from the registry") == 1; }));
  launcher.stop(ZTContainer());
}

// Releasing the launcher UI lets go of the setup that prompts on it: the setup no longer runs and
// only the UI plug-in still holds the UI's interface (before, the machine kept both). Keeping the
// UI, as the launcher's stop does, keeps the setup.
TEST_F(LauncherUILinkTest, ReleasingTheLauncherUILetsGoOfTheSetup) {
  CLauncherCustomerPlugin launcher(uiServices());
  const std::shared_ptr<IUICustomerLauncherListener> link = startReady(launcher);
  ASSERT_TRUE(link);
  ASSERT_FALSE(link->USSetupEvent().isError());
  ASSERT_TRUE(launcher.setupRunning());
  ASSERT_EQ(ui().count(30), 1) << "the setup's login prompt";

  EXPECT_FALSE(launcher.stopUICustomerLauncherPlugin(false).isError());
  EXPECT_FALSE(ui().listening());
  EXPECT_TRUE(launcher.setupRunning());
  EXPECT_FALSE(launcher.stopUICustomerLauncherPlugin(true).isError());
  EXPECT_FALSE(launcher.setupRunning());
  EXPECT_EQ(plugin_->ui.use_count(), 1) << "nothing but the plug-in holds the released UI";
  launcher.stop(ZTContainer());
}

// The launcher UI's retry (timer 12) that fires while the stop goes on, after the stop has released
// the UI, starts no UI (before, it obtained the UI plug-in again and registered with it, and
// nothing released it).
TEST_F(LauncherUILinkTest, TheUIRetryDuringTheStopStartsNoUI) {
  CLauncherCustomerPlugin launcher(uiServices());
  ASSERT_TRUE(startReady(launcher));
  ASSERT_EQ(ui().count(28), 1);
  std::atomic<bool> fired{false};
  timers_->onKill = [&](int32_t id) {
    if (id == 12 && !fired.exchange(true)) launcher.notificationEvent(12);
  };
  zttest::LogLines log;
  launcher.stop(ZTContainer());
  timers_->onKill = nullptr;
  EXPECT_TRUE(fired);
  EXPECT_EQ(log.count(u"the launcher is stopping: no launcher UI"), 1);
  EXPECT_FALSE(ui().listening());
  EXPECT_EQ(ui().count(28), 1) << "eStart went out once";
}

// A setup that sends while the launcher UI is released: the refused silent setup holds the setup
// lock while it waits for the UI lock that the release holds. The release drops the setup only
// once it has let go of the UI lock, so both end.
TEST_F(LauncherNoticesTest, ASetupSendingWhileTheUIIsReleasedDoesNotDeadlock) {
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  joinSession(launcher);
  zttest::LogLines log;
  std::thread sender;
  ZTResult refused;
  ui_->onUnregister = [&] {
    sender = std::thread([&] { refused = launcher.doSetupUnattended(ZTContainer(), 2); });
    // From this line on the sender holds the setup lock until it has the UI lock.
    ASSERT_TRUE(tvqtest::eventually([&] { return log.count(u"trying to do silent setup while in session") == 1; }));
  };
  EXPECT_FALSE(launcher.stopUICustomerLauncherPlugin(true).isError());
  ASSERT_TRUE(sender.joinable());
  sender.join();
  ui_->onUnregister = nullptr;
  EXPECT_EQ(refused.getCode(), ZTError::eBusy);
  EXPECT_FALSE(launcher.setupRunning());
  endSession(launcher);
  stop(launcher);
}

// The stored-password dialog out of a session: a new machine asks for the password of the stored
// user for the stored expert, and the answer reaches that machine, which sends the new customer
// key (before, the event did nothing and the answer found no machine).
TEST_F(LauncherUILinkTest, TheStoredPasswordDialogRunsTheUpdateForTheStoredExpert) {
  Preferences::setExpertName(u"Ed Stone");
  scope_.broker->on(u"updateCustomerKey", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) {
    return ZTResult(ZTError::eNoError);
  });
  LauncherServices s = uiServices();
  s.unattendedSetup.checkLogon = [](const ZTString&, const ZTString&, const ZTString&) {
    return ZTResult(ZTError::eNoError);
  };
  s.unattendedSetup.wrapCredentials = [](const ZTString&, const ZTString&, const ZTString&, ZTString& wrapped,
                                         ZTString& key1, ZTString& customerKey) {
    wrapped = u"wrapped";
    key1 = u"key1";
    customerKey = u"customer-key";
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  const std::shared_ptr<IUICustomerLauncherListener> link = startReady(launcher);
  ASSERT_TRUE(link);
  // Stored only now: at the start they would have the host authenticated.
  Preferences::setMachineKey(77);
  Preferences::setMachineSecret(u"secret");
  ASSERT_FALSE(link->USShowUpdateStoredPasswordDialogEvent().isError());
  ASSERT_EQ(ui().count(62), 1) << "the stored-password prompt";
  EXPECT_EQ(uiText(62, u"ExpertName"), u"Ed Stone");
  EXPECT_EQ(uiText(62, u"CustomerCurrentUserName"), u"anna");

  ZTContainer answer;
  answer.setString(u"UserName", u"anna");
  answer.setString(u"Password", u"new-password");
  ASSERT_FALSE(link->USUpdateStoredPasswordResponseEvent(answer).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return brokerCalls(u"updateCustomerKey") == 1; }));
  ZTString customerKey;
  for (const BrokerRequest& r : scope_.broker->requests())
    if (r.method == u"updateCustomerKey") r.params.getString(u"CustomerKey", customerKey);
  EXPECT_EQ(customerKey, u"customer-key");
  launcher.stop(ZTContainer());
}

// The stored-password dialog during a session: the in-session machine tells the session of the
// update and puts the prompt to the customer once the session lets it.
TEST_F(LauncherNoticesTest, InASessionTheStoredPasswordDialogWaitsForTheSessionsGoAhead) {
  Preferences::setExpertName(u"Ed Stone");
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeJoinLine));
  joinSession(launcher);
  const int32_t inProgress = times(15);
  launcher.uiShowUpdateStoredPasswordDialogEvent();
  EXPECT_EQ(times(15), inProgress + 1) << "the session hears of the update";
  EXPECT_EQ(ui_->count(62), 0);
  sessionPlugin_->control->listener()->screenPlaybackBlockedEvent(true);
  ASSERT_EQ(ui_->count(62), 1);
  for (const UICommand& c : ui_->commands()) {
    if (c.id != 62) continue;
    EXPECT_EQ(text(c.payload, u"ExpertName"), u"Ed Stone");
    EXPECT_EQ(text(c.payload, u"CustomerCurrentUserName"), u"anna");
  }
  endSession(launcher);
  stop(launcher);
}

// A host's authentication that reports while the stop unbinds from presence binds nothing: the
// stop's unbinding was the last (before, a second manager was bound that nothing unbound).
TEST_F(LauncherUILinkTest, AnAuthenticationDuringTheStopsUnbindingBindsNothing) {
  for (const char16_t* method : {u"bind", u"unbind", u"setStatus"})
    scope_.broker->on(method, [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  auto neighbor = std::make_shared<FakeNeighbor>();
  LauncherServices s = uiServices();
  std::mutex mutex;
  std::vector<std::shared_ptr<CPresenceManager>> managers;
  s.getPresenceManager = [&](BrokerInterface* pool) {
    std::lock_guard<std::mutex> lock(mutex);
    managers.push_back(std::make_shared<CPresenceManager>(pool, presenceOn(neighbor)));
    return managers.back();
  };
  CLauncherCustomerPlugin launcher(s);
  UnattendedSetupInfo authenticated;
  authenticated.setSetupState(eSetupHostAuthenticated);
  authenticated.setHAT(ZTString(u"hat-1"));
  authenticated.setInitialSetup(true);
  std::atomic<bool> reported{false};
  // The stop's unbinding lets go of the neighbour's service: the authentication reports then.
  neighbor->onRemoveService = [&] {
    if (!reported.exchange(true)) launcher.unattendedSetupEvent(authenticated);
  };
  startReady(launcher);
  launcher.unattendedSetupEvent(authenticated);
  ASSERT_TRUE(launcher.presenceBound());
  zttest::LogLines log;
  launcher.stop(ZTContainer());
  EXPECT_TRUE(reported);
  EXPECT_EQ(log.count(u"the launcher is stopping: no presence binding"), 1);
  EXPECT_EQ(brokerCalls(u"bind"), 1);
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::shared_ptr<CPresenceManager>& m : managers) EXPECT_FALSE(m->isBound());
  EXPECT_EQ(neighbor->handler, nullptr) << "no service is left for the server's requests";
}

// A host's authentication past the stop's closed check when the stop begins, its bind not made
// yet: the stop's unbinding and the pool's detach are one step, so the bind after it is refused
// and sends nothing (before, it bound in the gap between the two, and the manager stayed bound
// to the broker with its request service after the stop).
TEST_F(LauncherUILinkTest, ABindPastTheClosedCheckIsRefusedAfterTheStopsUnbinding) {
  for (const char16_t* method : {u"bind", u"unbind", u"setStatus"})
    scope_.broker->on(method, [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  auto neighbor = std::make_shared<FakeNeighbor>();
  const std::thread::id stopper = std::this_thread::get_id();
  std::atomic<bool> checked{false}, released{false}, bindDone{false};
  PresenceServices presence = presenceOn(neighbor);
  // The authentication waits once it has seen the manager unbound; the stop lets it go on once
  // its first step on the manager has ended, and waits for it.
  presence.stepEnded = [&](const char16_t* step) {
    if (std::this_thread::get_id() != stopper) {
      if (std::u16string(step) != u"isBound" || checked.exchange(true)) return;
      ASSERT_TRUE(tvqtest::eventually([&] { return released.load(); }));
    } else if (checked && !released.exchange(true)) {
      ASSERT_TRUE(tvqtest::eventually([&] { return bindDone.load(); }));
    }
  };
  LauncherServices s = uiServices();
  std::shared_ptr<CPresenceManager> manager;
  s.getPresenceManager = [&](BrokerInterface* pool) {
    manager = std::make_shared<CPresenceManager>(pool, presence);
    return manager;
  };
  CLauncherCustomerPlugin launcher(s);
  UnattendedSetupInfo authenticated;
  authenticated.setSetupState(eSetupHostAuthenticated);
  authenticated.setHAT(ZTString(u"hat-1"));
  authenticated.setInitialSetup(true);
  startReady(launcher);
  std::thread authentication([&] {
    launcher.unattendedSetupEvent(authenticated);
    bindDone = true;
  });
  ASSERT_TRUE(tvqtest::eventually([&] { return checked.load(); }));
  launcher.stop(ZTContainer());
  authentication.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(brokerCalls(u"bind"), 0);
  ASSERT_TRUE(manager);
  EXPECT_FALSE(manager->isBound());
  EXPECT_EQ(neighbor->handler, nullptr) << "no service is left for the server's requests";
}

// A setup's outcome arrives in the report of its broker task, on the broker's one worker: the
// launcher still binds to presence (before, the binding waited there for its own task, which that
// worker would run only after the wait, and the binding timed out).
TEST_F(LauncherUILinkTest, ASetupFinishedInABrokerReportBindsToPresence) {
  for (const char16_t* method : {u"bind", u"unbind", u"setStatus", u"setup"})
    scope_.broker->on(method, [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  auto neighbor = std::make_shared<FakeNeighbor>();
  LauncherServices s = uiServices();
  s.getPresenceManager = [neighbor](BrokerInterface* pool) {
    PresenceServices presence = presenceOn(neighbor);
    presence.answerWaitMs = 3000;
    return std::make_shared<CPresenceManager>(pool, presence);
  };
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  struct Reporter final : IBrokerTaskListener {
    explicit Reporter(CLauncherCustomerPlugin& l) : launcher(l) {}
    void brokerTaskResponseEvent(const ZTString&, const ZTContainer&) override {
      UnattendedSetupInfo done;
      done.setSetupState(eSetupDone);
      done.setInitialSetup(true);
      done.setAccessCode(ZTString(u"Kim123"));
      done.setMachineKey(77);
      done.setMachineSecret(ZTString(u"secret"));
      done.setExpertKey(7);
      done.setExpertEmail(ZTString(u"ed@example.org"));
      done.setExpertName(ZTString(u"Ed"));
      done.setHAT(ZTString(u"hat-1"));
      done.setPresenceDomain(ZTString(u"presence.local"));
      launcher.unattendedSetupEvent(done);
    }
    void brokerTaskFailedEvent(const ZTString&, const ZTResult&, const ZTContainer&) override {}
    CLauncherCustomerPlugin& launcher;
  } reporter(launcher);
  ASSERT_TRUE(BrokerInterface::instance());
  ASSERT_FALSE(BrokerInterface::instance()
                   ->addTask(std::make_shared<BrokerTask>(&reporter, u"setup", u"UnattendedSupportService.1"))
                   .isError());
  EXPECT_TRUE(tvqtest::eventually([&] { return launcher.presenceBound(); }));
  EXPECT_EQ(brokerCalls(u"bind"), 1);
  launcher.stop(ZTContainer());
}

}  // namespace
}  // namespace launchertest
