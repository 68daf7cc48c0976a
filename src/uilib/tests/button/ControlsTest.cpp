// The viewer button, the state button, the text button, the trackbar and the rich edit box.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiRichEdit.h"
#include "uilib/button/ButtonEx.h"
#include "uilib/button/TextButton.h"
#include "uilib/button/ViewerButton.h"
#include "uilib/richedit/XRichEdit.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/trackbar/TrackbarControl.h"

namespace {

using namespace pal::win32;

// A top-level window that also records the wParam of each message it was told of.
class RecordingParent : public uilibtest::TopWindow {
 public:
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    seen.emplace_back(message, wParam);
    return TopWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<uint64_t> wParamsOf(uint32_t message) const {
    std::vector<uint64_t> out;
    for (const auto& m : seen)
      if (m.first == message) out.push_back(m.second);
    return out;
  }
  std::vector<std::pair<uint32_t, uint64_t>> seen;
};

class ControlsTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    loadResources("600=OK\n601=Drag me\n");
    ASSERT_TRUE(parent.make(300, 300, 400, 200));
  }
  pal::Point screenOf(pal::WindowHandle w, int32_t x, int32_t y) {
    pal::Point p{x, y};
    pal::clientToScreen(w, p);
    return p;
  }
  RecordingParent parent;
};

TEST_F(ControlsTest, EnterPressesTheFocusedViewerButtonAndClicksItOnKeyUp) {
  uilib::ViewerButton button;
  ASSERT_TRUE(button.create(nullptr, parent.getHwnd(), pal::Rect{10, 10, 90, 36}, 51, 600, 9, 0, true));
  const pal::WindowHandle w = button.getHwnd();
  pal::setFocus(w);
  pal::sendMessage(w, WM_KEYDOWN_, VK_RETURN_, 1);
  EXPECT_EQ(button.painter()->getState(), uilib::GraphicButtonControl::kPressed) << "drawn pressed on key-down";
  EXPECT_TRUE(parent.commands.empty());
  pal::sendMessage(w, WM_KEYUP_, VK_RETURN_, 1 | KF_UP_LPARAM_);
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].wParam & 0xFFFF, 51u);
  pal::Message enter;
  enter.message = WM_KEYDOWN_;
  enter.wParam = VK_RETURN_;
  EXPECT_TRUE(pal::sendMessage(w, WM_GETDLGCODE_, VK_RETURN_, reinterpret_cast<intptr_t>(&enter)) & DLGC_WANTALLKEYS_);
}

TEST_F(ControlsTest, TheDefaultViewerButtonAnswersEnterAnywhereInItsParent) {
  uilib::ViewerButton button;
  ASSERT_TRUE(button.create(nullptr, parent.getHwnd(), pal::Rect{10, 10, 90, 36}, 52, 600, 0, 0, true));
  button.setDefault(true);
  pal::sendMessage(parent.getHwnd(), WM_KEYUP_, VK_RETURN_, 1 | KF_UP_LPARAM_);
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].wParam & 0xFFFF, 52u);
  button.setDefault(false);
  pal::sendMessage(parent.getHwnd(), WM_KEYUP_, VK_RETURN_, 1 | KF_UP_LPARAM_);
  EXPECT_EQ(parent.commands.size(), 1u) << "no longer default";
}

TEST_F(ControlsTest, ADisabledViewerButtonPaintsGreyTextWithAWhiteShadow) {
  uilib::GraphicViewerButton painter;
  EXPECT_EQ(uilib::GraphicViewerButton::color(4, 6), pal::rgb(131, 131, 131));
  EXPECT_EQ(uilib::GraphicViewerButton::color(1, 7), pal::rgb(245, 179, 81));
  EXPECT_EQ(uilib::GraphicViewerButton::color(2, 2), pal::rgb(139, 139, 139));
  painter.create(parent.getHwnd());
  painter.setText(u"OK");
  painter.setState(uilib::GraphicButtonControl::kDisabled);
  uilibtest::Canvas c(80, 26);
  painter.paint(c.dc, pal::Rect{0, 0, 80, 26});
  bool grey = false, white = false;
  for (int32_t y = 4; y < 22; ++y)
    for (int32_t x = 20; x < 60; ++x) {
      grey = grey || c.rgbAt(x, y) == 0x838383u;
      white = white || c.rgbAt(x, y) == 0xFFFFFFu;
    }
  EXPECT_TRUE(grey);
  EXPECT_TRUE(white);
  EXPECT_EQ(c.rgbAt(40, 2), 0xEEEEEEu) << "the disabled face";
}

TEST_F(ControlsTest, ADraggingStateButtonReportsPressMovesAndRelease) {
  ASSERT_TRUE(folder.writeSolid(700, 10, 20, {50, 60, 70, 255}));
  uilib::ButtonEx button;
  uilib::ButtonEx::Pieces pieces;
  pieces.first = {700, 700, 700, 700, 700};
  ASSERT_TRUE(button.create(uilibtest::module(), parent.getHwnd(), 0, WS_CHILD_ | WS_VISIBLE_ | BS_OWNERDRAW_,
                            pal::Rect{20, 20, 60, 50}, 61, pieces, 0, 0, true));
  EXPECT_EQ(button.getWidth(), 10) << "a single bitmap's size";
  EXPECT_EQ(button.getHeight(), 20);
  button.dragNotify = true;
  const pal::WindowHandle w = button.getHwnd();
  uilibtest::mouse(WM_LBUTTONDOWN_, screenOf(w, 2, 2), MK_LBUTTON_);
  uilibtest::mouse(WM_MOUSEMOVE_, screenOf(w, 4, 3), MK_LBUTTON_);
  uilibtest::mouse(WM_MOUSEMOVE_, screenOf(w, 6, 3), MK_LBUTTON_);
  uilibtest::mouse(WM_LBUTTONUP_, screenOf(w, 6, 3));
  uilibtest::pump();
  EXPECT_EQ(parent.wParamsOf(uilib::ButtonEx::kDragMessage), (std::vector<uint64_t>{1, 0, 0, 0}));
  EXPECT_EQ(parent.commands.size(), 1u) << "released inside: one command";
}

TEST_F(ControlsTest, AStateButtonWithACursorShowsItOverItself) {
  ASSERT_TRUE(folder.writeSolid(700, 10, 20, {50, 60, 70, 255}));
  uilib::ButtonEx button;
  uilib::ButtonEx::Pieces pieces;
  pieces.first = {700, 700, 700, 700, 700};
  ASSERT_TRUE(button.create(uilibtest::module(), parent.getHwnd(), 0, WS_CHILD_ | WS_VISIBLE_ | BS_OWNERDRAW_,
                            pal::Rect{20, 20, 60, 50}, 63, pieces, 0, 0, true));
  const pal::CursorHandle hand = pal::loadSystemCursor(IDC_HAND_);
  pal::setCursor(pal::loadSystemCursor(IDC_ARROW_));
  button.cursor = hand;
  const int64_t where = HTCLIENT_ | (int64_t(WM_MOUSEMOVE_) << 16);
  EXPECT_EQ(pal::sendMessage(button.getHwnd(), WM_SETCURSOR_, button.getHwnd(), where), 1);
  EXPECT_EQ(pal::getCursor(), hand);
}

TEST(ButtonExLooksTest, FourLooksOfThreePiecesCoverTheFiveStates) {
  const uilib::ButtonEx::Pieces p = uilib::ButtonEx::fourLooks(100);
  EXPECT_EQ(p.first, (uilib::StateBitmapIds{100, 103, 106, 100, 109})) << "state 3 looks normal";
  EXPECT_EQ(p.middle, (uilib::StateBitmapIds{101, 104, 107, 101, 110}));
  EXPECT_EQ(p.last, (uilib::StateBitmapIds{102, 105, 108, 102, 111}));
}

TEST_F(ControlsTest, AThreePieceButtonStretchesOnlyItsMiddleAndCutsLongText) {
  for (uint32_t id : {720u, 722u}) ASSERT_TRUE(folder.writeSolid(id, 4, 20, {255, 0, 0, 255}));
  ASSERT_TRUE(folder.writeSolid(721, 2, 20, {0, 0, 255, 255}));
  uilib::ButtonEx button;
  uilib::ButtonEx::Pieces pieces;
  pieces.first = {720, 720, 720, 720, 720};
  pieces.middle = {721, 721, 721, 721, 721};
  pieces.last = {722, 722, 722, 722, 722};
  ASSERT_TRUE(button.create(uilibtest::module(), parent.getHwnd(), 0, WS_CHILD_ | BS_OWNERDRAW_,
                            pal::Rect{0, 0, 40, 20}, 62, pieces, 0, 4, false));
  EXPECT_EQ(button.getWidth(), 40);
  uilibtest::Canvas c(40, 20);
  button.draw(c.dc, pal::Rect{0, 0, 40, 20});
  EXPECT_EQ(c.rgbAt(1, 5), 0xFF0000u);
  EXPECT_EQ(c.rgbAt(3, 5), 0xFF0000u);
  EXPECT_EQ(c.rgbAt(4, 5), 0x0000FFu);
  EXPECT_EQ(c.rgbAt(35, 5), 0x0000FFu);
  EXPECT_EQ(c.rgbAt(36, 5), 0xFF0000u);
  EXPECT_EQ(button.textColors[uilib::ButtonEx::kDisabled], pal::rgb(93, 93, 93));
}

TEST_F(ControlsTest, ATextButtonReleasedOutsidePostsNoCommand) {
  uilib::TextButton button;
  ASSERT_TRUE(button.create(uilibtest::module(), parent.getHwnd(), 71, pal::Rect{10, 100, 90, 124}));
  button.setBounds(pal::Rect{10, 100, 90, 124});  // a panel takes its size from its bounds
  button.show(true);
  button.setText(u"Help");
  const pal::WindowHandle w = button.getHwnd();
  uilibtest::mouse(WM_LBUTTONDOWN_, screenOf(w, 5, 5), MK_LBUTTON_);
  EXPECT_TRUE(button.isPressed());
  uilibtest::mouse(WM_LBUTTONUP_, screenOf(w, 200, 5));
  uilibtest::pump();
  EXPECT_TRUE(parent.commands.empty());
  uilibtest::mouse(WM_LBUTTONDOWN_, screenOf(w, 5, 5), MK_LBUTTON_);
  uilibtest::mouse(WM_LBUTTONUP_, screenOf(w, 6, 5));
  uilibtest::pump();
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].wParam, 71u);
  EXPECT_EQ(uilib::TextButton::pressedColor(pal::rgb(255, 255, 255)), pal::rgb(127, 127, 127));
}

// The slider stands in for the system's trackbar: it records what reaches its own procedure.
std::vector<std::pair<uint32_t, int64_t>> gSliderSeen;
int64_t sliderProc(pal::WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  gSliderSeen.emplace_back(m, lp);
  return pal::defWindowProc(w, m, wp, lp);
}

struct SwallowFilter : uilib::IMessageFilterHandler {
  bool filterMessage(pal::WindowHandle, uint32_t message, uint64_t, int64_t, int64_t* result) override {
    if (message != 0x1234) return false;
    *result = 99;
    return true;
  }
};

TEST_F(ControlsTest, TheTrackbarsFilterSeesMessagesFirst) {
  gSliderSeen.clear();
  pal::WindowClassInfo info;
  info.name = u"UilibTest.Slider";
  info.procedure = &sliderProc;
  pal::registerClass(info);
  pal::CreateWindowArgs args;
  args.className = info.name;
  args.style = WS_CHILD_ | WS_VISIBLE_;
  args.width = 100;
  args.height = 20;
  args.parent = parent.getHwnd();
  const pal::WindowHandle slider = pal::createWindowEx(args);
  uilib::TrackbarControl trackbar;
  trackbar.setPosition(5);
  EXPECT_TRUE(gSliderSeen.empty() || gSliderSeen.back().first != uilib::TrackbarControl::TBM_SETPOS_);
  trackbar.attach(slider, 81);
  ASSERT_TRUE(trackbar.subclassSlider(1));
  trackbar.setMessageFilter(std::make_shared<SwallowFilter>());
  gSliderSeen.clear();
  EXPECT_EQ(pal::sendMessage(slider, 0x1234, 0, 0), 99);
  trackbar.setPosition(7);
  ASSERT_EQ(gSliderSeen.size(), 1u) << "the filtered message never reached the slider";
  EXPECT_EQ(gSliderSeen[0], (std::pair<uint32_t, int64_t>{uilib::TrackbarControl::TBM_SETPOS_, 7}));
}

TEST_F(ControlsTest, TheRichEditReportsEnterReleasesAndContextMenus) {
  uilib::XRichEdit box;
  uilib::XRichEdit::CreateParams p;
  p.module = uilibtest::module();
  p.parent = parent.getHwnd();
  p.style = WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_ | ES_READONLY_;
  p.rect = pal::Rect{10, 150, 200, 180};
  p.controlId = 91;
  p.text = u"hello";
  ASSERT_TRUE(box.create(p));
  EXPECT_TRUE(box.isRichEdit()) << "the system's rich edit library is there";
  EXPECT_EQ(box.getWidth(), 190);
  EXPECT_EQ(pal::sendMessage(box.getHwnd(), WM_GETDLGCODE_, 0, 0) & 0xE, 0) << "read-only: no tab, keys or selection";
  // A multi-line box claims every key; read-only, it leaves Tab to the dialog again.
  uilib::XRichEdit lines;
  p.style = WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_ | ES_MULTILINE_;
  p.rect = pal::Rect{10, 190, 200, 220};
  p.controlId = 93;
  ASSERT_TRUE(lines.create(p));
  EXPECT_EQ(pal::sendMessage(lines.getHwnd(), WM_GETDLGCODE_, 0, 0) & DLGC_WANTALLKEYS_, DLGC_WANTALLKEYS_);
  pal::sendMessage(lines.getHwnd(), EM_SETREADONLY_, 1, 0);
  EXPECT_EQ(pal::sendMessage(lines.getHwnd(), WM_GETDLGCODE_, 0, 0) & 0xE, 0) << "read-only: the dialog keys pass";
  box.setNotifyOnEnter(true);
  pal::sendMessage(box.getHwnd(), WM_KEYUP_, VK_RETURN_, 1 | KF_UP_LPARAM_);
  pal::sendMessage(box.getHwnd(), WM_KEYUP_, 'A', 1 | KF_UP_LPARAM_);
  uilibtest::pump();
  EXPECT_EQ(parent.wParamsOf(uilib::XRichEdit::kEnterReleased).size(), 1u);
  box.setParentContextMenu(true);
  pal::sendMessage(box.getHwnd(), WM_CONTEXTMENU_, 0, 0);
  uilibtest::pump();
  EXPECT_EQ(parent.wParamsOf(uilib::XRichEdit::kContextMenu).size(), 1u);
}

}  // namespace
