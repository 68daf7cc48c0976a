// Popup menus tracked headless: input posted before the call or from another thread chooses,
// skips, opens submenus and dismisses; owner-drawn items are measured and drawn by the owner.
#include "pal/gui/PalGuiPopupMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

constexpr uint32_t kProbe = win32::WM_USER_ + 7;  // reads the shown menu's pixels, then posts Escape

struct Seen {
  std::vector<uint32_t> messages;
  std::vector<uint64_t> commands;
  uint64_t measuredData = 0;
  // Starts as a value that no expected state equals, so an item that was never drawn cannot pass
  // for one drawn with state 0.
  uint32_t drawnState = 0xFFFFFFFFu;
  Rect drawnRect;
  MenuHandle probed = 0;
  std::vector<uint32_t> pixels;
  Size size;
  int64_t menuCharAnswer = 0;
  Rect placed;
};
// The owner's procedure runs on the thread that made the window, which is the test's own, so both
// use the same copy. The clicking thread in the mouse test does not touch it.
thread_local Seen seen;

int64_t ownerProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // Recorded before the switch, so saw also finds messages that go on to defWindowProc.
  seen.messages.push_back(message);
  switch (message) {
    case win32::WM_COMMAND_: seen.commands.push_back(wParam); return 0;
    case win32::WM_MEASUREITEM_: {
      // The structure belongs to the sender. The size written into it is the answer, and the
      // pointer is not kept after the message.
      auto* m = reinterpret_cast<MeasureItemStruct*>(lParam);
      seen.measuredData = m->itemData;
      m->itemWidth = 50;
      m->itemHeight = 20;
      return 1;
    }
    case win32::WM_DRAWITEM_: {
      const auto* d = reinterpret_cast<const DrawItemStruct*>(lParam);
      seen.drawnState = d->itemState;
      seen.drawnRect = d->itemRect;
      const GdiObject red = createSolidBrush(rgb(255, 0, 0));
      fillRect(d->dc, d->itemRect, red);
      deleteObject(red);
      return 1;
    }
    case win32::WM_MENUCHAR_: return seen.menuCharAnswer;
    // Runs from inside the tracking loop, since the menu has a window just while it is shown. The
    // Escape it posts ends the tracking, so the test gets control back after the picture is taken.
    case kProbe:
      windowPixels(menuWindow(seen.probed), seen.pixels, seen.size);
      getWindowRect(menuWindow(seen.probed), seen.placed);
      postWindowMessage(window, win32::WM_KEYDOWN_, win32::VK_ESCAPE_, 0);
      return 0;
    default: return defWindowProc(window, message, wParam, lParam);
  }
}

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WindowClassInfo info;
      info.name = u"PalGuiPopupMenuOwner";
      info.procedure = &ownerProc;
      return registerClass(info);
    }();
    ASSERT_TRUE(registered);
    // Must come before the window is made, or records from an earlier test on this thread would
    // remain.
    seen = Seen{};
    CreateWindowArgs args;
    args.className = u"PalGuiPopupMenuOwner";
    args.x = 10;
    args.y = 10;
    args.width = 100;
    args.height = 100;
    owner = createWindowEx(args);
    ASSERT_NE(owner, 0u);
    // Open, a separator, a grayed item, Save with its accelerator.
    menu = createPopupMenu();
    appendMenu(menu, win32::MF_STRING_, 1, u"&Open");
    appendMenu(menu, win32::MF_SEPARATOR_, 0, nullptr);
    appendMenu(menu, win32::MF_STRING_ | win32::MF_GRAYED_, 2, u"&Grayed");
    appendMenu(menu, win32::MF_STRING_, 3, u"&Save\tCtrl+S");
  }
  void TearDown() override {
    destroyMenu(menu);
    destroyWindow(owner);
  }
  // Puts the key in the queue ahead of the call to track, whose loop then reads the keys in order.
  // Without a key that chooses or dismisses, tracking would not end.
  void key(uint64_t vk) { postWindowMessage(owner, win32::WM_KEYDOWN_, vk, 0); }
  int32_t track(uint32_t flags = win32::TPM_RETURNCMD_) { return trackPopupMenuEx(menu, flags, 200, 150, owner, nullptr); }
  bool saw(uint32_t message) const {
    return std::find(seen.messages.begin(), seen.messages.end(), message) != seen.messages.end();
  }
  WindowHandle owner = 0;
  MenuHandle menu = 0;
};

TEST_F(PopupMenuTest, KeysSkipSeparatorsAndDoNotChooseGrayedItems) {
  for (uint64_t vk : {win32::VK_DOWN_, win32::VK_DOWN_, win32::VK_RETURN_, win32::VK_DOWN_, win32::VK_RETURN_}) key(vk);
  EXPECT_EQ(track(), 3) << "down, down (over the separator) onto Grayed, return does nothing, down, return";
  EXPECT_TRUE(saw(win32::WM_INITMENUPOPUP_));
  EXPECT_TRUE(saw(win32::WM_MENUSELECT_));
  EXPECT_TRUE(saw(win32::WM_EXITMENULOOP_));
  EXPECT_TRUE(seen.commands.empty()) << "the command is answered, not posted";
  EXPECT_EQ(menuWindow(menu), 0u) << "the menu window is gone";
  key(win32::VK_UP_);
  key(win32::VK_RETURN_);
  EXPECT_EQ(track(), 3) << "up from nothing wraps to the last item";
}

TEST_F(PopupMenuTest, EscapeMnemonicsMenuCharAndClicksOutside) {
  key(win32::VK_ESCAPE_);
  EXPECT_EQ(track(), 0);
  postWindowMessage(owner, win32::WM_CHAR_, u's', 0);
  // The mnemonic is the letter after the ampersand, and it is matched without regard to case.
  EXPECT_EQ(track(), 3) << "the item whose text has &S";
  postWindowMessage(owner, win32::WM_CHAR_, u'g', 0);
  postWindowMessage(owner, win32::WM_CHAR_, u'x', 0);
  // The high word of the answer says what to do and the low word names the item by position. It
  // may be set after the keys are posted because they are not read until track runs.
  seen.menuCharAnswer = (win32::MNC_EXECUTE_ << 16) | 0;
  EXPECT_EQ(track(), 1) << "g names a grayed item; x is unknown, and the owner's answer executes item 0";
  EXPECT_TRUE(saw(win32::WM_MENUCHAR_));
  // A press far from the menu, as a thread message in screen coordinates.
  postThreadMessage(currentThreadId(), win32::WM_LBUTTONDOWN_, 0, (5 << 16) | 900);
  // The press is at x 900, y 5, while the menu opens at (200, 150), so it dismisses the menu
  // without a choice.
  EXPECT_EQ(track(), 0);
}

TEST_F(PopupMenuTest, WithoutReturnCmdTheChoiceIsPostedUnlessNoNotify) {
  key(win32::VK_DOWN_);
  key(win32::VK_RETURN_);
  EXPECT_EQ(track(win32::TPM_RIGHTALIGN_ | win32::TPM_BOTTOMALIGN_), 1);
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
  // The command waits in the queue until the loop above dispatches it. The identifier is in the
  // low word and the rest is zero for a menu.
  EXPECT_EQ(seen.commands, (std::vector<uint64_t>{1}));
  // Drops the first command, so the second half can show that none arrives.
  seen = Seen{};
  key(win32::VK_DOWN_);
  key(win32::VK_RETURN_);
  EXPECT_EQ(track(win32::TPM_NONOTIFY_), 1);
  while (peekMessage(m)) dispatchMessage(m);
  EXPECT_TRUE(seen.commands.empty());
  EXPECT_FALSE(saw(win32::WM_INITMENUPOPUP_));
}

TEST_F(PopupMenuTest, AMouseClickFromAnotherThreadChoosesTheItemUnderIt) {
  std::atomic<bool> clicked{false};
  std::thread user([&] {
    Rect r;
    // The menu appears some time after track starts, so the thread asks until the rectangle
    // exists, for at most about 500 * 5 ms = 2.5 s. Position 3 is Save, as the separator counts
    // too.
    for (int i = 0; i < 500 && !getMenuItemRect(0, menu, 3, r); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // Mouse messages carry client coordinates of the window they are posted to, while the item
    // rectangle is in screen coordinates.
    screenToClient(owner, p);
    // Masking each coordinate to 16 bits keeps a negative x from spilling into the half that holds
    // y.
    const int64_t at = (static_cast<int64_t>(p.y & 0xFFFF) << 16) | (p.x & 0xFFFF);
    postWindowMessage(owner, win32::WM_MOUSEMOVE_, 0, at);
    postWindowMessage(owner, win32::WM_LBUTTONDOWN_, 0, at);
    clicked = postWindowMessage(owner, win32::WM_LBUTTONUP_, 0, at);
  });
  EXPECT_EQ(track(), 3);
  // The thread uses locals of this test by reference, so it has to end before they do.
  user.join();
  EXPECT_TRUE(clicked);
  Rect r;
  EXPECT_FALSE(getMenuItemRect(0, menu, 3, r)) << "nothing is shown any more";
}

TEST_F(PopupMenuTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
  appendMenu(menu, win32::MF_OWNERDRAW_ | win32::MF_CHECKED_ | win32::MF_DEFAULT_, 9, nullptr);
  ASSERT_TRUE(setMenuItemData(menu, 9, win32::MF_BYCOMMAND_, 77));
  seen.probed = menu;
  key(win32::VK_DOWN_);  // Open highlighted before the probe looks
  // Queued behind the Down key, so the picture shows the highlight on Open. The probe also ends
  // the tracking, which is why the answer is 0.
  postWindowMessage(owner, kProbe, 0, 0);
  EXPECT_EQ(track(), 0);
  EXPECT_EQ(seen.measuredData, 77u);
  // The selected state is missing because the highlight is on another item.
  EXPECT_EQ(seen.drawnState, win32::ODS_CHECKED_ | win32::ODS_DEFAULT_);
  EXPECT_EQ(seen.drawnRect.height(), 20);
  ASSERT_GE(seen.size.cx, 50);
  const auto pixel = [&](int32_t x, int32_t y) { return seen.pixels[static_cast<size_t>(y * seen.size.cx + x)]; };
  const int32_t midY = (seen.drawnRect.top + seen.drawnRect.bottom) / 2;
  EXPECT_EQ(pixel(seen.drawnRect.left + 1, midY) & 0xFFFFFFu, 0xFF0000u) << "the owner's red";
  const Color highlight = getSysColor(win32::COLOR_HIGHLIGHT_);
  // A colour value holds red in its lowest byte while a pixel holds blue there, so the channels
  // are put together in the other order.
  const uint32_t highlightPixel = (redOf(highlight) << 16) | (greenOf(highlight) << 8) | blueOf(highlight);
  EXPECT_EQ(pixel(seen.drawnRect.left + 1, 4) & 0xFFFFFFu, highlightPixel)
      << "the highlighted first item";
}

TEST_F(PopupMenuTest, AlignmentFlagsPlaceTheMenuAndTheScreenKeepsIt) {
  seen.probed = menu;
  struct Case {
    uint32_t flags;
    Point at;
    bool right, bottom;  // which corner lands on the point
  };
  for (const Case& c : {Case{win32::TPM_LEFTALIGN_, {100, 100}, false, false},
                        Case{win32::TPM_RIGHTALIGN_ | win32::TPM_BOTTOMALIGN_, {300, 300}, true, true}}) {
    // Posted anew for every placement, since each probe is used up by one tracking and dismisses
    // that menu.
    postWindowMessage(owner, kProbe, 0, 0);
    EXPECT_EQ(trackPopupMenuEx(menu, c.flags | win32::TPM_RETURNCMD_, c.at.x, c.at.y, owner, nullptr), 0);
    EXPECT_EQ(c.right ? seen.placed.right : seen.placed.left, c.at.x) << c.flags;
    EXPECT_EQ(c.bottom ? seen.placed.bottom : seen.placed.top, c.at.y) << c.flags;
  }
  postWindowMessage(owner, kProbe, 0, 0);
  // Only 4 columns and 8 rows are left from this point to the screen's edge, so the menu has to
  // move left and up.
  trackPopupMenuEx(menu, win32::TPM_RETURNCMD_, 1020, 760, owner, nullptr);
  EXPECT_EQ(seen.placed.right, 1024) << "kept on the 1024 × 768 screen";
  EXPECT_EQ(seen.placed.bottom, 768);
}

TEST_F(PopupMenuTest, ASubmenuOpensWithRightAndItsItemIsChosen) {
  const MenuHandle sub = createPopupMenu();
  appendMenu(sub, win32::MF_STRING_, 10, u"&New");
  appendMenu(sub, win32::MF_STRING_, 11, u"&Recent");
  const MenuHandle top = createPopupMenu();
  // The submenu now belongs to the top menu and is destroyed with it, so the test destroys just
  // the top one.
  appendMenu(top, win32::MF_POPUP_, sub, u"&File");
  appendMenu(top, win32::MF_STRING_, 12, u"E&xit");
  // Down reaches File, Right opens the submenu with New highlighted, and the next Down moves to
  // Recent, which has id 11.
  for (uint64_t vk : {win32::VK_DOWN_, win32::VK_RIGHT_, win32::VK_DOWN_, win32::VK_RETURN_}) key(vk);
  EXPECT_EQ(trackPopupMenuEx(top, win32::TPM_RETURNCMD_, 50, 50, owner, nullptr), 11);
  // Escape brings the highlight back to File in the top menu, so the next Down reaches Exit, which
  // has id 12.
  for (uint64_t vk : {win32::VK_DOWN_, win32::VK_RIGHT_, win32::VK_ESCAPE_, win32::VK_DOWN_, win32::VK_RETURN_}) key(vk);
  EXPECT_EQ(trackPopupMenuEx(top, win32::TPM_RETURNCMD_, 50, 50, owner, nullptr), 12)
      << "escape closes only the submenu";
  destroyMenu(top);
}

}  // namespace
}  // namespace pal
