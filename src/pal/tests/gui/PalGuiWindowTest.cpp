#include "pal/gui/PalGuiWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

constexpr uint32_t kAsk = win32::WM_USER_ + 1;       // answers wParam + 1
constexpr uint32_t kAskBack = win32::WM_USER_ + 2;   // sends kAsk to the window in wParam first
constexpr uint32_t kStop = win32::WM_USER_ + 3;

std::vector<uint32_t>& seen() {
  thread_local std::vector<uint32_t> messages;
  return messages;
}

int64_t testProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  seen().push_back(message);
  switch (message) {
    case win32::WM_CREATE_: {
      const auto* args = reinterpret_cast<const CreateWindowArgs*>(lParam);
      return args->createParam == reinterpret_cast<void*>(-1) ? -1 : 0;
    }
    case kAsk: return static_cast<int64_t>(wParam) + 1;
    case kAskBack: return sendMessage(static_cast<WindowHandle>(wParam), kAsk, 41, 0) * 10;
    case kStop: postQuit(0); return 0;
    default: return defWindowProc(window, message, wParam, lParam);
  }
}

int64_t doublingSubclass(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  const auto previous = reinterpret_cast<WindowProc>(getProp(window, u"previous"));
  const int64_t answer = callWindowProc(previous, window, message, wParam, lParam);
  return message == kAsk ? answer * 2 : answer;
}

WindowHandle make(int32_t x, int32_t y, int32_t w, int32_t h, WindowHandle parent = 0, uint32_t style = 0) {
  CreateWindowArgs args;
  args.className = u"PalGuiWindowTest";
  args.style = style | win32::WS_VISIBLE_ | (parent ? win32::WS_CHILD_ : 0);
  args.x = x;
  args.y = y;
  args.width = w;
  args.height = h;
  args.parent = parent;
  return createWindowEx(args);
}

void pumpUntilQuit() {
  Message m;
  while (getMessage(m)) dispatchMessage(m);
}

struct GuiWindowTest : ::testing::Test {
  static void SetUpTestSuite() {
    WindowClassInfo info;
    info.name = u"PalGuiWindowTest";
    info.procedure = &testProc;
    info.windowExtraBytes = 16;
    registerClass(info);
  }
  void SetUp() override { seen().clear(); }
  void TearDown() override {
    for (WindowHandle w : created) destroyWindow(w);
  }
  WindowHandle keep(WindowHandle w) {
    created.push_back(w);
    return w;
  }
  std::vector<WindowHandle> created;
};

TEST_F(GuiWindowTest, AWindowRefusedByCreateIsNotCreated) {
  CreateWindowArgs args;
  args.className = u"PalGuiWindowTest";
  args.createParam = reinterpret_cast<void*>(-1);
  const auto before = childWindows(0);
  EXPECT_EQ(createWindowEx(args), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_CANCELLED_);
  EXPECT_EQ(seen(), (std::vector<uint32_t>{win32::WM_NCCREATE_, win32::WM_CREATE_, win32::WM_DESTROY_,
                                           win32::WM_NCDESTROY_}));
  EXPECT_EQ(childWindows(0), before) << "a refused window must leave nothing behind";
}

TEST_F(GuiWindowTest, SubclassingWrapsTheProcedureAndExtraBytesHoldValues) {
  const WindowHandle w = keep(make(0, 0, 10, 10));
  EXPECT_EQ(sendMessage(w, kAsk, 4, 0), 5);
  const WindowProc previous = setWindowProcedure(w, &doublingSubclass);
  EXPECT_EQ(previous, &testProc);
  setProp(w, u"previous", reinterpret_cast<intptr_t>(previous));
  EXPECT_EQ(sendMessage(w, kAsk, 4, 0), 10);
  EXPECT_EQ(getWindowLongPtr(w, win32::GWLP_WNDPROC_), reinterpret_cast<intptr_t>(&doublingSubclass));
  EXPECT_EQ(setWindowLongPtr(w, 8, 77), 0);
  EXPECT_EQ(getWindowLongPtr(w, 8), 77);
  EXPECT_EQ(getWindowLongPtr(w, 9), 0);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_INDEX_) << "an index past the extra bytes";
  EXPECT_EQ(removeProp(w, u"previous"), reinterpret_cast<intptr_t>(previous));
  EXPECT_EQ(getProp(w, u"previous"), 0);
}

TEST_F(GuiWindowTest, TreeStackingAndPositions) {
  const WindowHandle top = keep(make(100, 50, 200, 100));
  const WindowHandle a = make(10, 10, 50, 50, top);
  const WindowHandle b = make(20, 20, 50, 50, top);
  EXPECT_EQ(childWindows(top), (std::vector<WindowHandle>{b, a})) << "newest child on top";
  EXPECT_TRUE(setWindowPos(b, win32::HWND_BOTTOM_, 0, 0, 0, 0, win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_));
  EXPECT_EQ(getWindow(top, win32::GW_CHILD_), a);
  EXPECT_EQ(getWindow(a, win32::GW_HWNDNEXT_), b);
  EXPECT_TRUE(isChild(top, b));
  EXPECT_EQ(getParent(a), top);
  Rect r;
  ASSERT_TRUE(getWindowRect(a, r));
  EXPECT_EQ(r, (Rect{110, 60, 160, 110}));
  seen().clear();
  EXPECT_TRUE(moveWindow(a, 5, 6, 30, 40, false));
  EXPECT_EQ(seen(), (std::vector<uint32_t>{win32::WM_WINDOWPOSCHANGED_, win32::WM_MOVE_, win32::WM_SIZE_}));
  Point p{0, 0};
  ASSERT_TRUE(clientToScreen(a, p));
  EXPECT_EQ(p.x, 105);
  EXPECT_EQ(p.y, 56);
  EXPECT_TRUE(destroyWindow(top));
  created.clear();
  EXPECT_FALSE(isWindow(a)) << "children go with their parent";
  EXPECT_FALSE(isWindow(b));
}

TEST_F(GuiWindowTest, TopmostWindowsStayAboveOthers) {
  const WindowHandle plain = keep(make(0, 0, 10, 10));
  const WindowHandle pinned = keep(make(0, 0, 10, 10));
  ASSERT_TRUE(setWindowTopMost(pinned, true));
  const WindowHandle later = keep(make(0, 0, 10, 10));
  auto order = childWindows(0);
  const auto at = [&](WindowHandle w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(pinned), at(later)) << "a new window goes below the top-most ones";
  EXPECT_LT(at(later), at(plain));
  ASSERT_TRUE(setWindowPos(later, win32::HWND_TOP_, 0, 0, 0, 0, win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_));
  order = childWindows(0);
  EXPECT_LT(at(pinned), at(later));
  EXPECT_LT(at(later), at(plain));
}

// Owned windows stay above their owner, in their order, whichever of them is raised or lowered.
TEST_F(GuiWindowTest, OwnedWindowsStayAboveTheirOwner) {
  const WindowHandle owner = keep(make(0, 0, 10, 10));
  const auto makeOwned = [&](WindowHandle by) {
    CreateWindowArgs args;
    args.className = u"PalGuiWindowTest";
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.width = args.height = 10;
    args.parent = by;  // a top-level window's "parent" is its owner
    return keep(createWindowEx(args));
  };
  const WindowHandle first = makeOwned(owner), second = makeOwned(owner), nested = makeOwned(second);
  const WindowHandle other = keep(make(0, 0, 10, 10));
  std::vector<WindowHandle> order;
  const auto at = [&](WindowHandle w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  constexpr uint32_t kKeep = win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_;
  ASSERT_TRUE(setWindowPos(owner, win32::HWND_TOP_, 0, 0, 0, 0, kKeep));
  order = childWindows(0);
  EXPECT_LT(at(nested), at(second));
  EXPECT_LT(at(second), at(first)) << "in their order";
  EXPECT_LT(at(first), at(owner)) << "raising the owner raises what it owns";
  EXPECT_LT(at(owner), at(other));
  ASSERT_TRUE(setWindowPos(first, win32::HWND_BOTTOM_, 0, 0, 0, 0, kKeep));
  order = childWindows(0);
  EXPECT_LT(at(first), at(owner)) << "never below its owner";
  EXPECT_GT(at(first), at(second));
  ASSERT_TRUE(setWindowPos(other, win32::HWND_TOP_, 0, 0, 0, 0, kKeep));
  order = childWindows(0);
  EXPECT_LT(at(other), at(nested)) << "another window may lie above them all";
}

TEST_F(GuiWindowTest, EnableFocusAndCapture) {
  const WindowHandle w = keep(make(0, 0, 10, 10));
  const WindowHandle other = keep(make(0, 0, 10, 10));
  setFocus(w);
  seen().clear();
  EXPECT_EQ(setFocus(other), w);
  EXPECT_EQ(seen(), (std::vector<uint32_t>{win32::WM_KILLFOCUS_, win32::WM_SETFOCUS_}));
  EXPECT_FALSE(enableWindow(other, false));
  EXPECT_FALSE(isWindowEnabled(other));
  EXPECT_EQ(getFocus(), 0u) << "a disabled window loses the focus";
  EXPECT_TRUE(enableWindow(other, true));
  EXPECT_EQ(setCapture(w), 0u);
  EXPECT_EQ(getCapture(), w);
  EXPECT_TRUE(releaseCapture());
  EXPECT_EQ(getCapture(), 0u);
}

TEST_F(GuiWindowTest, ARegionClipsHitTesting) {
  const WindowHandle w = keep(make(1000, 1000, 40, 40));
  ASSERT_EQ(windowFromPoint({1030, 1005}), w);
  // Only the left half and the bottom-right square.
  const RegionHandle left = createRectRgn(0, 0, 20, 40);
  const RegionHandle square = createRectRgn(30, 30, 40, 40);
  ASSERT_EQ(combineRgn(left, left, square, win32::RGN_OR_), win32::COMPLEXREGION_);
  deleteObject(square);
  ASSERT_TRUE(setWindowRgn(w, left, false));
  EXPECT_EQ(hitTest(w, {1005, 1005}), win32::HTCLIENT_);
  EXPECT_EQ(hitTest(w, {1030, 1005}), win32::HTNOWHERE_);
  EXPECT_EQ(windowFromPoint({1030, 1005}), 0u) << "outside the region the window is not hit";
  EXPECT_EQ(windowFromPoint({1035, 1035}), w);
  const WindowHandle child = make(0, 0, 10, 10, w);
  EXPECT_EQ(windowFromPoint({1005, 1005}), child) << "the deepest window wins";
  showWindow(child, win32::SW_HIDE_);
  EXPECT_EQ(windowFromPoint({1005, 1005}), w) << "hidden windows are not hit";
}

struct Pumper {
  std::atomic<WindowHandle> window{0};
  std::thread thread;
  void start() {
    thread = std::thread([this] {
      window = make(0, 0, 1, 1);
      pumpUntilQuit();
      destroyWindow(window);
    });
    while (!window) std::this_thread::yield();
  }
  void stop() {
    postWindowMessage(window, kStop, 0, 0);
    thread.join();
  }
};

TEST_F(GuiWindowTest, ACrossThreadSendReturnsTheTargetsAnswer) {
  Pumper target;
  target.start();
  EXPECT_EQ(sendMessage(target.window, kAsk, 6, 0), 7);
  target.stop();
}

TEST_F(GuiWindowTest, ASendBackFromTheTargetDoesNotDeadlock) {
  const WindowHandle mine = keep(make(0, 0, 1, 1));
  Pumper target;
  target.start();
  // The target's procedure sends to this thread's window while this thread waits for it.
  EXPECT_EQ(sendMessage(target.window, kAskBack, mine, 0), 420);
  target.stop();
}

TEST_F(GuiWindowTest, ASendToAThreadThatDoesNotPumpTimesOut) {
  std::atomic<WindowHandle> window{0};
  std::atomic<bool> release{false};
  std::thread idle([&] {
    window = make(0, 0, 1, 1);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Message m;
    while (peekMessage(m)) dispatchMessage(m);
    destroyWindow(window);
  });
  while (!window) std::this_thread::yield();
  int64_t result = -5;
  EXPECT_FALSE(sendMessageTimeout(window, kAsk, 1, 0, 50, result));
  EXPECT_EQ(lastError(), win32::ERROR_TIMEOUT_);
  release = true;
  idle.join();
}

TEST_F(GuiWindowTest, AWindowWhoseThreadDoesNotPumpIsHitByItsRectangle) {
  std::atomic<WindowHandle> window{0};
  std::atomic<bool> release{false};
  std::thread stalled([&] {
    window = make(100, 100, 10, 10);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    destroyWindow(window);
  });
  while (!window) std::this_thread::yield();
  // Without a limit the first hit test would wait for the stalled thread for good.
  EXPECT_EQ(hitTest(window, Point{105, 105}), win32::HTCLIENT_);
  EXPECT_EQ(hitTest(window, Point{50, 50}), win32::HTNOWHERE_);
  release = true;
  stalled.join();
}

TEST_F(GuiWindowTest, ATimerFiresOnItsWindowAndId) {
  const WindowHandle w = keep(make(0, 0, 1, 1));
  const WindowHandle quiet = keep(make(0, 0, 1, 1));
  ASSERT_EQ(setTimer(w, 42, 15), 42u);
  Message m;
  ASSERT_TRUE(getMessage(m, MessageFilter{kAnyTarget, win32::WM_TIMER_, win32::WM_TIMER_}));
  EXPECT_EQ(m.target, w);
  EXPECT_EQ(m.wParam, 42u);
  EXPECT_NE(m.target, quiet);
  dispatchMessage(m);
  EXPECT_TRUE(killTimer(w, 42));
  EXPECT_FALSE(killTimer(w, 42));
}

TEST_F(GuiWindowTest, InvalidatingQueuesOnePaint) {
  const WindowHandle w = keep(make(0, 0, 20, 20));
  Message m;
  while (peekMessage(m)) dispatchMessage(m);  // the first paint of a window that appears
  Rect r{1, 1, 5, 5};
  invalidateRect(w, &r, false);
  Rect r2{10, 10, 12, 12};
  invalidateRect(w, &r2, false);
  Rect pending;
  ASSERT_TRUE(getUpdateRect(w, pending));
  EXPECT_EQ(pending, (Rect{1, 1, 12, 12}));
  int paints = 0;
  while (peekMessage(m)) {
    paints += m.message == win32::WM_PAINT_;
    dispatchMessage(m);
  }
  EXPECT_EQ(paints, 1);
  EXPECT_FALSE(getUpdateRect(w, pending)) << "defWindowProc validates what it was asked to paint";

  // A window destroyed with a paint queued takes the paint with it; other messages stay.
  invalidateRect(w, nullptr, false);
  ASSERT_TRUE(postWindowMessage(w, win32::WM_USER_, 0, 0));
  ASSERT_TRUE(destroyWindow(w));
  std::vector<uint32_t> left;
  while (peekMessage(m, MessageFilter{w, 0, 0})) left.push_back(m.message);
  EXPECT_EQ(left, std::vector<uint32_t>{win32::WM_USER_});
}

}  // namespace
}  // namespace pal
