/*
 * Registers one window class whose procedure writes down each message it gets, then checks
 * registration, refused creation and the life of a window through it. The record is kept per
 * thread and emptied before each test, so a test sees just the messages handled on its own thread.
 * A message posted from a second thread is fetched, dispatched and answered on the thread that
 * created the window.
 */
#include "pal/PalWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pal/PalLastError.h"
#include "pal/PalMessageQueue.h"
#include "pal/PalWait.h"

namespace pal {
namespace {

constexpr uint32_t kPing = win32::WM_USER_ + 7;

std::vector<uint32_t>& seen() {
  thread_local std::vector<uint32_t> messages;
  return messages;
}

// Creation is refused when the creation parameter arrives as -1. A ping answers twice its wParam,
// 42 for 21, which shows that the parameter went in and the result came back.
int64_t recordingProc(WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam) {
  seen().push_back(message);
  if (message == win32::WM_CREATE_) return lParam == -1 ? -1 : 0;
  return message == kPing ? static_cast<int64_t>(wParam) * 2 : 0;
}

struct WindowTest : ::testing::Test {
  // Runs once for the whole suite, which is why the first test can expect a second registration to
  // fail.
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
  // The refused window saw its creation message and nothing after it, not even a destroy message.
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
  // Joined before fetching, so the ping is already queued when getMessage looks for it.
  poster.join();
  Message m;
  ASSERT_TRUE(getMessage(m));
  EXPECT_EQ(m.target, window);
  EXPECT_EQ(m.message, kPing);
  EXPECT_EQ(dispatchMessage(m), 42);

  ASSERT_TRUE(destroyWindow(window));
  EXPECT_EQ(seen().back(), win32::WM_DESTROY_);
  EXPECT_FALSE(isWindow(window));
  // m still holds the old handle, so this dispatches to a window that no longer exists.
  EXPECT_EQ(dispatchMessage(m), 0) << "messages for a window that is gone are dropped";
  EXPECT_FALSE(postWindowMessage(window, kPing, 1, 0));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_WINDOW_HANDLE_);
}

}  // namespace
}  // namespace pal
