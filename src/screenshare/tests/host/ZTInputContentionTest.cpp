// Who holds mouse and keyboard: remote participants in turn, and the local user, whose mouse
// takes control back (a scripted cursor, and a second X client on a private Xvfb).
#include "screenshare/host/ZTInputContentionHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/image/ZTPlatformUtils.h"
#include "capture/tests/CaptureTestSupport.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplayX11.h"

namespace contentiontest {

// Differs from the remote ids 8 and 9 used below, so a selected controller can be told apart as
// local or remote.
constexpr int32_t kLocal = 7;

// Stands in for the owner of the control state: allow decides whether a change of holder is
// granted, and selected keeps the order in which holders were announced.
struct Listener : IZTInputContentionListener {
  bool canSelectController(int32_t) override { return allow; }
  void selectController(int32_t participant) override { selected.push_back(participant); }
  int32_t getLocalController() override { return kLocal; }
  bool allow = true;
  std::vector<int32_t> selected;
};

// Records the events that pass: participant, or -1 for a release-all.
struct Recorder : ZTInputHandler {
  ZTResult handleInputEvent(const ZTInputEvent& event) override {
    seen.push_back(event._eventType == ZTInputEvent::eAllKeysAndButtonsUp ? -1 : event.participantId);
    return ZTError::eNoError;
  }
  // The recorder is the end of the chain, so it has nobody to pass events on to.
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  std::vector<int32_t> seen;
};

ZTInputEvent from(int32_t participant, int32_t kind = ZTInputEvent::eKeydown, int32_t x = 0, int32_t y = 0) {
  ZTInputEvent e;
  e._eventType = kind;
  e.participantId = participant;
  e.x = x;
  e.y = y;
  return e;
}

}  // namespace contentiontest

using namespace contentiontest;

// Time and mouse are both under the test's control: the handler reads the clock through a callback
// onto now_, and the cursor position comes from the fake display. No test has to sleep, and the
// thresholds can be hit to the millisecond.
class ZTInputContentionTest : public capturetest::FakeDisplayTest {
 protected:
  void SetUp() override {
    useDisplay(640, 480, 32);
    layer_ = std::make_unique<ZTInputContentionHandler>(&listener_, [this] { return now_; });
    layer_->setNextHandler(recorder_);
    // Puts two seconds between construction and the first event, more than the one-second idle
    // time that the tests work with.
    now_ += 2000;
  }
  // One step of the local user: the cursor moves and the handler looks at it once. Polling by hand
  // lets a test decide how much time lies between two looks.
  void localMouseAt(int32_t x, int32_t y) {
    display_->setCursorPosition(x, y);
    layer_->pollLocalMouse_();
  }

  uint32_t now_ = 10000;
  Listener listener_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // Declared last and therefore destroyed first, because it holds a raw pointer to listener_ and a
  // callback that reads now_.
  std::unique_ptr<ZTInputContentionHandler> layer_;
};

TEST_F(ZTInputContentionTest, ParticipantsTakeControlOnlyAfterTheHolderIdledASecond) {
  EXPECT_EQ(layer_->handleInputEvent(from(9)).getCode(), ZTError::eNoError);
  now_ += 500;
  // Participant 9 was active 500 ms ago, so this event is swallowed without a trace in the
  // recorder, and 9's next event still passes. That event restarts the idle time, and 1001 ms
  // after it participant 8 gets through.
  layer_->handleInputEvent(from(8));
  layer_->handleInputEvent(from(9));
  now_ += 1001;
  layer_->handleInputEvent(from(8));
  EXPECT_EQ(recorder_->seen, (std::vector<int32_t>{-1, 9, 9, -1, 8}))
      << "exactly one release-all before each new holder's first event";
  EXPECT_EQ(listener_.selected, (std::vector<int32_t>{9, 8}));
}

// A refused change forwards nothing, not even the release-all. Once the next handler is gone, the
// result is eNotInitialized although the listener still refuses, so the missing handler takes
// precedence.
TEST_F(ZTInputContentionTest, ARefusedChangeAndAMissingNextHandler) {
  listener_.allow = false;
  EXPECT_EQ(layer_->handleInputEvent(from(9)).getCode(), ZTError::eIncomplete);
  EXPECT_TRUE(recorder_->seen.empty());
  layer_->setNextHandler(nullptr);
  EXPECT_EQ(layer_->handleInputEvent(from(9)).getCode(), ZTError::eNotInitialized);
}

// Taking control back needs two moves: a first one of at least 16 pixels and a further one within
// a second. From 100 to 115 is 15 pixels and does not count. From 115 to 131 is 16, but the next
// move comes 1001 ms later. From 132 to 150 is 18, and the move 999 ms later succeeds.
TEST_F(ZTInputContentionTest, ALocalMoveOfSixteenThenOnePixelTakesControlBack) {
  layer_->handleInputEvent(from(9, ZTInputEvent::eMouse, 100, 100));
  ASSERT_EQ(layer_->holder(), 9u);
  localMouseAt(115, 100);
  now_ += 100;
  localMouseAt(115, 101);
  EXPECT_EQ(layer_->holder(), 9u) << "15 pixels are within the threshold";
  localMouseAt(131, 101);
  now_ += 1001;
  localMouseAt(132, 101);
  EXPECT_EQ(layer_->holder(), 9u) << "the second move came too late";
  localMouseAt(150, 101);
  now_ += 999;
  localMouseAt(151, 101);
  EXPECT_EQ(layer_->holder(), static_cast<uint32_t>(kLocal));
  EXPECT_EQ(listener_.selected.back(), kLocal);
  EXPECT_EQ(recorder_->seen.back(), -1) << "the remote holder's keys and buttons are let go";
}

TEST(ZTInputContentionX11Test, TheLocalUsersMouseOnXTakesControlBack) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x200x24");
  ASSERT_FALSE(server.display().empty());
  auto display = pal::desktop::openX11Display(server.display().c_str());
  auto localUser = pal::desktop::X11TestPainter::open(server.display().c_str());
  ASSERT_TRUE(display && localUser);
  ZTPlatformUtils::setDisplay(display);
  uint32_t now = 50000;
  Listener listener;
  auto recorder = std::make_shared<Recorder>();
  ZTInputContentionHandler layer(&listener, [&now] { return now; });
  layer.setNextHandler(recorder);
  now += 2000;
  ASSERT_TRUE(localUser->movePointer(100, 100));
  layer.handleInputEvent(from(9, ZTInputEvent::eMouse, 100, 100));
  ASSERT_EQ(layer.holder(), 9u);
  // Looks at the pointer while it is still at the remote position (100, 100), so that the
  // following jump to 130 is seen as a local move of 30 pixels.
  layer.pollLocalMouse_();
  ASSERT_TRUE(localUser->movePointer(130, 100));
  layer.pollLocalMouse_();
  now += 200;
  ASSERT_TRUE(localUser->movePointer(132, 102));
  layer.pollLocalMouse_();
  EXPECT_EQ(layer.holder(), static_cast<uint32_t>(kLocal));
  // The display was set through a static function and would outlive this test, while the X server
  // behind it ends with the local server object.
  ZTPlatformUtils::setDisplay(nullptr);
}
