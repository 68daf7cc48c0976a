/*
 * Checks the bitmap buttons and their tips against a resource folder written for each test. The
 * fixture makes the bitmaps and strings, loads them as the UI library and opens a parent window;
 * the tests then press, hover, toggle or draw a control and look at its state, its pixels or the
 * commands the parent recorded. Mouse presses go through the shared routing helper, so capture
 * takes effect, while hover and leave are sent straight to the button and need no waiting.
 */
#include "uilib/button/BitmapButton.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiMouse.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;

// These are the keys of the strings that SetUp loads; 500 gives "Minimise", for example.
constexpr uint32_t kTipText = 500, kOtherTip = 501, kButtonText = 502;
constexpr int32_t kButtonId = 41;

class BitmapButtonTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    // Two sets of five bitmaps, one per colour: 11400 to 11404 are RGB(0,100,200) and 11405 to
    // 11409 are RGB(200,100,0). The first of each set must be written before the others can be
    // copied from it.
    ASSERT_TRUE(folder.writeSolid(11400, 20, 16, {0, 100, 200, 255}));
    ASSERT_TRUE(folder.writeSolid(11405, 20, 16, {200, 100, 0, 255}));
    for (uint32_t id : {11401u, 11402u, 11403u, 11404u}) ASSERT_TRUE(folder.copyBitmap(11400, id));
    for (uint32_t id : {11406u, 11407u, 11408u, 11409u}) ASSERT_TRUE(folder.copyBitmap(11405, id));
    loadResources("500=Minimise\n501=Restore\n502=Min\n");
    ASSERT_TRUE(parent.make(200, 200, 300, 200));
  }
  // The default style has no WS_TABSTOP, which is what puts the button outside the tab order.
  bool makeButton(uilib::Button& b, uint32_t tip = kTipText, uint32_t style = WS_CHILD_ | WS_VISIBLE_ | BS_OWNERDRAW_) {
    return b.create(uilibtest::module(), parent.getHwnd(), 0, style, 10, 10, kButtonId,
                    {11400, 11401, 11402, 11403, 11404}, kButtonText, tip, 0, true, false);
  }
  // The mouse helper takes screen points and converts them back for its target, so positions
  // inside a button pass through here first.
  pal::Point screenOf(pal::WindowHandle w, int32_t x, int32_t y) {
    pal::Point p{x, y};
    pal::clientToScreen(w, p);
    return p;
  }
  uilibtest::TopWindow parent;
};

TEST_F(BitmapButtonTest, AButtonOutsideTheTabOrderClicksOnlyWhenReleasedInside) {
  uilib::Button button;
  ASSERT_TRUE(makeButton(button));
  const pal::WindowHandle w = button.getHwnd();
  EXPECT_EQ(button.getWidth(), 20);
  uilibtest::mouse(WM_LBUTTONDOWN_, screenOf(w, 5, 5), MK_LBUTTON_);
  EXPECT_EQ(pal::getCapture(), w);
  // The button is 20 pixels wide, so x 40 lies outside it. The release still reaches it because
  // the press gave it the capture.
  uilibtest::mouse(WM_LBUTTONUP_, screenOf(w, 40, 5));
  uilibtest::pump();
  EXPECT_TRUE(parent.commands.empty()) << "released outside: no command";
  EXPECT_EQ(pal::getCapture(), 0u);
  EXPECT_NE(pal::getFocus(), w) << "no focus for a button outside the tab order";
  uilibtest::mouse(WM_LBUTTONDOWN_, screenOf(w, 5, 5), MK_LBUTTON_);
  uilibtest::mouse(WM_LBUTTONUP_, screenOf(w, 6, 6));
  uilibtest::pump();
  ASSERT_EQ(parent.commands.size(), 1u);
  // The whole wParam equals the id, 41, so the notification code in its high word is 0, which is
  // BN_CLICKED.
  EXPECT_EQ(parent.commands[0].wParam, uint64_t{kButtonId});
  EXPECT_EQ(parent.commands[0].lParam, static_cast<int64_t>(w));
}

TEST_F(BitmapButtonTest, ADisabledButtonShowsNoTipAndAnEnabledOneDoes) {
  uilib::Button button;
  ASSERT_TRUE(makeButton(button));
  ASSERT_NE(button.tip(), nullptr);
  EXPECT_EQ(button.tip()->text(), u"Minimise");
  button.disable();
  EXPECT_FALSE(pal::isWindowEnabled(button.getHwnd()));
  // The same hover message is sent in both states, so only the enabled state can account for the
  // different outcome.
  pal::sendMessage(button.getHwnd(), WM_MOUSEHOVER_, 0, 0);
  EXPECT_FALSE(button.tip()->isVisible());
  button.enable();
  pal::sendMessage(button.getHwnd(), WM_MOUSEHOVER_, 0, 0);
  EXPECT_TRUE(button.tip()->isVisible());
  pal::sendMessage(button.getHwnd(), WM_MOUSELEAVE_, 0, 0);
  EXPECT_FALSE(button.tip()->isVisible());
}

TEST_F(BitmapButtonTest, DisablingBeforeCreationDoesNotOutliveIt) {
  uilib::Button button;
  // There is no window yet; the state alone changes, and creation then resets it.
  button.disable();
  EXPECT_EQ(button.state(), uilib::Button::kDisabled);
  ASSERT_TRUE(makeButton(button));
  EXPECT_EQ(button.state(), uilib::Button::kNormal) << "creation takes the initial state";
}

TEST_F(BitmapButtonTest, ATipStaysOnTheMonitor) {
  uilib::Tip tip(uilibtest::module(), 0, kTipText);
  const pal::Size screen = pal::displayScreenSize();
  // Three pixels from the right edge and two from the bottom there is no room for the tip, so it
  // is moved back until its edges meet the screen's, at its full width.
  pal::setCursorPos(screen.cx - 3, screen.cy - 2);
  tip.showAtCursor();
  pal::Rect r;
  ASSERT_TRUE(pal::getWindowRect(tip.getHwnd(), r));
  EXPECT_EQ(r.right, screen.cx);
  EXPECT_EQ(r.bottom, screen.cy);
  EXPECT_EQ(r.width(), tip.width());
  pal::setCursorPos(100, 50);
  tip.showAtCursor();
  pal::getWindowRect(tip.getHwnd(), r);
  // Away from the edges the tip sits 16 pixels right of and below the cursor: 100 + 16 = 116 and
  // 50 + 16 = 66.
  EXPECT_EQ(r.left, 116);
  EXPECT_EQ(r.top, 66);
  tip.setTextRes(kOtherTip);
  EXPECT_FALSE(tip.isVisible()) << "a new text hides the tip until the next hover";
  uilib::Tip empty(uilibtest::module(), 0, 0);
  EXPECT_EQ(empty.width(), 8);
}

TEST_F(BitmapButtonTest, ToggleChangesTheTipButNotTheWindowText) {
  uilib::ToggleButton button;
  // Both positions share string 502 as window text and differ in bitmaps and tip, so after the
  // toggle the tip reads string 501 while the text is still "Min".
  const uilib::ToggleButton::Position off{{11400, 11401, 11402, 11403, 11404}, kButtonText, kTipText};
  const uilib::ToggleButton::Position on{{11405, 11406, 11407, 11408, 11409}, kButtonText, kOtherTip};
  ASSERT_TRUE(button.create(uilibtest::module(), parent.getHwnd(), 0, WS_CHILD_ | WS_VISIBLE_ | BS_OWNERDRAW_, 40, 10,
                            42, off, on, false, 0, true, false));
  button.toggle();
  EXPECT_TRUE(button.isToggled());
  EXPECT_EQ(button.tip()->text(), u"Restore");
  char16_t text[32] = {};
  pal::getWindowText(button.getHwnd(), text, 32);
  EXPECT_EQ(std::u16string(text), u"Min");
}

TEST_F(BitmapButtonTest, AnInactiveFrameButtonDrawsLightened) {
  uilib::FrameButton button;
  ASSERT_TRUE(button.create(uilibtest::module(), parent.getHwnd(), 0, WS_CHILD_ | WS_VISIBLE_ | BS_OWNERDRAW_, 10, 10,
                            kButtonId, {11400, 11401, 11402, 11403, 11404}, 0, 0, 0, true, false));
  // Each state gets its own black canvas, so the second drawing cannot mix with the first. Pixel
  // (3, 3) lies well inside the 20 by 16 bitmap.
  uilibtest::Canvas active(30, 20, 0xFF000000u), inactive(30, 20, 0xFF000000u);
  button.setActive(true);
  button.draw(active.dc, pal::Point{0, 0});
  button.setActive(false);
  button.draw(inactive.dc, pal::Point{0, 0});
  EXPECT_EQ(active.rgbAt(3, 3), 0x0064C8u) << "the normal bitmap as it is";
  // 63 / 255 of RGB(245,245,245) over RGB(0,100,200).
  const uint32_t faded = inactive.rgbAt(3, 3);
  // With integer division the expected colour is 0 + 60, 100 + 35 and 200 + 11, that is
  // RGB(60,135,211). The tolerance of 1 allows for blending that rounds differently.
  EXPECT_NEAR(static_cast<int>((faded >> 16) & 0xFF), 0 + (245 - 0) * 63 / 255, 1);
  EXPECT_NEAR(static_cast<int>((faded >> 8) & 0xFF), 100 + (245 - 100) * 63 / 255, 1);
  EXPECT_NEAR(static_cast<int>(faded & 0xFF), 200 + (245 - 200) * 63 / 255, 1);
}

}  // namespace
