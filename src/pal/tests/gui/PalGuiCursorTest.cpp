/*
 * Checks which mouse pointer shape results when the mouse is over a child window. Each test sets
 * what the child answers to the hit test, or lets the parent choose, then calls shapeOverChild,
 * which feeds in a mouse message, empties the queue and names the current shape. The two
 * thread-local settings steer the window procedures, which run on the test's thread, and TearDown
 * puts them back for the next test.
 */
#include "pal/gui/PalGuiCursor.h"

#include <gtest/gtest.h>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

thread_local int64_t tHit = win32::HTCLIENT_;  // what the child answers to WM_NCHITTEST_
thread_local bool tParentChooses = false;

int64_t cursorChildProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_NCHITTEST_) return tHit;
  return defWindowProc(window, message, wParam, lParam);
}

int64_t cursorParentProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // The default procedure of a child offers WM_SETCURSOR_ to its parent first. Returning 1 says
  // the shape is settled, so the child's default handling leaves it alone.
  if (message == win32::WM_SETCURSOR_ && tParentChooses) {
    setCursor(loadSystemCursor(win32::IDC_WAIT_));
    return 1;
  }
  return defWindowProc(window, message, wParam, lParam);
}

class GuiCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowClassInfo info;
    info.name = u"PalTest.CursorParent";
    info.procedure = &cursorParentProc;
    registerClass(info);
    info.name = u"PalTest.CursorChild";
    info.procedure = &cursorChildProc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = u"PalTest.CursorParent";
    args.style = win32::WS_VISIBLE_ | win32::WS_POPUP_;
    args.x = 3000;
    args.y = 100;
    args.width = 200;
    args.height = 100;
    parent = createWindowEx(args);
    args.className = u"PalTest.CursorChild";
    args.style = win32::WS_VISIBLE_ | win32::WS_CHILD_;
    // A child's position counts from its parent's client area. With the parent at 3000, 100 this
    // child covers 3010 to 3110 across and 110 to 160 down on the screen.
    args.x = 10;
    args.y = 10;
    args.width = 100;
    args.height = 50;
    args.parent = parent;
    child = createWindowEx(args);
    ASSERT_NE(child, 0u);
  }
  void TearDown() override {
    destroyWindow(parent);
    tHit = win32::HTCLIENT_;
    tParentChooses = false;
    setCursor(loadSystemCursor(win32::IDC_ARROW_));
  }
  // The mouse moves over the child and what is queued is dispatched.
  std::string shapeOverChild(uint32_t message = win32::WM_MOUSEMOVE_) {
    // The cross is none of the shapes the hit tests lead to, so a message that changes nothing is
    // seen as "crosshair" and not mistaken for an answer. The point used next, 3040, 130, lies
    // inside the child.
    setCursor(loadSystemCursor(win32::IDC_CROSS_));
    mouseInput(message, Point{3000 + 40, 100 + 30}, 0);
    Message m;
    while (peekMessage(m)) dispatchMessage(m);
    return cursorShapeName(getCursor());
  }
  WindowHandle parent = 0, child = 0;
};

TEST_F(GuiCursorTest, TheFramesEdgesShowTheResizeShapesAndTheClientTheArrow) {
  const struct {
    int64_t hit;
    const char* shape;
  } cases[] = {
      {win32::HTCLIENT_, "left_ptr"},
      {win32::HTLEFT_, "sb_h_double_arrow"},
      {win32::HTRIGHT_, "sb_h_double_arrow"},
      {win32::HTTOP_, "sb_v_double_arrow"},
      {win32::HTBOTTOM_, "sb_v_double_arrow"},
      {win32::HTTOPLEFT_, "bottom_right_corner"},
      {win32::HTBOTTOMRIGHT_, "bottom_right_corner"},
      {win32::HTTOPRIGHT_, "bottom_left_corner"},
      {win32::HTBOTTOMLEFT_, "bottom_left_corner"},
      {win32::HTCAPTION_, "left_ptr"},
  };
  for (const auto& c : cases) {
    tHit = c.hit;
    EXPECT_EQ(shapeOverChild(), c.shape) << "hit " << c.hit;
  }
  // tHit still holds the caption from the last row, so the arrow is expected for a press there as
  // well.
  EXPECT_EQ(shapeOverChild(win32::WM_LBUTTONDOWN_), "left_ptr") << "a press asks too";
}

TEST_F(GuiCursorTest, AParentThatChoosesTheShapeKeepsIt) {
  tParentChooses = true;
  EXPECT_EQ(shapeOverChild(), "watch");
}

TEST_F(GuiCursorTest, TheCaptureWindowIsNotAskedAndUnknownIdsAreRefused) {
  // With the capture set, the cross put in place by shapeOverChild must survive the mouse move,
  // though tHit still says client area, which otherwise gives the arrow.
  setCapture(child);
  EXPECT_EQ(shapeOverChild(), "crosshair") << "the shape stays while the mouse is captured";
  releaseCapture();
  EXPECT_EQ(loadSystemCursor(1), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  EXPECT_EQ(loadSystemCursor(win32::IDC_HAND_), loadSystemCursor(win32::IDC_HAND_)) << "shared";
}

}  // namespace
}  // namespace pal
