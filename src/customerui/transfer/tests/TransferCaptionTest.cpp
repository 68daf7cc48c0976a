// The file-transfer windows' caption bars: across the top inside the borders, titled with the
// window's text, the content below them; their buttons close, hide or minimise the window, and
// they follow the window's activation.
#include <gtest/gtest.h>

#include "customerui/transfer/FTIncomingWindow.h"
#include "customerui/transfer/tests/TransferStage.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/tests/UilibTestSupport.h"

namespace customerui::transfertest {
namespace {

namespace w = pal::win32;
using uilib::VistaStyleCaptionBar;
using uilibtest::placeIn;

// Gives the centre in screen coordinates, the form that both windowFromPoint and the simulated
// mouse take. A window spanning 100 to 126 across gives x = 113.
pal::Point middleOf(pal::WindowHandle window) {
  pal::Rect r;
  EXPECT_TRUE(pal::getWindowRect(window, r));
  return pal::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The stage is declared before the incoming window, so it is destroyed after it: the incoming
// window goes while its owner window and the loaded resources still exist.
class TransferCaptionTest : public ::testing::Test {
 protected:
  // The order matters: stage.hwnd() reads a window that open() makes, and the resource module
  // handle is there only after the bundle is loaded. The ASSERTs stop the test before it works on
  // a half-built fixture.
  void SetUp() override {
    ASSERT_TRUE(stage.open());
    ASSERT_TRUE(incoming.createWindow(ZTResourceLibrary::getModuleHandle(), stage.hwnd(), false));
    ASSERT_TRUE(incoming.fill(stage.controls_.get(), offer(3, {{u"/srv/a.txt", false}}), ZTString(u"/tmp")));
  }
  TransferStage stage;
  FTIncomingWindow incoming;
};

TEST_F(TransferCaptionTest, TheIncomingWindowsBarIsOverItsHeadingAndItsCloseButtonClosesIt) {
  VistaStyleCaptionBar& bar = incoming.captionBar();
  ASSERT_TRUE(bar.isCreated());
  const pal::WindowHandle top = incoming.getHwnd();
  EXPECT_EQ(pal::getDlgItem(top, VistaStyleCaptionBar::kPanelId), bar.getHwnd());
  ZTString title, text;
  bar.getText(title);
  incoming.getText(text);
  EXPECT_EQ(title, text);
  // Comparing the two titles alone would also pass if both were empty; the literal rules that out.
  EXPECT_EQ(title, ZTString(u"Incoming files - Remote Support")) << "37902 and the product's name";
  EXPECT_EQ(pal::getDlgItem(bar.getHwnd(), VistaStyleCaptionBar::kMinimizeId), 0u) << "the window does not minimise";
  EXPECT_EQ(pal::getDlgItem(bar.getHwnd(), VistaStyleCaptionBar::kMaximizeId), 0u);
  ASSERT_TRUE(pal::isWindow(pal::getDlgItem(bar.getHwnd(), VistaStyleCaptionBar::kCloseId)));
  const int32_t fw = incoming.frameBorderWidth(), fh = incoming.frameBorderHeight();
  const pal::Rect r = placeIn(top, top);
  const pal::Rect placed = placeIn(top, bar.getHwnd());
  // The bar is 26 high and starts below the top border, so its bottom is fh + 26. The next check
  // then holds only for a border of at most 9.
  EXPECT_EQ(placed, (pal::Rect{fw, fh, r.width() - fw, fh + 26})) << "over the client width inside the borders";
  EXPECT_LE(placed.bottom, 35) << "above the heading";
  EXPECT_EQ(placeIn(top, incoming.fileList()).top, 56) << "the list below it";
  // A resize keeps the bar across the top.
  pal::setWindowPos(top, 0, 0, 0, 420, 340, w::SWP_NOMOVE_ | w::SWP_NOZORDER_ | w::SWP_NOACTIVATE_);
  // Read without pumping messages first, so the bar has to be laid out within the setWindowPos
  // call itself.
  EXPECT_EQ(placeIn(top, bar.getHwnd()), (pal::Rect{fw, fh, 420 - fw, fh + 26}));

  pal::showWindow(top, w::SW_SHOW_);
  pal::setForegroundWindow(top);
  uilibtest::pump();
  const pal::WindowHandle close = bar.closeButton().getHwnd();
  const pal::Point middle = middleOf(close);
  // The click is found by its position, so the window must be shown and on top. This assertion
  // tells a covered button apart from one that does not react.
  ASSERT_EQ(pal::windowFromPoint(middle), close);
  uilibtest::mouse(w::WM_LBUTTONDOWN_, middle, w::MK_LBUTTON_);
  uilibtest::mouse(w::WM_LBUTTONUP_, middle);
  uilibtest::pump();
  EXPECT_TRUE(incoming.isClosed()) << "the bar's close button, 37699";
  EXPECT_TRUE(stage.adapter_->targets.empty()) << "closing answers nothing";
}

TEST_F(TransferCaptionTest, TheTransferWindowsControlsLieBelowItsBarWhoseButtonsMinimiseAndHide) {
  FileTransferWindow& window = *stage.window_;
  VistaStyleCaptionBar& bar = window.captionBar();
  ASSERT_TRUE(bar.isCreated());
  ZTString title;
  bar.getText(title);
  EXPECT_EQ(title, ZTString(u"File Transfer")) << "37662";
  EXPECT_TRUE(pal::isWindow(pal::getDlgItem(bar.getHwnd(), VistaStyleCaptionBar::kMinimizeId)));
  EXPECT_EQ(pal::getDlgItem(bar.getHwnd(), VistaStyleCaptionBar::kMaximizeId), 0u) << "the window does not maximise";
  window.showWindow();
  uilibtest::pump();
  const int32_t fw = window.frameBorderWidth(), fh = window.frameBorderHeight();
  // Two sizes, so that a layout made once at creation and not repeated on resizing would fail.
  for (const pal::Size size : {pal::Size{444, 300}, pal::Size{600, 420}}) {
    SCOPED_TRACE(size.cx);
    pal::setWindowPos(stage.hwnd(), 0, 0, 0, size.cx, size.cy, w::SWP_NOMOVE_ | w::SWP_NOZORDER_ | w::SWP_NOACTIVATE_);
    uilibtest::pump();
    const pal::Rect placed = placeIn(stage.hwnd(), bar.getHwnd());
    EXPECT_EQ(placed, (pal::Rect{fw, fh, size.cx - fw, fh + 26}));
    EXPECT_EQ(window.controlsArea(), (pal::Rect{fw, fh + 26, size.cx - fw, size.cy - fh}));
    const pal::Rect list = placeIn(stage.hwnd(), stage.controls_->listPanel().getHwnd());
    const pal::Rect status = placeIn(stage.hwnd(), stage.controls_->statusPanel().getHwnd());
    // The list fills what the bar and the 25-high status strip leave. At 444 by 300 it runs from
    // fh + 26 to 275 - fh, where the status strip begins.
    EXPECT_EQ(list, (pal::Rect{fw, placed.bottom, size.cx - fw, size.cy - fh - 25})) << "the list right below the bar";
    EXPECT_EQ(status, (pal::Rect{fw, size.cy - fh - 25, size.cx - fw, size.cy - fh}));
  }
  // The minimise command is sent straight to the window, which tests its command handling; the
  // close button below is clicked with the mouse.
  pal::sendMessage(stage.hwnd(), w::WM_COMMAND_, VistaStyleCaptionBar::kMinimizeId, 0);
  uilibtest::pump();
  EXPECT_TRUE(pal::isIconic(stage.hwnd()));
  // Restored first, because the close button can be hit at its place only when the window is no
  // longer an icon.
  pal::showWindow(stage.hwnd(), w::SW_RESTORE_);
  uilibtest::pump();
  const pal::Point middle = middleOf(bar.closeButton().getHwnd());
  ASSERT_EQ(pal::windowFromPoint(middle), bar.closeButton().getHwnd());
  uilibtest::mouse(w::WM_LBUTTONDOWN_, middle, w::MK_LBUTTON_);
  uilibtest::mouse(w::WM_LBUTTONUP_, middle);
  uilibtest::pump();
  // The window must outlive the click and merely be hidden.
  EXPECT_TRUE(pal::isWindow(stage.hwnd()));
  EXPECT_FALSE(pal::isWindowVisible(stage.hwnd())) << "the bar's close button hides the window";
}

TEST_F(TransferCaptionTest, BothBarsFollowTheirWindowsActivation) {
  pal::showWindow(incoming.getHwnd(), w::SW_SHOW_);
  stage.window_->showWindow();
  // Another top-level window that can take the activation away from the two under test.
  uilibtest::TopWindow other;
  ASSERT_TRUE(other.make(700, 100, 100, 80));
  const std::pair<pal::WindowHandle, VistaStyleCaptionBar*> windows[] = {
      {incoming.getHwnd(), &incoming.captionBar()}, {stage.hwnd(), &stage.window_->captionBar()}};
  for (const auto& [top, bar] : windows) {
    SCOPED_TRACE(top == stage.hwnd() ? "the transfer window" : "the incoming window");
    pal::setForegroundWindow(top);
    uilibtest::pump();
    EXPECT_TRUE(bar->isActive());
    pal::setForegroundWindow(other.getHwnd());
    uilibtest::pump();
    EXPECT_FALSE(bar->isActive()) << "another window active";
    // The other window is still in the foreground here, so the bar must follow the message itself
    // and not ask which window is active.
    pal::sendMessage(top, w::WM_ACTIVATE_, w::WA_CLICKACTIVE_, 0);
    EXPECT_TRUE(bar->isActive()) << "WM_ACTIVATE";
    // With WM_NCACTIVATE, wParam alone gives the state: 0 turns the bar inactive and 1 active
    // again, with no change of the foreground window.
    pal::sendMessage(top, w::WM_NCACTIVATE_, 0, 0);
    EXPECT_FALSE(bar->isActive()) << "WM_NCACTIVATE";
    pal::sendMessage(top, w::WM_NCACTIVATE_, 1, 0);
    EXPECT_TRUE(bar->isActive());
  }
}

}  // namespace
}  // namespace customerui::transfertest
