/*
 * Steps a ToolbarPanel through its sliding animation and drags its tab, comparing window positions
 * with exact pixel values. Timer events are passed in by calling onTimer, and the real cursor is
 * moved because the panel decides by it whether to hide or show. The parent window records the
 * positions the panel reports, which arrive as posted messages and need a pump.
 */
#include "uilib/toolbar/ToolbarPanel.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using namespace pal::win32;

// The viewer window: keeps the positions the toolbar tells it of.
struct ToolbarParent : uilibtest::TopWindow {
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    if (message == ToolbarPanel::kPositionMessage) told.push_back(static_cast<int32_t>(lParam));
    // The message is still passed on, so recording does not alter how the window treats it.
    return TopWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<int32_t> told;
};

struct Toolbar : ::testing::Test {
  void SetUp() override {
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
    ASSERT_TRUE(parent.make(0, 0, 400, 300));
  }
  void TearDown() override { ZTResourceLibrary::unloadForTesting(); }
  void make(int32_t width, int32_t height) {
    ASSERT_TRUE(panel.create(uilibtest::module(), parent.getHwnd(), pal::Rect{0, 0, width, height}));
    pal::showWindow(panel.getHwnd(), SW_SHOWNA_);
  }
  int32_t top() {
    pal::Rect w, p;
    pal::getWindowRect(panel.getHwnd(), w);
    pal::getWindowRect(parent.getHwnd(), p);
    // Both rectangles are in screen coordinates, so the difference is 0 for a panel fully shown
    // and negative once it has slid up.
    return w.top - p.top;
  }
  // The positions of n slide steps.
  std::vector<int32_t> slide(int n) {
    std::vector<int32_t> tops;
    for (int i = 0; i < n; ++i) {
      panel.onTimer(ToolbarPanel::kSlideTimer, 0);
      tops.push_back(top());
    }
    return tops;
  }
  void drag(int32_t fromX, int32_t toX) {
    // Two pixels below the tab's top edge, in the panel's own coordinates, so the press lands on
    // the tab.
    const int32_t y = panel.tabRect().top + 2;
    pal::sendMessage(panel.getHwnd(), WM_LBUTTONDOWN_, MK_LBUTTON_, uilibtest::packPoint(fromX, y));
    pal::sendMessage(panel.getHwnd(), WM_MOUSEMOVE_, MK_LBUTTON_, uilibtest::packPoint(toX, y));
    pal::sendMessage(panel.getHwnd(), WM_LBUTTONUP_, 0, uilibtest::packPoint(toX, y));
  }

  uilibtest::ResourceFolder folder;
  ToolbarParent parent;
  ToolbarPanel panel;
};

TEST_F(Toolbar, ItSlidesUpInGrowingStepsAndDownAgainOverItsTab) {
  make(400, 40);
  panel.setFullScreenMode(true);
  pal::setCursorPos(390, 290);  // away from the panel
  panel.onTimer(ToolbarPanel::kHideTimer, 0);
  ASSERT_EQ(panel.slideState(), ToolbarPanel::kHiding);
  // The first step stays at 0, the next ones move by 12 and 24, and a further one is cut off at
  // -40, the height of the panel.
  EXPECT_EQ(slide(4), (std::vector<int32_t>{0, -12, -36, -40}));
  EXPECT_EQ(panel.slideState(), ToolbarPanel::kHidden);
  pal::setCursorPos(panel.tabRect().left + 5, 2);
  // This step only changes the state; the panel does not move until the next one.
  EXPECT_EQ(slide(1), std::vector<int32_t>{-40}) << "the mouse over the tab starts the slide down";
  EXPECT_EQ(panel.slideState(), ToolbarPanel::kShowing);
  // On the way down the steps are 2, 14 and 24 pixels.
  EXPECT_EQ(slide(3), (std::vector<int32_t>{-38, -24, 0}));
  EXPECT_EQ(panel.slideState(), ToolbarPanel::kShown);
  uilibtest::pump();
  // Eight steps give seven reports, because the step that turned the slide round moved nothing.
  EXPECT_EQ(parent.told, (std::vector<int32_t>{0, -12, -36, -40, -38, -24, 0})) << "every move is told to the parent";
}

TEST_F(Toolbar, TheTabIsCentredAndStaysInsideWhenDragged) {
  make(400, 40);
  EXPECT_EQ(panel.tabRect().left, (400 - panel.tabWidth()) / 2);
  // The tab begins on the panel's last row, 39 of 0 to 39, and hangs below it.
  EXPECT_EQ(panel.tabRect().top, 39);
  panel.setFullScreenMode(true);
  const int32_t grab = panel.tabRect().left + 10;
  // The tab was grabbed 10 pixels from its left edge, so following the mouse would put it at -60;
  // it stops at 0.
  drag(grab, -50);
  EXPECT_EQ(panel.tabRect().left, 0) << "a drag to a negative x";
  drag(10, 390);
  EXPECT_EQ(panel.tabRect().right, 400) << "a drag past the right edge";
}

TEST_F(Toolbar, ARememberedTabBeyondTheMonitorIsPulledBack) {
  const int32_t screen = pal::getSystemMetrics(SM_CXSCREEN_);
  // Wider than the monitor, so that the tab can be dragged inside the panel and still end up off
  // the screen.
  make(screen + 300, 40);
  panel.setFullScreenMode(true);
  pal::setCursorPos(10, 10);
  panel.slideStep();  // shown: the monitor is taken
  drag(panel.tabRect().left + 1, screen + 100);
  ASSERT_GT(panel.tabRect().right, screen);
  panel.setBounds(pal::Rect{0, 0, screen + 300, 40});
  // Setting the bounds again applies the monitor limit, which leaves one pixel free at the right.
  EXPECT_EQ(panel.tabRect().left, screen - panel.tabWidth() - 1);
}

TEST_F(Toolbar, KeepShownHoldsThePanelWhileTheMouseIsAway) {
  make(400, 40);
  panel.setFullScreenMode(true);
  panel.setKeepShown(true);
  pal::setCursorPos(390, 290);
  // The cursor is at the spot from which the first test's panel hides, yet three steps leave this
  // one in place.
  slide(3);
  EXPECT_EQ(panel.slideState(), ToolbarPanel::kShown);
  EXPECT_EQ(top(), 0);
}

}  // namespace
}  // namespace uilib
