#include "uilib/window/BaseWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pal/gui/PalGuiRegion.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {
namespace {

using namespace pal::win32;
using uilibtest::TopWindow;

WindowCreateParams sized(int32_t width, int32_t height, pal::Size minimum, pal::Size maximum) {
  WindowCreateParams p;
  p.module = uilibtest::module();
  p.style = WS_POPUP_;
  p.width = width;
  p.height = height;
  p.minTrackSize = minimum;
  p.maxTrackSize = maximum;
  p.className = u"UilibTest.Sized";
  return p;
}

TEST(BaseWindowTest, ACustomFrameAnswersResizeZonesAndDragsEverywhereElse) {
  TopWindow w;
  ASSERT_TRUE(w.make(100, 100, 200, 150));
  struct Case {
    int32_t x, y;
    int64_t code;
    const char* where;
  };
  const Case cases[] = {
      {295, 245, HTBOTTOMRIGHT_, "5 px inside the bottom-right corner"},
      {295, 175, HTCAPTION_, "5 px inside the right edge at mid-height"},
      {297, 175, HTRIGHT_, "3 px inside the right edge"},
      {102, 175, HTLEFT_, "left edge"},
      {200, 247, HTBOTTOM_, "bottom edge"},
      {200, 102, HTTOP_, "top edge"},
      {296, 101, HTTOPRIGHT_, "top-right corner"},
      {101, 246, HTBOTTOMLEFT_, "bottom-left corner"},
      {107, 107, HTTOPLEFT_, "top-left corner, 7 px in"},
      {200, 175, HTCAPTION_, "the middle"},
  };
  for (const Case& c : cases) EXPECT_EQ(pal::hitTest(w.getHwnd(), {c.x, c.y}), c.code) << c.where;
}

TEST(BaseWindowTest, AWindowWithoutCustomFrameGetsDefaultHitTesting) {
  TopWindow w;
  ASSERT_TRUE(w.make(100, 100, 200, 150, false));
  EXPECT_EQ(pal::hitTest(w.getHwnd(), {295, 245}), HTCLIENT_);
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_NCACTIVATE_, 0, 0), 0) << "default processing, not the custom 1";
}

TEST(BaseWindowTest, CreationClampsTheSizeAndTheMaximumWins) {
  struct Case {
    int32_t size;
    pal::Size minimum, maximum, expected;
  };
  const Case cases[] = {
      {50, {100, 10}, {300, 300}, {100, 50}},
      {500, {100, 10}, {300, 300}, {300, 300}},
      {200, {400, 500}, {300, 250}, {300, 250}},  // a minimum above the maximum
      {200, {-1, -1}, {-1, -1}, {0, 0}},         // panels' limits: empty until setBounds
  };
  for (const Case& c : cases) {
    BaseWindow w;
    ASSERT_TRUE(w.create(sized(c.size, c.size, c.minimum, c.maximum)));
    pal::Rect r;
    ASSERT_TRUE(pal::getWindowRect(w.getHwnd(), r));
    EXPECT_EQ((pal::Size{r.width(), r.height()}), c.expected) << "asked for " << c.size;
  }
}

TEST(BaseWindowTest, CreationWithoutAModuleFailsAndLeavesNoWindow) {
  BaseWindow w;
  WindowCreateParams p = sized(10, 10, {0, 0}, {100, 100});
  p.module = nullptr;
  const auto before = pal::childWindows(0);
  EXPECT_FALSE(w.create(p));
  EXPECT_EQ(w.getHwnd(), 0u);
  EXPECT_EQ(pal::childWindows(0), before);
}

struct RefusingWindow : BaseWindow {
  bool onCreate(pal::WindowHandle, const pal::CreateWindowArgs*) override { return false; }
};

TEST(BaseWindowTest, ARefusedCreationLeavesNoWindow) {
  RefusingWindow w;
  const auto before = pal::childWindows(0);
  EXPECT_FALSE(w.create(sized(10, 10, {0, 0}, {100, 100})));
  EXPECT_EQ(w.getHwnd(), 0u);
  EXPECT_EQ(pal::childWindows(0), before);
}

TEST(BaseWindowTest, EraseBackgroundAnswersMinusOneAndDrawsNothing) {
  TopWindow w;
  ASSERT_TRUE(w.make(0, 0, 20, 20));
  uilibtest::pump();
  const pal::DcHandle dc = pal::getDC(w.getHwnd());
  const pal::GdiObject red = pal::createSolidBrush(pal::rgb(255, 0, 0));
  const pal::Rect all{0, 0, 20, 20};
  pal::fillRect(dc, all, red);
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_ERASEBKGND_, dc, 0), -1);
  pal::invalidateRect(w.getHwnd(), nullptr, true);
  pal::updateWindow(w.getHwnd());
  EXPECT_EQ(pal::getPixel(dc, 5, 5), pal::rgb(255, 0, 0)) << "the class background must not be painted";
  pal::releaseDC(w.getHwnd(), dc);
  pal::deleteObject(red);
}

TEST(BaseWindowTest, SizingKeepsTheDraggedSideWithinTheLimits) {
  BaseWindow w;
  ASSERT_TRUE(w.create(sized(200, 100, {100, 80}, {300, 200})));
  struct Case {
    uint64_t edge;
    pal::Rect proposed, expected;
  };
  const Case cases[] = {
      {WMSZ_LEFT_, {250, 0, 300, 100}, {200, 0, 300, 100}},
      {WMSZ_RIGHT_, {0, 0, 50, 100}, {0, 0, 100, 100}},
      {WMSZ_BOTTOMRIGHT_, {10, 10, 410, 260}, {10, 10, 310, 210}},
      {WMSZ_TOP_, {0, 90, 400, 100}, {0, 20, 400, 100}},  // the width is not this edge's
      {WMSZ_TOPLEFT_, {0, 0, 500, 500}, {200, 300, 500, 500}},
  };
  for (const Case& c : cases) {
    pal::Rect r = c.proposed;
    pal::sendMessage(w.getHwnd(), WM_SIZING_, c.edge, reinterpret_cast<int64_t>(&r));
    EXPECT_EQ(r, c.expected) << "edge " << c.edge;
  }
  BaseWindow conflicting;
  ASSERT_TRUE(conflicting.create(sized(200, 100, {400, 10}, {300, 300})));
  pal::Rect r{0, 0, 350, 50};
  pal::sendMessage(conflicting.getHwnd(), WM_SIZING_, WMSZ_RIGHT_, reinterpret_cast<int64_t>(&r));
  EXPECT_EQ(r.width(), 300) << "with a minimum above the maximum the maximum wins";
}

struct RecordingWindow : TopWindow {
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    if (message == WM_USER_ + 7) {
      handled = true;
      return 77;
    }
    return TopWindow::filterMessage(message, wParam, lParam, handled);
  }
  void onMove(uint64_t, int64_t) override { order.push_back(u"onMove"); }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    if (message == WM_MOVE_) order.push_back(u"onMessage");
    if (message == WM_USER_ + 8) {
      handled = true;
      return 88;
    }
    return TopWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<std::u16string> order;
};

TEST(BaseWindowTest, OnlyTheFilterAndOnMessageStopDefaultProcessing) {
  RecordingWindow w;
  ASSERT_TRUE(w.make(0, 0, 20, 20));
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_USER_ + 7, 0, 0), 77);
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_USER_ + 8, 0, 0), 88);
  w.messages.clear();
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_USER_ + 7, 0, 0), 77);
  EXPECT_TRUE(w.messages.empty()) << "a handled filter runs nothing else";
  pal::moveWindow(w.getHwnd(), 5, 5, 20, 20, false);
  EXPECT_EQ(w.order, (std::vector<std::u16string>{u"onMove", u"onMessage"}))
      << "a notification handler goes on to the default steps";
  pal::sendMessage(w.getHwnd(), WM_COMMAND_, 12, 0);
  ASSERT_EQ(w.commands.size(), 1u);
  EXPECT_EQ(w.messages.back(), WM_COMMAND_);
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_DRAWITEM_, 0, 0), 1);
}

int64_t firstProcedure(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return message == WM_USER_ ? 1 : pal::defWindowProc(window, message, wParam, lParam);
}
int64_t secondProcedure(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return message == WM_USER_ ? 2 : pal::defWindowProc(window, message, wParam, lParam);
}

TEST(BaseWindowTest, RegisteringAKnownClassAnswersTrueAndKeepsTheFirst) {
  const ZTString name = u"UilibTest.Twice";
  ASSERT_TRUE(BaseWindow::registerClass(0, uilibtest::module(), name, 0, 0, 0, &firstProcedure, nullptr));
  EXPECT_TRUE(BaseWindow::registerClass(0, uilibtest::module(), name, 0, 0, 0, &secondProcedure, nullptr));
  pal::CreateWindowArgs args;
  args.className = name.c_str();
  const pal::WindowHandle w = pal::createWindowEx(args);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(pal::sendMessage(w, WM_USER_, 0, 0), 1);
  pal::destroyWindow(w);
}

TEST(BaseWindowTest, BoundsAreRememberedOnlyWithAWindow) {
  BaseWindow none;
  none.setBounds({1, 2, 30, 40});
  EXPECT_EQ(none.getBounds(), pal::Rect{}) << "without a window nothing happens";
  TopWindow w;
  ASSERT_TRUE(w.make(0, 0, 10, 10));
  w.setBounds({1, 2, 30, 40});
  EXPECT_EQ(w.getBounds(), (pal::Rect{1, 2, 30, 40}));
  pal::Rect r;
  ASSERT_TRUE(pal::getWindowRect(w.getHwnd(), r));
  EXPECT_EQ(r, (pal::Rect{1, 2, 30, 40}));
}

// A window that reports full screen as maximised, as the customer UI's main window does.
struct FullScreenWindow : TopWindow {
  bool fullScreen = false;
  bool isMaximized() const override { return fullScreen || TopWindow::isMaximized(); }
};

TEST(BaseWindowTest, TheRegionHasRoundCornersUnlessMaximized) {
  FullScreenWindow w;
  ASSERT_TRUE(w.make(0, 0, 100, 60));
  w.updateWindowRegion(w.getHwnd());
  const pal::RegionHandle copy = pal::createRectRgn(0, 0, 0, 0);
  ASSERT_TRUE(pal::getWindowRgn(w.getHwnd(), copy));
  EXPECT_FALSE(pal::ptInRegion(copy, 0, 0)) << "a rounded corner";
  EXPECT_TRUE(pal::ptInRegion(copy, 50, 30));
  EXPECT_TRUE(pal::ptInRegion(copy, 100, 30)) << "grown by one pixel to the right";
  pal::showWindow(w.getHwnd(), SW_SHOWMAXIMIZED_);
  EXPECT_TRUE(w.isMaximized());
  w.updateWindowRegion(w.getHwnd());
  EXPECT_FALSE(pal::getWindowRgn(w.getHwnd(), copy)) << "a maximised window has no region";
  EXPECT_EQ(w.getWindowRegion(), 0u);
  pal::showWindow(w.getHwnd(), SW_RESTORE_);
  EXPECT_FALSE(w.isMaximized());
  w.fullScreen = true;
  w.updateWindowRegion(w.getHwnd());
  EXPECT_FALSE(pal::getWindowRgn(w.getHwnd(), copy)) << "the derived window's own answer counts";
  pal::deleteObject(copy);
}

TEST(BaseWindowTest, TheRootParentIsTheOutermostWindowThatHoldsTheChild) {
  TopWindow top;
  ASSERT_TRUE(top.make(0, 0, 100, 100));
  WindowCreateParams p = sized(50, 50, {0, 0}, {100, 100});
  p.style = WS_CHILD_ | WS_VISIBLE_;
  p.parent = top.getHwnd();
  BaseWindow child;
  ASSERT_TRUE(child.create(p));
  p.parent = child.getHwnd();
  BaseWindow grandchild;
  ASSERT_TRUE(grandchild.create(p));
  EXPECT_EQ(BaseWindow::getRootParent(grandchild.getHwnd()), top.getHwnd());
  EXPECT_EQ(BaseWindow::getRootParent(top.getHwnd()), 0u);
  pal::setForegroundWindow(top.getHwnd());
  EXPECT_TRUE(grandchild.isForeground(true));
  EXPECT_FALSE(grandchild.isForeground(false));
}

TEST(BaseWindowTest, DestroyingTheObjectDestroysTheWindowAndAParentTakesItsChildrenAlong) {
  auto w = std::make_unique<TopWindow>();
  ASSERT_TRUE(w->make(0, 0, 10, 10));
  const pal::WindowHandle handle = w->getHwnd();
  EXPECT_EQ(getWindowUserData(handle), reinterpret_cast<intptr_t>(w.get()));
  w.reset();
  EXPECT_FALSE(pal::isWindow(handle));

  auto top = std::make_unique<TopWindow>();
  ASSERT_TRUE(top->make(0, 0, 100, 100));
  WindowCreateParams p = sized(50, 50, {0, 0}, {100, 100});
  p.style = WS_CHILD_;
  p.parent = top->getHwnd();
  BaseWindow child;
  ASSERT_TRUE(child.create(p));
  top.reset();
  EXPECT_EQ(child.getHwnd(), 0u) << "the child's window went with its parent";
}

TEST(BaseWindowTest, LayeringAppliesTheAlphaOnce) {
  WindowCreateParams p = sized(10, 10, {0, 0}, {100, 100});
  p.layered = true;
  p.alpha = 200;
  BaseWindow w;
  ASSERT_TRUE(w.create(p));
  EXPECT_TRUE(w.isLayered());
  uint32_t key = 1, flags = 0;
  uint8_t alpha = 0;
  ASSERT_TRUE(pal::getLayeredWindowAttributes(w.getHwnd(), key, alpha, flags));
  EXPECT_EQ(alpha, 200);
  EXPECT_EQ(flags, LWA_ALPHA_);
  EXPECT_NE(pal::windowExStyle(w.getHwnd()) & WS_EX_LAYERED_, 0u);
}

struct PrintingWindow : TopWindow {
  void paint(const pal::PaintInfo& info) override { printed.push_back(info); }
  std::vector<pal::PaintInfo> printed;
};

TEST(BaseWindowTest, PrintClientPaintsTheWholeClientIntoTheGivenContext) {
  PrintingWindow w;
  ASSERT_TRUE(w.make(0, 0, 30, 20));
  uilibtest::pump();
  w.printed.clear();
  EXPECT_EQ(pal::sendMessage(w.getHwnd(), WM_PRINTCLIENT_, 0, 0), 0);
  EXPECT_TRUE(w.printed.empty()) << "no context, nothing painted";
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  pal::sendMessage(w.getHwnd(), WM_PRINTCLIENT_, dc, 0);
  ASSERT_EQ(w.printed.size(), 1u);
  EXPECT_EQ(w.printed[0].dc, dc);
  EXPECT_EQ(w.printed[0].paint, (pal::Rect{0, 0, 30, 20}));
  pal::deleteDC(dc);
}

TEST(BaseWindowTest, AWindowOfTheBaseProcedureWithoutAnObjectGetsDefaultProcessing) {
  ASSERT_TRUE(BaseWindow::registerClass(0, uilibtest::module(), u"UilibTest.NoObject", 0, 0, 0, nullptr, nullptr));
  pal::CreateWindowArgs args;
  args.className = u"UilibTest.NoObject";
  args.width = 10;
  args.height = 10;
  const pal::WindowHandle w = pal::createWindowEx(args);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(getWindowUserData(w), 0);
  EXPECT_NE(pal::sendMessage(w, WM_ERASEBKGND_, 0, 0), -1) << "no object: not the base window's answer";
  pal::destroyWindow(w);
}

}  // namespace
}  // namespace uilib
