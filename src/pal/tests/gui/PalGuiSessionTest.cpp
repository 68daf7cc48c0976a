/*
 * Checks what endSession sends to windows on other threads, and that a window which does not pump
 * cannot keep the notice from the rest. SessionWindow runs one window on a thread of its own,
 * where sessionProc stores what it received in atomics. The test thread reads them after
 * endSession returns, so they must be reset before each call that is counted.
 */
#include "pal/gui/PalGuiSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindow.h"

namespace pal {
namespace {

std::atomic<int32_t> gEndSessions{0};
std::atomic<uint64_t> gWParam{0};
std::atomic<int64_t> gLParam{-1};

int64_t sessionProc(WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_ENDSESSION_) {
    gWParam = wParam;
    gLParam = lParam;
    // Counted last, so whoever sees the new count also sees the two values stored before it.
    ++gEndSessions;
  }
  return 0;
}

// A window on its own thread that pumps until told to quit.
struct SessionWindow {
  std::atomic<WindowHandle> window{0};
  std::atomic<bool> pump{true};
  std::atomic<bool> quit{false};
  std::thread thread;
  // The window is created on the new thread because that thread has to pump its messages. The
  // constructor returns only once the handle is set, so endSession cannot run before the window
  // exists.
  explicit SessionWindow(bool pumps) : pump(pumps) {
    thread = std::thread([this] {
      window = createWindow(u"PalGuiSessionTest", 0, win32::WS_POPUP_, nullptr);
      Message m;
      while (!quit) {
        // With pump false the loop only sleeps: the window exists, but its messages stay
        // unanswered.
        if (pump && peekMessage(m)) {
          dispatchMessage(m);
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      destroyWindow(window);
    });
    while (!window) std::this_thread::yield();
  }
  ~SessionWindow() {
    // The flag must be set before the join, or the loop would never end. The thread then destroys
    // its window itself.
    quit = true;
    thread.join();
  }
};

struct GuiSessionTest : ::testing::Test {
  static void SetUpTestSuite() { registerWindowClass(u"PalGuiSessionTest", &sessionProc, -1); }
  void SetUp() override {
    gEndSessions = 0;
    gLParam = -1;
  }
};

TEST_F(GuiSessionTest, ALogOffAndAShutDownDifferOnlyInTheLogOffBit) {
  SessionWindow w(true);
  const struct {
    bool logoff;
    int64_t lParam;
  } cases[] = {{true, win32::ENDSESSION_LOGOFF_}, {false, 0}};
  for (const auto& c : cases) {
    gEndSessions = 0;
    EXPECT_GE(endSession(c.logoff, 5000), 1);
    EXPECT_EQ(gEndSessions.load(), 1);
    EXPECT_EQ(gWParam.load(), 1u) << "the session does end";
    EXPECT_EQ(gLParam.load(), c.lParam) << (c.logoff ? "log-off" : "shut-down");
  }
}

TEST_F(GuiSessionTest, AWindowThatDoesNotAnswerDoesNotKeepTheOthersFromTheNotice) {
  SessionWindow stuck(false);
  SessionWindow pumping(true);
  // The short limit, 100 against 5000 in the other test, keeps the wait for the stuck window
  // brief.
  const int32_t answered = endSession(true, 100);
  EXPECT_EQ(gEndSessions.load(), 1) << "the pumping window heard of it";
  stuck.pump = true;
  // The stuck window's notice was given up; it may still run it once it pumps.
  EXPECT_GE(answered, 1);
}

}  // namespace
}  // namespace pal
