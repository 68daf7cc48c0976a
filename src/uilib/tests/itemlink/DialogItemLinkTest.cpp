/*
 * Each test builds a real dialog with one static control, turns that control into a link and acts
 * on it with mouse messages. A hit shows as a command in the separate target window, as the
 * visited colour of the link, or as a cursor shape. Positions come from the rectangle the link
 * reports, so the control is painted before anything is clicked.
 */
#include "uilib/itemlink/ZTDialogItemLink.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::ZTDialogItemLink;

constexpr int32_t kLinkControl = 300;

// Holds the dialog, the link on its control and the window that receives the link's commands. Each
// test calls make() first, since the other helpers use the handles it fills in.
class DialogItemLinkTest : public ::testing::Test {
 protected:
  void make(const char16_t* text, uint32_t style = 0) {
    pal::DialogTemplate t;
    t.style = 0x90C80000u;
    t.rect = pal::Rect{50, 50, 450, 150};
    // The control is 380 wide and 30 high and starts at (10, 10) in the dialog.
    t.items.push_back(
        {pal::kStaticClass, kLinkControl, WS_CHILD_ | WS_VISIBLE_ | style, 0, pal::Rect{10, 10, 390, 40}, text});
    dialog = pal::createDialogIndirectParam(t, 0, nullptr, 0);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(target.make(600, 600, 50, 50));
    link = new ZTDialogItemLink(dialog, kLinkControl, target.getHwnd());
    control = link->window();
    pal::showWindow(dialog, SW_SHOW_);
    pal::invalidateRect(control, nullptr, true);
    // The link's place is known only once it has been drawn, so the control is painted now, before
    // a test asks for linkRect().
    pal::updateWindow(control);
  }
  void TearDown() override {
    if (dialog) pal::destroyWindow(dialog);  // the link goes with its control
  }
  // Presses and releases the left button with the cursor at two points of the control.
  void click(pal::Point down, pal::Point up) {
    // The button messages below carry no position (their last argument is 0), so the cursor must
    // be put in place before each one.
    pal::Rect r;
    pal::getWindowRect(control, r);
    pal::setCursorPos(r.left + down.x, r.top + down.y);
    pal::sendMessage(control, WM_LBUTTONDOWN_, MK_LBUTTON_, 0);
    pal::setCursorPos(r.left + up.x, r.top + up.y);
    pal::sendMessage(control, WM_LBUTTONUP_, 0, 0);
  }
  // The result is relative to the control; tests that need screen coordinates add the corner of
  // its window.
  pal::Point linkCentre() const {
    const pal::Rect& r = link->linkRect();
    return pal::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  pal::WindowHandle dialog = 0, control = 0;
  ZTDialogItemLink* link = nullptr;
  uilibtest::TopWindow target;
};

TEST_F(DialogItemLinkTest, OnlyTheWordBetweenTheBarsIsTheLink) {
  make(u"Read the |manual| first");
  const pal::Rect r = link->linkRect();
  EXPECT_GT(r.left, 0) << "the words before it come first";
  EXPECT_LT(r.right, 380);
  EXPECT_FALSE(r.empty());
  // An x of 2 falls on the words before the first bar.
  click(pal::Point{2, linkCentre().y}, pal::Point{2, linkCentre().y});
  EXPECT_TRUE(target.commands.empty()) << "a click beside the link does nothing";
  click(linkCentre(), linkCentre());
  ASSERT_EQ(target.commands.size(), 1u);
  // The command carries the control's id, which tells the receiver which link was clicked.
  EXPECT_EQ(target.commands[0].wParam, static_cast<uint64_t>(kLinkControl));
  EXPECT_EQ(link->linkColor(), ZTDialogItemLink::kVisitedColor);
}

TEST_F(DialogItemLinkTest, TextWithoutBarsIsAllLink) {
  make(u"Open the help pages");
  EXPECT_EQ(std::u16string(link->linkText().c_str()), u"|Open the help pages|");
  EXPECT_EQ(link->linkRect().left, 0);
  // Far outside the dialog, which ends at 450, so the link cannot be under the cursor.
  pal::setCursorPos(1500, 1500);
  pal::sendMessage(control, WM_SETCURSOR_, control, 0);
  EXPECT_EQ(link->cursor(), ZTDialogItemLink::Cursor::eArrow);
  pal::Rect r;
  pal::getWindowRect(control, r);
  pal::setCursorPos(r.left + linkCentre().x, r.top + linkCentre().y);
  pal::sendMessage(control, WM_SETCURSOR_, control, 0);
  EXPECT_EQ(link->cursor(), ZTDialogItemLink::Cursor::eHand);
}

TEST_F(DialogItemLinkTest, TheMouseOverTheLinkShowsTheHandAndBesideItTheArrow) {
  make(u"Read the |manual| first");
  pal::Rect r;
  pal::getWindowRect(control, r);
  const pal::CursorHandle hand = pal::loadSystemCursor(IDC_HAND_), arrow = pal::loadSystemCursor(IDC_ARROW_);
  ASSERT_NE(hand, arrow);
  pal::mouseInput(WM_MOUSEMOVE_, pal::Point{r.left + linkCentre().x, r.top + linkCentre().y}, 0);
  // The input travels through the message queue, so the cursor changes only when the queue is
  // pumped.
  uilibtest::pump();
  EXPECT_EQ(pal::getCursor(), hand);
  EXPECT_EQ(pal::cursorShapeName(pal::getCursor()), "hand2");
  pal::mouseInput(WM_MOUSEMOVE_, pal::Point{r.left + 2, r.top + linkCentre().y}, 0);
  uilibtest::pump();
  EXPECT_EQ(pal::getCursor(), arrow) << "beside the link";
  // Goes back to the link first, so that the arrow checked next is a real change and not left over
  // from the step before.
  pal::mouseInput(WM_MOUSEMOVE_, pal::Point{r.left + linkCentre().x, r.top + linkCentre().y}, 0);
  uilibtest::pump();
  // In the dialog the control ends at 40, so this point is at height 60 of 100: below the control
  // but still over the dialog.
  pal::mouseInput(WM_MOUSEMOVE_, pal::Point{r.left + 5, r.bottom + 20}, 0);
  uilibtest::pump();
  EXPECT_EQ(pal::getCursor(), arrow) << "the dialog's own client area";
}

TEST_F(DialogItemLinkTest, PressingOnTheLinkAndReleasingOutsideDoesNothing) {
  make(u"Read the |manual| first");
  // The press is on the link but the release at (2, 2) is not; a click needs both, so neither
  // command nor visited colour follows.
  click(linkCentre(), pal::Point{2, 2});
  EXPECT_TRUE(target.commands.empty());
  EXPECT_EQ(link->linkColor(), ZTDialogItemLink::kNormalColor);
}

TEST_F(DialogItemLinkTest, TheControlTakesTheMouseAndAMissingControlMakesNoLink) {
  make(u"x|y|z");
  // A plain Win32 static control answers HTTRANSPARENT, which passes the mouse on to its parent;
  // the link needs the clicks itself.
  EXPECT_EQ(pal::sendMessage(control, WM_NCHITTEST_, 0, 0), HTCLIENT_);
  // The dialog template has no control 999.
  EXPECT_EQ(uilib::createDialogItemLink(dialog, 999, target.getHwnd()).getCode(), 2008);
  // The control already carries the link from make(), which this refused call must leave working.
  EXPECT_EQ(uilib::createDialogItemLink(dialog, kLinkControl, ZTString(u"https://help.example")).getCode(), 2029);
  EXPECT_EQ(pal::sendMessage(control, WM_NCHITTEST_, 0, 0), HTCLIENT_) << "the first link still serves";
}

}  // namespace
