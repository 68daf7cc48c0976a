// The customer's session-control plug-in driven by the launcher's commands over a real core
// session of the in-process hub. A second core on the hub stands in for the expert: it joined
// first and is the session's initiator and authenticator, as the expert's side is.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "runtime/tests/LogLines.h"
#include "sessioncontrol/customer/SessionControlCustomerPlugin.h"
#include "sessioncontrol/records/CommandPayloads.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"
#include "sessioncontrol/tests/plugin/FakeFeaturePlugins.h"

namespace {

using namespace coretest;
using namespace plugintest;

class FakeCustomerUI : public ICustomerUIPort, public CallLog {
 public:
  ZTResult dispatchCommand(int32_t code, const ZTContainer&) override { return record("ui " + n(code) + " payload"); }
  ZTResult dispatchCommand(int32_t code) override { return record("ui " + n(code)); }
  ZTResult dispatchCommand(int32_t code, int32_t v) override { return record("ui " + n(code) + " " + n(v)); }
  ZTResult dispatchCommand(int32_t code, bool v) override { return record("ui " + n(code) + " " + n(v)); }
  ZTResult registerListener(const std::shared_ptr<ICustomerUIListener>&) override { return record("registerListener"); }
  ZTResult unregisterListener(const std::shared_ptr<ICustomerUIListener>&) override { return record("unregisterListener"); }
};

class FakeClipboard : public IClipboardPort, public CallLog {
 public:
  ZTResult initialize(bool enable) override { return record("initialize " + n(enable)); }
  ZTResult setClipboardData(const ZTContainer&) override { return record("setClipboardData"); }
  ZTResult registerListener(const std::shared_ptr<IClipboardPortListener>&) override { return record("registerListener"); }
  ZTResult unregisterListener(const std::shared_ptr<IClipboardPortListener>&) override {
    return record("unregisterListener");
  }
};

class IdleSubject : public CRemotableObject<IActivitySubjectEx> {
 public:
  ZTResult getTimeSinceActivity(int32_t& seconds) override {
    seconds = 0;
    return ZTError::eNoError;
  }
};

class FakeCustomerPlugins : public ICustomerPlugins, public CallLog {
 public:
  ZTResult getUI(std::shared_ptr<ICustomerUIPort>& out) override {
    out = ui;
    return record("UICUSTOMER");
  }
  ZTResult getClipboard(std::shared_ptr<IClipboardPort>& out) override {
    out = clipboard;
    return record("CLIPBOARD");
  }
  ZTResult getActivitySubject(const ZTString&, std::shared_ptr<IActivitySubjectEx>& out) override {
    out = subject;
    return record("subject");
  }
  std::shared_ptr<FakeCustomerUI> ui = std::make_shared<FakeCustomerUI>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<IdleSubject> subject = std::make_shared<IdleSubject>();
};

class LauncherEvents : public ISessionControlCustomerEvents, public CallLog {
 public:
  ZTResult setRejoinSecretEvent(const ZTMemBlock&) override { return record("setRejoinSecret"); }
  ZTResult chatRequestedEvent(int32_t p) override { return record("chatRequested " + n(p)); }
  ZTResult appleQuitEvent() override { return record("appleQuit"); }
  ZTResult leaveEvent() override { return record("leave"); }
  ZTResult stopUiEvent() override { return record("stopUi"); }
  ZTResult settingsUpdateEvent(const ZTContainer&) override { return record("settingsUpdate"); }
  ZTResult sessionEndedEvent() override { return record("sessionEnded"); }
  ZTResult endpointSecurityEvent(int32_t v) override { return record("endpointSecurity " + n(v)); }
  ZTResult rebootEvent(bool v) override { return record("reboot " + n(v)); }
  ZTResult logonVerificationNeededEvent(bool v) override { return record("logonVerificationNeeded " + n(v)); }
  ZTResult logonWithCredentialsFailedEvent() override { return record("logonWithCredentialsFailed"); }
  ZTResult startSASEvent() override { return record("startSAS"); }
  ZTResult setupUnattendedEvent(const ZTContainer&) override { return record("setupUnattended"); }
  ZTResult screenPlaybackBlockedEvent(bool v) override { return record("screenPlaybackBlocked " + n(v)); }
  ZTResult upgradeToServiceEvent() override { return record("upgradeToService"); }
  ZTResult remoteUIEvent(const ZTContainer&) override { return record("remoteUI"); }
  ZTResult cancelUnattendedSetupRequestEvent() override { return record("cancelUnattendedSetupRequest"); }
  ZTResult cancelPasswordPrivacyUpdateEvent() override { return record("cancelPasswordPrivacyUpdate"); }
};

// The session secret as the broker hands it over; its base64 text must never reach the log.
const ZTMemBlock kBrokerSecret("\x07\x11session-secret\x42", 17);

class CustomerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    expert = &fixture.add();
    ASSERT_FALSE(fixture.join(*expert).isError());
    // The customer joins next and gets the next id; the expert initiated the keys, authenticates
    // others and has authenticated the customer by the time it asks.
    const int32_t customerId = expert->id + 1;
    setGroup(6, {expert->id});
    setGroup(3, {expert->id});
    setGroup(8, {expert->id});
    setGroup(7, {expert->id, customerId});
    customer.core = std::make_shared<CCoreSession>(fixture.environment(customer.coordinator));
    makePlugin();
  }
  void TearDown() override {
    if (plugin) plugin->stopListening();
    // A core event still being delivered holds the plug-in, which then ends on its delivery
    // thread and leaves the session there: the hub and the customer's core must outlive that.
    plugin.reset();
    const std::weak_ptr<void> ended = plugInsAlive;
    plugInsAlive.reset();
    EXPECT_TRUE(tvqtest::eventually([&] { return ended.expired(); })) << "a plug-in has not ended";
  }
  void makePlugin(bool isService = false) {
    CustomerEnvironment environment;
    environment.base.core = customer.core;
    environment.base.plugins = features;
    environment.base.isUIAvailable = [] { return true; };
    // Its environment is the plug-in's first member, so the last to go when it ends.
    environment.base.sleep = [alive = plugInsAlive](int32_t) {};
    environment.plugins = plugins;
    environment.platform.enableLUA = [this] { return enableLUA; };
    environment.platform.softwareSASGeneration = [this] { return softwareSAS; };
    environment.platform.vistaOrLater = vista;
    environment.platform.randomBytes = [](ZTMemBlock& bytes) {
      bytes = ZTMemBlock("0123456789abcdef", 16);
      return ZTResult(ZTError::eNoError);
    };
    environment.platform.inactivityTimeout = [this](int32_t& minutes) {
      if (preferredMinutes == 0) return false;
      minutes = preferredMinutes;
      return true;
    };
    environment.platform.savedCredentials = [this](const ZTString& key, ZTString& user, ZTString& domain,
                                                   ZTString& password) {
      keysAsked.push_back(ascii(key));
      if (storeAnswer != ZTError::eNoError) return ZTResult(storeAnswer);
      user = u"kim";
      domain = u"HOME";
      password = u"pa55word";
      return ZTResult(ZTError::eNoError);
    };
    plugin = CSessionControlCustomerPlugin::create(environment);
    ASSERT_FALSE(plugin->registerListener(events).isError());
    ZTContainer start;
    SessionControlCustomerCommands::setIsService(start, isService);
    SessionControlCustomerCommands::setRemainingAuthAttempts(start, 3);
    startParameters = start;
  }
  void setGroup(int32_t groupId, const comm::mcapi::IdSet& members) {
    int32_t version = 0;
    fixture.hub.group(groupId)->setMembers(members, 0, version);
  }
  ZTContainer sessionParameters() {
    ZTContainer parameters = joinParameters();
    SessionParameters::setSessionSecret(parameters, kBrokerSecret);
    SessionParameters::setCustomerName(parameters, u"Kim");
    parameters.setString(u"RoleId", u"attendee");
    parameters.setMemBlock(u"RoleToken", ZTMemBlock("t", 1));
    return parameters;
  }
  ZTResult run123() {
    ZTResult r = plugin->dispatchCommand(1);
    if (!r.isError()) r = plugin->dispatchCommand(2, startParameters);
    if (!r.isError()) r = plugin->dispatchCommand(3, sessionParameters());
    return r;
  }
  ZTContainer expertsValue(const char16_t* setting) {
    ZTContainer value;
    expert->core->getSettingsManager()->getValue(setting, plugin->localUser(), value);
    return value;
  }

  CoreFixture fixture;
  Participant* expert = nullptr;
  Participant customer;
  std::shared_ptr<FakePlugins> features = std::make_shared<FakePlugins>();
  std::shared_ptr<FakeCustomerPlugins> plugins = std::make_shared<FakeCustomerPlugins>();
  std::shared_ptr<LauncherEvents> events = std::make_shared<LauncherEvents>();
  std::shared_ptr<CSessionControlCustomerPlugin> plugin;
  // Held by every plug-in made here until it has ended.
  std::shared_ptr<void> plugInsAlive = std::make_shared<int>(0);
  ZTContainer startParameters;
  int32_t enableLUA = 1;
  int32_t softwareSAS = 1;
  ZTResultCode storeAnswer = ZTError::eNoError;
  int32_t preferredMinutes = 0;
  std::vector<std::string> keysAsked;
  bool vista = true;
};

TEST_F(CustomerPluginTest, CommandsOneTwoThreeGiveAJoinedAuthenticatedSetUpSession) {
  zttest::LogLines log;
  ASSERT_FALSE(run123().isError());
  EXPECT_TRUE(plugin->isSetUp());
  EXPECT_TRUE(plugin->appSec()->isSetup());
  int32_t local = 0;
  ASSERT_FALSE(plugin->dispatchQuery(5, local).isError());
  EXPECT_EQ(local, expert->id + 1);
  EXPECT_GT(plugin->joinTimestamp(), 0);
  // UI, clipboard and Host started; the customer's record reaches the expert.
  EXPECT_EQ(plugins->calls(), (std::vector<std::string>{"UICUSTOMER", "CLIPBOARD", "subject"}));
  EXPECT_EQ(features->calls(), (std::vector<std::string>{"Host 0"}));
  ASSERT_TRUE(tvqtest::eventually([&] { return expertsValue(u"CustomerInfo").memberCount() != 0; }));
  const CParticipantInfo info(expertsValue(u"CustomerInfo"));
  EXPECT_EQ(info.getName(), ZTString(u"Kim"));
  EXPECT_EQ(info.getJoinTimestamp(), plugin->joinTimestamp());
  // The secret's text form never reaches a log line.
  ZTString text(true);
  kBrokerSecret.toBase64(text);
  EXPECT_EQ(log.count(std::u16string(text.c_str())), 0);
}

TEST_F(CustomerPluginTest, UnknownCommandsAndOverloadsAnswer2016) {
  struct Case {
    std::function<ZTResult()> call;
    const char* what;
  };
  const std::vector<Case> cases = {
      {[&] { return plugin->dispatchCommand(5); }, "command 5"},
      {[&] { return plugin->dispatchCommand(21); }, "command 21"},
      {[&] { return plugin->dispatchCommand(2, true); }, "command 2 with a bool"},
      {[&] { return plugin->dispatchCommand(1, int64_t{4}); }, "64-bit value"},
      {[&] {
         int32_t out = 0;
         return plugin->dispatchQuery(6, out);
       }, "query 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call().getCode(), ZTError::eBadIndex) << c.what;
  int32_t out = 0;
  EXPECT_EQ(plugin->dispatchQuery(5, out).getCode(), ZTError::ePreconditionFailed);
  ZTContainer expertInfo;
  EXPECT_EQ(plugin->dispatchQuery(21, 99, expertInfo).getCode(), ZTError::eNotFound);
  EXPECT_EQ(expertInfo.memberCount(), 0u);
  EXPECT_EQ(plugin->registerListener(events).getCode(), ZTError::eExists);
  EXPECT_EQ(plugin->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
}

// The capabilities over service × Vista × EnableLUA × SoftwareSASGeneration: {index, reason}
// of every disabled capability.
TEST_F(CustomerPluginTest, CapabilitiesFollowThePlatform) {
  struct Case {
    bool service;
    bool vista;
    int32_t lua;
    int32_t sas;
    std::map<int32_t, int32_t> disabled;
  };
  const std::vector<Case> cases = {
      {false, true, 1, 1, {{6, 3}, {7, 3}, {8, 0}, {12, 0}}},
      {false, false, 0, 0, {{6, 3}, {7, 3}, {12, 0}}},
      {true, true, 1, 1, {{9, 0}, {12, 0}}},
      {true, true, 0, 1, {{7, 1}, {9, 0}, {12, 0}}},
      {true, true, 1, 0, {{7, 2}, {9, 0}, {12, 0}}},
      {true, true, 0, 0, {{7, 2}, {9, 0}, {12, 0}}},
      {true, false, 0, 0, {{9, 0}, {12, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.service) + std::to_string(c.vista) + std::to_string(c.lua) + std::to_string(c.sas));
    vista = c.vista;
    enableLUA = c.lua;
    softwareSAS = c.sas;
    makePlugin(c.service);
    ASSERT_FALSE(plugin->init(startParameters).isError());
    const ZTContainer capabilities = plugin->buildCapabilities();
    std::map<int32_t, int32_t> disabled;
    for (uint32_t index = 0; index < ProductCapabilities::kCount; ++index) {
      int32_t reason = 0;
      if (!ProductCapabilities::get(capabilities, index, reason)) disabled[static_cast<int32_t>(index)] = reason;
    }
    EXPECT_EQ(disabled, c.disabled);
  }
}

TEST_F(CustomerPluginTest, LaterCustomerTakesTheSessionOver) {
  ASSERT_FALSE(run123().isError());
  auto notices = [&] {
    const auto calls = plugins->ui->calls();
    return std::count(calls.begin(), calls.end(), "ui 1");
  };
  CParticipantInfo equal;
  equal.setJoinTimestamp(plugin->joinTimestamp());
  ASSERT_FALSE(plugin->addCustomer(77, equal).isError());
  EXPECT_EQ(notices(), 0);
  CParticipantInfo later;
  later.setJoinTimestamp(plugin->joinTimestamp() + 1);
  plugin->addCustomer(77, later);
  // With the UI running, leave first only tells it (its close then completes the leave).
  EXPECT_EQ(notices(), 1);
  EXPECT_TRUE(events->calls().empty() || events->calls().back() != "leave");
  ASSERT_FALSE(plugin->closeEvent().isError());
  EXPECT_EQ(events->calls().back(), "leave");
}

TEST_F(CustomerPluginTest, RequestWhileARestartIsPendingAnswers2025) {
  ASSERT_FALSE(run123().isError());
  ZTContainer data;
  data.setBool(u"Value", true);
  auto commands = expert->core->getSharedCommandManager();
  ASSERT_FALSE(commands->registerCommand(1, 0).isError());
  auto answers = std::make_shared<Recorder>();
  int32_t id = 0;
  ASSERT_FALSE(commands->registerListener(answers, id).isError());
  ASSERT_FALSE(commands->publishCommandToParticipant(1, 0, data, plugin->localUser()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    const auto calls = plugins->ui->calls();
    return std::find(calls.begin(), calls.end(), "ui 28 1") != calls.end();
  }));
  ASSERT_FALSE(plugin->rebootRequestResponseEvent(true).isError());
  // The expert hears the acceptance, and the reconnect information is published.
  ASSERT_TRUE(answers->awaitCount(1));
  EXPECT_EQ(RequestInfo::getStatus(answers->events()[0].getPublishedInfo().getData()), 0);
  EXPECT_TRUE(plugin->restartPending());
  auto asked = [&] {
    const auto calls = plugins->ui->calls();
    return std::count(calls.begin(), calls.end(), "ui 28 1");
  };
  EXPECT_EQ(plugin->handleCoreEvent_(CCoreEvent(10, CCorePublishedInfo(1, expert->id, data))).getCode(),
            ZTError::eBadProtocol);
  EXPECT_EQ(asked(), 1);
  // Command 12: the reboot does not go ahead.
  plugin->dispatchCommand(12);
  EXPECT_FALSE(plugin->restartPending());
}

TEST_F(CustomerPluginTest, ExpertsSettingsAndCommandsReachTheCustomer) {
  ASSERT_FALSE(run123().isError());
  CExpertInfo info;
  info.setName(u"Expert");
  ASSERT_FALSE(expert->core->getSettingsManager()->setMyValue(u"ExpertInfo", info).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    ZTContainer out;
    return !plugin->dispatchQuery(21, expert->id, out).isError();
  }));
  // Screen sharing was asked for once the expert was known.
  ASSERT_TRUE(tvqtest::eventually([&] {
    ZTContainer state;
    expert->core->getSettingsManager()->getGlobalValue(u"ScreenSharingState", state);
    return ScreenSharingState::getState(state) == 1;
  }));
  ZTContainer flag;
  flag.setBool(u"Value", true);
  auto commands = expert->core->getSharedCommandManager();
  ASSERT_FALSE(commands->registerCommand(2, 0).isError());
  ASSERT_FALSE(commands->publishCommandToParticipant(2, 0, flag, plugin->localUser()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    const auto calls = events->calls();
    return std::find(calls.begin(), calls.end(), "reboot 1") != calls.end();
  }));
}

TEST_F(CustomerPluginTest, InactivityStateIsSentOnlyWhenItChanges) {
  ASSERT_FALSE(run123().isError());
  ActivityMonitorEvent warning{ActivityMonitorEvent::eInactivityWarning, u"58"};
  plugin->handleEvent(warning);
  EXPECT_EQ(plugin->inactivityState(), 1);
  plugin->handleEvent(warning);
  plugin->handleEvent({ActivityMonitorEvent::eInactive, u""});
  EXPECT_EQ(plugin->inactivityState(), 2);
  plugin->handleEvent({ActivityMonitorEvent::eCancelWarning, u""});
  EXPECT_EQ(plugin->inactivityState(), 0);
}

}  // namespace

namespace {

// Command 3 holds the base lock while it authenticates; core events must not wait for it on the
// core's delivery threads, or the deliveries the authentication waits for would have no thread.
TEST_F(CustomerPluginTest, CoreEventsDoNotWaitForTheBaseLockOnTheCallersThread) {
  std::promise<void> release;
  std::promise<void> held;
  std::thread holder([&] {
    ZTGuard<ZTMutex> guard(&plugin->lock());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  std::atomic<bool> returned{false};
  std::thread deliverer([&] {
    plugin->handleCoreEvent(CCoreEvent(CoreEventKind::eParticipantsJoined, ParticipantSet{5}));
    returned = true;
  });
  const bool free = tvqtest::eventually([&] { return returned.load(); });
  release.set_value();
  holder.join();
  deliverer.join();
  EXPECT_TRUE(free);
}

// A delivered core event holds the plug-in while the listeners hear it; when the launcher lets
// the plug-in go meanwhile, the plug-in ends on its own delivery thread, and must end there, not
// wait for that thread (the launcher's process then never ended).
TEST_F(CustomerPluginTest, APlugInLetGoWhileItDeliversAnEventEndsOnItsDeliveryThread) {
  struct HoldingListener : LauncherEvents {
    explicit HoldingListener(std::atomic<bool>& gone) : gone_(gone) {}
    ~HoldingListener() override { gone_ = true; }
    ZTResult endpointSecurityEvent(int32_t) override {
      inside.set_value();
      letGo.get_future().wait();
      return ZTError::eNoError;
    }
    std::promise<void> inside;
    std::promise<void> letGo;
    std::atomic<bool>& gone_;
  };
  std::atomic<bool> gone{false};
  auto listener = std::make_shared<HoldingListener>(gone);
  ASSERT_FALSE(plugin->registerListener(listener).isError());
  std::future<void> inside = listener->inside.get_future();
  ASSERT_FALSE(plugin->handleCoreEvent(CCoreEvent(CoreEventKind::eAuthenticationSucceeded)).isError());
  inside.wait();
  std::weak_ptr<CSessionControlCustomerPlugin> held = plugin;
  plugin.reset();
  listener->letGo.set_value();
  listener.reset();
  // The listener goes with the plug-in's members, once its destruction has run to the end.
  EXPECT_TRUE(tvqtest::eventually([&] { return gone.load(); }));
  EXPECT_TRUE(held.expired());
}

}  // namespace

namespace {

// The customer's clipboard goes out as its "ClipboardData" while its screen is shown or resumed;
// the expert's comes back to the clipboard plug-in.
TEST_F(CustomerPluginTest, ClipboardDataTravelsOnlyWhileSharing) {
  ASSERT_FALSE(run123().isError());
  const int32_t me = plugin->localUser();
  auto heard = std::make_shared<Recorder>();
  int32_t id = 0;
  ASSERT_FALSE(expert->core->getSettingsManager()->registerListener(u"ClipboardData", heard, id).isError());
  ZTContainer early;
  early.setInt32(u"N", 1);
  ASSERT_FALSE(plugin->newClipboardDataAvailableEvent(early).isError());
  ZTContainer sharing;
  ScreenSharingState::setPresenter(sharing, me);
  ScreenSharingState::setRequester(sharing, expert->id);
  ScreenSharingState::setState(sharing, 5);
  plugin->handleScreenSharingUpdate(sharing);
  ZTContainer shared;
  shared.setInt32(u"N", 2);
  ASSERT_FALSE(plugin->newClipboardDataAvailableEvent(shared).isError());
  ASSERT_TRUE(heard->awaitCount(1));
  fixture.settle();
  ASSERT_EQ(heard->count(), 1u);
  EXPECT_EQ(valueOf(heard->events()[0].getUpdate().getValue()), 2);
  EXPECT_EQ(heard->events()[0].getUpdate().getParticipant(), me);

  plugins->clipboard->clear();
  ASSERT_FALSE(expert->core->getSettingsManager()->setMyValue(u"ClipboardData", early).isError());
  EXPECT_TRUE(tvqtest::eventually([&] {
    const auto calls = plugins->clipboard->calls();
    return std::find(calls.begin(), calls.end(), "setClipboardData") != calls.end();
  }));
}

}  // namespace

namespace {

bool heardAll(LauncherEvents& events, const std::vector<std::string>& expected) {
  return tvqtest::eventually([&] { return events.calls() == expected; });
}

// Shared command 18: the expert's key opens the saved credentials, the Host logs on with them,
// and the launcher hears that a verification runs around the logon.
TEST_F(CustomerPluginTest, LogonWithSavedCredentialsGoesThroughTheHost) {
  zttest::LogLines log;
  ASSERT_FALSE(run123().isError());
  struct Case {
    ZTResultCode store;
    ZTResultCode host;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {ZTError::eNoError, ZTError::eNoError, {"logonVerificationNeeded 1", "logonVerificationNeeded 0"}},
      {ZTError::eNoError, ZTError::eNotFound,
       {"logonVerificationNeeded 1", "logonVerificationNeeded 0", "logonWithCredentialsFailed"}},
      {ZTError::eNoError, ZTError::eIncomplete, {"logonVerificationNeeded 1"}},
      {ZTError::eNoError, ZTError::eNoAccess, {"logonVerificationNeeded 1", "logonVerificationNeeded 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    events->clear();
    features->host->clear();
    features->host->logonAnswer = c.host;
    EXPECT_FALSE(plugin->onLoginWithSavedCredentials(u"key-1").isError());
    EXPECT_TRUE(heardAll(*events, c.events)) << events->calls().size();
    EXPECT_EQ(features->host->calls(), std::vector<std::string>{"logonUser kim HOME pa55word"});
  }
  // A key the store does not know: no logon, nothing told, the store's answer.
  storeAnswer = ZTError::eNotFound;
  events->clear();
  features->host->clear();
  EXPECT_EQ(plugin->onLoginWithSavedCredentials(u"key-2").getCode(), ZTError::eNotFound);
  EXPECT_TRUE(features->host->calls().empty());

  // The expert's command carries the key as its string value.
  storeAnswer = ZTError::eNoError;
  features->host->logonAnswer = ZTError::eNoError;
  ZTContainer data;
  data.setString(u"Value", u"key-3");
  auto commands = expert->core->getSharedCommandManager();
  ASSERT_FALSE(commands->registerCommand(18, 120).isError());
  ASSERT_FALSE(commands->publishCommandToParticipant(18, 0, data, plugin->localUser()).isError());
  EXPECT_TRUE(heardAll(*events, {"logonVerificationNeeded 1", "logonVerificationNeeded 0"}));
  EXPECT_EQ(keysAsked, (std::vector<std::string>{"key-1", "key-1", "key-1", "key-1", "key-2", "key-3"}));
  for (const char16_t* secret : {u"key-1", u"key-3", u"pa55word"}) EXPECT_EQ(log.count(secret), 0);
}

}  // namespace

namespace {

// The user's "InactivityTimeout" preference sets the time-out when the Host starts and outranks
// the session's own setting; without it the time-out is 60 minutes and the setting applies.
TEST_F(CustomerPluginTest, InactivityPreferenceSetsTheTimeOutAndOutranksTheSessionsSetting) {
  preferredMinutes = 3;
  makePlugin();
  zttest::LogLines log;
  ASSERT_FALSE(run123().isError());
  EXPECT_EQ(log.count(u"setting up inactivity timeout for 3 minutes"), 1);
  EXPECT_FALSE(plugin->inactivityTimeoutLengthUpdate(10).isError());
  EXPECT_EQ(log.count(u"ignoring because we have a value from the registry"), 1);
  EXPECT_EQ(log.count(u"setting inactivity timeout to 10"), 0);
}

TEST_F(CustomerPluginTest, WithoutAnInactivityPreferenceTheSessionsSettingApplies) {
  zttest::LogLines log;
  ASSERT_FALSE(run123().isError());
  EXPECT_EQ(log.count(u"setting up inactivity timeout for 60 minutes"), 1);
  EXPECT_FALSE(plugin->inactivityTimeoutLengthUpdate(10).isError());
  EXPECT_EQ(log.count(u"ignoring because we have a value from the registry"), 0);
  EXPECT_EQ(log.count(u"setting inactivity timeout to 10"), 1);
}

}  // namespace
