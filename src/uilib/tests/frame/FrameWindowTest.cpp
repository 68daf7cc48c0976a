// The frame window and the caption bar the dialog frame embeds.
#include "uilib/frame/FrameWindow.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;

// A frame that keeps a list of the system commands it receives, so that a test can still read them
// after the window is closed.
class TestFrame : public uilib::FrameWindow {
 public:
  bool make(uint32_t style) {
    uilib::WindowCreateParams p;
    p.customFrame = true;
    p.module = uilibtest::module();
    p.style = WS_POPUP_ | style;
    // The position matters to the tests that pass screen points: (52, 52) lies two pixels inside
    // this corner.
    p.x = 50;
    p.y = 50;
    p.width = 300;
    p.height = 200;
    p.maxTrackSize = pal::Size{10000, 10000};
    p.className = u"UilibTest.Frame";
    return create(p);
  }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    // Recorded before the base class runs, because its handling may destroy the window.
    if (message == WM_SYSCOMMAND_) systemCommands.push_back(wParam);
    return FrameWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<uint64_t> systemCommands;
};

// Supplies one solid 24 x 18 image under five ids and the "Close" text before a test makes its
// frame. The width of 24 is the one the close button's expected position counts with.
class FrameWindowTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.writeSolid(11424, 24, 18, {200, 40, 40, 255}));
    for (uint32_t id : {11425u, 11426u, 11427u, 11428u}) ASSERT_TRUE(folder.copyBitmap(11424, id));
    loadResources("36429=Close\n");
  }
};

TEST_F(FrameWindowTest, TheWindowMenuOfAMaximisedFrameOffersRestoreMinimiseAndClose) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(WS_MINIMIZEBOX_ | WS_MAXIMIZEBOX_ | WS_THICKFRAME_));
  pal::showWindow(frame.getHwnd(), SW_SHOWMAXIMIZED_);
  const pal::MenuHandle menu = pal::getSystemMenu(frame.getHwnd(), false);
  // This is the message a window gets when a menu is about to open. Sending it by hand brings the
  // item states up to date without showing the menu.
  pal::sendMessage(frame.getHwnd(), WM_INITMENUPOPUP_, menu, 0);
  // A maximised window can be restored, minimised or closed, but not moved, sized or maximised
  // again.
  const struct {
    uint32_t id;
    bool enabled;
  } table[] = {{SC_RESTORE_, true},  {SC_MOVE_, false},     {SC_SIZE_, false},
               {SC_MINIMIZE_, true}, {SC_MAXIMIZE_, false}, {SC_CLOSE_, true}};
  // An item counts as enabled when its grayed bit is clear.
  for (const auto& row : table)
    EXPECT_EQ((pal::getMenuState(menu, row.id, MF_BYCOMMAND_) & MF_GRAYED_) == 0, row.enabled) << std::hex << row.id;
  EXPECT_EQ(frame.frameBorderWidth(), 0) << "no border while maximised";
}

TEST_F(FrameWindowTest, ThePlacementFlagIsReadAndClearedByMessage) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(0));
  // A new frame starts with the flag set, so the first read gives 1; the set message with wParam 0
  // then clears it.
  EXPECT_EQ(pal::sendMessage(frame.getHwnd(), uilib::FrameWindow::kGetPlacementPending, 0, 0), 1);
  pal::sendMessage(frame.getHwnd(), uilib::FrameWindow::kSetPlacementPending, 0, 0);
  EXPECT_EQ(pal::sendMessage(frame.getHwnd(), uilib::FrameWindow::kGetPlacementPending, 0, 0), 0);
  // Two pixels from the corner would be a place to size the window if it had a thick frame.
  EXPECT_EQ(pal::sendMessage(frame.getHwnd(), WM_NCHITTEST_, 0, uilibtest::packPoint(52, 52)), HTCAPTION_)
      << "without a thick frame every point drags";
}

TEST_F(FrameWindowTest, AThemeChangeRebuildsTheFrameBitmap) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(WS_THICKFRAME_));
  const auto first = frame.getFrameBitmap(0);
  ASSERT_TRUE(first && *first);
  pal::BitmapInfo info;
  ASSERT_TRUE(pal::getBitmapInfo(*first, info));
  // The expected 51 means that the border here is at most 13 wide, so the minimum of 13 applies on
  // both sides.
  EXPECT_EQ(info.width, 2 * 13 + 25) << "a square of 2 × max(border, 13) + 25";
  EXPECT_EQ(frame.getFrameBitmap(0), first) << "cached";
  pal::sendMessage(frame.getHwnd(), WM_THEMECHANGED_, 0, 0);
  EXPECT_NE(frame.getFrameBitmap(0), first);
  // The canvas starts solid blue, so a pixel that still reads 0x0000FF was not painted. (0, 30) is
  // halfway down the left edge and (40, 30) is the centre.
  uilibtest::Canvas c(80, 60, 0xFF0000FFu);
  frame.drawBorders(pal::Rect{0, 0, 80, 60}, c.dc);
  EXPECT_NE(c.rgbAt(0, 30), 0x0000FFu) << "the left edge is painted";
  EXPECT_EQ(c.rgbAt(40, 30), 0x0000FFu) << "the inside is left alone";
}

// The frame's top corners carry the caption's look: a caption bar covers the pixel inside the
// borders; a window without one leaves its top to its own face, as its bottom.
TEST_F(FrameWindowTest, WithoutACaptionBarTheTopOfTheFaceIsLeftLikeItsBottom) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(WS_THICKFRAME_));
  pal::Rect client;
  pal::getClientRect(frame.getHwnd(), client);
  const int32_t bw = frame.frameBorderWidth(), bh = frame.frameBorderHeight();
  // With a border of zero the samples at bw - 1 would fall outside the canvas, and the others
  // would no longer tell border from face.
  ASSERT_GT(bw, 0);
  ASSERT_GT(bh, 0);
  for (const bool captionBar : {true, false}) {
    SCOPED_TRACE(captionBar ? "caption bar" : "no caption bar");
    // A new blue canvas for each pass, so that paint from the first can't be taken for paint of
    // the second.
    uilibtest::Canvas c(client.width(), client.height(), 0xFF0000FFu);
    frame.drawCustomBorders(c.dc, captionBar);
    const int32_t below = bh + uilib::FrameWindow::kCorner + 2;  // past the corner's arc
    // Each of these checks compares "was this pixel painted" with captionBar, so the same line
    // expects paint in the first pass and none in the second. Column bw is the first one inside
    // the left border.
    EXPECT_EQ(c.rgbAt(bw, below) != 0x0000FFu, captionBar) << "left column inside the border";
    EXPECT_EQ(c.rgbAt(client.width() - bw - 1, below) != 0x0000FFu, captionBar) << "right column";
    EXPECT_EQ(c.rgbAt(bw + uilib::FrameWindow::kCorner + 2, bh) != 0x0000FFu, captionBar) << "top row";
    EXPECT_EQ(c.rgbAt(bw, client.height() - bh - uilib::FrameWindow::kCorner - 2), 0x0000FFu) << "the bottom, either way";
    EXPECT_NE(c.rgbAt(bw - 1, below), 0x0000FFu) << "the border itself, either way";
  }
}

TEST_F(FrameWindowTest, ACaptionBarWithoutBoxesHasOnlyTheCloseButtonRightAligned) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(0));
  uilib::VistaStyleCaptionBar bar;
  // The boxes are turned off before create, and the minimise button then never gets a window.
  bar.setShowMinimize(false);
  bar.setShowMaximize(false);
  ASSERT_TRUE(bar.create(uilibtest::module(), frame.getHwnd(), 8, 8, 284, 26, u"Title", true));
  bar.setBoundsAndLayout(pal::Rect{8, 8, 292, 34});
  EXPECT_EQ(bar.children().size(), 2u) << "the icon's button and close";
  EXPECT_FALSE(bar.minimizeButton().getHwnd());
  pal::Rect close, barRect;
  pal::getWindowRect(bar.closeButton().getHwnd(), close);
  pal::getWindowRect(bar.getHwnd(), barRect);
  // Both rectangles are in screen coordinates, so their difference is the place inside the bar.
  // The expected left starts from the right edge of the bounds, 292, not from the width of 284,
  // and takes off 26 for the button and then the frame metric plus 2.
  EXPECT_EQ(close.left - barRect.left, 292 - (24 + 2) - (pal::getSystemMetrics(SM_CXFRAME_) + 2));
  EXPECT_EQ(close.top - barRect.top, 4);
}

TEST_F(FrameWindowTest, ADoubleClickOnTheIconClosesTheFrame) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(0));
  uilib::VistaStyleCaptionBar bar;
  ASSERT_TRUE(bar.create(uilibtest::module(), frame.getHwnd(), 8, 8, 284, 26, u"Title", true));
  bar.setBoundsAndLayout(pal::Rect{8, 8, 292, 34});
  // The frame is at (50, 50) and the bar at (8, 8) inside it, so on screen the bar covers x 58 to
  // 342 and y 58 to 84, and the point (100, 70) lies on it.
  EXPECT_EQ(pal::sendMessage(bar.getHwnd(), WM_NCHITTEST_, 0, uilibtest::packPoint(100, 70)), HTTRANSPARENT_)
      << "the frame underneath takes the bar as its caption";
  // The handle is taken beforehand because the double click destroys the window, and isWindow
  // needs the old value.
  const pal::WindowHandle window = frame.getHwnd();
  pal::sendMessage(bar.sysMenuButton().getHwnd(), WM_LBUTTONDBLCLK_, 0, 0);
  // The command and the closing are checked only after the message queue has been worked off.
  uilibtest::pump();
  EXPECT_EQ(frame.systemCommands, std::vector<uint64_t>{SC_CLOSE_});
  EXPECT_FALSE(pal::isWindow(window)) << "the default procedure closed it";
}

TEST_F(FrameWindowTest, TheFramesMenusGoThroughTheMenuEngine) {
  TestFrame frame;
  ASSERT_TRUE(frame.make(WS_MINIMIZEBOX_));
  const pal::WindowHandle w = frame.getHwnd();
  const pal::MenuHandle windowMenu = pal::getSystemMenu(w, false);
  EXPECT_TRUE(pal::getMenuState(windowMenu, 0, MF_BYPOSITION_) & MF_OWNERDRAW_) << "the window menu, at creation";
  const pal::MenuHandle popup = pal::createPopupMenu();
  pal::appendMenu(popup, MF_STRING_, 100, u"&Open");
  // A doubled ampersand is shown as a single one and marks no mnemonic, so this item's key is C.
  // The text after the tab is its shortcut.
  pal::appendMenu(popup, MF_STRING_, 101, u"Save && &Close\tCtrl+W");
  pal::sendMessage(w, WM_INITMENUPOPUP_, popup, 0);
  EXPECT_TRUE(pal::getMenuState(popup, 1, MF_BYPOSITION_) & MF_OWNERDRAW_) << "a popup as it opens";
  // The item data packs the measures: the low byte is the height, and the upper 16 bits hold a
  // width that the reported item width must exceed.
  const auto data = static_cast<uint32_t>(pal::menuItemData(popup, 1, MF_BYPOSITION_));
  pal::MeasureItemStruct measure{ODT_MENU_, 0, 101, 0, 0, data};
  EXPECT_EQ(pal::sendMessage(w, WM_MEASUREITEM_, 0, reinterpret_cast<intptr_t>(&measure)), 1);
  EXPECT_EQ(measure.itemHeight, data & 0xFF);
  EXPECT_GT(measure.itemWidth, data >> 16);

  uilibtest::Canvas canvas(200, static_cast<int32_t>(measure.itemHeight), 0xFF000000u);
  pal::DrawItemStruct item;
  item.controlType = ODT_MENU_;
  item.itemId = 101;
  item.itemAction = ODA_DRAWENTIRE_;
  // For a menu item this field carries the menu handle, not a window, hence the cast.
  item.item = static_cast<pal::WindowHandle>(popup);
  item.dc = canvas.dc;
  item.itemRect = pal::Rect{0, 0, 200, static_cast<int32_t>(measure.itemHeight)};
  item.itemData = data;
  EXPECT_EQ(pal::sendMessage(w, WM_DRAWITEM_, 0, reinterpret_cast<intptr_t>(&item)), 1);
  int painted = 0;
  // The canvas starts black, so each non-black pixel in row 1 was painted by the engine.
  for (int32_t x = 0; x < 200; ++x) painted += canvas.rgbAt(x, 1) != 0;
  EXPECT_GT(painted, 150) << "the engine painted the item's background";

  // The low word holds the typed character and the high word the kind of menu. In the answer
  // 0x00020001 the high word 2 means execute and the low word 1 is the item's zero-based position.
  const uint64_t keyC = u'c' | (static_cast<uint64_t>(MF_POPUP_) << 16);
  EXPECT_EQ(pal::sendMessage(w, WM_MENUCHAR_, keyC, static_cast<int64_t>(popup)), 0x00020001)
      << "the mnemonic after the lone ampersand executes the second item";
  // Neither item has X as its mnemonic, so the answer 0 chooses nothing.
  EXPECT_EQ(pal::sendMessage(w, WM_MENUCHAR_, u'x', static_cast<int64_t>(popup)), 0);
  pal::destroyMenu(popup);
}

}  // namespace
