// The session-control plug-in base on a real core session of the in-process hub, with fake
// feature plug-ins and a UI that records the commands it is sent.
#include <gtest/gtest.h>

#include "sessioncontrol/plugin/SessionControlThreadBase.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"
#include "sessioncontrol/tests/plugin/FakeFeaturePlugins.h"

namespace {

using namespace coretest;
using namespace plugintest;

class TestPlugin : public CSessionControlPluginBase {
 public:
  using CSessionControlPluginBase::CSessionControlPluginBase;
  ZTResult authenticate() override { return ZTError::eNoError; }
  int32_t getSessionIndex() override { return 0; }
  bool isUIConnected() override { return uiConnected; }
  ZTResult dispatchUICommand(int32_t code, const ZTContainer& payload) override {
    payloads.push_back(payload);
    return ui.record(std::to_string(code) + " payload");
  }
  ZTResult dispatchUICommand(int32_t code) override { return uiAnswer(ui.record(std::to_string(code))); }
  ZTResult dispatchUICommand(int32_t code, int32_t value) override {
    return ui.record(std::to_string(code) + " " + std::to_string(value));
  }
  ZTResult leave() override {
    ++leaves;
    return CSessionControlPluginBase::leave();
  }
  ZTResult uiAnswer(const ZTResult& r) { return uiCode == ZTError::eNoError ? r : ZTResult(uiCode); }

  using CSessionControlPluginBase::blockScreenPlaybackCommand;
  using CSessionControlPluginBase::currentInputters_;
  using CSessionControlPluginBase::setSettingsEvents;
  using CSessionControlPluginBase::unattendedSession_;
  using CSessionControlPluginBase::wantedInputters_;

  CallLog ui;
  std::vector<ZTContainer> payloads;
  bool uiConnected = true;
  ZTResultCode uiCode = ZTError::eNoError;
  int32_t leaves = 0;
};

ZTContainer sessionParameters(const char16_t* role) {
  ZTContainer parameters = joinParameters();
  parameters.setString(u"SessionSecret", u"c2VjcmV0");
  parameters.setString(u"RoleId", role);
  parameters.setMemBlock(u"RoleToken", ZTMemBlock("tok", 3));
  return parameters;
}

ZTContainer sharingState(int32_t presenter, int32_t requester, int32_t state) {
  ZTContainer record;
  ScreenSharingState::setPresenter(record, presenter);
  ScreenSharingState::setRequester(record, requester);
  ScreenSharingState::setState(record, state);
  return record;
}

class PluginBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = &fixture.add();
    b = &fixture.add();
    SessionControlEnvironment environment;
    environment.core = a->core;
    environment.plugins = plugins;
    environment.isUIAvailable = [this] { return uiAvailable; };
    environment.sleep = [this](int32_t ms) { sleeps.push_back(ms); };
    plugin = std::make_shared<TestPlugin>(environment);
    plugin->setSelf(plugin);
  }
  void TearDown() override { plugin->releaseEventProviders(); }

  // Joins, secures and sets the plug-in up; then the second participant joins.
  void joinAndSetUp() {
    ASSERT_FALSE(plugin->joinSession(sessionParameters(u"attendee")).isError());
    ASSERT_FALSE(a->core->getSessionManager()->createKeys(ZTContainer()).isError());
    std::shared_ptr<CCoreEventProvider> events;
    ASSERT_FALSE(a->core->createEventProvider(plugin, events).isError());
    plugin->setSettingsEvents(events);
    ASSERT_FALSE(plugin->setupSession().isError());
    ASSERT_FALSE(fixture.join(*b).isError());
    me = plugin->localUser();
    ASSERT_NE(me, 0);
    // The participant events of the joins have reached the UI by now.
    fixture.settle();
    plugin->ui.clear();
  }
  // Records every value of the setting that reaches the plug-in's participant.
  std::shared_ptr<Recorder> watch(const char16_t* setting) {
    auto recorder = std::make_shared<Recorder>();
    int32_t id = 0;
    EXPECT_FALSE(a->core->getSettingsManager()->registerListener(setting, recorder, id).isError());
    return recorder;
  }
  std::vector<int32_t> statesHeard(Recorder& recorder) {
    std::vector<int32_t> states;
    for (const CCoreEvent& e : recorder.events()) states.push_back(ScreenSharingState::getState(e.getUpdate().getValue()));
    return states;
  }

  CoreFixture fixture;
  Participant* a = nullptr;
  Participant* b = nullptr;
  std::shared_ptr<FakePlugins> plugins = std::make_shared<FakePlugins>();
  std::shared_ptr<TestPlugin> plugin;
  bool uiAvailable = true;
  std::vector<int32_t> sleeps;
  int32_t me = 0;
};

TEST(PluginBaseJoinTest, RolesMapCaseSensitivelyToTheJoinValue) {
  const std::vector<std::pair<const char16_t*, int32_t>> cases = {
      {u"organizer", 3}, {u"panelist", 2}, {u"attendee", 1}, {u"Organizer", 0}};
  for (const auto& [role, joinValue] : cases) {
    SCOPED_TRACE(joinValue);
    CoreFixture fixture;
    Participant& a = fixture.add();
    SessionControlEnvironment environment;
    environment.core = a.core;
    auto plugin = std::make_shared<TestPlugin>(environment);
    plugin->setSelf(plugin);
    const ZTResult r = plugin->joinSession(sessionParameters(role));
    if (joinValue == 0) {
      EXPECT_EQ(r.getCode(), ZTError::eSomeError);
      EXPECT_NE(std::u16string(r.getMessage()).find(u"Invalid RoleID Organizer passed from broker"), std::u16string::npos);
      EXPECT_TRUE(fixture.hub.sessions().empty());
    } else {
      ASSERT_FALSE(r.isError());
      ASSERT_EQ(fixture.hub.sessions().size(), 1u);
      const comm::mcapi::MParticipantInfo& info = fixture.hub.sessions()[0]->info();
      EXPECT_EQ(info.joinValue, static_cast<uint32_t>(joinValue));
      EXPECT_FALSE(info.flag1);
      EXPECT_TRUE(info.flag2);
      EXPECT_EQ(info.joinBlock.size(), 3u);
      EXPECT_EQ(plugin->sessionId(), 77);
      EXPECT_NE(plugin->localUser(), 0);
    }
    plugin->releaseEventProviders();
  }
}

TEST_F(PluginBaseTest, JoinNeedsTheSecretAndHappensOnce) {
  ZTContainer noSecret = sessionParameters(u"attendee");
  noSecret.removeMember(u"SessionSecret");
  EXPECT_EQ(plugin->joinSession(noSecret).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->sessionId(), 0);
  int32_t local = 1;
  EXPECT_EQ(plugin->getLocalUser(local).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(plugin->joinSession(sessionParameters(u"attendee")).isError());
  EXPECT_EQ(plugin->joinSession(sessionParameters(u"attendee")).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(fixture.hub.sessions().size(), 1u);
  EXPECT_FALSE(plugin->getLocalUser(local).isError());
}

TEST_F(PluginBaseTest, SetupNeedsTheSettingsSource) {
  EXPECT_EQ(plugin->setupSession().getCode(), ZTError::ePreconditionFailed);
}

// Ids 2, 3, 4, 5 and 18 time out after 120 s; the others never do.
TEST_F(PluginBaseTest, SetupRegistersEveryCommandWithItsTimeOut) {
  joinAndSetUp();
  fixture.clock->manual = true;
  auto commands = a->core->getSharedCommandManager();
  auto heard = std::make_shared<Recorder>();
  int32_t id = 0;
  ASSERT_FALSE(commands->registerListener(heard, id).isError());
  fixture.hub.freezeTime(true);
  fixture.hub.setTime(5000000);
  for (int32_t command = 1; command <= 20; ++command) {
    ASSERT_FALSE(commands->publishCommandToParticipant(command, 0, ZTContainer(), b->id).isError()) << command;
  }
  fixture.settle();
  fixture.hub.setTime(5000000 + 120001);
  commands->checkTimeouts();
  fixture.settle();
  fixture.hub.freezeTime(false);
  fixture.clock->manual = false;
  std::vector<int32_t> timedOut;
  // The timeouts reach the listener as events of their own; on a loaded machine the last may
  // come after the settle.
  tvqtest::eventually([&] {
    timedOut.clear();
    for (const CCoreEvent& event : heard->events()) {
      if (event.getKind() == CoreEventKind::eSharedCommandTimeout) timedOut.push_back(event.getCommand());
    }
    return timedOut.size() >= 5;
  });
  EXPECT_EQ(timedOut, (std::vector<int32_t>{2, 3, 4, 5, 18}));
  EXPECT_EQ(commands->registerCommand(14, 0).getCode(), ZTError::eExists);
}

TEST_F(PluginBaseTest, CommandHandlersFollowTheFixedTable) {
  EXPECT_EQ((*plugin)[3], (*plugin)[4]);
  for (int32_t command : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20}) {
    EXPECT_NE((*plugin)[command], nullptr) << command;
  }
  EXPECT_EQ((*plugin)[14], nullptr);
  EXPECT_EQ((*plugin)[21], nullptr);
  for (const CCoreEvent& event : {CCoreEvent(10, CCorePublishedInfo(14, 2, ZTContainer())),
                                  CCoreEvent(11, CCorePublishedInfo(14, 2, ZTContainer())), CCoreEvent::commandTimeout(14)}) {
    EXPECT_EQ(plugin->handleCoreEvent_(event).getCode(), ZTError::ePreconditionFailed) << event.getKind();
  }
}

TEST_F(PluginBaseTest, ParticipantEventsReachTheUIAndFileTransferInOrder) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->connectFileTransfer(b->id).isError());
  plugins->fileTransfer->clear();
  plugin->ui.clear();
  ASSERT_FALSE(plugin->handleCoreEvent_(CCoreEvent(CoreEventKind::eParticipantsLeft, ParticipantSet{3, 4, 5})).isError());
  ASSERT_FALSE(plugin->handleCoreEvent_(CCoreEvent(CoreEventKind::eParticipantsJoined, ParticipantSet{6})).isError());
  ASSERT_FALSE(plugin->handleCoreEvent_(CCoreEvent(CoreEventKind::eParticipantsFlagged, ParticipantSet{7})).isError());
  EXPECT_EQ(plugin->ui.calls(), (std::vector<std::string>{"6 3", "6 4", "6 5", "8 6", "7 7"}));
  EXPECT_EQ(plugins->fileTransfer->calls(),
            (std::vector<std::string>{"participantLeft 3", "participantLeft 4", "participantLeft 5"}));
}

TEST_F(PluginBaseTest, SessionStatusLeavesWhenNoUsableUI) {
  struct Case {
    bool available;
    ZTResultCode uiCode;
    int32_t leaves;
  };
  const std::vector<Case> cases = {{true, ZTError::eNoError, 0}, {true, ZTError::eNullPointer, 1}, {false, ZTError::eNoError, 1}};
  for (const Case& c : cases) {
    for (int32_t kind : {CoreEventKind::eSessionStatus2, CoreEventKind::eFatalError}) {
      SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(c.uiCode));
      uiAvailable = c.available;
      plugin->uiCode = c.uiCode;
      plugin->leaves = 0;
      EXPECT_FALSE(plugin->handleCoreEvent_(CCoreEvent(kind)).isError());
      EXPECT_EQ(plugin->leaves, c.leaves);
    }
  }
}

TEST_F(PluginBaseTest, SettingUpdatesReachTheirHandlers) {
  joinAndSetUp();
  plugin->ui.clear();
  ZTContainer expert;
  expert.setString(u"FirstName", u"Ada");
  ZTContainer controller;
  controller.setInt32(u"Value", 9);
  struct Case {
    const char16_t* name;
    int32_t participant;
    ZTContainer value;
    ZTResultCode code;
    std::vector<std::string> ui;
  };
  const std::vector<Case> cases = {
      {u"CustomerInfo", me, ZTContainer(), ZTError::eNoError, {}},
      {u"ExpertInfo", me, expert, ZTError::eNoError, {}},
      {u"ExpertInfo", b->id, expert, ZTError::eNoError, {"4 payload"}},
      {u"CustomerInfo", 42, ZTContainer(), ZTError::eNoError, {"5 payload"}},
      {u"Controller", b->id, controller, ZTError::eNoError, {"17 9"}},
      {u"RDServers", b->id, ZTContainer(), ZTError::eBadIndex, {}},
      {u"ChatTypingStatus", me, controller, ZTError::eNoError, {}},
      {u"ChatTypingStatus", b->id, controller, ZTError::eNoError, {"22 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.participant) + " " + std::to_string(c.code));
    plugin->ui.clear();
    plugin->payloads.clear();
    EXPECT_EQ(plugin->handleCoreEvent_(CCoreEvent(CCoreSettingUpdate(c.name, c.participant, c.value))).getCode(), c.code);
    EXPECT_EQ(plugin->ui.calls(), c.ui);
  }
  plugin->payloads.clear();
  plugin->handleCoreEvent_(CCoreEvent(CCoreSettingUpdate(u"ExpertInfo", b->id, expert)));
  ASSERT_EQ(plugin->payloads.size(), 1u);
  EXPECT_TRUE(UIParticipantInfo::getIsExpert(plugin->payloads[0]));
  EXPECT_EQ(UIParticipantInfo::getParticipantId(plugin->payloads[0]), b->id);
  EXPECT_EQ(UIParticipantInfo::getFirstName(plugin->payloads[0]), ZTString(u"Ada"));
}

TEST_F(PluginBaseTest, TransitionsFromTheWrongStateAnswer2025) {
  joinAndSetUp();
  struct Case {
    int32_t state;
    std::function<ZTResult()> call;
  };
  const std::vector<Case> cases = {
      {6, [&] { return plugin->pauseScreenSharing(); }},
      {5, [&] { return plugin->resumeScreenSharing(); }},
      {3, [&] { return plugin->stopScreenSharing(); }},
  };
  auto heard = watch(u"ScreenSharingState");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    plugin->handleScreenSharingUpdate(sharingState(b->id, me, c.state));
    EXPECT_EQ(c.call().getCode(), ZTError::eBadProtocol);
  }
  // Nothing went out before this marker.
  ASSERT_FALSE(plugin->publishScreenSharingState(sharingState(b->id, me, 8)).isError());
  ASSERT_TRUE(heard->awaitCount(1));
  fixture.settle();
  EXPECT_EQ(statesHeard(*heard), (std::vector<int32_t>{8}));
}

TEST_F(PluginBaseTest, BlockedPlaybackPublishesNothing) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->blockScreenPlaybackCommand()->publish(true, false).isError());
  auto heard = watch(u"ScreenSharingState");
  plugin->handleScreenSharingUpdate(sharingState(b->id, me, 5));
  EXPECT_FALSE(plugin->answerScreenSharingRequest(true).isError());
  EXPECT_FALSE(plugin->startScreenSharingAs(me, b->id).isError());
  EXPECT_FALSE(plugin->pauseScreenSharing().isError());
  EXPECT_FALSE(plugin->stopScreenSharing().isError());
  EXPECT_FALSE(plugin->resumeScreenSharing().isError());
  ASSERT_FALSE(plugin->requestScreenSharing(b->id).isError());
  ASSERT_TRUE(heard->awaitCount(1));
  fixture.settle();
  EXPECT_EQ(statesHeard(*heard), (std::vector<int32_t>{2}));
}

TEST_F(PluginBaseTest, FailingHostIsTriedSixTimesWithFivePauses) {
  joinAndSetUp();
  plugins->fail("Host");
  EXPECT_TRUE(plugin->startHost().isError());
  EXPECT_EQ(plugins->calls(), std::vector<std::string>(6, "Host 0"));
  EXPECT_EQ(sleeps, std::vector<int32_t>(5, 1000));
}

// A Host that fails after it was obtained is not kept, so the next attempt can succeed.
TEST_F(PluginBaseTest, HalfStartedHostIsNotKept) {
  joinAndSetUp();
  plugins->host->fail("setMouseDistanceThreshold");
  EXPECT_TRUE(plugin->startHost1().isError());
  EXPECT_EQ(plugins->host->listener, nullptr);
  EXPECT_TRUE(plugin->startHost1().isError());
  EXPECT_EQ(plugins->calls().size(), 2u);
}

TEST_F(PluginBaseTest, HostStartsBoundToTheSession) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->startHost().isError());
  EXPECT_EQ(plugins->host->calls(),
            (std::vector<std::string>{"setSession " + n(me), "setCaptureLocalCursor 1", "setCaptureTransparency 1",
                                      "registerListener", "setMouseDistanceThreshold 300"}));
  EXPECT_EQ(plugin->startHost1().getCode(), ZTError::ePreconditionFailed);
  plugin->releaseEventProviders();
  EXPECT_EQ(plugins->host->calls().back(), "unregisterListener");
}

TEST_F(PluginBaseTest, SyncInputtersAddsTheNewAndRemovesTheGone) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->startHost().isError());
  plugins->host->clear();
  plugin->wantedInputters_ = {5, 7};
  plugin->currentInputters_ = {7, 9};
  ASSERT_FALSE(plugin->syncInputters().isError());
  EXPECT_EQ(plugins->host->calls(), (std::vector<std::string>{"addInputter 5", "removeInputter 9"}));
  EXPECT_EQ(plugin->currentInputters_, (std::set<int32_t>{5, 7}));
}

TEST_F(PluginBaseTest, RefusalByThePresenterStillStartsTheHost) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->handleScreenSharingUpdate(sharingState(me, b->id, 4)).isError());
  EXPECT_EQ(plugins->calls(), (std::vector<std::string>{"Host 0"}));
  EXPECT_EQ(plugin->ui.calls().back(), "16 payload");
}

TEST_F(PluginBaseTest, OwnRequestWithoutUIStartsSharingAtOnce) {
  joinAndSetUp();
  plugin->uiConnected = false;
  auto heard = watch(u"ScreenSharingState");
  ASSERT_FALSE(plugin->handleScreenSharingUpdate(sharingState(me, b->id, 1)).isError());
  ASSERT_TRUE(heard->awaitCount(1));
  const ZTContainer published = heard->events()[0].getUpdate().getValue();
  EXPECT_EQ(ScreenSharingState::getState(published), 5);
  EXPECT_EQ(ScreenSharingState::getPresenter(published), me);
  EXPECT_EQ(ScreenSharingState::getRequester(published), b->id);
}

TEST_F(PluginBaseTest, SharingRequestAsksTheUIUnlessUnattended) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->handleScreenSharingUpdate(sharingState(me, b->id, 2)).isError());
  EXPECT_EQ(plugin->ui.calls(), (std::vector<std::string>{"13 " + n(b->id), "16 payload"}));
  plugin->ui.clear();
  ASSERT_FALSE(plugin->handleScreenSharingUpdate(sharingState(me, b->id, 1)).isError());
  EXPECT_EQ(plugin->ui.calls(), (std::vector<std::string>{"14 " + n(b->id), "16 payload"}));
  plugin->ui.clear();
  plugin->unattendedSession_ = 1;
  auto heard = watch(u"ScreenSharingState");
  ASSERT_FALSE(plugin->handleScreenSharingUpdate(sharingState(me, b->id, 2)).isError());
  // The UI is not asked; the published answer comes back and is handled meanwhile.
  for (const std::string& call : plugin->ui.calls()) EXPECT_NE(call.rfind("13 ", 0), 0u) << call;
  ASSERT_TRUE(heard->awaitCount(1));
  EXPECT_EQ(ScreenSharingState::getState(heard->events()[0].getUpdate().getValue()), 5);
}

TEST_F(PluginBaseTest, ViewerOpensAnInputChannelTowardsThePresenter) {
  joinAndSetUp();
  auto heard = std::make_shared<Recorder>();
  int32_t id = 0;
  ASSERT_FALSE(b->core->getSettingsManager()->registerListener(u"KBMouseInputChannel", heard, id).isError());
  ASSERT_FALSE(plugin->handleScreenSharingUpdate(sharingState(b->id, me, 5)).isError());
  EXPECT_EQ(plugins->view->calls(),
            (std::vector<std::string>{"setSession " + n(me), "setUseFocusRect 1 1", "setChannelOffset 1"}));
  EXPECT_EQ(plugin->ui.calls(), (std::vector<std::string>{"9", "19 40", "15 " + n(b->id), "16 payload"}));
  ASSERT_TRUE(heard->awaitCount(1));
  const CCoreSettingUpdate update = heard->events()[0].getUpdate();
  EXPECT_EQ(update.getParticipant(), b->id);
  EXPECT_EQ(corepayload::readInt32(update.getValue(), u"Sender", ZT_HERE), me);
  EXPECT_EQ(corepayload::readInt32(update.getValue(), u"Offset", ZT_HERE), 1);
}

TEST_F(PluginBaseTest, ChatOpensChannel22AndLeaveClosesItOnlyWhenOpen) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->chatRequested().isError());
  EXPECT_EQ(plugins->chat->calls(), (std::vector<std::string>{"initialize", "openChannel 22 {2} {2} 20480"}));
  EXPECT_EQ(plugin->ui.calls().back(), "10 0");
  ASSERT_FALSE(plugin->leave().isError());
  EXPECT_EQ(plugins->chat->calls().back(), "closeChannel 22");
  plugins->chat->clear();
  ASSERT_FALSE(plugin->leave().isError());
  EXPECT_EQ(plugins->chat->calls(), (std::vector<std::string>{"isOpen 22"}));
}

// The chat's channels live in a shared space of the session, which cannot be closed once the
// session was left: the chat goes before the core session leaves.
TEST_F(PluginBaseTest, TheChatIsLetGoBeforeTheCoreSessionLeaves) {
  joinAndSetUp();
  ASSERT_FALSE(plugin->chatRequested().isError());
  ASSERT_FALSE(plugin->leave().isError());
  const std::shared_ptr<corehub::HubSession> session = fixture.hub.sessions().at(0);
  int32_t leavesWhenLetGo = -1;
  plugins->chat->released = [&] { leavesWhenLetGo = session->leaveCalls.load(); };
  plugins->chat.reset();
  plugin->shutdownCore();
  EXPECT_EQ(leavesWhenLetGo, 0);
  EXPECT_EQ(session->leaveCalls.load(), 1);
}

TEST_F(PluginBaseTest, InputSettingOfTheExpertBeforeTheViewerIsHandedOverLater) {
  joinAndSetUp();
  ZTContainer data;
  data.setBool(u"Value", false);
  plugin->handleCoreEvent_(CCoreEvent(10, CCorePublishedInfo(17, b->id, data)));
  ASSERT_FALSE(plugin->startView().isError());
  EXPECT_EQ(plugins->view->calls().back(), "pauseSendingInput");
}

}  // namespace
