#include "pal/window/PalWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

constexpr uint32_t kPing = win32::WM_USER_ + 7;

std::vector<uint32_t>& seen() {
  thread_local std::vector<uint32_t> messages;
  return messages;
}

int64_t recordingProc(WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam) {
  seen().push_back(message);
  if (message == win32::WM_CREATE_) return lParam == -1 ? -1 : 0;
  return message == kPing ? static_cast<int64_t>(wParam) * 2 : 0;
}

struct WindowTest : ::testing::Test {
  static void SetUpTestSuite() { registerWindowClass(u"PalWindowTest", &recordingProc, -1); }
  void SetUp() override { seen().clear(); }
};

TEST_F(WindowTest, ClassesAreRegisteredOnce) {
  EXPECT_FALSE(registerWindowClass(u"PalWindowTest", &recordingProc, -1));
  EXPECT_EQ(lastError(), win32::ERROR_CLASS_ALREADY_EXISTS_);
  EXPECT_FALSE(registerWindowClass(u"", &recordingProc, -1));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
  EXPECT_FALSE(registerWindowClass(u"NoProcedure", nullptr, -1));
  EXPECT_EQ(createWindow(u"NoSuchClass", 0, 0, nullptr), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_CANNOT_FIND_WND_CLASS_);
}

TEST_F(WindowTest, CreationCanBeRefused) {
  EXPECT_EQ(createWindow(u"PalWindowTest", 0, 0, reinterpret_cast<void*>(intptr_t{-1})), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_CANCELLED_) << "a refusal is a failure with a reason";
  EXPECT_EQ(seen(), std::vector<uint32_t>{win32::WM_CREATE_});
}

TEST_F(WindowTest, PostedMessagesAreDispatchedOnTheOwningThread) {
  const WindowHandle window = createWindow(u"PalWindowTest", win32::WS_EX_TOOLWINDOW_, win32::WS_POPUP_, nullptr);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(windowExStyle(window), win32::WS_EX_TOOLWINDOW_);
  EXPECT_EQ(setWindowUserData(window, 42), 0);
  EXPECT_EQ(windowUserData(window), 42);

  std::thread poster([&] {
    EXPECT_TRUE(postWindowMessage(window, kPing, 21, 0));
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_EQ(lastError(), win32::ERROR_ACCESS_DENIED_) << "only the owner destroys";
  });
  poster.join();
  Message m;
  ASSERT_TRUE(getMessage(m));
  EXPECT_EQ(m.target, window);
  EXPECT_EQ(m.message, kPing);
  EXPECT_EQ(dispatchMessage(m), 42);

  ASSERT_TRUE(destroyWindow(window));
  EXPECT_EQ(seen().back(), win32::WM_DESTROY_);
  EXPECT_FALSE(isWindow(window));
  EXPECT_EQ(dispatchMessage(m), 0) << "messages for a window that is gone are dropped";
  EXPECT_FALSE(postWindowMessage(window, kPing, 1, 0));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_WINDOW_HANDLE_);
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

TEST_F(WindowTest, TextStylesForegroundAndMinimising) {
  const WindowHandle a = createWindow(u"PalWindowTest", 0, 0, nullptr);
  const WindowHandle b = createWindow(u"PalWindowTest", 0, 0, nullptr);
  ASSERT_TRUE(a && b);
  const auto all = topLevelWindows();
  const auto posA = std::find(all.begin(), all.end(), a), posB = std::find(all.begin(), all.end(), b);
  ASSERT_TRUE(posA != all.end() && posB != all.end());
  EXPECT_LT(posA, posB) << "creation order";
  EXPECT_EQ(windowThreadId(a), currentThreadId());
  EXPECT_TRUE(threadOwnsWindows(currentThreadId()));

  // The text is cut to the caller's buffer, terminator included.
  ASSERT_TRUE(setWindowText(a, u"Remote Desk"));
  char16_t text[6];
  EXPECT_EQ(getWindowText(a, text, 6), 5);
  EXPECT_EQ(std::u16string(text), u"Remot");
  EXPECT_EQ(getWindowText(0x7777, text, 6), 0);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_WINDOW_HANDLE_);

  // Layered attributes need the layered style and go with it.
  uint32_t key = 0, flags = 0;
  uint8_t alpha = 0;
  EXPECT_FALSE(setLayeredWindowAttributes(a, 0, 128, win32::LWA_ALPHA_));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
  ASSERT_TRUE(setWindowExStyle(a, win32::WS_EX_LAYERED_));
  ASSERT_TRUE(setLayeredWindowAttributes(a, 0, 128, win32::LWA_ALPHA_));
  ASSERT_TRUE(getLayeredWindowAttributes(a, key, alpha, flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags, win32::LWA_ALPHA_);
  ASSERT_TRUE(setWindowExStyle(a, 0));
  EXPECT_FALSE(getLayeredWindowAttributes(a, key, alpha, flags));

  struct Step {
    int32_t command;
    bool visible, minimized;
  };
  for (const Step& s : {Step{win32::SW_SHOW_, true, false}, Step{win32::SW_MINIMIZE_, true, true},
                        Step{win32::SW_SHOW_, true, true}, Step{win32::SW_HIDE_, false, true},
                        Step{win32::SW_RESTORE_, true, false}, Step{win32::SW_SHOWMINIMIZED_, true, true},
                        Step{win32::SW_SHOWNORMAL_, true, false}}) {
    ASSERT_TRUE(showWindow(a, s.command));
    EXPECT_EQ(isWindowVisible(a), s.visible) << "command " << s.command;
    EXPECT_EQ(isIconic(a), s.minimized) << "command " << s.command;
  }

  ASSERT_TRUE(setForegroundWindow(b));
  EXPECT_EQ(foregroundWindow(), b);
  EXPECT_FALSE(setForegroundWindow(0x7777));
  EXPECT_EQ(foregroundWindow(), b);
  ASSERT_TRUE(destroyWindow(b));
  EXPECT_EQ(foregroundWindow(), 0u) << "a destroyed foreground window leaves none";
  ASSERT_TRUE(destroyWindow(a));
}

}  // namespace
}  // namespace pal
