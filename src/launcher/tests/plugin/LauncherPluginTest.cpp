// The launcher plug-in in one process: a scripted broker behind the connection manager, a fake
// session-control plug-in, gateway logging and launcher UI, recorded timers and a fake random
// source. It connects, becomes ready, joins by support key, drives session control through the
// session and stops itself when the session has ended.
#include "launcher/plugin/CLauncherCustomerPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "crypto/entry/ZTSecureEntry.h"
#include "launcher/action/CAction.h"
#include "launcher/storage/Preferences.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "launcher/tests/plugin/LauncherPluginFakes.h"
#include "launcher/tests/plugin/ServiceFakes.h"
#include "launcher/tests/presence/PresenceFakes.h"
#include "launcher/matchmaking/MMFlowData.h"
#include "launcher/presence/CPresenceManager.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"
#include "pal/security/PalSecurity.h"
#include "processes/plugins/CPluginApplication.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

#include "launcher/tests/plugin/LauncherPluginFixture.h"

namespace {

using launchertest::Journal;
using launchertest::LauncherPluginTest;
using launchertest::narrow;

constexpr const char* kJoinLine = "Action=Join&MeetingID=123-456-789&RDLAddress=127.0.0.1&RDLPort=443&RDLDNS=gw.local";

// A join given on the command line waits for readiness (no version check before a join), runs
// matchmaking to the joinMeeting reply, drives session control with 1, 2, 3 and query 5 in that
// order, and once session control leaves, the launcher stops itself; the join reply's log options
// held only while the session ran.
TEST_F(LauncherPluginTest, JoinBySupportKeyRunsSessionControlAndStopsAfterTheLeave) {
  scriptBroker();
  CLauncherCustomerPlugin launcher(services(kJoinLine));
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return sessionPlugin_->control->listener() != nullptr; }));
  ASSERT_TRUE(tvqtest::eventually([&] { return sessionCommands().size() == 4; }));
  EXPECT_EQ(sessionCommands(), (std::vector<std::string>{"command 1", "command 2", "command 3", "query 5"}));
  EXPECT_TRUE(launcher.isReady());
  EXPECT_TRUE(journal_.has("logging sessionStart 3"));
  EXPECT_TRUE(journal_.has("filter debug"));
  EXPECT_TRUE(journal_.has("logging sessionId 4242"));
  EXPECT_TRUE(journal_.has("logging participant 1000"));
  EXPECT_FALSE(journal_.has("stored log settings"));
  for (const launchertest::BrokerRequest& r : scope_.broker->requests()) EXPECT_NE(r.method, u"checkForUpdate");

  sessionPlugin_->control->listener()->leaveEvent();
  ASSERT_FALSE(launcher.stoppedItself().wait(20000).isError());
  EXPECT_TRUE(journal_.has("unregister"));
  EXPECT_TRUE(journal_.has("logging reset"));
  EXPECT_TRUE(journal_.has("stored log settings"));
  int32_t status = -1;
  launcher.getStatus(status);
  EXPECT_EQ(status, PluginStatus::ePS_Stopped);
  EXPECT_FALSE(launcher.stop(ZTContainer()).isError());
}

// Without a session-control plug-in the session ends as a failed start: pluginStopped still runs
// (the gateway logging's session is reset), the stored log settings come back and the launcher
// stops cleanly.
TEST_F(LauncherPluginTest, AMissingSessionControlPluginEndsTheSessionCleanly) {
  scriptBroker();
  sessionControlRegistered_ = false;
  CLauncherCustomerPlugin launcher(services(kJoinLine));
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_FALSE(launcher.stoppedItself().wait(20000).isError());
  EXPECT_TRUE(journal_.has("plugin SESSIONCONTROLCUSTOMER"));
  EXPECT_TRUE(journal_.has("logging reset"));
  EXPECT_TRUE(journal_.has("stored log settings"));
  EXPECT_TRUE(sessionCommands().empty());
  EXPECT_FALSE(launcher.stop(ZTContainer()).isError());
}

// Without an action the initial version check runs; build 309 makes the launcher ready without an
// update, and the check is re-armed on timer 2 for a day.
TEST_F(LauncherPluginTest, Build309FromTheVersionCheckMakesTheLauncherReady) {
  scriptBroker(309);
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  bool asked = false;
  for (const launchertest::BrokerRequest& r : scope_.broker->requests()) asked = asked || r.method == u"checkForUpdate";
  EXPECT_TRUE(asked);
  EXPECT_EQ(timers_->delay(2), 24 * 3600000LL);
  EXPECT_EQ(timers_->delay(0), 600000);
  EXPECT_EQ(timers_->delay(1), 60000);
  uint32_t active = 0;
  EXPECT_FALSE(Preferences::getActiveVersion(active).isError());
  EXPECT_EQ(active, 309u);
  launcher.stop(ZTContainer());
}

// Before readiness an action is kept (a later one replaces it) and a connect action never is.
TEST_F(LauncherPluginTest, AnEarlyActionIsKeptAndAConnectActionNever) {
  CLauncherCustomerPlugin launcher(services(""));
  auto join = std::make_shared<CAction>();
  join->setAction(CAction::eJoin);
  join->setMeetingID(1);
  EXPECT_FALSE(launcher.performAction(join).isError());
  auto connect = std::make_shared<CAction>();
  connect->setAction(23);
  EXPECT_FALSE(launcher.performAction(connect).isError());
  EXPECT_FALSE(launcher.isReady());
  EXPECT_EQ(launcher.actionManager(), nullptr);
  EXPECT_TRUE(launcher.performAction(nullptr).getCode() == ZTError::ePreconditionFailed);
}

// A join or unattended request while the slot is busy answers eTooMany; the slot is busy while
// the key prompt waits.
TEST_F(LauncherPluginTest, AJoinWhileTheSlotIsBusyAnswersTooMany) {
  scriptBroker();
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  auto ui = std::make_shared<launchertest::FakeLauncherUI>();
  launcher.setUIClient(ui);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  auto join = std::make_shared<CAction>();
  join->setAction(CAction::eJoin);
  ASSERT_FALSE(launcher.performActionSession(join).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui->count(27) == 1; }));
  for (int32_t kind : {CAction::eJoin, CAction::eUnattendedRequest}) {
    auto again = std::make_shared<CAction>();
    again->setAction(kind);
    EXPECT_EQ(launcher.performActionSession(again).getCode(), ZTError::eTooMany) << kind;
  }
  launcher.setUIClient(nullptr);
  launcher.stop(ZTContainer());
}

// A join's parameters, handed whole to session control as its start parameters, carry every start
// parameter it reads: none may be missing from a first, attended join.
TEST_F(LauncherPluginTest, AJoinCarriesTheSessionControlStartParameters) {
  scriptBroker();
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  auto ui = std::make_shared<launchertest::FakeLauncherUI>();
  launcher.setUIClient(ui);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  auto join = std::make_shared<CAction>();
  join->setAction(CAction::eJoin);
  ASSERT_FALSE(launcher.performActionSession(join).isError());
  const ZTContainer& params = join->params();
  bool unattended = true, service = true;
  int32_t attempts = 0, customer = -1, reason = -1;
  EXPECT_FALSE(params.getBool(u"UnattendedSession", unattended).isError());
  EXPECT_FALSE(unattended);
  EXPECT_FALSE(params.getBool(u"IsService", service).isError());
  EXPECT_FALSE(service);
  EXPECT_FALSE(params.getInt32(u"RemainingAuthAttempts", attempts).isError());
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(params.getInt32(u"RebootCustomerId", customer).isError());
  EXPECT_EQ(customer, 0);
  EXPECT_FALSE(params.getInt32(u"RestartReason", reason).isError());
  EXPECT_EQ(reason, 0);
  // The rejoin secret belongs to unattended sessions only.
  ZTMemBlock secret;
  EXPECT_TRUE(params.getMemBlock(u"RejoinSecret", secret).isError());
  launcher.setUIClient(nullptr);
  launcher.stop(ZTContainer());
}

// A failed connection's code picks what the user sees: the error kind on the launcher UI (and the
// connection-failed page except after a cancel), or, with unattended support stored, connection
// status 3 and a retry on timer 11.
TEST_F(LauncherPluginTest, AFailedConnectionShowsItsKindOrRetriesOnTimer11) {
  struct Case {
    int32_t code;
    bool unattended;
    int32_t uiId;
    int32_t uiValue;
    int64_t retry;
    bool page;
  } cases[] = {{2024, false, 40, 4, -1, true}, {2028, false, 40, 5, -1, false}, {9000, false, 40, 2, -1, true},
               {9001, false, 40, 3, -1, true}, {2024, true, 32, 3, 60000, false}, {9000, true, 32, 3, 3600000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Preferences::clearUnattendedSettings();
    Journal pages;
    LauncherServices s = services("");
    s.showConnectionFailedPage = [&] { pages.add("page"); };
    if (c.unattended) {
      Preferences::setMachineKey(5);
      Preferences::setMachineSecret(u"secret");
    }
    auto timers = std::make_shared<launchertest::TimerRecorder>();
    s.makeTimers = [&](INotificationListener* l) -> std::shared_ptr<ILauncherTimers> {
      l->notifierReadyEvent();
      return timers;
    };
    CLauncherCustomerPlugin launcher(s);
    auto ui = std::make_shared<launchertest::FakeLauncherUI>();
    launcher.setUIClient(ui);
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    launcher.connectionStoppedEvent(c.code);
    ASSERT_EQ(ui->count(c.uiId), 1);
    int32_t value = -1;
    for (const launchertest::UICommand& cmd : ui->commands())
      if (cmd.id == c.uiId) cmd.payload.getInt32(u"Value", value);
    EXPECT_EQ(value, c.uiValue);
    EXPECT_EQ(timers->delay(11), c.retry);
    EXPECT_EQ(pages.has("page"), c.page);
    launcher.setUIClient(nullptr);
    launcher.stop(ZTContainer());
  }
}

// Back-off delays: (r mod 60,000 + 60,000) times 1, 2, 4, 4, ...; the multiplier is 1 again after
// the host is authenticated, and without a random value the caller's default is used unchanged.
TEST_F(LauncherPluginTest, BackOffDelaysDoubleUpToFourAndResetAfterAuthentication) {
  CLauncherCustomerPlugin launcher(services(""));
  random_ = 59999 + 60000 * 7;
  EXPECT_EQ(launcher.backOffDelay(1), 119999);
  random_ = 0;
  EXPECT_EQ(launcher.backOffDelay(1), 120000);
  EXPECT_EQ(launcher.backOffDelay(1), 240000);
  random_ = 59999;
  EXPECT_EQ(launcher.backOffDelay(1), 479996);
  randomWorks_ = false;
  EXPECT_EQ(launcher.backOffDelay(60000), 60000);
  randomWorks_ = true;
  EXPECT_EQ(launcher.backOffDelay(1), 479996);
  launcher.resetRetryMultiplier();
  random_ = 0;
  EXPECT_EQ(launcher.backOffDelay(1), 60000);
}

// New gateway information is merged into the saved one: identical information saves nothing; a
// change during a session answers 2012 and is not saved.
TEST_F(LauncherPluginTest, GatewayInformationIsMergedAndRefusedDuringASession) {
  ZTString address, port, dns;
  CLauncherCustomerPlugin launcher(services(""));
  ASSERT_FALSE(launcher.updateRdlInfo(u"10.0.0.1", u"443", u"gw").isError());
  ASSERT_FALSE(CConnectionManager::getSavedInfo(address, port, dns).isError());
  EXPECT_EQ(address, u"10.0.0.1");
  EXPECT_FALSE(launcher.updateRdlInfo(u"", u"8443", u"").isError());
  CConnectionManager::getSavedInfo(address, port, dns);
  EXPECT_EQ(address, u"10.0.0.1");
  EXPECT_EQ(port, u"8443");
  EXPECT_EQ(dns, u"gw");

  scriptBroker();
  scope_.broker->on(u"joinMeeting", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    r.setInt64(u"SessionId", 1);
    return ZTResult(ZTError::eNoError);
  });
  CLauncherCustomerPlugin running(services("Action=Join&MeetingID=5&RDLAddress=10.0.0.1&RDLPort=8443&RDLDNS=gw"));
  ASSERT_FALSE(running.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return sessionPlugin_->control->listener() != nullptr; }));
  EXPECT_EQ(running.updateRdlInfo(u"10.0.0.2", u"", u"").getCode(), ZTError::eBusy);
  CConnectionManager::getSavedInfo(address, port, dns);
  EXPECT_EQ(address, u"10.0.0.1");
  sessionPlugin_->control->listener()->leaveEvent();
  ASSERT_FALSE(running.stoppedItself().wait(20000).isError());
  running.stop(ZTContainer());
}

// The rejoin record: an unattended session's record is loaded with its secret and deleted; a
// saved record reads back as written.
TEST_F(LauncherPluginTest, TheRejoinRecordIsSavedLoadedAndDeleted) {
  {
    std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(u"Software/Orvane/PQT", u"", 0, 0));
    entry->writeString(u"IsUnattendedSession", u"TRUE");
    entry->writeDWORD(u"CustomerId", 77);
    entry->writeBinary(u"RejoinSecret", ZTMemBlock("abc", 3));
  }
  CLauncherCustomerPlugin launcher(services(""));
  ASSERT_FALSE(launcher.loadRejoinRecord().isError());
  EXPECT_EQ(launcher.customerId(), 77);
  EXPECT_TRUE(launcher.unattendedSession());
  EXPECT_EQ(launcher.rejoinSecret(), ZTMemBlock("abc", 3));
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(u"Software/Orvane/PQT", u"", 0, 0));
  ZTString text;
  EXPECT_TRUE(entry->readString(u"IsUnattendedSession", text, nullptr).isError());

  ASSERT_FALSE(launcher.saveRejoinRecord(81).isError());
  uint32_t id = 0;
  ZTMemBlock secret;
  EXPECT_FALSE(entry->readString(u"IsUnattendedSession", text, u"").isError());
  EXPECT_EQ(text, u"true");
  EXPECT_FALSE(entry->readDWORD(u"CustomerId", id, 0).isError());
  EXPECT_EQ(id, 81u);
  EXPECT_FALSE(entry->readBinary(u"RejoinSecret", secret, ZTMemBlock()).isError());
  EXPECT_EQ(secret, ZTMemBlock("abc", 3));
}

}  // namespace

namespace {

// The launcher's start brings the launcher UI up, before its connection; it is started once
// however often it is asked for, registered with, told eStart and, once the launcher is ready,
// initialised with the connection status 6 and the saved gateway name; its join and block events
// reach the launcher (a block also reaches the broker with the unattended status).
TEST_F(LauncherPluginTest, TheLauncherUIIsStartedOnceAndItsEventsReachTheLauncher) {
  auto plugin = std::make_shared<launchertest::FakeUIPlugin>();
  int lookups = 0;
  LauncherServices s = services("RDLAddress=127.0.0.1&RDLPort=443&RDLDNS=gw.local");
  bool connecting = false;
  s.installRpcManager = [&connecting, install = s.installRpcManager] {
    connecting = true;
    if (install) install();
  };
  s.getPlugin = [&](const ZTString& name, std::shared_ptr<IPlugin>& out) {
    ++lookups;
    EXPECT_EQ(name, u"UICUSTOMERLAUNCHER");
    EXPECT_FALSE(connecting) << "a proxy on the way asks through the UI";
    out = plugin;
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(plugin->ui->count(28), 1);
  ASSERT_FALSE(launcher.launchUICustomerLauncher().isError());
  ASSERT_FALSE(launcher.launchUICustomerLauncher().isError());
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(plugin->ui->count(28), 1);
  EXPECT_TRUE(plugin->ui->listening());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  EXPECT_EQ(plugin->ui->count(68), 1) << "initialised once, when ready";
  int32_t status = 0;
  ZTString dns;
  for (const launchertest::UICommand& c : plugin->ui->commands()) {
    if (c.id == 32) c.payload.getInt32(u"Value", status);
    if (c.id == 68) c.payload.getString(u"RDLDNS", dns);
  }
  EXPECT_EQ(status, 6);
  EXPECT_EQ(dns, u"gw.local");

  ASSERT_FALSE(plugin->ui->registeredListener()->USBlockAccessEvent(true).isError());
  bool access = true;
  EXPECT_FALSE(Preferences::getAccess(access).isError());
  EXPECT_FALSE(access);
  EXPECT_EQ(plugin->ui->count(54), 1);
  bool blocked = false;
  for (const launchertest::BrokerRequest& r : scope_.broker->requests())
    if (r.method == u"setStatus") r.params.getBool(u"Blocked", blocked);
  EXPECT_TRUE(blocked) << "the broker hears of the block";
  launcher.stop(ZTContainer());
  EXPECT_FALSE(plugin->ui->listening());
}

// A process started as the service's tells session control's start parameters ("IsService") and
// the launcher UI (command 34) so; outside the service both say no (the start parameters' test).
TEST_F(LauncherPluginTest, TheServiceFlagReachesSessionControlAndTheLauncherUI) {
  scriptBroker();
  auto plugin = std::make_shared<launchertest::FakeUIPlugin>();
  LauncherServices s = services("RDLAddress=127.0.0.1&RDLPort=443");
  s.getPlugin = [plugin](const ZTString&, std::shared_ptr<IPlugin>& out) {
    out = plugin;
    return ZTResult(ZTError::eNoError);
  };
  s.isRunningAsService = [] { return true; };
  CLauncherCustomerPlugin launcher(s);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_FALSE(launcher.launchUICustomerLauncher().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  auto join = std::make_shared<CAction>();
  join->setAction(CAction::eJoin);
  ASSERT_FALSE(launcher.performActionSession(join).isError());
  bool passed = false, shown = false;
  EXPECT_FALSE(join->params().getBool(u"IsService", passed).isError());
  EXPECT_TRUE(passed);
  int32_t told = 0;
  for (const launchertest::UICommand& c : plugin->ui->commands())
    if (c.id == 34 && !c.payload.getBool(u"Value", shown).isError()) ++told;
  // Once by the ready step, or also by the launch when the two cross (each launch initialises).
  EXPECT_GE(told, 1);
  EXPECT_TRUE(shown);
  launcher.stop(ZTContainer());
}

// Started by the service's comm process (whose command line names the service's start-here
// object), the launcher registers its service listener at the start and takes it back at the stop.
TEST_F(LauncherPluginTest, TheServiceListenerIsRegisteredFromTheStartToTheStop) {
  launchertest::FakeConnectionPoint service;
  const launchertest::RegisteredClass registered(&service);
  CLauncherCustomerPlugin launcher(services("StartID=" + narrow(registered.startId()) + "&RDLAddress=127.0.0.1&RDLPort=443"));
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  EXPECT_TRUE(launcher.serviceListenerRegistered());
  EXPECT_TRUE(service.unregistered.empty());
  launcher.stop(ZTContainer());
  EXPECT_FALSE(launcher.serviceListenerRegistered());
  EXPECT_EQ(service.unregistered, std::vector<int32_t>{7});
}

// The service's stop ends the launcher (and with it the comm process the service waits for), also
// where stored unattended support would keep it running between sessions.
TEST_F(LauncherPluginTest, TheServicesStopEndsTheLauncherThatUnattendedSupportKeeps) {
  scriptBroker();
  Preferences::setMachineKey(77);
  Preferences::setMachineSecret(u"secret");
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  EXPECT_EQ(launcher.stoppedItself().wait(0).getCode(), ZTError::eTimeout) << "unattended support keeps it";
  launcher.serviceStop();
  ASSERT_FALSE(launcher.stoppedItself().wait(20000).isError());
  int32_t status = -1;
  launcher.getStatus(status);
  EXPECT_EQ(status, PluginStatus::ePS_Stopped);
  launcher.stop(ZTContainer());
}

// With unattended support stored, the host authentication at readiness binds the machine to the
// presence service with the HAT and domain it got, reports the unattended status (not an initial
// setup), and the stop unbinds it.
TEST_F(LauncherPluginTest, AHostAuthenticationBindsToPresenceUntilTheStop) {
  scriptBroker();
  Preferences::setMachineKey(77);
  Preferences::setMachineSecret(u"secret");
  Preferences::setExpertEmail(u"expert@example.org");
  Preferences::setExpertName(u"Expert");
  Preferences::setExpertKey(55);
  Preferences::setAccess(true);
  scope_.broker->on(u"authenticateHost", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    r.setString(u"HAT", u"hat-9");
    r.setString(u"PresenceDomain", u"presence.local");
    return ZTResult(ZTError::eNoError);
  });
  for (const char16_t* method : {u"bind", u"unbind", u"setStatus"})
    scope_.broker->on(method, [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  auto neighbor = std::make_shared<launchertest::FakeNeighbor>();
  LauncherServices s = services("RDLAddress=127.0.0.1&RDLPort=443");
  std::shared_ptr<CPresenceManager> presence;
  s.getPresenceManager = [&](BrokerInterface* pool) {
    presence = std::make_shared<CPresenceManager>(pool, launchertest::presenceOn(neighbor));
    return presence;
  };
  CLauncherCustomerPlugin launcher(s);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.presenceBound(); }));
  ASSERT_TRUE(tvqtest::eventually([&] { return scope_.broker->requests().back().method == u"setStatus"; }));
  const launchertest::BrokerRequest* bind = nullptr;
  const std::vector<launchertest::BrokerRequest> requests = scope_.broker->requests();
  for (const launchertest::BrokerRequest& r : requests)
    if (r.method == u"bind") bind = &r;
  ASSERT_NE(bind, nullptr);
  ZTString token, domain;
  bind->params.getString(u"PresenceToken", token);
  bind->params.getString(u"PresenceDomain", domain);
  EXPECT_EQ(token, u"hat-9");
  EXPECT_EQ(domain, u"presence.local");
  EXPECT_NE(neighbor->handler, nullptr) << "the server's requests have their service";

  launcher.stop(ZTContainer());
  EXPECT_FALSE(presence->isBound());
  EXPECT_EQ(scope_.broker->requests().back().method, u"unbind");
  EXPECT_EQ(neighbor->handler, nullptr);
  EXPECT_EQ(presence->bind(u"hat-9", u"presence.local").getCode(), ZTError::ePreconditionFailed)
      << "the broker pool went with the launcher";
}

// A new access code that the expert-information flow receives goes to session control's
// authentication manager, which keeps its SRP salt and verifier, while the launcher runs.
TEST_F(LauncherPluginTest, ANewAccessCodeBecomesSessionControlsSaltAndVerifier) {
  std::vector<ZTString> stored;
  LauncherServices s = services("");
  s.storeAccessCode = [&](const ZTString& code) {
    stored.push_back(code);
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  EXPECT_FALSE(storeAccessCode(u"4711").isError());
  EXPECT_EQ(stored, std::vector<ZTString>{u"4711"});
  launcher.stop(ZTContainer());
  EXPECT_EQ(storeAccessCode(u"4712").getCode(), ZTError::eNotInitialized);

  ZTMemBlock salt, verifier;
  ASSERT_FALSE(LauncherServices::defaults().storeAccessCode(u"4713").isError());
  EXPECT_FALSE(AuthenticationManager::loadSaltAndVerifier(salt, verifier).isError());
  EXPECT_EQ(salt.size(), AuthenticationManager::kSaltBytes);
  EXPECT_GT(verifier.size(), 0u);
}

// The process runs as the service's when the service's comm process started it (RunningAsService=YES,
// any case) and it runs as LocalSystem (root); no plug-in application, no service.
TEST(LauncherServicesTest, RunningAsServiceNeedsTheServicesStartAndLocalSystem) {
  EXPECT_FALSE(LauncherServices::defaults().isRunningAsService());
  const bool root = pal::effectiveUserId() == 0;
  const struct {
    const char16_t* own;
    bool started;
  } cases[] = {{u"RunningAsService=YES&Index=0", true}, {u"RunningAsService=yes", true},
               {u"RunningAsService=NO", false}, {u"Index=0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(ZTString(c.own)));
    const CPluginApplication application{ZTQueryString(c.own, true)};
    EXPECT_EQ(LauncherServices::defaults().isRunningAsService(), c.started && root);
  }
}

}  // namespace

namespace {

class LauncherRequestTest : public LauncherPluginTest {
 protected:
  // A launcher that is ready and holds slot 0 with a join waiting for its key.
  void startWithBusySlot(CLauncherCustomerPlugin& launcher, const std::shared_ptr<launchertest::FakeLauncherUI>& ui) {
    scriptBroker();
    scope_.broker->on(u"acceptConnection", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) {
      return ZTResult(ZTError::eNoError);
    });
    launcher.setUIClient(ui);
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
    auto join = std::make_shared<CAction>();
    join->setAction(CAction::eJoin);
    ASSERT_FALSE(launcher.performActionSession(join).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return ui->count(27) == 1; }));
  }
  std::vector<int32_t> rejectReasons() {
    std::vector<int32_t> out;
    for (const launchertest::BrokerRequest& r : scope_.broker->requests()) {
      int32_t reason = -1;
      if (r.method == u"acceptConnection" && !r.params.getInt32(u"RejectReason", reason).isError()) out.push_back(reason);
    }
    return out;
  }
  static ZTContainer request(int64_t key) {
    ZTContainer params, record;
    params.setString(u"ExpertEmail", u"expert@example.org");
    params.setInt64(u"ExpertKey", key);
    record.setString(u"Name", u"requestUnattendedSupport");
    record.setContainer(u"Parameters", params);
    return record;
  }
};

// An unattended request refused because the slot is taken clears the unattended-session flag it
// stood on, so that the next request is not taken for one of a session already running.
TEST_F(LauncherRequestTest, ARefusedUnattendedRequestClearsItsSessionFlag) {
  {
    std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(u"Software/Orvane/PQT", u"", 0, 0));
    entry->writeString(u"IsUnattendedSession", u"true");
  }
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  auto ui = std::make_shared<launchertest::FakeLauncherUI>();
  startWithBusySlot(launcher, ui);
  ASSERT_FALSE(launcher.loadRejoinRecord().isError());
  ASSERT_TRUE(launcher.unattendedSession());
  auto requestAction = std::make_shared<CAction>();
  requestAction->setAction(CAction::eUnattendedRequest);
  EXPECT_EQ(launcher.performActionSession(requestAction).getCode(), ZTError::eTooMany);
  EXPECT_FALSE(launcher.unattendedSession());
  launcher.setUIClient(nullptr);
  launcher.stop(ZTContainer());
}

// A request while the slot is busy is refused with reason 2; a request without its expert's
// e-mail or key is dropped.
TEST_F(LauncherRequestTest, AnUnattendedRequestWhileBusyIsRefusedWithReasonTwo) {
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  auto ui = std::make_shared<launchertest::FakeLauncherUI>();
  startWithBusySlot(launcher, ui);
  ZTContainer incomplete;
  incomplete.setString(u"Name", u"requestUnattendedSupport");
  launcher.rpcEvent(incomplete);
  launcher.rpcEvent(request(55));
  ASSERT_TRUE(tvqtest::eventually([&] { return rejectReasons().size() == 1; }));
  EXPECT_EQ(rejectReasons(), (std::vector<int32_t>{2}));
  EXPECT_FALSE(launcher.unattendedSession());
  launcher.setUIClient(nullptr);
  launcher.stop(ZTContainer());
}

// A request while the customer's join dialog is open closes the dialog and waits; once the join
// has ended the request runs (its approval is put to the customer) and nothing was refused.
TEST_F(LauncherRequestTest, ARequestWhileTheJoinDialogIsOpenRunsOnceTheJoinHasEnded) {
  CLauncherCustomerPlugin launcher(services("RDLAddress=127.0.0.1&RDLPort=443"));
  auto ui = std::make_shared<launchertest::FakeLauncherUI>();
  ui->joinDialogOpen = true;
  startWithBusySlot(launcher, ui);
  launcher.setUnattendedStatus(3, false, false);
  launcher.rpcEvent(request(55));
  EXPECT_EQ(ui->count(49), 1) << "the join dialog is closed";
  EXPECT_EQ(ui->count(65), 0);
  launcher.actionManager()->abortFlows(1);
  ASSERT_TRUE(tvqtest::eventually([&] { return ui->count(65) == 1; })) << "the customer's approval";
  EXPECT_TRUE(rejectReasons().empty());
  EXPECT_TRUE(launcher.unattendedSession());
  launcher.setUIClient(nullptr);
  launcher.stop(ZTContainer());
}

}  // namespace
