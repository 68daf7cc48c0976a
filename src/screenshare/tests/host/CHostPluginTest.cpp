// The host plug-in over the in-memory session and a scripted display: capture start and stop,
// pauses asked before capture, input streams and rights, and the activity it records.
#include "screenshare/host/CHostPlugin.h"
#include "screenshare/host/CHostPluginFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "capture/tests/CaptureTestSupport.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/window/PalDesktop.h"
#include "runtime/tests/TestSupport.h"
#include "screenshare/tests/host/CaptureHarness.h"
#include "screenshare/tests/host/RecordingInjector.h"
#include "testsupport/TvqEventually.h"

namespace hostplugintest {

struct Events : CRemotableObject<IHostListener> {
  ZTResult startScreenCaptureEvent() override {
    ++starts;
    return ZTError::eNoError;
  }
  ZTResult stopScreenCaptureEvent() override {
    ++stops;
    return ZTError::eNoError;
  }
  ZTResult pauseScreenCaptureEvent() override {
    ++pauses;
    return ZTError::eNoError;
  }
  ZTResult annotationEscapePressedEvent() override {
    ++escapes;
    return ZTError::eNoError;
  }
  ZTResult annotationRightClickEvent() override {
    ++rightClicks;
    return ZTError::eNoError;
  }
  int starts = 0, stops = 0, pauses = 0, escapes = 0, rightClicks = 0;
};

std::vector<uint8_t> annotationMessage(uint64_t time, uint8_t command, uint8_t data) {
  std::vector<uint8_t> bytes{5};
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(time >> shift));
  bytes.push_back(command);
  bytes.push_back(data);
  return bytes;
}

// One input message: kind, 64-bit time stamp and the kind's fields.
std::vector<uint8_t> keyMessage(uint8_t kind, uint64_t time, uint16_t code, uint8_t flags) {
  std::vector<uint8_t> bytes{kind};
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(time >> shift));
  bytes.push_back(static_cast<uint8_t>(code >> 8));
  bytes.push_back(static_cast<uint8_t>(code));
  bytes.push_back(flags);
  return bytes;
}

std::vector<uint8_t> mouseMessage(uint64_t time, int16_t x, int16_t y, uint8_t flags) {
  std::vector<uint8_t> bytes{3};
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(time >> shift));
  for (int16_t v : {x, y}) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  }
  bytes.push_back(flags);
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Events raised from the host's other threads.
struct ThreadEvents : CRemotableObject<IHostListener> {
  ZTResult desktopActivatedEvent(int32_t kind) override {
    std::lock_guard<std::mutex> guard(mutex);
    kinds.push_back(kind);
    return ZTError::eNoError;
  }
  ZTResult credentialProviderStatusEvent(int32_t scenario) override {
    std::lock_guard<std::mutex> guard(mutex);
    scenarios.push_back(scenario);
    return ZTError::eNoError;
  }
  ZTResult requestToTestScreenRectForIntruderEvent() override {
    ++questions;
    return ZTError::eNoError;
  }
  ZTResult inactivityTimeoutEvent(int32_t seconds) override {
    std::lock_guard<std::mutex> guard(mutex);
    timeouts.push_back(seconds);
    return ZTError::eNoError;
  }
  std::vector<int32_t> seenKinds() {
    std::lock_guard<std::mutex> guard(mutex);
    return kinds;
  }
  std::vector<int32_t> seenScenarios() {
    std::lock_guard<std::mutex> guard(mutex);
    return scenarios;
  }
  std::mutex mutex;
  std::vector<int32_t> kinds, scenarios, timeouts;
  std::atomic<int32_t> questions{0};
};

}  // namespace hostplugintest

using hostplugintest::annotationMessage;
using hostplugintest::Events;
using hostplugintest::ThreadEvents;
using hostplugintest::keyMessage;
using hostplugintest::mouseMessage;

class CHostPluginTest : public capturetest::FakeDisplayTest {
 protected:
  void SetUp() override {
    useDisplay(192, 128, 32);
    host_ = std::make_unique<CHostPlugin>(
        CHostPlugin::Settings{15, 16, 1024, u"Software/tvq-tests/host", {}, false, {}, {}}, injector_,
        std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
    host_->setActivityClock([this] { return now_; });
    host_->setContentionClock([this] { return contentionNow_; });
    ASSERT_EQ(host_->registerListener(events_).getCode(), ZTError::eNoError);
  }
  void TearDown() override {
    host_.reset();
    capturetest::FakeDisplayTest::TearDown();
  }
  void startCapture() {
    ASSERT_EQ(host_->setSession(session_, 7).getCode(), ZTError::eNoError);
    ASSERT_EQ(host_->startScreenCapture().getCode(), ZTError::eNoError);
    contentionNow_ += 5000;  // the local user has been idle: remote input takes control
  }
  void send(int32_t participant, const std::vector<uint8_t>& bytes) {
    host_->handleRecvInputEvent(participant, ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }

  channeltest::FakeNet net_;
  std::shared_ptr<capturehost::StoreSession> session_ = std::make_shared<capturehost::StoreSession>(net_);
  std::shared_ptr<hosttest::RecordingInjector> injector_ = std::make_shared<hosttest::RecordingInjector>();
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  uint32_t now_ = 100000;
  uint32_t contentionNow_ = 500000;
  std::unique_ptr<CHostPlugin> host_;
};

TEST_F(CHostPluginTest, StartingTwiceMakesOneCaptureThreadAndStopEndsIt) {
  EXPECT_EQ(host_->startScreenCapture().getCode(), ZTError::ePreconditionFailed) << "no session yet";
  startCapture();
  CScreenCaptureThread* first = host_->captureThread();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host_->startScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->captureThread(), first);
  EXPECT_EQ(events_->starts, 2);
  EXPECT_EQ(host_->stopScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->captureThread(), nullptr);
  EXPECT_EQ(events_->stops, 1) << "a failed start without a session had no thread to stop";
  EXPECT_EQ(host_->stopScreenCapture().getCode(), ZTError::eNoError);
}

TEST_F(CHostPluginTest, PausesBeforeCaptureAreReplayedOnTheNewThread) {
  capturetest::LogLines log;
  EXPECT_EQ(host_->resumeScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->prePauseCount(), 0);
  EXPECT_EQ(log.count(u"### resumeScreenCapture: prePauseCounter < 0 (bad)"), 1);
  for (int i = 0; i < 3; ++i) host_->pauseScreenCapture();
  EXPECT_EQ(host_->prePauseCount(), 3);
  startCapture();
  EXPECT_EQ(host_->prePauseCount(), 0);
  EXPECT_EQ(log.count(u"CHostPlugin::doStartScreenCapture() transferring [3] prePauses"), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(host_->resumeScreenCapture().getCode(), ZTError::eNoError);
    EXPECT_TRUE(host_->captureThread()->isPaused());
  }
  EXPECT_EQ(host_->resumeScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_FALSE(host_->captureThread()->isPaused());
}

TEST_F(CHostPluginTest, ChannelOffsetsCheckTheParticipantFirst) {
  EXPECT_EQ(host_->setChannelOffset(5, 0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(host_->setChannelOffset(-1, 7).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(host_->addInputter(9).getCode(), ZTError::ePreconditionFailed) << "capture is not running";
  startCapture();
  EXPECT_EQ(host_->setChannelOffset(2, 9).getCode(), ZTError::eNoError) << "no stream yet: nothing to re-create";
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->setChannelOffset(3, 9).getCode(), ZTError::eNoError);
  EXPECT_TRUE(host_->hasInputChannel(9));
  EXPECT_TRUE(session_->leaves.count({9, 7 * 64 + 6})) << "the stream reads the data channel of offset 3";
}

TEST_F(CHostPluginTest, AStreamClosesOnlyWhenBothRightsAreGone) {
  startCapture();
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->addAnnotator(9, 0xFF0000, u"Expert").getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->removeInputter(9).getCode(), ZTError::eNoError);
  EXPECT_TRUE(host_->hasInputChannel(9));
  EXPECT_EQ(host_->removeAnnotator(9).getCode(), ZTError::eNoError);
  EXPECT_FALSE(host_->hasInputChannel(9));
  EXPECT_EQ(host_->removeAnnotator(9).getCode(), ZTError::ePreconditionFailed);
}

// An annotator-only participant used to be able to type and click on the host.
TEST_F(CHostPluginTest, KeysAndPlainMouseNeedTheInputterRight) {
  startCapture();
  ASSERT_EQ(host_->addAnnotator(9, 0xFF0000, u"Expert").getCode(), ZTError::eNoError);
  send(9, keyMessage(1, 5000, 'a', 0));
  send(9, mouseMessage(5000, 10, 10, ZTInputEvent::kMouseLButton));
  EXPECT_TRUE(injector_->log.empty());
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  send(9, keyMessage(1, 5000, 'a', 0));
  EXPECT_EQ(injector_->log, (std::vector<std::string>{"key 65 down"}));
  send(8, keyMessage(1, 5000, 'b', 0));
  EXPECT_EQ(injector_->log.size(), 1u) << "a participant without a stream";
}

// Events from before the stream opened used to count as activity.
TEST_F(CHostPluginTest, OnlyPlayedInputCountsAsActivity) {
  startCapture();
  net_.setTime(4000);
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  now_ += 5000;
  int32_t seconds = 0;
  send(9, keyMessage(1, 4000, 'a', 0));
  ASSERT_EQ(host_->getTimeSinceActivity(seconds).getCode(), ZTError::eNoError);
  EXPECT_EQ(seconds, 5) << "an event stamped at the enable time is discarded";
  EXPECT_TRUE(injector_->log.empty());
  send(9, keyMessage(1, 4001, 'a', 0));
  host_->getTimeSinceActivity(seconds);
  EXPECT_EQ(seconds, 0);
  now_ += 2999;
  host_->getTimeSinceActivity(seconds);
  EXPECT_EQ(seconds, 2);
}

TEST_F(CHostPluginTest, MousePositionsAreMovedOntoTheCaptureRectangle) {
  ASSERT_EQ(host_->setCaptureRect(100, 50, 192, 128).getCode(), ZTError::eNoError);
  startCapture();
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  send(9, mouseMessage(5000, 10, 20, 0));
  EXPECT_EQ(injector_->log, (std::vector<std::string>{"move 110,70"}));
}

// The screen watcher's rectangle reaches the input chain: when the desktop moves, remote mouse
// positions follow the part of the asked rectangle that the watcher still captures.
TEST_F(CHostPluginTest, MousePositionsFollowTheRectangleTheWatcherReports) {
  ASSERT_EQ(host_->setCaptureRect(100, 50, 192, 128).getCode(), ZTError::eNoError);
  display_->setOrigin(120, 60);
  startCapture();
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  // Each try moves the pointer: a move to where it already is plays nothing.
  int32_t x = 10;
  EXPECT_TRUE(tvqtest::eventually([&] {
    x = x == 10 ? 11 : 10;
    injector_->log.clear();
    send(9, mouseMessage(5000, x, 20, 0));
    return injector_->log == std::vector<std::string>{"move " + std::to_string(x + 120) + ",80"};
  }));
}

// The annotation engine sits between the cloak filter and contention: an annotator's drag goes
// to its annotator and never to playback, while plain input passes on.
TEST_F(CHostPluginTest, AnnotationInputGoesToTheEngineAndNotToPlayback) {
  startCapture();
  ASSERT_EQ(host_->addAnnotator(9, 0x0000FF, u"Expert").getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->addInputter(9).getCode(), ZTError::eNoError);
  const std::shared_ptr<ZTRemoteAnnotator> annotator = host_->annotationEngine()->remoteAnnotator(9);
  ASSERT_TRUE(annotator);
  EXPECT_EQ(annotator->name(), u"Expert");
  send(9, annotationMessage(5000, 16, 1));
  send(9, mouseMessage(5000, 10, 10, ZTInputEvent::kMouseLButton | ZTInputEvent::kMouseAnnotation));
  EXPECT_EQ(annotator->currentToolNumber(), 1);
  EXPECT_TRUE(annotator->isButtonDown());
  send(9, annotationMessage(5000, 17, 0));
  EXPECT_FALSE(annotator->isButtonDown());
  EXPECT_TRUE(injector_->log.empty()) << "nothing of the drag was played";
  send(9, mouseMessage(5000, 10, 20, 0));
  EXPECT_EQ(injector_->log, (std::vector<std::string>{"move 10,20"}));
  EXPECT_EQ(host_->removeAnnotator(9).getCode(), ZTError::eNoError);
  EXPECT_FALSE(host_->annotationEngine()->remoteAnnotator(9));
}

TEST_F(CHostPluginTest, AnnotationOperationsReachTheEngineOnceItExists) {
  ASSERT_EQ(host_->setSession(session_, 7).getCode(), ZTError::eNoError);
  const std::shared_ptr<ZTAnnotationEngine>& engine = host_->annotationEngine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(host_->initLocalAnnotator(7, 0x00FF00, u"Me", 0).getCode(), ZTError::eNoError);
  EXPECT_EQ(engine->localAnnotator()->participant(), 7);
  EXPECT_EQ(host_->eraseAnnotations(-1).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->restoreAnnotations().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->setLocalAnnotationTool(9).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->getLocalAnnotationTool(), 0) << "an unknown tool selects none";
  ASSERT_EQ(host_->setCaptureRect(10, 20, 110, 120).getCode(), ZTError::eNoError);
  EXPECT_EQ(engine->localAnnotator()->annotationRect(), (ZTRect{10, 20, 110, 120}));
  engine->notifyListeners();
  EXPECT_EQ(events_->rightClicks, 1);
}

TEST_F(CHostPluginTest, LogonOutsideTheLogonDesktopIsRefused) {
  EXPECT_EQ(host_->logonUser(u"DOMAIN", u"user", u"secret").getCode(), ZTError::ePreconditionFailed);
}

TEST_F(CHostPluginTest, EscapeWithAToolSelectedIsSwallowedAndDeselectsIt) {
  EXPECT_EQ(host_->setLocalAnnotationTool(2).getCode(), ZTError::eUnexpected) << "no annotation engine yet";
  ASSERT_EQ(host_->setSession(session_, 7).getCode(), ZTError::eNoError);
  bool swallow = false;
  host_->filterLocalKey(27, 1, 0, 0, swallow);
  host_->filterLocalKey(27, 1, 0x80, 0, swallow);
  EXPECT_FALSE(swallow) << "no tool: Escape goes to the desktop";
  host_->setLocalAnnotationTool(2);
  host_->filterLocalKey(27, 1, 0, 0, swallow);
  EXPECT_TRUE(swallow);
  EXPECT_EQ(events_->escapes, 0) << "the press only";
  swallow = false;
  host_->filterLocalKey(27, 1, 0x80, 0, swallow);
  EXPECT_TRUE(swallow);
  EXPECT_EQ(events_->escapes, 1);
  EXPECT_EQ(host_->getLocalAnnotationTool(), 0);
  swallow = false;
  host_->filterLocalKey('A', 30, 0, 0, swallow);
  EXPECT_FALSE(swallow);
}

TEST_F(CHostPluginTest, TheInputChainIsBuiltOnThePluginThreadWithTheFirstSession) {
  EXPECT_FALSE(host_->hasInputChain());
  zttest::LogCaptureScope log;
  ztEnableDebugLines(true);
  const ZTResultCode joined = host_->setSession(session_, 7).getCode();
  ztEnableDebugLines(false);
  ASSERT_EQ(joined, ZTError::eNoError);
  EXPECT_TRUE(host_->hasInputChain());
  EXPECT_TRUE(log.capture->contains(u"ZTDisplaySelector::getAllDisplaysSelector() - ZTDisplaySelector is not yet"))
      << "the host takes the all-displays selector as it builds the chain";
  ASSERT_EQ(host_->startScreenCapture().getCode(), ZTError::eNoError);
  host_.reset();
  EXPECT_EQ(events_->stops, 1) << "the plug-in thread stops capture as it ends";
}

TEST_F(CHostPluginTest, WithoutPlaybackTheSessionStillStartsAndInputIsDropped) {
  auto host = std::make_unique<CHostPlugin>(CHostPlugin::Settings{}, nullptr, nullptr);
  ASSERT_EQ(host->setSession(session_, 7).getCode(), ZTError::eNoError);
  EXPECT_FALSE(host->hasInputChain());
  ASSERT_EQ(host->startScreenCapture().getCode(), ZTError::eNoError);
  ASSERT_EQ(host->addInputter(3).getCode(), ZTError::eNoError);
  int64_t now = 0;
  session_->getTime(now);
  const auto bytes = keyMessage(1, static_cast<uint64_t>(now) + 10, 'A', 0);
  host->handleRecvInputEvent(3, ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_TRUE(injector_->log.empty());
}

// The capture thread's intruder question takes the host lock: stopping must not hold it while it
// waits for that thread to end.
TEST_F(CHostPluginTest, StoppingLetsThePendingIntruderQuestionThrough) {
  auto questions = std::make_shared<ThreadEvents>();
  ASSERT_EQ(host_->registerListener(questions).getCode(), ZTError::eNoError);
  ASSERT_EQ(host_->alwaysAskBeforeSendingScreenUpdates(true).getCode(), ZTError::eNoError);
  startCapture();
  ASSERT_TRUE(tvqtest::eventually([&] { return questions->questions.load() >= 1; }));
  display_->fillRect({10, 10, 20, 20}, 0x00FF0000);  // the capture thread is waiting for the answer
  bool askedAgain = false;
  host_->setBeforeCaptureJoin([&] {
    host_->sendReplyToRequestToTestScreenRectForIntruder(0, false);
    askedAgain = tvqtest::eventually([&] { return questions->questions.load() >= 2; });
  });
  EXPECT_EQ(host_->stopScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_TRUE(askedAgain) << "the next question reached the listeners while capture was being stopped";
  EXPECT_EQ(host_->captureThread(), nullptr);
}

TEST_F(CHostPluginTest, TheLogonDesktopStartsTheScenarioMonitorAndLeavingItStopsIt) {
  auto seen = std::make_shared<ThreadEvents>();
  ASSERT_EQ(host_->registerListener(seen).getCode(), ZTError::eNoError);
  EXPECT_EQ(seen->seenKinds(), std::vector<int32_t>{1}) << "the current desktop on registration";
  host_->setLogonMonitorFacts({true});
  host_->onDesktopActivated(3);
  EXPECT_TRUE(host_->logonMonitorRuns());
  EXPECT_EQ(host_->desktopKind(), 3);
  // No credential provider is installed: the monitor reports the scenario 0 once.
  ASSERT_TRUE(tvqtest::eventually([&] { return seen->seenScenarios().size() == 2; }));
  host_->onDesktopActivated(3);
  EXPECT_TRUE(host_->logonMonitorRuns());
  host_->setLogonScenario(2);
  host_->onDesktopActivated(1);
  EXPECT_FALSE(host_->logonMonitorRuns());
  EXPECT_EQ(host_->logonScenario(), 0);
  EXPECT_EQ(seen->seenKinds(), (std::vector<int32_t>{1, 3, 3, 1}));
  EXPECT_EQ(seen->seenScenarios(), (std::vector<int32_t>{0, 0, 2, 0}));
  auto late = std::make_shared<ThreadEvents>();
  host_->setLogonScenario(1);
  ASSERT_EQ(host_->registerListener(late).getCode(), ZTError::eNoError);
  EXPECT_EQ(late->seenKinds(), std::vector<int32_t>{1});
  EXPECT_EQ(late->seenScenarios(), std::vector<int32_t>{1});
}

TEST_F(CHostPluginTest, TheDesktopWatcherTellsTheHostOfTheLogonDesktop) {
  auto seen = std::make_shared<ThreadEvents>();
  ASSERT_EQ(host_->registerListener(seen).getCode(), ZTError::eNoError);
  const pal::InputDesktopOverride winlogon{u"Winlogon", 0};
  pal::setInputDesktopForTesting(&winlogon);
  ZTDesktopWatcherFacts facts;
  facts.isConsoleSession = [] { return true; };
  host_->setLogonMonitorFacts({true});
  host_->startDesktopWatcher(facts);
  EXPECT_TRUE(tvqtest::eventually([&] { return host_->desktopKind() == 3 && host_->logonMonitorRuns(); }));
  pal::setInputDesktopForTesting(nullptr);
  EXPECT_TRUE(tvqtest::eventually([&] { return host_->desktopKind() == 1 && !host_->logonMonitorRuns(); }));
  EXPECT_EQ(seen->seenKinds(), (std::vector<int32_t>{1, 3, 1}));
}

TEST_F(CHostPluginTest, CloakOperationsWithoutADeviceAreOnlyLoggedAndWithOneReachIt) {
  capturetest::LogLines log;
  EXPECT_EQ(host_->moveCloak(1, 5, 5).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->updateCloakInfo(1, std::make_shared<ZTCloakList>()).getCode(), ZTError::eNoError);
  EXPECT_EQ(log.count(u"CHostPlugin::moveCloak() - Attempting to move cloak >>NO cloaking device<<"), 1);
  ASSERT_EQ(host_->setSession(session_, 7).getCode(), ZTError::eNoError);
  auto cloak = std::make_shared<ZTCloakList>(1);
  (*cloak)[0].area = {0, 0, 10, 10};
  uint32_t id = 0;
  ASSERT_EQ(host_->addCloakInfo(cloak, id).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->moveCloak(id, 20, 30).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->updateCloakInfo(id, cloak).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->sendCtrlAltDel().getCode(), ZTError::eNoError) << "ok whatever the platform answers";
}

TEST_F(CHostPluginTest, InactivityIsReportedWhenBothLocalAndAnnotationInputAreIdle) {
  auto seen = std::make_shared<ThreadEvents>();
  ASSERT_EQ(host_->registerListener(seen).getCode(), ZTError::eNoError);
  uint32_t annotationTick = now_;
  host_->setAnnotationInputTick([&] { return annotationTick; });
  host_->setInactivityTimeout(10);
  struct Step {
    uint32_t elapsedMs;      // since the last annotation input
    int32_t idleSeconds;     // of the local user
    std::vector<int32_t> raised;
  };
  const Step steps[] = {
      {12000, 0, {0}},    // recent local input
      {12000, 9, {}},     // the local user not idle long enough
      {12999, 15, {12}},  // both idle: the smaller
      {25000, 11, {11}},
      {3000, 20, {0}},    // annotation input since the last call
      {4000, 20, {}},
  };
  for (const Step& step : steps) {
    seen->timeouts.clear();
    now_ = annotationTick + step.elapsedMs;
    host_->notifyInactivity(step.idleSeconds);
    EXPECT_EQ(seen->timeouts, step.raised) << step.elapsedMs << " ms, idle " << step.idleSeconds;
  }
}

TEST_F(CHostPluginTest, ThumbnailAndAnnotationOperationsNeedTheirObjects) {
  int32_t epoch = 0;
  std::shared_ptr<ZTImage> image;
  const std::vector<std::function<ZTResult()>> thumbnailCalls = {
      [&] { return host_->setUseThumbnailCache(true); },
      [&] { return host_->setThumbnailMaxSize(200); },
      [&] { return host_->setThumbnailSize(160, 120); },
      [&] { return host_->setThumbnailMinUpdateInterval(500); },
      [&] { return host_->purgeThumbnails(-1); },
      [&] { return host_->getMostRecentThumbnailEpochID(epoch); },
  };
  for (const auto& call : thumbnailCalls) EXPECT_EQ(call().getCode(), ZTError::eUnexpected) << "no cache attached";
  EXPECT_EQ(host_->getThumbnail(epoch, image).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(host_->eraseAnnotations(-1).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(host_->restoreAnnotations().getCode(), ZTError::eUnexpected);
  EXPECT_EQ(host_->initLocalAnnotator(7, 0xFF, u"me", 0).getCode(), ZTError::eUnexpected);
  auto cache = std::make_shared<ZTScreenThumbnailCache>();
  host_->attachThumbnailCache(cache);
  // The cache's own answers come back (a fresh cache has no source size yet).
  for (const auto& call : thumbnailCalls) EXPECT_NE(call().getCode(), ZTError::eUnexpected);
  EXPECT_TRUE(cache->isActive());
  EXPECT_EQ(epoch, cache->getLastEpoch());
  cache.reset();
  EXPECT_EQ(host_->setUseThumbnailCache(false).getCode(), ZTError::eUnexpected) << "the host holds it weakly";
}

// The process's creator stand-in: a host playing input nowhere.
std::shared_ptr<CHostPlugin> plainHost() {
  return std::make_shared<CHostPlugin>(CHostPlugin::Settings{}, std::make_shared<hosttest::RecordingInjector>(),
                                       std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
}

TEST(CHostPluginFactoryTest, TheHostPluginIsMadeByNameAndItsControlStartsAndStops) {
  auto factory = makeHostPluginFactory(plainHost);
  EXPECT_EQ(factory->getName(), ZTString(u"Host"));
  std::shared_ptr<IPlugin> plugin;
  ASSERT_EQ(factory->create(plugin).getCode(), ZTError::eNoError);
  std::shared_ptr<IPluginControl> control;
  ASSERT_EQ(pluginQueryInterface(plugin, kPluginControlInterfaceId, control).getCode(), ZTError::eNoError);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->start(ZTContainer()).getCode(), ZTError::eNoError);
  int32_t status = 0;
  control->getStatus(status);
  EXPECT_EQ(status, PluginStatus::ePS_Started);
  EXPECT_EQ(control->stop(ZTContainer()).getCode(), ZTError::eNoError);
  control->getStatus(status);
  EXPECT_EQ(status, PluginStatus::ePS_Stopped);
  std::shared_ptr<IRemotable> other;
  EXPECT_EQ(plugin->queryInterface(kPluginInterfaceId, other).getCode(), ZTError::eInvalidType);
}

// The plug-in's host is the one its creator made; a creator that makes none leaves no plug-in.
TEST(CHostPluginFactoryTest, ThePluginOwnsTheCreatorsHostAndNoHostMeansNoPlugin) {
  std::weak_ptr<CHostPlugin> made;
  auto factory = makeHostPluginFactory([&made] {
    auto host = plainHost();
    made = host;
    return host;
  });
  std::shared_ptr<IPlugin> plugin;
  ASSERT_EQ(factory->create(plugin).getCode(), ZTError::eNoError);
  ASSERT_FALSE(made.expired());
  EXPECT_EQ(&std::static_pointer_cast<CHostPluginObject>(plugin)->host(), made.lock().get());
  plugin.reset();
  EXPECT_TRUE(made.expired()) << "the host goes with its plug-in";
  for (auto none : {makeHostPluginFactory([] { return std::shared_ptr<CHostPlugin>(); }),
                    makeHostPluginFactory(nullptr)}) {
    EXPECT_EQ(none->create(plugin).getCode(), ZTError::eNoMemory);
    EXPECT_FALSE(plugin);
  }
}

// Session control holds the Host's IHost and activity subject for the whole session: the plug-in
// object, which owns the host they drive, lives as long as either is held.
TEST(CHostPluginFactoryTest, TheHostAndActivitySidesKeepThePluginObjectAlive) {
  auto factory = makeHostPluginFactory(plainHost);
  for (const pal::GUID& id : {kHostInterfaceId, kActivitySubjectExInterfaceId}) {
    std::shared_ptr<IPlugin> plugin;
    ASSERT_EQ(factory->create(plugin).getCode(), ZTError::eNoError);
    std::shared_ptr<IRemotable> side;
    ASSERT_EQ(plugin->queryInterface(id, side).getCode(), ZTError::eNoError);
    ASSERT_TRUE(side);
    std::weak_ptr<IPlugin> weak = plugin;
    plugin.reset();
    EXPECT_FALSE(weak.expired()) << "released while its side is held";
    if (auto subject = std::dynamic_pointer_cast<IActivitySubjectEx>(side)) {
      int32_t seconds = -1;
      EXPECT_FALSE(subject->getTimeSinceActivity(seconds).isError());
    }
    side.reset();
    EXPECT_TRUE(weak.expired());
  }
}
