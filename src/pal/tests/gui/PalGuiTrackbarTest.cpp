#include "pal/gui/PalGuiTrackbar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"

namespace pal {
namespace {

struct Scroll {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  bool operator==(const Scroll&) const = default;
};
std::vector<Scroll>* gScrolls = nullptr;

int64_t scrollRecordingProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if ((m == win32::WM_HSCROLL_ || m == win32::WM_VSCROLL_) && gScrolls) gScrolls->push_back({m, wp, lp});
  return defWindowProc(w, m, wp, lp);
}

void runTrackbarQueued() {
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
}

class GuiTrackbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gScrolls = &scrolls;
    WindowClassInfo info;
    info.name = u"GuiTrackbarTest.Parent";
    info.procedure = &scrollRecordingProc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = info.name;
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.x = 6100;
    args.y = 100;
    args.width = 200;
    args.height = 160;
    parent = createWindowEx(args);
    ASSERT_NE(parent, 0u);
  }
  void TearDown() override {
    if (parent) destroyWindow(parent);
    gScrolls = nullptr;
  }
  // A 120 × 30 trackbar at 10, 10 (30 × 120 when vertical).
  WindowHandle make(uint32_t style = 0) {
    CreateWindowArgs args;
    args.className = u"MSCTLS_TRACKBAR32";
    args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_ | win32::WS_TABSTOP_ | style;
    args.x = 10;
    args.y = 10;
    args.width = (style & win32::TBS_VERT_) ? 30 : 120;
    args.height = (style & win32::TBS_VERT_) ? 120 : 30;
    args.parent = parent;
    args.id = 42;
    return createWindowEx(args);
  }
  Point thumbCentre(WindowHandle bar) {
    Rect r;
    sendMessage(bar, win32::TBM_GETTHUMBRECT_, 0, reinterpret_cast<intptr_t>(&r));
    Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    clientToScreen(bar, p);
    return p;
  }
  void mouse(uint32_t message, Point screen) {
    mouseInput(message, screen, message == win32::WM_LBUTTONUP_ ? 0 : win32::MK_LBUTTON_);
    runTrackbarQueued();
  }
  void key(uint64_t vk) {
    keyInput(parent, win32::WM_KEYDOWN_, vk, 1);
    keyInput(parent, win32::WM_KEYUP_, vk, 1 | win32::KF_UP_LPARAM_);
    runTrackbarQueued();
  }
  static Scroll h(uint64_t code, int64_t bar, uint64_t pos = 0) { return {win32::WM_HSCROLL_, code | pos << 16, bar}; }

  std::vector<Scroll> scrolls;
  WindowHandle parent = 0;
};

TEST_F(GuiTrackbarTest, RangeAndPositionMessagesClampAndNotifyNobody) {
  const WindowHandle bar = make();
  ASSERT_NE(bar, 0u) << "the system registers the class";
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETRANGEMAX_, 0, 0), 100);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPAGESIZE_, 0, 0), 20) << "a fifth of the range";
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETLINESIZE_, 0, 0), 1);
  sendMessage(bar, win32::TBM_SETRANGE_, 1, 10 | (50 << 16));
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 10) << "the position follows the raised minimum";
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPAGESIZE_, 0, 0), 8);
  sendMessage(bar, win32::TBM_SETPOS_, 1, 99);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 50);
  sendMessage(bar, win32::TBM_SETRANGEMAX_, 1, 30);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 30);
  EXPECT_EQ(sendMessage(bar, win32::TBM_SETPAGESIZE_, 0, 3), 4);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPAGESIZE_, 0, 0), 3);
  EXPECT_EQ(sendMessage(bar, win32::TBM_SETLINESIZE_, 0, 2), 1);
  EXPECT_TRUE(scrolls.empty());
}

TEST_F(GuiTrackbarTest, KeysMoveTheFocusedTrackbarAndTellTheParent) {
  const WindowHandle bar = make();
  const int64_t b = static_cast<int64_t>(bar);
  sendMessage(bar, win32::TBM_SETPAGESIZE_, 0, 10);
  sendMessage(bar, win32::TBM_SETLINESIZE_, 0, 2);
  setFocus(bar);
  const struct {
    uint64_t vk;
    uint32_t code;
    int64_t pos;
  } keys[] = {
      {win32::VK_RIGHT_, win32::TB_LINEDOWN_, 52}, {win32::VK_DOWN_, win32::TB_LINEDOWN_, 52},
      {win32::VK_LEFT_, win32::TB_LINEUP_, 48},    {win32::VK_UP_, win32::TB_LINEUP_, 48},
      {win32::VK_NEXT_, win32::TB_PAGEDOWN_, 60},  {win32::VK_PRIOR_, win32::TB_PAGEUP_, 40},
      {win32::VK_HOME_, win32::TB_TOP_, 0},        {win32::VK_END_, win32::TB_BOTTOM_, 100},
  };
  for (const auto& k : keys) {
    sendMessage(bar, win32::TBM_SETPOS_, 1, 50);
    scrolls.clear();
    key(k.vk);
    EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), k.pos) << k.vk;
    EXPECT_EQ(scrolls, (std::vector<Scroll>{h(k.code, b), h(win32::TB_ENDTRACK_, b)})) << k.vk;
  }
  EXPECT_EQ(sendMessage(bar, win32::WM_GETDLGCODE_, 0, 0), win32::DLGC_WANTARROWS_) << "dialogs leave it the arrows";
}

TEST_F(GuiTrackbarTest, AVerticalTrackbarTellsItsParentWithVScroll) {
  const WindowHandle bar = make(win32::TBS_VERT_);
  setFocus(bar);
  key(win32::VK_DOWN_);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 1);
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0], (Scroll{win32::WM_VSCROLL_, win32::TB_LINEDOWN_, static_cast<int64_t>(bar)}));
  scrolls.clear();
  const Point from = thumbCentre(bar);
  mouse(win32::WM_LBUTTONDOWN_, from);
  mouse(win32::WM_MOUSEMOVE_, Point{from.x + 30, from.y + 52});  // across the channel does not count
  mouse(win32::WM_LBUTTONUP_, Point{from.x + 30, from.y + 52});
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 51);
  ASSERT_FALSE(scrolls.empty());
  EXPECT_EQ(scrolls[0].message, win32::WM_VSCROLL_);
  EXPECT_EQ(scrolls[0].wParam, win32::TB_THUMBTRACK_ | (51u << 16));
}

TEST_F(GuiTrackbarTest, DraggingTheThumbTracksThenSettlesAndRedrawsIt) {
  const WindowHandle bar = make();
  const int64_t b = static_cast<int64_t>(bar);
  const Point from = thumbCentre(bar);
  mouse(win32::WM_LBUTTONDOWN_, from);
  EXPECT_EQ(getFocus(), bar);
  EXPECT_EQ(getCapture(), bar);
  mouse(win32::WM_MOUSEMOVE_, Point{from.x + 26, from.y});
  mouse(win32::WM_MOUSEMOVE_, Point{from.x + 26, from.y + 40});  // off the control, still dragging
  mouse(win32::WM_MOUSEMOVE_, Point{from.x + 52, from.y + 40});
  mouse(win32::WM_LBUTTONUP_, Point{from.x + 52, from.y + 40});
  EXPECT_EQ(getCapture(), 0u);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 50);
  const std::vector<Scroll> expected{h(win32::TB_THUMBTRACK_, b, 25), h(win32::TB_THUMBTRACK_, b, 50),
                                     h(win32::TB_THUMBPOSITION_, b, 50), h(win32::TB_ENDTRACK_, b)};
  EXPECT_EQ(scrolls, expected);

  updateWindow(bar);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(parent, pixels, size));
  const Color dark = getSysColor(win32::COLOR_3DDKSHADOW_);
  const uint32_t frame = (redOf(dark) << 16) | (greenOf(dark) << 8) | blueOf(dark);
  Rect thumb;
  sendMessage(bar, win32::TBM_GETTHUMBRECT_, 0, reinterpret_cast<intptr_t>(&thumb));
  auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>((y + 10) * size.cx + x + 10)] & 0xFFFFFFu; };
  EXPECT_EQ(at(thumb.left, (thumb.top + thumb.bottom) / 2), frame) << "the thumb is drawn where it went";
  EXPECT_NE(at(from.x - 6100 - 10 - 5, (thumb.top + thumb.bottom) / 2), frame) << "and no longer where it was";
}

TEST_F(GuiTrackbarTest, PressingTheChannelMovesAPageTowardsThePoint) {
  const WindowHandle bar = make();
  const int64_t b = static_cast<int64_t>(bar);
  sendMessage(bar, win32::TBM_SETPOS_, 1, 50);
  const Point thumb = thumbCentre(bar);
  const struct {
    int32_t dx;
    uint32_t code;
    int64_t pos;
  } presses[] = {{30, win32::TB_PAGEDOWN_, 70}, {-45, win32::TB_PAGEUP_, 50}};
  for (const auto& p : presses) {
    scrolls.clear();
    const Point at{thumb.x + p.dx, thumb.y};
    mouse(win32::WM_LBUTTONDOWN_, at);
    mouse(win32::WM_LBUTTONUP_, at);
    EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), p.pos) << p.dx;
    EXPECT_EQ(scrolls, (std::vector<Scroll>{h(p.code, b), h(win32::TB_ENDTRACK_, b)})) << p.dx;
  }
}

TEST_F(GuiTrackbarTest, HoldingTheChannelPagesOnUntilTheThumbReachesThePointer) {
  const WindowHandle bar = make();
  const int64_t b = static_cast<int64_t>(bar);
  Point at{81, 15};  // over position 70 of 0..100; a page is 20
  clientToScreen(bar, at);
  mouse(win32::WM_LBUTTONDOWN_, at);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (sendMessage(bar, win32::TBM_GETPOS_, 0, 0) < 80 && std::chrono::steady_clock::now() < until) {
    runTrackbarQueued();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // two more ticks: no page past the pointer
  runTrackbarQueued();
  mouse(win32::WM_LBUTTONUP_, at);
  EXPECT_EQ(sendMessage(bar, win32::TBM_GETPOS_, 0, 0), 80);
  const Scroll page = h(win32::TB_PAGEDOWN_, b);
  EXPECT_EQ(scrolls, (std::vector<Scroll>{page, page, page, page, h(win32::TB_ENDTRACK_, b)}));
}

}  // namespace
}  // namespace pal
