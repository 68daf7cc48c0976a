/*
 * Drives a CScreenSharingUI through session records, viewer callbacks and user requests, and
 * checks the resulting state, raised events and outgoing calls. The fixture puts fakes on both
 * sides: the adapter finds the fake viewer through the lookup and reaches the session through the
 * sink, and both log what they receive as text. Listeners on six named events and on the adapter
 * itself append to one shared list, so a test can compare the order across events. Tests first
 * bring the adapter into a state, then clear the logs, then act, so that the comparison covers the
 * last step alone.
 */
#include <gtest/gtest.h>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/tests/FeaturePluginFakes.h"
#include "customerui/session/tests/SessionFakes.h"

using customerui::test::CountingListener;
using customerui::test::LookupRecord;
using customerui::test::OneInterfacePlugin;
using customerui::test::RecordingSink;

namespace {

// Participant ids. The fixture registers 5 as the local participant, so a record whose presenter
// is 5 puts the adapter in the presenting role and 9 in the viewing role.
constexpr int32_t kLocal = 5;
constexpr int32_t kOther = 9;

// Viewer double that logs calls as "name value" strings for whole-list comparison. A call from the
// unexpected group leaves an entry too, so such a comparison fails even when the adapter ignores
// the returned error.
class FakeView : public CRemotableObject<IView> {
 public:
  std::vector<std::u16string> calls;
  // Handed out by getScale. It differs from the scales the tests set, so a result of 2.0 shows
  // that the value came from the viewer.
  double scale = 2.0;

  ZTResult setScaleMode(int32_t mode) override { return heard(u"setScaleMode", mode); }
  // The log holds integers, which would cut 1.505 down to 1. The real value therefore goes to
  // setTo and the log entry is always "setScale 0".
  ZTResult setScale(double value) override {
    setTo = value;
    return heard(u"setScale", 0);
  }
  // Leaves no log entry, so reading the scale does not disturb an expected call list.
  ZTResult getScale(double& value) override {
    value = scale;
    return ZTError::eNoError;
  }
  ZTResult setThumbnailsEnabled(bool on) override { return heard(u"setThumbnailsEnabled", on ? 1 : 0); }
  ZTResult setThumbnailHeight(int32_t h) override { return heard(u"setThumbnailHeight", h); }
  ZTResult setThumbnailMinUpdateInterval(int32_t ms) override { return heard(u"setThumbnailMinUpdateInterval", ms); }
  ZTResult startScreenPlayback(int32_t presenter) override { return heard(u"startScreenPlayback", presenter); }
  ZTResult stopScreenPlayback() override { return heard(u"stopScreenPlayback", 0); }
  ZTResult startSendingInput() override { return heard(u"startSendingInput", 0); }
  ZTResult stopSendingInput() override { return heard(u"stopSendingInput", 0); }
  // Logs the monitor alone; the three flags are dropped and cannot be checked through the log.
  ZTResult useFocusRect(int32_t monitor, bool, bool, bool) override { return heard(u"useFocusRect", monitor); }
  ZTResult registerListener(const std::shared_ptr<IViewListener>&) override { return heard(u"registerListener", 0); }
  // What the session UI never calls.
  ZTResult setChannelOffset(int32_t) override { return unused(); }
  ZTResult setRemoteCursorType(int32_t) override { return unused(); }
  ZTResult getRemoteCursorType(int32_t&) override { return unused(); }
  ZTResult getScaleMode(int32_t&) override { return unused(); }
  ZTResult setRotation(int32_t) override { return unused(); }
  ZTResult getRotation(int32_t&) override { return unused(); }
  ZTResult setDisplayRect(const ZTRect&) override { return unused(); }
  ZTResult refreshDisplay() override { return unused(); }
  ZTResult paintDirtyAreas() override { return unused(); }
  ZTResult setDisplayContext(int32_t) override { return unused(); }
  ZTResult processInputEvent(const ZTInputEvent&) override { return unused(); }
  ZTResult setLocalAnnotationMode(int32_t) override { return unused(); }
  ZTResult setThumbnailMaxSize(int32_t) override { return unused(); }
  ZTResult getThumbnail(int32_t, std::shared_ptr<ZTImage>&) override { return unused(); }
  ZTResult getScreenCanvasImage(std::shared_ptr<ZTImage>&) override { return unused(); }
  ZTResult resetTransformations() override { return unused(); }
  ZTResult setDimming(bool, bool) override { return unused(); }
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>&, int32_t) override { return unused(); }
  ZTResult pauseScreenPlayback() override { return unused(); }
  ZTResult resumeScreenPlayback() override { return unused(); }
  ZTResult pauseSendingInput() override { return unused(); }
  ZTResult resumeSendingInput() override { return unused(); }
  ZTResult setCanAnnotate(bool) override { return unused(); }
  ZTResult setUseFocusRect(bool, bool) override { return unused(); }
  ZTResult transformDstToSrc(const ZTRect&, ZTRect&) override { return unused(); }
  ZTResult enableAutoConstrainScrolling() override { return unused(); }
  ZTResult setTranslation(int32_t, int32_t) override { return unused(); }
  ZTResult scroll(int32_t, int32_t) override { return unused(); }
  // Logged as a normal call, unlike its neighbours: shutdown is expected to end with it.
  ZTResult unregisterListener(const std::shared_ptr<IViewListener>&) override {
    return heard(u"unregisterListener", 0);
  }
  double setTo = 0;

 private:
  ZTResult unused() {
    calls.push_back(u"unexpected call");
    return ZTError::eNotImplemented;
  }
  // Builds the log entry, for example "setThumbnailHeight 200". Copying the number char by char
  // into UTF-16 works because to_string gives only ASCII digits and a minus sign here.
  ZTResult heard(const char16_t* call, int32_t value) {
    const std::string number = std::to_string(value);
    calls.push_back(std::u16string(call) + u" " + std::u16string(number.begin(), number.end()));
    return ZTError::eNoError;
  }
};

// Builds a session record. The kind goes in under "State" but is not the adapter's state number:
// kind 8, for example, leads to state 6. The requester is always the other participant.
ZTContainer record(int32_t kind, int32_t presenter, int32_t publisher = 0) {
  ZTContainer c;
  c.setInt32(u"State", kind);
  c.setInt32(u"Presenter", presenter);
  c.setInt32(u"Requester", kOther);
  // 0 means no publisher, and the key is then left out of the record instead of being stored as 0.
  if (publisher != 0) c.setInt32(u"Publisher", publisher);
  return c;
}

class ScreenSharingUITest : public ::testing::Test {
 protected:
  ScreenSharingUITest() {
    // Must come before the adapter is built, since the adapter gets its viewer through this
    // lookup. The test keeps its own reference to the view and can read the log after the adapter
    // has let go of it.
    lookup.plugin = std::make_shared<OneInterfacePlugin>(kViewInterfaceId, view);
    ui = std::make_shared<CScreenSharingUI>(&sink, lookup.lookup());
    ui->setLocalParticipantId(kLocal);
    const std::pair<const char*, CScreenSharingUI::Event*> events[] = {
        {"ViewingStarted", &ui->viewingStartedEvent()},     {"ViewingEnded", &ui->viewingEndedEvent()},
        {"PresentingStarted", &ui->presentingStartedEvent()}, {"PresentingEnded", &ui->presentingEndedEvent()},
        {"DisplayUpdate", &ui->displayUpdateEvent()},         {"Request", &ui->screenSharingRequestEvent()},
    };
    for (const auto& [name, event] : events) listen(*event, name);
    // The adapter is a notification source itself. Its own notification is logged as "general",
    // which the state tests expect after the role events.
    listen(*ui, "general");
  }

  void listen(uilib::CNotificationSource& source, std::string name) {
    auto listener = std::make_shared<CountingListener>();
    // The name is captured by value because the parameter is gone by the time the event fires.
    listener->onHeard = [this, name] { raised.push_back(name); };
    source.addListener(listener);
    listeners.push_back(listener);
  }

  // Brings the adapter into `state` the way session control and the viewer would.
  void go(int32_t state, bool presenter) {
    const int32_t who = presenter ? kLocal : kOther;
    // Picks the input that leads to the wanted state. States 9 and 10 share record kind 7, and the
    // presenter decides between them: 9 when the other participant presents, 10 when the local one
    // does. So go(9, true) would fail the check below. States 1 to 4 use the record kind of the
    // same number.
    switch (state) {
      case 5: ui->requestScreenSharing(0); break;
      case 6: ui->updateScreenSharingState(record(8, who)); break;
      case 7: ui->startScreenPlayback(who); break;
      case 8: ui->updateScreenSharingState(record(6, who)); break;
      case 9: case 10: ui->updateScreenSharingState(record(7, who)); break;
      default: ui->updateScreenSharingState(record(state, who)); break;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(ui->getState(), state);
  }

  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
  LookupRecord lookup;
  // Declared before the adapter, which gets its address, so the fixture releases its adapter
  // reference before the sink is destroyed.
  RecordingSink sink;
  std::shared_ptr<CScreenSharingUI> ui;
  std::vector<std::shared_ptr<CountingListener>> listeners;
  std::vector<std::string> raised;
};

// One transition: the state and role to start from, the state and role to reach, and the events
// expected in order.
struct StateCase {
  int32_t from;
  bool fromPresenter;
  int32_t to;
  bool toPresenter;
  std::vector<std::string> raised;
};

TEST_F(ScreenSharingUITest, StateChangesRaiseTheRoleEvents) {
  using V = std::vector<std::string>;
  // A role lasts through state 8: going from 9 to 8 and back raises no role event, while leaving 8
  // for 6 ends the role. In a direct switch the old role ends before the new one starts. The
  // switch from 10 to 9 is expected to raise PresentingEnded without ViewingStarted.
  const StateCase cases[] = {
      {7, false, 9, false, {"ViewingStarted", "general"}},
      {7, true, 10, true, {"PresentingStarted", "general"}},
      {9, false, 8, false, {"general"}},  // pausing
      {8, false, 9, false, {"general"}},  // resuming
      {10, true, 8, true, {"general"}},
      {8, true, 10, true, {"general"}},
      {8, false, 6, false, {"ViewingEnded", "general"}},
      {8, true, 6, true, {"PresentingEnded", "general"}},
      {9, false, 6, false, {"ViewingEnded", "general"}},
      {10, true, 6, true, {"PresentingEnded", "general"}},
      {9, false, 10, true, {"ViewingEnded", "PresentingStarted", "general"}},
      {10, true, 9, false, {"PresentingEnded", "general"}},
      {3, false, 9, false, {"ViewingStarted", "general"}},
      {1, false, 2, false, {"general"}},
  };
  for (const auto& c : cases) {
    ui->updateScreenSharingState(record(1, kOther));
    ui->updateScreenSharingState(record(2, kOther));  // a known state outside the roles
    go(c.from, c.fromPresenter);
    // Drops the events of the reset and of reaching the start state, so only the step under test
    // is compared.
    raised.clear();
    go(c.to, c.toPresenter);
    EXPECT_EQ(raised, V(c.raised)) << c.from << " -> " << c.to;
  }
}

TEST_F(ScreenSharingUITest, TheSameStateRaisesNothing) {
  go(9, false);
  raised.clear();
  // Kind 7 with the other presenter maps to state 9 again, where the adapter already is.
  ui->updateScreenSharingState(record(7, kOther));
  EXPECT_TRUE(raised.empty());
}

TEST_F(ScreenSharingUITest, RecordKindsGiveStateAndRequestFlag) {
  struct KindCase {
    int32_t kind;
    int32_t presenter;
    int32_t publisher;
    int32_t state;
    bool requestFlag;
    bool granted;
  };
  const KindCase cases[] = {
      {1, kOther, 0, 1, true, false},       {2, kOther, 0, 2, true, false},
      {3, kOther, 0, 3, true, false},       {4, kOther, 0, 4, true, false},
      {5, kOther, 0, 9, false, true},       {8, kOther, kLocal, 6, false, true},  // someone else ended it
      {8, kOther, kOther, 6, true, true},   {5, kLocal, 0, 10, true, true},
      {6, kLocal, 0, 8, true, true},        {7, kLocal, 0, 10, true, true},
      {3, kOther, 0, 3, true, false},
  };
  // The rows run on one adapter without a reset, so their order matters: the last row leaves state
  // 3, which the checks after the loop rely on.
  for (const auto& c : cases) {
    ASSERT_FALSE(ui->updateScreenSharingState(record(c.kind, c.presenter, c.publisher)).isError()) << c.kind;
    EXPECT_EQ(ui->getState(), c.state) << c.kind;
    EXPECT_EQ(ui->getRequestFlag(), c.requestFlag) << c.kind;
    EXPECT_EQ(ui->isSharingGranted(), c.granted) << c.kind;
  }
  // Kind 9 is rejected, and the state and presenter from the last accepted record stay in place.
  EXPECT_EQ(ui->updateScreenSharingState(record(9, kOther)).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(ui->getState(), 3);
  EXPECT_FALSE(ui->isLocalPresenter());
}

TEST_F(ScreenSharingUITest, InitializeSetsTheViewerUpOnce) {
  ASSERT_FALSE(ui->initialize().isError());
  ASSERT_EQ(lookup.asked.size(), 1u);
  EXPECT_EQ(lookup.asked[0], (std::pair<std::u16string, int32_t>{u"View", -1}));
  EXPECT_EQ(view->calls, (std::vector<std::u16string>{u"registerListener 0", u"setScaleMode 1",
                                                       u"setThumbnailsEnabled 1", u"setThumbnailHeight 200",
                                                       u"setThumbnailMinUpdateInterval 500"}));
  // A second call succeeds without asking the lookup again.
  EXPECT_FALSE(ui->initialize().isError());
  EXPECT_EQ(lookup.asked.size(), 1u);
}

TEST_F(ScreenSharingUITest, PlaybackStartsOnlyWithViewerAndPresenter) {
  EXPECT_EQ(ui->viewerConfigured().getCode(), ZTError::ePreconditionFailed);
  ui->initialize();
  // Having a viewer is not enough; a presenter has to be known as well. Going to state 7 supplies
  // participant 9, the id seen in the playback call below.
  EXPECT_EQ(ui->viewerConfigured().getCode(), ZTError::ePreconditionFailed);
  go(7, false);
  view->calls.clear();
  ASSERT_FALSE(ui->viewerConfigured().isError());
  // In state 7 the first screen moves the adapter on to 9.
  ui->firstScreenReadyEvent();
  EXPECT_EQ(ui->getState(), 9);
  ui->shutdownScreenSharing();
  // Shutdown undoes the start in reverse, input before playback, and unregisters the listener
  // last.
  EXPECT_EQ(view->calls, (std::vector<std::u16string>{u"startScreenPlayback 9", u"startSendingInput 0",
                                                       u"stopSendingInput 0", u"stopScreenPlayback 0",
                                                       u"unregisterListener 0"}));
  EXPECT_EQ(ui->getView(), nullptr);
}

TEST_F(ScreenSharingUITest, AFirstScreenOutsideState7ChangesNoState) {
  go(9, false);
  raised.clear();
  ui->firstScreenReadyEvent();
  EXPECT_EQ(ui->getState(), 9);
  EXPECT_EQ(raised, (std::vector<std::string>{"DisplayUpdate", "general"}));
}

TEST_F(ScreenSharingUITest, ScaleModesReachTheViewerFromState7) {
  ASSERT_FALSE(ui->setScaleMode(4, 75).isError());
  EXPECT_EQ(ui->getScaleMode(), 4);
  // The percentage becomes a factor with half a percent added: (75 + 0.5) / 100 = 0.755, and
  // likewise 150 gives 1.505. This already works without a viewer.
  EXPECT_DOUBLE_EQ(ui->getScale(), 0.755);

  ui->initialize();
  go(7, false);
  view->calls.clear();
  raised.clear();
  ui->setScaleMode(4, 75);  // unchanged: nothing
  EXPECT_TRUE(view->calls.empty());
  ui->setScaleMode(3, 150);
  EXPECT_DOUBLE_EQ(view->setTo, 1.505);
  // The adapter's mode numbers differ from the viewer's: 0 is passed on as 0, but 2 arrives as 1.
  // Mode 3 went out as a scale instead.
  ui->setScaleMode(0);
  ui->setScaleMode(2);
  EXPECT_EQ(view->calls, (std::vector<std::u16string>{u"setScale 0", u"setScaleMode 0", u"setScaleMode 1"}));
  EXPECT_EQ(raised, (std::vector<std::string>{"DisplayUpdate", "DisplayUpdate", "DisplayUpdate"}));
  ui->setScaleMode(1);
  EXPECT_DOUBLE_EQ(ui->getScale(), 2.0);  // mode 1 with a viewer: the viewer's own scale
}

TEST_F(ScreenSharingUITest, AnnotationToolsAndSinkRequests) {
  // The sink hears of tool 3 even though the call returns an error, as the list below shows; the
  // cursor stays 0.
  EXPECT_EQ(ui->startAnnotating(3).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(ui->getCursor(), 0);
  ui->startAnnotating(4);
  EXPECT_EQ(ui->getCursor(), 3);
  ui->stopAnnotating();
  EXPECT_EQ(ui->getCursor(), 0);
  ui->clearAnnotations();
  ui->stopScreenSharing();
  ui->pauseScreenSharing();
  ui->resumeScreenSharing();
  EXPECT_EQ(sink.calls, (std::vector<std::u16string>{u"startAnnotating(3)", u"startAnnotating(4)", u"stopAnnotating",
                                                      u"clearAnnotations", u"stopScreenSharing",
                                                      u"pauseScreenSharing", u"resumeScreenSharing"}));
  // The error set on the sink is what both menu actions are expected to return.
  sink.answer = ZTError::eNotImplemented;
  EXPECT_EQ(ui->menuAction6005().getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(ui->menuAction6006().getCode(), ZTError::eNotImplemented);
}

TEST_F(ScreenSharingUITest, ViewerRecordsAndPreferences) {
  EXPECT_FLOAT_EQ(ui->getAspectRatio(), 1.0f);
  ZTContainer display;
  display.setInt32(u"DisplaySizeX", 1600);
  display.setInt32(u"DisplaySizeY", 800);
  ui->displayChangeEvent(display);
  // Width over height, 1600 / 800 = 2; before any display record the ratio is 1.
  EXPECT_FLOAT_EQ(ui->getAspectRatio(), 2.0f);

  auto focus = std::make_shared<CountingListener>();
  ui->adjacentFocusEvent().addListener(focus);
  ZTContainer state;
  state.setInt32(u"x", 1);
  ui->adjacentFocusStateEvent(state);
  // Repeating an equal record raises no second event.
  ui->adjacentFocusStateEvent(state);
  EXPECT_EQ(focus->count, 1);

  auto preferences = std::make_shared<CountingListener>();
  ui->preferencesChangeEvent().addListener(preferences);
  ui->updateHostPreferences(4);
  ui->updateHostPreferences(4);
  ui->updateViewPreferences(2);
  // Three updates give two events, because the repeated host value 4 is not reported again.
  EXPECT_EQ(preferences->count, 2);
  ui->setController(kLocal);
  EXPECT_TRUE(ui->isLocalController());
  ui->newThumbnailEvent(12);
  EXPECT_EQ(ui->getThumbnailEpoch(), 12);
}

}  // namespace
