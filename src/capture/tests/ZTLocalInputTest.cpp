#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/annotation/ZTAnnotationTool.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/input/ZTInputContentionLayer.h"
#include "capture/input/ZTKeyboardHookWin32.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplayFake.h"
#include "pal/desktop/PalKeyboardMonitor.h"
#include "pal/gui/PalGuiWindow.h"
#include "testsupport/TvqEventually.h"

namespace {

struct Listener : IZTKeyboardListener {
  explicit Listener(bool swallowPresses) : swallowPresses(swallowPresses) {}
  void handleEvent(ZTKeyboardEvent& e) override {
    ++calls;
    if (swallowPresses && !(e.flags & 0x80)) e.swallow = true;
  }
  bool swallowPresses;
  std::atomic<int32_t> calls{0};
};

TEST(ZTKeyboardHookTest, ListenersDecideEachRealKey) {
  ZTKeyboardHookWin32 hook(nullptr);
  Listener first(true), second(false);
  hook.addListener(&first);
  hook.addListener(&second);
  const ZTKeyboardEvent press{0x1B, 1, 0, 10, false}, release{0x1B, 1, 0x80, 11, false};
  EXPECT_EQ(ZTKeyboardHookWin32::hookProc(ZTKeyboardHookWin32::kHcAction, press), -1);
  EXPECT_EQ(second.calls, 1) << "the second listener is called although the first swallowed";
  EXPECT_EQ(ZTKeyboardHookWin32::hookProc(ZTKeyboardHookWin32::kHcAction, release), 0);
  const ZTKeyboardEvent injected{0x1B, 1, 0x10, 12, false};
  EXPECT_EQ(ZTKeyboardHookWin32::hookProc(ZTKeyboardHookWin32::kHcAction, injected), 0);
  EXPECT_EQ(ZTKeyboardHookWin32::hookProc(3, press), 0);
  EXPECT_EQ(first.calls, 2);
}

TEST(ZTKeyboardHookTest, NoHookObjectPassesEverything) {
  EXPECT_EQ(ZTKeyboardHookWin32::hookProc(ZTKeyboardHookWin32::kHcAction, {0x41, 30, 0, 0, false}), 0);
}

TEST(ZTKeyboardHookTest, XTestKeysArriveMarkedInjected) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x240x24");
  ASSERT_FALSE(server.display().empty());
  std::atomic<int32_t> raw{0}, injected{0};
  auto monitor = pal::desktop::KeyboardMonitor::startX11(server.display().c_str(),
                                                         [&](const pal::desktop::RawKeyEvent& k) {
                                                           ++raw;
                                                           if (k.flags & 0x10) ++injected;
                                                         });
  ASSERT_TRUE(monitor);
  EXPECT_TRUE(monitor->setEscapeGrab(true));
  ASSERT_TRUE(pal::desktop::injectX11Key(server.display().c_str(), 'A'));
  EXPECT_TRUE(tvqtest::eventually([&] { return raw.load() >= 2; }));
  EXPECT_EQ(injected.load(), raw.load());
}

TEST(ZTInputContentionTest, LocalMouseMovementWithThreshold15) {
  ZTInputContentionLayer layer(0);
  layer.resetForRemoteEvent(true, 100, 100);
  EXPECT_FALSE(layer.detectLocalMouseMove_(115, 115, 1000));
  EXPECT_EQ(layer.state(), 0);
  EXPECT_FALSE(layer.detectLocalMouseMove_(116, 100, 1000));
  EXPECT_EQ(layer.state(), 1);
  EXPECT_EQ(layer.anchorX(), 116);
  EXPECT_FALSE(layer.detectLocalMouseMove_(116, 100, 1040));
  EXPECT_EQ(layer.state(), 1);
  EXPECT_TRUE(layer.detectLocalMouseMove_(117, 100, 1080));
  EXPECT_EQ(layer.deadline(), 2080u);
  EXPECT_FALSE(layer.detectLocalMouseMove_(117, 100, 2080)) << "exactly at the deadline still counts";
  EXPECT_EQ(layer.state(), 2);
  EXPECT_FALSE(layer.detectLocalMouseMove_(117, 100, 2081));
  EXPECT_EQ(layer.state(), 0);
  EXPECT_EQ(layer.anchorX(), 117);
}

// The holder's move to (80, 50) moves the anchor before the move is played: a poll in between
// still sees the cursor where it was, and the next one sees it where the move put it. That is the
// holder's own move, not the local user's; a local move after it still counts.
TEST(ZTInputContentionTest, APollBeforeTheHoldersMoveIsPlayedSeesNoLocalMove) {
  ZTInputContentionLayer layer(0);
  layer.setHolder(7);
  ASSERT_TRUE(layer.noteRemoteInput(7, true, 80, 50, 1000));
  EXPECT_FALSE(layer.detectLocalMouseMove_(512, 384, 1010));
  EXPECT_EQ(layer.state(), 1);
  EXPECT_FALSE(layer.detectLocalMouseMove_(80, 50, 1060)) << "the holder's move landed";
  EXPECT_EQ(layer.state(), 0);
  EXPECT_EQ(layer.anchorX(), 80);
  EXPECT_FALSE(layer.detectLocalMouseMove_(80, 50, 1110));
  EXPECT_FALSE(layer.detectLocalMouseMove_(120, 90, 1160));
  EXPECT_TRUE(layer.detectLocalMouseMove_(121, 90, 1210)) << "the local user's own move";
}

struct RecordingStamp : ZTStampTool {
  ZTResult show(bool v) override {
    shown = v;
    return ZTError::eNoError;
  }
  ZTResult moveTo(ZTPoint p) override {
    at = p;
    return ZTError::eNoError;
  }
  bool shown = false;
  ZTPoint at{-1, -1};
};

// A layer whose clock the test sets and which counts the holder re-evaluations.
class CountingLayer : public ZTInputContentionLayerWin32 {
 public:
  CountingLayer() : ZTInputContentionLayerWin32(0) {}
  ~CountingLayer() override { stop(); }
  std::atomic<uint32_t> now{1000};
  std::atomic<int32_t> reevaluations{0};
  uint32_t lastReevaluation = 0;

 protected:
  uint32_t tickCount() const override { return now.load(); }
  void reevaluateHolder_(uint32_t at) override {
    lastReevaluation = at;
    ++reevaluations;
  }
};

TEST(ZTInputContentionTest, PollsTestTheCursorAndReevaluateOnMoveOrActivity) {
  auto display = std::make_shared<pal::desktop::FakeDisplay>(640, 480, 32);
  ZTPlatformUtils::setDisplay(display);
  CountingLayer layer;
  display->switchInputDesktop();
  display->setCursorPosition(100, 100);
  layer.pollLocalMouse_();
  EXPECT_EQ(display->desktopSelections(), 1) << "a poll works on the desktop taking input";
  EXPECT_EQ(layer.state(), 1) << "a jump beyond the threshold arms the test";
  EXPECT_EQ(layer.reevaluations.load(), 0);
  layer.now = 1040;
  display->setCursorPosition(101, 100);
  layer.pollLocalMouse_();
  EXPECT_EQ(layer.reevaluations.load(), 1);
  EXPECT_EQ(layer.lastReevaluation, 1040u);
  layer.now = 1080;
  layer.pollLocalMouse_();
  EXPECT_EQ(layer.reevaluations.load(), 1) << "no move, no mark";
  layer.notifyLocalActivity();
  layer.pollLocalMouse_();
  layer.pollLocalMouse_();
  EXPECT_EQ(layer.reevaluations.load(), 2) << "the mark counts once";
  ZTPlatformUtils::setDisplay(nullptr);
}

TEST(ZTInputContentionTest, MonitorThreadPollsUntilStopped) {
  CountingLayer layer;
  ASSERT_FALSE(layer.start().isError());
  EXPECT_EQ(layer.start().getCode(), ZTError::ePreconditionFailed);
  layer.notifyLocalActivity();
  EXPECT_TRUE(tvqtest::eventually([&] { return layer.reevaluations.load() == 1; }));
  layer.stop();
  layer.notifyLocalActivity();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(layer.reevaluations.load(), 1) << "no poll after stop";
  ASSERT_FALSE(layer.start().isError()) << "a stopped layer starts again";
  EXPECT_TRUE(tvqtest::eventually([&] { return layer.reevaluations.load() == 2; }));
}

TEST(ZTInputContentionTest, OnlyTheHoldersInputMovesTheAnchor) {
  struct Case {
    uint32_t participant;
    bool mouse, tracking, noted;
    int32_t anchorX;
  };
  for (const Case& c : {Case{7, true, true, true, 300}, Case{7, true, false, true, 116}, Case{7, false, true, true, 116},
                        Case{8, true, true, false, 116}}) {
    ZTInputContentionLayer layer(0);
    layer.setHolder(7);
    layer.setRemoteMouseTracking(c.tracking);
    layer.detectLocalMouseMove_(116, 100, 1000);
    ASSERT_EQ(layer.state(), 1);
    EXPECT_EQ(layer.noteRemoteInput(c.participant, c.mouse, 300, 200, 1500), c.noted);
    EXPECT_EQ(layer.state(), c.noted ? 0 : 1) << c.participant;
    EXPECT_EQ(layer.anchorX(), c.anchorX) << c.participant << c.mouse << c.tracking;
    EXPECT_EQ(layer.holderInputTime(), c.noted ? 1500u : 0u);
  }
}

TEST(ZTAnnotationTest, StampBase) {
  ZTStampTool fresh;
  EXPECT_EQ(fresh.getWidth(), 1);
  EXPECT_EQ(fresh.getColor(), 0x3232C8u);
  EXPECT_EQ(fresh.getOwner(), ZTStampTool::kNoOwner);
  EXPECT_FALSE(fresh.paintsOnScreen());
  auto stamp = std::make_shared<RecordingStamp>();
  stamp->drawPoint({30, 40});
  stamp->drawLine({30, 40}, {90, 90});
  EXPECT_TRUE(stamp->shown);
  EXPECT_EQ(stamp->at, (ZTPoint{30, 40}));
}

// The transparent window follows the capture area without changing its stacking, and shows only
// on displays of more than 8 bits.
TEST(ZTAnnotationTest, TransparentWindowFollowsTheAreaAndTheDepth) {
  const pal::WindowHandle below = ztCreateAnnotationWindow(u"ZTAnnotationTest.seethru", u"", 0, {});
  const pal::WindowHandle window = ztCreateAnnotationWindow(u"ZTAnnotationTest.seethru", u"", 0, {});
  ASSERT_TRUE(below && window);
  ZTTransparentWindow transparent(window, 8);
  transparent.setRect({10, 20, 110, 220});
  pal::Rect placed;
  ASSERT_TRUE(pal::getWindowRect(window, placed));
  EXPECT_EQ(placed, (pal::Rect{10, 20, 110, 220}));
  transparent.setRect({110, 220, 10, 20});
  ASSERT_TRUE(pal::getWindowRect(window, placed));
  EXPECT_EQ(placed, (pal::Rect{110, 220, 210, 420})) << "a reversed rectangle keeps its size at its left and top";
  EXPECT_EQ(pal::childWindows(0).front(), window) << "placing it keeps its place in the stacking order";
  struct Step {
    int32_t bits;
    bool show, visible;
  };
  for (const Step& s : {Step{8, true, false}, Step{9, true, true}, Step{9, true, true}, Step{32, false, false},
                        Step{32, true, true}, Step{8, false, false}}) {
    transparent.setDisplayBPP(s.bits);
    transparent.show(s.show);
    EXPECT_EQ(pal::isWindowVisible(window), s.visible) << s.bits << (s.show ? " show" : " hide");
  }
  pal::destroyWindow(window);
  pal::destroyWindow(below);
}

}  // namespace
