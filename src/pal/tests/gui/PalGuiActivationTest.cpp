/*
 * Checks which activation messages two top-level windows receive, and in what order, when the
 * foreground moves from one to the other. The window procedure appends each such message to a
 * global list, which the tests compare with the four entries built by switchTo. A change made on
 * the windows' own thread is recorded before the call returns. A change made on another thread is
 * recorded only once the owning thread dispatches its queue.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"

namespace pal {
namespace {

struct Activation {
  WindowHandle window;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  bool operator==(const Activation&) const = default;
};
std::vector<Activation> gActivations;

int64_t activationRecordingProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if (m == win32::WM_ACTIVATE_ || m == win32::WM_NCACTIVATE_) gActivations.push_back({w, m, wp, lp});
  return defWindowProc(w, m, wp, lp);
}

class GuiActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowClassInfo info;
    info.name = u"GuiActivationTest.Top";
    info.procedure = &activationRecordingProc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = info.name;
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.x = 6400;
    args.width = 50;
    args.height = 50;
    a = createWindowEx(args);
    args.x = 6500;
    b = createWindowEx(args);
    ASSERT_TRUE(a && b);
    // The tests switch from a to b, so a has to be active first. Creating and activating the
    // windows has already recorded messages, and clearing the list afterwards leaves each test
    // with its own switch alone.
    setForegroundWindow(a);
    gActivations.clear();
  }
  void TearDown() override {
    destroyWindow(a);
    destroyWindow(b);
  }
  // The window losing activation comes first, and each window hears about its frame before its
  // activation. In WM_ACTIVATE_ the lParam names the other window: t for the one left, f for the
  // one entered.
  std::vector<Activation> switchTo(WindowHandle from, WindowHandle to) {
    const auto f = static_cast<int64_t>(from), t = static_cast<int64_t>(to);
    return {{from, win32::WM_NCACTIVATE_, 0, 0},
            {from, win32::WM_ACTIVATE_, win32::WA_INACTIVE_, t},
            {to, win32::WM_NCACTIVATE_, 1, 0},
            {to, win32::WM_ACTIVATE_, win32::WA_ACTIVE_, f}};
  }
  WindowHandle a = 0;
  WindowHandle b = 0;
};

TEST_F(GuiActivationTest, TheWindowLeftHearsFirstThenTheOneActivated) {
  ASSERT_TRUE(setForegroundWindow(b));
  EXPECT_EQ(gActivations, switchTo(a, b));
  gActivations.clear();
  setForegroundWindow(b);
  EXPECT_TRUE(gActivations.empty()) << "no change, no notice";
}

TEST_F(GuiActivationTest, AnotherThreadsChangeReachesTheWindowsThroughTheirQueue) {
  // The join proves that the call returned although this thread dispatched nothing meanwhile.
  // Waiting for the windows' answers there would block both threads for good.
  std::thread([&] { setForegroundWindow(b); }).join();
  EXPECT_TRUE(gActivations.empty()) << "the other thread does not wait for these windows";
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
  EXPECT_EQ(gActivations, switchTo(a, b));
}

}  // namespace
}  // namespace pal
