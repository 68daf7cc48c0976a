#include "runtime/threads/ZTMessageWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindow.h"
#include "runtime/threads/ZTThread.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/ThreadTestSupport.h"

using tvqtest::eventually;
using zttest::kSoonMs;
using zttest::LogCaptureScope;

namespace {

constexpr uint32_t kPing = pal::win32::WM_USER_ + 1;
constexpr uint32_t kOther = pal::win32::WM_USER_ + 2;

// Handles one message number, answering a fixed result; records everything it was asked.
class Listener : public IMessageWindowListener {
 public:
  explicit Listener(uint32_t handles, int64_t answer = 0, ZTResultCode createAnswer = ZTError::eNoError)
      : handles_(handles), answer_(answer), createAnswer_(createAnswer) {}
  ZTResult onCreate(pal::WindowHandle) override {
    ++creates;
    return createAnswer_;
  }
  ZTResult onMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t, int64_t* result) override {
    std::lock_guard g(lock);
    seen.push_back(message);
    if (message != handles_) return ZTError::eNotImplemented;
    lastWParam = wParam;
    *result = answer_;
    return ZTError::eNoError;
  }
  std::vector<uint32_t> messages() {
    std::lock_guard g(lock);
    return seen;
  }
  std::atomic<int> creates{0};
  std::atomic<uint64_t> lastWParam{0};

 private:
  std::mutex lock;
  std::vector<uint32_t> seen;
  uint32_t handles_;
  int64_t answer_;
  ZTResultCode createAnswer_;
};

pal::Message messageFor(pal::WindowHandle window, uint32_t message) {
  pal::Message m;
  m.target = window;
  m.message = message;
  return m;
}

class MessageWindowTest : public ::testing::Test {
 protected:
  LogCaptureScope log;
};

TEST_F(MessageWindowTest, ListenersAreAskedInOrderAndUnhandledMessagesGoToTheDefault) {
  Listener first(kPing, 77);
  Listener second(kOther, 88);
  ZTMessageWindow window;
  window.addListener(&first);
  window.addListener(&second);
  ASSERT_EQ(window.create(u"ZTMessageWindowTest").getCode(), ZTError::eNoError);
  ASSERT_NE(window.window(), 0u);
  EXPECT_EQ(first.creates.load(), 1);
  EXPECT_EQ(second.creates.load(), 1);
  EXPECT_TRUE(pal::isWindowVisible(window.window()));
  EXPECT_EQ(pal::windowExStyle(window.window()) & pal::win32::WS_EX_TOOLWINDOW_, pal::win32::WS_EX_TOOLWINDOW_);

  EXPECT_EQ(pal::dispatchMessage(messageFor(window.window(), kPing)), 77);
  EXPECT_EQ(second.messages().size(), 0u) << "the first listener that handles a message ends the asking";
  EXPECT_EQ(pal::dispatchMessage(messageFor(window.window(), kOther)), 88);
  EXPECT_EQ(pal::dispatchMessage(messageFor(window.window(), kOther + 1)), 0) << "nobody's: the default answer";
  EXPECT_EQ(second.messages().back(), kOther + 1);

  window.removeListener(&first);
  EXPECT_EQ(pal::dispatchMessage(messageFor(window.window(), kPing)), 0);
  EXPECT_EQ(window.destroy().getCode(), ZTError::eNoError);
  EXPECT_FALSE(pal::isWindow(window.window()));
  EXPECT_TRUE(window.destroy().isError()) << "the handle is kept, the window is gone";
}

TEST_F(MessageWindowTest, ListenerRefusingCreationFailsCreate) {
  Listener refusing(kPing, 0, ZTError::eBadStatus);
  ZTMessageWindow window;
  window.addListener(&refusing);
  ZTResult r = window.create(u"ZTMessageWindowTest");
  EXPECT_TRUE(r.isError());
  EXPECT_NE(std::u16string(r.getMessage()).find(u"CreateWindowEx"), std::u16string::npos);
  EXPECT_EQ(window.window(), 0u);
  EXPECT_TRUE(log.capture->contains(u"ZTMessageWindow::wndProc() - encountered error in initialization"));
}

TEST_F(MessageWindowTest, OperationsNeedAWindow) {
  ZTMessageWindow window;
  EXPECT_EQ(window.create(u"").getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(window.destroy().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(window.postMessage(kPing, 0, 0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(window.runMessageLoop().getCode(), ZTError::ePreconditionFailed);
}

TEST_F(MessageWindowTest, TopMostBeforeAndAfterCreation) {
  ZTMessageWindow before;
  before.setTopMost();
  ASSERT_EQ(before.create(u"ZTMessageWindowTest").getCode(), ZTError::eNoError);
  EXPECT_NE(pal::windowExStyle(before.window()) & pal::win32::WS_EX_TOPMOST_, 0u);
  ZTMessageWindow after;
  ASSERT_EQ(after.create(u"ZTMessageWindowTest").getCode(), ZTError::eNoError);
  EXPECT_EQ(pal::windowExStyle(after.window()) & pal::win32::WS_EX_TOPMOST_, 0u);
  after.setTopMost();
  EXPECT_NE(pal::windowExStyle(after.window()) & pal::win32::WS_EX_TOPMOST_, 0u);
  before.destroy();
  after.destroy();
}

// A thread that serves a window: creates it in run, listens, loops, and stops by WM_QUIT.
class WindowThread : public ZTThread, public Listener {
 public:
  WindowThread() : ZTThread(u"LogOffMonitor", ZTComMode::eApartmentThreaded), Listener(kPing, 1) {}
  ~WindowThread() override { join(kSoonMs, false, false); }
  ZTResult run() override {
    window.addListener(this);
    ZTResult r = window.create(u"LogOffMonitorWindow");
    if (r.isError()) return r;
    created = true;
    r = window.runMessageLoop();
    window.removeListener(this);
    window.destroy();
    return r;
  }
  ZTResult stop() override {
    ZTResult r = ZTThread::stop();
    pal::postThreadMessage(threadId(), pal::win32::WM_QUIT_, 0, 0);
    return r;
  }
  ZTMessageWindow window;
  std::atomic<bool> created{false};
};

TEST_F(MessageWindowTest, PostedMessagesReachTheWindowThread) {
  WindowThread t;
  ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(eventually([&] { return t.created.load(); }));
  for (uint64_t i = 1; i <= 3; ++i) ASSERT_EQ(t.window.postMessage(kPing, i, 0).getCode(), ZTError::eNoError);
  ASSERT_TRUE(eventually([&] { return t.messages().size() == 3; }));
  EXPECT_EQ(t.lastWParam.load(), 3u) << "delivered in posting order";
  t.stop();
  ASSERT_EQ(t.join(kSoonMs, true, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(t.getResult().getCode(), ZTError::eNoError);
  EXPECT_FALSE(pal::isWindow(t.window.window()));
}

}  // namespace
