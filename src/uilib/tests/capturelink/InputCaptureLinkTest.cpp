#include "uilib/capturelink/InputCaptureLink.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::InputCaptureLink;

struct CaptureRecord {
  bool installed = false;
  bool captures = false;
  bool active = true;
  std::vector<uint32_t> handled;  // messages the handler got
  std::vector<int64_t> handledAt;
  int events = 0;
};

struct FakeHook : uilib::IKeyboardCaptureHook {
  explicit FakeHook(CaptureRecord& r) : rec(r) {}
  ZTResult install(pal::WindowHandle) override {
    rec.installed = true;
    return ZTResultCode(ZTError::eNoError);
  }
  ZTResult uninstall(pal::WindowHandle) override {
    rec.installed = false;
    return ZTResultCode(ZTError::eNoError);
  }
  bool isInstalled() const override { return rec.installed; }
  bool capturesSystemKeys() const override { return rec.captures; }
  void setCaptureSystemKeys(bool c) override { rec.captures = c; }
  CaptureRecord& rec;
};

struct FakeTracker : uilib::IMouseTracker {
  explicit FakeTracker(CaptureRecord& r) : rec(r) {}
  void track(pal::WindowHandle, uint32_t&, uint64_t&, int64_t&, bool&) override {}
  bool windowActive() const override { return rec.active; }
  int64_t lastPosition() const override { return 0; }
  CaptureRecord& rec;
};

struct FakeCaptureEvent : uilib::IInputCaptureEvent {};

// Consumes every message and reports one event for it.
struct FakeHandler : uilib::IInputCaptureHandler {
  explicit FakeHandler(CaptureRecord& r) : rec(r) {}
  void setCallback(uilib::IInputCaptureCallback* c) override { callback = c; }
  bool handle(pal::WindowHandle, uint32_t message, uint64_t, int64_t lParam) override {
    rec.handled.push_back(message);
    rec.handledAt.push_back(lParam);
    if (callback) callback->handleInputEvent(FakeCaptureEvent());
    return true;
  }
  uilib::IInputCaptureCallback* callback = nullptr;
  CaptureRecord& rec;
};

struct CountingSink : uilib::IInputSink {
  explicit CountingSink(CaptureRecord& r) : rec(r) {}
  ZTResult takeInputEvent(const uilib::IInputCaptureEvent&) override {
    ++rec.events;
    return ZTResultCode(ZTError::eNoError);
  }
  CaptureRecord& rec;
};

class InputCaptureLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas.make(0, 0, 200, 200));
    link.initialize(sink, canvas.getHwnd(), nullptr);
  }
  bool send(uint32_t message, uint64_t wParam, int64_t lParam = 0) {
    int64_t result = 0;
    return link.processInput(canvas.getHwnd(), message, wParam, lParam, result);
  }

  CaptureRecord rec;
  uilibtest::TopWindow canvas;
  std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>(rec);
  InputCaptureLink link{std::make_unique<FakeHook>(rec), std::make_unique<FakeTracker>(rec),
                        std::make_unique<FakeHandler>(rec)};
};

TEST_F(InputCaptureLinkTest, WindowsKeysStayLocalUnlessSystemKeysArePassed) {
  EXPECT_TRUE(rec.installed);
  EXPECT_FALSE(send(WM_KEYDOWN_, 0x5B));
  EXPECT_FALSE(send(WM_KEYUP_, 0x5C));
  EXPECT_TRUE(rec.handled.empty()) << "no Windows-key event reaches the remote side";
  link.setPassSystemKeys(true);
  send(WM_ACTIVATE_, 1);
  EXPECT_TRUE(rec.captures);
  EXPECT_TRUE(send(WM_KEYDOWN_, 0x5B));
  EXPECT_EQ(rec.events, 1);
}

TEST_F(InputCaptureLinkTest, OnlyAPlainActivationCapturesSystemKeys) {
  pal::showWindow(canvas.getHwnd(), SW_HIDE_);
  link.setPassSystemKeys(true);
  EXPECT_FALSE(rec.captures) << "a hidden canvas waits for the next activation";
  send(WM_ACTIVATE_, 2);
  EXPECT_FALSE(rec.captures) << "a click activation";
  send(WM_ACTIVATE_, 1);
  EXPECT_TRUE(rec.captures);
}

TEST_F(InputCaptureLinkTest, SmallMovesArePassedOnOnceTheyAddUpToTenPixels) {
  std::vector<bool> passed;
  for (int32_t x = 3; x <= 15; x += 3) passed.push_back(send(WM_MOUSEMOVE_, 0, uilibtest::packPoint(x, 0)));
  EXPECT_EQ(passed, (std::vector<bool>{false, false, false, true, false}));
  ASSERT_EQ(rec.handledAt.size(), 1u);
  EXPECT_EQ(rec.handledAt[0], uilibtest::packPoint(12, 0));
}

TEST_F(InputCaptureLinkTest, AnInactiveWindowAndOtherMessagesAreNotInput) {
  EXPECT_FALSE(send(WM_PAINT_, 0));
  rec.active = false;
  EXPECT_FALSE(send(WM_LBUTTONDOWN_, 0));
  EXPECT_TRUE(rec.handled.empty());
}

TEST_F(InputCaptureLinkTest, AGoneSinkStopsTheForwarding) {
  sink.reset();
  EXPECT_FALSE(send(WM_LBUTTONDOWN_, 0));
  EXPECT_FALSE(send(WM_KEYDOWN_, 0x41));
  EXPECT_EQ(link.handleInputEvent(FakeCaptureEvent()).getCode(), 2002);
}

}  // namespace
