#include <gtest/gtest.h>

#include <atomic>

#include "capture/annotation/ZTAnnotationTool.h"
#include "capture/input/ZTKeyboardHookWin32.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalKeyboardMonitor.h"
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

TEST(ZTAnnotationTest, StampAndEngineForwarders) {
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
  ZTAnnotationEngine empty;
  EXPECT_FALSE(empty.resetLocalAnnotation().isError());
  empty.setCaptureRect({0, 0, 1, 1});
  ZTAnnotationEngine engine;
  engine.init(nullptr, stamp);
  engine.resetLocalAnnotation();
  EXPECT_FALSE(stamp->shown);
}

TEST(ZTAnnotationTest, ChannelsManagerReleasesOnlyWhatIsSet) {
  { MulticastChannelsManager never; }
  static int32_t stops = 0;
  auto space = std::make_shared<int>(1);
  std::weak_ptr<int> watch = space;
  {
    MulticastChannelsManager manager;
    ASSERT_FALSE(manager.init({space, nullptr, nullptr}, [](const std::shared_ptr<void>&) { ++stops; }).isError());
    EXPECT_TRUE(manager.init({}, nullptr).isError());
    space.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(stops, 1);
}

}  // namespace
