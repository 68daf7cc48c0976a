// The viewer plug-in without a session or window: its preconditions, input control and chain,
// and its listener events.
#include "screenshare/viewer/CViewPlugin.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "runtime/threads/ZTDynamicThreadPool.h"

namespace {

class RecordingAnnotation : public PassThroughAnnotationHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override {
    std::lock_guard hold(lock);
    events.push_back(event);
    return ZTError::eNoError;
  }
  std::mutex lock;
  std::vector<ZTInputEvent> events;
};

class RecordingNext : public ZTInputHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override {
    events.push_back(event);
    return ZTError::eNoError;
  }
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  std::vector<ZTInputEvent> events;
};

class CountingListener : public CRemotableObject<IViewListener> {
 public:
  ZTResult displayChangeEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult firstScreenReadyEvent() override {
    std::lock_guard hold(lock);
    ++firstScreens;
    changed.notify_all();
    return ZTError::eNoError;
  }
  ZTResult newThumbnailEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult startScreenPlaybackEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult stopScreenPlaybackEvent() override { return ZTError::eNoError; }
  ZTResult pauseScreenPlaybackEvent() override { return ZTError::eNoError; }
  ZTResult resumeScreenPlaybackEvent() override { return ZTError::eNoError; }
  ZTResult adjacentFocusStateEvent(const ZTContainer& state) override {
    std::lock_guard hold(lock);
    focusStates.push_back(state);
    changed.notify_all();
    return ZTError::eNoError;
  }
  ZTResult minimapParameterChangeEvent(const ZTContainer&) override { return ZTError::eNoError; }
  bool waitFor(int32_t count) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return firstScreens >= count; });
  }
  bool waitForFocusStates(size_t count) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return focusStates.size() >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  int32_t firstScreens = 0;
  std::vector<ZTContainer> focusStates;
};

ZTInputEvent mouseAt(int32_t x, int32_t y, uint32_t flags = 0) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eMouse;
  e.x = x;
  e.y = y;
  e.mouseFlags = flags;
  return e;
}

class ViewPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ZTTransformLayer::resetPreviousMouseFlags(); }
  // The stack built, a 1000 x 800 screen shown in a display rectangle at (10, 20).
  void build() {
    plugin->setAnnotationHandler(annotation);
    ASSERT_FALSE(plugin->setSession(nullptr, 7).isError());
    ZTDisplaySettings s;
    s.rect = {0, 0, 1000, 800};
    s.displayRects = {s.rect};
    ASSERT_FALSE(plugin->screenCanvas()->handleDisplaySettings(s).isError());
    ASSERT_FALSE(plugin->setDisplayRect({10, 20, 1010, 820}).isError());
  }

  std::shared_ptr<ZTDynamicThreadPool> executor = std::make_shared<ZTDynamicThreadPool>(u"ViewPluginTest", 1, 1, 60);
  std::shared_ptr<CViewPlugin> plugin = std::make_shared<CViewPlugin>(executor);
  std::shared_ptr<RecordingAnnotation> annotation = std::make_shared<RecordingAnnotation>();
};

TEST_F(ViewPluginTest, BeforeSetSessionEveryStackOperationAnswersPreconditionFailed) {
  double scale = 0;
  int32_t value = 0;
  std::shared_ptr<ZTImage> image;
  ZTRect out;
  const ZTResultCode codes[] = {
      plugin->setScale(2.0).getCode(),          plugin->getScale(scale).getCode(),
      plugin->setScaleMode(1).getCode(),        plugin->getRotation(value).getCode(),
      plugin->setDisplayRect({0, 0, 1, 1}).getCode(), plugin->refreshDisplay().getCode(),
      plugin->paintDirtyAreas().getCode(),      plugin->processInputEvent(mouseAt(1, 1)).getCode(),
      plugin->startScreenPlayback(3).getCode(), plugin->stopScreenPlayback().getCode(),
      plugin->getScreenCanvasImage(image).getCode(), plugin->transformDstToSrc({}, out).getCode(),
      plugin->setRemoteCursorType(1).getCode(), plugin->pauseScreenPlayback().getCode(),
  };
  for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], ZTError::ePreconditionFailed) << i;
  EXPECT_EQ(plugin->setThumbnailsEnabled(true).getCode(), ZTError::eNotInitialized) << "no thumbnail cache";
  EXPECT_EQ(plugin->startSendingInput().getCode(), ZTError::ePreconditionFailed) << "no presenter";
}

TEST_F(ViewPluginTest, TheSameChannelOffsetTwiceFailsTheSecondTime) {
  EXPECT_FALSE(plugin->setChannelOffset(3).isError());
  EXPECT_EQ(plugin->setChannelOffset(3).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin->setChannelOffset(-1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(plugin->setChannelOffset(4).isError());
}

TEST_F(ViewPluginTest, AMouseEventEntersTheChainRelativeToTheDisplayRectangle) {
  build();
  ASSERT_FALSE(plugin->processInputEvent(mouseAt(310, 220)).isError());
  ASSERT_EQ(annotation->events.size(), 1u);
  EXPECT_EQ(annotation->events[0].x, 300);
  EXPECT_EQ(annotation->events[0].y, 200);
  ZTRect src;
  ASSERT_FALSE(plugin->transformDstToSrc({0, 0, 100, 50}, src).isError());
  EXPECT_EQ(src, (ZTRect{0, 0, 100, 50}));
}

TEST_F(ViewPluginTest, PausedInputOrPlaybackDropsEventsWithSuccess) {
  build();
  ASSERT_FALSE(plugin->pauseSendingInput().isError());
  EXPECT_FALSE(plugin->processInputEvent(mouseAt(310, 220)).isError());
  EXPECT_TRUE(annotation->events.empty());
  ASSERT_FALSE(plugin->resumeSendingInput().isError());
  ASSERT_FALSE(plugin->pauseScreenPlayback().isError());
  EXPECT_FALSE(plugin->processInputEvent(mouseAt(310, 220)).isError());
  EXPECT_TRUE(annotation->events.empty());
  ASSERT_FALSE(plugin->resumeScreenPlayback().isError());
  EXPECT_FALSE(plugin->processInputEvent(mouseAt(310, 220)).isError());
  EXPECT_EQ(annotation->events.size(), 1u);
}

TEST_F(ViewPluginTest, LocalAnnotationModesOutsideOneToFourBecomeZero) {
  build();
  for (auto [given, kept] : {std::pair{1, 1}, {4, 4}, {7, 0}, {-1, 0}, {0, 0}}) {
    ASSERT_FALSE(plugin->setLocalAnnotationMode(given).isError());
    EXPECT_EQ(annotation->localAnnotationMode(), kept) << given;
  }
}

TEST(HostControlInputHandlerTest, WithoutControlOnlyAnnotationInputPasses) {
  HostControlInputHandler handler;
  ZTInputEvent key;
  key._eventType = ZTInputEvent::eKeydown;
  EXPECT_EQ(handler.handleInputEvent(key).getCode(), ZTError::ePreconditionFailed) << "no next handler";
  auto next = std::make_shared<RecordingNext>();
  handler.setNextHandler(next);
  ZTInputEvent annotate;
  annotate._eventType = ZTInputEvent::eAnnotation;
  struct Case {
    ZTInputEvent event;
    bool control;
    bool passes;
  } cases[] = {
      {key, false, false},
      {mouseAt(1, 1, ZTInputEvent::kMouseLButton), false, false},
      {mouseAt(1, 1, ZTInputEvent::kMouseAnnotation | ZTInputEvent::kMouseLButton), false, true},
      {annotate, false, true},
      {key, true, true},
      {mouseAt(1, 1), true, true},
  };
  for (const Case& c : cases) {
    next->events.clear();
    handler.setControl(c.control);
    EXPECT_FALSE(handler.handleInputEvent(c.event).isError());
    EXPECT_EQ(next->events.size(), c.passes ? 1u : 0u) << c.event._eventType << " control " << c.control;
  }
}

TEST_F(ViewPluginTest, ALateListenerLearnsThatTheFirstScreenIsUp) {
  build();
  auto early = std::make_shared<CountingListener>();
  ASSERT_FALSE(plugin->registerListener(early).isError());
  EXPECT_FALSE(plugin->registerListener(early).isError()) << "a second registration counts as success";
  CViewReceiverEvent first;
  first.kind = CViewReceiverEvent::eFirstScreen;
  plugin->handleViewReceiverEvent(first);
  ASSERT_TRUE(early->waitFor(1));
  auto late = std::make_shared<CountingListener>();
  ASSERT_FALSE(plugin->registerListener(late).isError());
  ASSERT_TRUE(late->waitFor(1));
  ASSERT_TRUE(early->waitFor(2)) << "all listeners hear it again";
  EXPECT_TRUE(plugin->screenDisplay()->updatesEnabled());
  EXPECT_EQ(plugin->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
}

// Two monitors side by side, the view on the left one: the right one is its neighbour.
TEST_F(ViewPluginTest, WithFocusRectanglesInUseTheNeighboursOfTheViewGoToTheListeners) {
  build();
  auto listener = std::make_shared<CountingListener>();
  ASSERT_FALSE(plugin->registerListener(listener).isError());
  ASSERT_FALSE(plugin->setDisplayRect({10, 20, 510, 820}).isError());
  ASSERT_FALSE(plugin->setUseFocusRect(true, false).isError());
  ZTDisplaySettings s;
  s.rect = {0, 0, 1000, 800};
  s.displayRects = {{0, 0, 500, 800}, {500, 0, 1000, 800}};
  ASSERT_FALSE(plugin->decompressor()->handleDisplaySettings(&s).isError());
  plugin->transformLayer()->checkFocusLayout();
  ASSERT_TRUE(listener->waitForFocusStates(1));
  const ZTContainer state = listener->focusStates[0];
  std::vector<ZTContainer> right, others;
  ASSERT_FALSE(state.getContainerArray(u"Right", right).isError());
  ASSERT_EQ(right.size(), 1u);
  int32_t focus = -1;
  bool activity = true, dominant = false;
  ASSERT_FALSE(right[0].getInt32(u"focus", focus).isError());
  ASSERT_FALSE(right[0].getBool(u"activity", activity).isError());
  ASSERT_FALSE(right[0].getBool(u"dominant", dominant).isError());
  EXPECT_EQ(focus, 1);
  EXPECT_FALSE(activity);
  EXPECT_TRUE(dominant);
  for (const char16_t* side : {u"Left", u"Above", u"Below"}) {
    ASSERT_FALSE(state.getContainerArray(side, others).isError());
    EXPECT_TRUE(others.empty());
  }
  ASSERT_FALSE(plugin->setUseFocusRect(false, false).isError());
  plugin->transformLayer()->setTranslation(500, 0);
  plugin->transformLayer()->checkFocusLayout();
  EXPECT_EQ(plugin->transformLayer()->focusLayout().right, (std::vector<ZTFocusNeighbour>{{1, false, true}}))
      << "switched off, nobody listens and nothing is checked";
}

}  // namespace
