// The file views' controls: the list view ("SysListView32") and the tree view ("SysTreeView32").
#include "pal/gui/PalGuiListView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiTrackbar.h"
#include "pal/gui/PalGuiTreeView.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

// What the tests need from one notification, copied out because the structure behind it belongs to
// the control that sends it.
struct Notice {
  uint32_t code;
  int64_t item;  // the list's item, or the tree's new item
  uint32_t newState = 0;
};
// Tells the two controls apart in recordingProc. List views get 77.
constexpr int32_t kTreeId = 78;
// The window procedure is a plain function with no fixture at hand, so the running test's records
// are reached through these pointers. They are null between tests.
std::vector<Notice>* gNotices = nullptr;
// Children the parent inserts when a tree item expands: item → their names.
std::vector<std::pair<uint64_t, std::vector<std::u16string>>>* gLazy = nullptr;

// The parent's procedure: it logs each notification from the child controls and, for a tree item
// about to expand, plays the program that supplies the children only then.
int64_t recordingProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if (m != win32::WM_NOTIFY_ || !gNotices) return defWindowProc(w, m, wp, lp);
  const auto* header = reinterpret_cast<const NotifyHeader*>(lp);
  // Both notification structures begin with the same header, so the sender's id has to be read
  // from it before lp can be cast to the right one.
  if (header->idFrom == kTreeId) {
    const auto* n = reinterpret_cast<const TreeViewNotify*>(lp);
    gNotices->push_back({n->header.code, static_cast<int64_t>(n->itemNew)});
    if (n->header.code == win32::TVN_ITEMEXPANDINGW_ && gLazy)
      for (auto& [item, names] : *gLazy)
        if (item == n->itemNew) {
          for (const std::u16string& name : names) {
            TreeViewItem child;
            child.parent = item;
            child.text = name;
            sendMessage(header->from, win32::TVM_INSERTITEMW_, 0, reinterpret_cast<intptr_t>(&child));
          }
          // Emptied so that expanding the item again does not insert the same children a second
          // time.
          names.clear();
        }
    return 0;
  }
  const auto* n = reinterpret_cast<const ListViewNotify*>(lp);
  gNotices->push_back({n->header.code, n->item, n->newState});
  return 0;
}

class GuiFileViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the parent exists and cleared only after it is destroyed, so a notification sent
    // during either step finds live vectors.
    gNotices = &notices;
    gLazy = &lazy;
    WindowClassInfo info;
    info.name = u"GuiFileViewsTest.Parent";
    info.procedure = &recordingProc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = info.name;
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.x = 6300;
    args.y = 100;
    args.width = 240;
    args.height = 200;
    parent = createWindowEx(args);
    ASSERT_NE(parent, 0u);
  }
  void TearDown() override {
    // Destroying the parent takes its child views along, which is why the tests leave them alone.
    if (parent) destroyWindow(parent);
    gNotices = nullptr;
    gLazy = nullptr;
  }
  // A 200 × 100 view (five rows) at 10, 10.
  WindowHandle make(const char16_t* className, uint32_t style = 0) {
    // Rows are 20 pixels high, so a height of 100 shows five.
    CreateWindowArgs args;
    args.className = className;
    args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_ | win32::WS_TABSTOP_ | style;
    args.x = 10;
    args.y = 10;
    args.width = 200;
    args.height = 100;
    args.parent = parent;
    // The view compares the characters; comparing the two pointers would only test for the same
    // address.
    args.id = std::u16string_view(className) == kTreeViewClass ? kTreeId : 77;
    return createWindowEx(args);
  }
  // Creates a list whose items carry 100 plus their index as parameter, so item 8 has 108. The
  // name ends in a single digit, which limits count to 10.
  WindowHandle list(int count, uint32_t style = 0) {
    const WindowHandle w = make(kListViewClass, style);
    for (int i = 0; i < count; ++i) {
      ListViewItem item;
      item.item = i;
      item.text = u"item " + std::u16string(1, static_cast<char16_t>(u'0' + i));
      item.image = static_cast<int32_t>(FileIcon::eFile);
      item.param = 100 + i;
      sendMessage(w, win32::LVM_INSERTITEMW_, 0, reinterpret_cast<intptr_t>(&item));
    }
    // Forgets what the insertions caused, so heard() answers only for what the test does next.
    notices.clear();
    return w;
  }
  // Sends a press and a release 5 pixels below the top of a row, with y in the high word and x in
  // the low one: row 3 gives y = 65. The default x lies on the item, while 6 hits a first-level
  // expander in the tree.
  static void click(WindowHandle w, int32_t row, uint64_t keys = 0, int32_t x = 60) {
    sendMessage(w, win32::WM_LBUTTONDOWN_, keys, (static_cast<int64_t>(row * 20 + 5) << 16) | x);
    sendMessage(w, win32::WM_LBUTTONUP_, keys, (static_cast<int64_t>(row * 20 + 5) << 16) | x);
  }
  static std::vector<int64_t> selected(WindowHandle w) {
    std::vector<int64_t> out;
    // The search begins after the index given, so -1 starts at the first item and each hit is the
    // start of the next search. A negative result ends it.
    for (int64_t i = sendMessage(w, win32::LVM_GETNEXTITEM_, static_cast<uint64_t>(-1), win32::LVNI_SELECTED_); i >= 0;
         i = sendMessage(w, win32::LVM_GETNEXTITEM_, static_cast<uint64_t>(i), win32::LVNI_SELECTED_))
      out.push_back(i);
    return out;
  }
  bool heard(uint32_t code, int64_t item) const {
    for (const Notice& n : notices)
      if (n.code == code && n.item == item) return true;
    return false;
  }
  // Returns the new item's handle; a parent of 0 puts it at the top level. hasChildren only
  // announces children, which may be inserted later.
  uint64_t treeItem(WindowHandle tree, uint64_t parentItem, const char16_t* text, bool hasChildren = false) {
    TreeViewItem item;
    item.parent = parentItem;
    item.text = text;
    item.image = static_cast<int32_t>(FileIcon::eFolder);
    item.hasChildren = hasChildren;
    return static_cast<uint64_t>(sendMessage(tree, win32::TVM_INSERTITEMW_, 0, reinterpret_cast<intptr_t>(&item)));
  }
  static bool shown(WindowHandle tree, uint64_t item) {
    Rect r;
    // The rectangle itself is not needed: the call fails for an item hidden under a collapsed
    // parent, and that is the answer.
    return sendMessage(tree, win32::TVM_GETITEMRECT_, item, reinterpret_cast<intptr_t>(&r)) != 0;
  }

  WindowHandle parent = 0;
  std::vector<Notice> notices;
  std::vector<std::pair<uint64_t, std::vector<std::u16string>>> lazy;
};

TEST_F(GuiFileViewsTest, ClicksSelectAsInAFileView) {
  const WindowHandle w = list(5);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(sendMessage(w, win32::LVM_GETITEMCOUNT_, 0, 0), 5);
  click(w, 1);
  EXPECT_EQ(selected(w), (std::vector<int64_t>{1}));
  EXPECT_TRUE(heard(win32::LVN_ITEMCHANGED_, 1));
  EXPECT_TRUE(heard(win32::NM_CLICK_, 1));
  EXPECT_EQ(getFocus(), w);
  // The plain click on row 1 set the anchor, so Shift on row 3 selects 1 to 3.
  click(w, 3, win32::MK_SHIFT_);
  EXPECT_EQ(selected(w), (std::vector<int64_t>{1, 2, 3})) << "Shift: the run from the anchor";
  click(w, 2, win32::MK_CONTROL_);
  EXPECT_EQ(selected(w), (std::vector<int64_t>{1, 3})) << "Ctrl toggles";
  click(w, 4, win32::MK_CONTROL_);
  EXPECT_EQ(selected(w), (std::vector<int64_t>{1, 3, 4}));
  click(w, 0);
  EXPECT_EQ(selected(w), (std::vector<int64_t>{0})) << "a plain click selects one alone";
  // Row 7 means y = 145, below the five items and even below the view, but the message is sent
  // straight to the window and arrives all the same.
  click(w, 7);
  EXPECT_TRUE(selected(w).empty()) << "a click beside every item clears the selection";

  // With single selection, Shift and Ctrl neither extend nor add: each click leaves just the item
  // it hit.
  const WindowHandle single = list(5, win32::LVS_SINGLESEL_);
  click(single, 1);
  click(single, 3, win32::MK_SHIFT_);
  click(single, 4, win32::MK_CONTROL_);
  EXPECT_EQ(selected(single), (std::vector<int64_t>{4}));
}

TEST_F(GuiFileViewsTest, ADoubleClickActivatesAndEnterReturns) {
  const WindowHandle w = list(3);
  click(w, 2);
  EXPECT_FALSE(heard(win32::LVN_ITEMACTIVATE_, 2));
  // Only ordinary presses are sent, so it is the control that recognises a second press on the
  // same item as a double click.
  click(w, 2);
  EXPECT_TRUE(heard(win32::NM_DBLCLK_, 2));
  EXPECT_TRUE(heard(win32::LVN_ITEMACTIVATE_, 2));
  notices.clear();
  click(w, 1);
  click(w, 0);
  EXPECT_FALSE(heard(win32::LVN_ITEMACTIVATE_, 0)) << "two presses on different items";
  // In a dialog this answer brings Enter to the list; otherwise the dialog would take the key for
  // its default button.
  EXPECT_EQ(sendMessage(w, win32::WM_GETDLGCODE_, win32::VK_RETURN_, 0) & win32::DLGC_WANTALLKEYS_,
            win32::DLGC_WANTALLKEYS_);
  // The last click left the focus on item 0, so Down moves it to item 1 and selects that.
  sendMessage(w, win32::WM_KEYDOWN_, win32::VK_DOWN_, 0);
  EXPECT_EQ(selected(w), (std::vector<int64_t>{1}));
  sendMessage(w, win32::WM_KEYDOWN_, win32::VK_RETURN_, 0);
  EXPECT_TRUE(heard(win32::NM_RETURN_, 1));
}

TEST_F(GuiFileViewsTest, TheFocusedItemStaysInViewAndItemsRoundTrip) {
  const WindowHandle w = list(9);
  sendMessage(w, win32::WM_KEYDOWN_, win32::VK_END_, 0);
  Rect r;
  ASSERT_EQ(sendMessage(w, win32::LVM_GETITEMRECT_, 8, reinterpret_cast<intptr_t>(&r)), 1);
  // Nine rows need 180 pixels and the view has 100, so it scrolls by four rows and item 8 lies
  // from 80 to 100.
  EXPECT_EQ(r.bottom, 100) << "the last row is the lowest one shown";
  ListViewItem item;
  item.item = 8;
  ASSERT_EQ(sendMessage(w, win32::LVM_GETITEMW_, 0, reinterpret_cast<intptr_t>(&item)), 1);
  EXPECT_EQ(item.text, u"item 8");
  EXPECT_EQ(item.param, 108);
  EXPECT_EQ(item.state, win32::LVIS_SELECTED_ | win32::LVIS_FOCUSED_);
  ListViewItem none;
  // The mask names the bit to change and the state, left at 0, clears it. Index -1 applies this to
  // every item.
  none.stateMask = win32::LVIS_SELECTED_;
  sendMessage(w, win32::LVM_SETITEMSTATE_, static_cast<uint64_t>(-1), reinterpret_cast<intptr_t>(&none));
  EXPECT_TRUE(selected(w).empty());
  sendMessage(w, win32::LVM_DELETEALLITEMS_, 0, 0);
  EXPECT_EQ(sendMessage(w, win32::LVM_GETITEMCOUNT_, 0, 0), 0);
}

TEST_F(GuiFileViewsTest, TreeItemsExpandOnDemandAndTheSelectionFollows) {
  const WindowHandle tree = make(kTreeViewClass);
  ASSERT_NE(tree, 0u);
  const uint64_t home = treeItem(tree, 0, u"home", true);
  const uint64_t drive = treeItem(tree, 0, u"C:\\");
  // Nothing is inserted yet; recordingProc adds these two when the tree announces that home is
  // expanding.
  lazy.push_back({home, {u"Music", u"Photos"}});
  EXPECT_EQ(sendMessage(tree, win32::TVM_GETNEXTITEM_, win32::TVGN_ROOT_, 0), static_cast<int64_t>(home));
  EXPECT_EQ(sendMessage(tree, win32::TVM_GETNEXTITEM_, win32::TVGN_NEXT_, static_cast<int64_t>(home)),
            static_cast<int64_t>(drive));
  // The expander of the first row sits at its left.
  click(tree, 0, 0, 6);
  EXPECT_TRUE(heard(win32::TVN_ITEMEXPANDINGW_, static_cast<int64_t>(home)));
  const auto music = static_cast<uint64_t>(sendMessage(tree, win32::TVM_GETNEXTITEM_, win32::TVGN_CHILD_,
                                                       static_cast<int64_t>(home)));
  ASSERT_NE(music, 0u) << "the parent inserted the children while it expanded";
  TreeViewItem got;
  got.item = music;
  ASSERT_EQ(sendMessage(tree, win32::TVM_GETITEMW_, 0, reinterpret_cast<intptr_t>(&got)), 1);
  EXPECT_EQ(got.text, u"Music");
  EXPECT_EQ(got.parent, home);
  click(tree, 2);  // home, Music, Photos, C:\ .
  EXPECT_TRUE(heard(win32::TVN_SELCHANGEDW_, static_cast<int64_t>(home + 3)));
  EXPECT_EQ(sendMessage(tree, win32::TVM_GETNEXTITEM_, win32::TVGN_CARET_, 0), static_cast<int64_t>(home + 3));
  sendMessage(tree, win32::WM_KEYDOWN_, win32::VK_LEFT_, 0);
  EXPECT_EQ(sendMessage(tree, win32::TVM_GETNEXTITEM_, win32::TVGN_CARET_, 0), static_cast<int64_t>(home))
      << "Left goes up to the parent";
  sendMessage(tree, win32::WM_KEYDOWN_, win32::VK_LEFT_, 0);
  EXPECT_FALSE(shown(tree, music)) << "and then collapses it";
  // Expanding again shows the children already there; their names were removed from lazy after the
  // first time.
  sendMessage(tree, win32::WM_KEYDOWN_, win32::VK_RIGHT_, 0);
  EXPECT_TRUE(shown(tree, music));
  // A folder announced with children that has none loses its expander.
  notices.clear();
  click(tree, 3, 0, 6);
  EXPECT_FALSE(heard(win32::TVN_ITEMEXPANDINGW_, static_cast<int64_t>(drive))) << "nothing to expand";
  const uint64_t empty = treeItem(tree, drive, u"empty", true);
  sendMessage(tree, win32::TVM_EXPAND_, win32::TVE_EXPAND_, static_cast<int64_t>(drive));
  // The parent has no children to give for this item, so after asking in vain the tree withdraws
  // the announcement and leaves the item unexpanded.
  sendMessage(tree, win32::TVM_EXPAND_, win32::TVE_EXPAND_, static_cast<int64_t>(empty));
  // Starts from a fresh structure so that nothing read for Music can pass for an answer about this
  // item.
  got = TreeViewItem{};
  got.item = empty;
  sendMessage(tree, win32::TVM_GETITEMW_, 0, reinterpret_cast<intptr_t>(&got));
  EXPECT_FALSE(got.hasChildren);
  EXPECT_FALSE(got.expanded);
  sendMessage(tree, win32::TVM_DELETEITEM_, 0, static_cast<int64_t>(home));
  EXPECT_EQ(sendMessage(tree, win32::TVM_GETCOUNT_, 0, 0), 2) << "an item goes with its children";
}

TEST(FileIconsTest, EntriesGetTheIconOfTheirKind) {
  // The rows cover the edges of the rule: capitals do not matter, of two extensions the last one
  // counts, and it must match as a whole, so x.ts is code while x.s is a plain file.
  const struct {
    const char16_t* name;
    bool folder;
    FileIcon icon;
  } table[] = {{u"Music", true, FileIcon::eFolder},   {u"notes.TXT", false, FileIcon::eText},
               {u"photo.jpeg", false, FileIcon::eImage}, {u"a.tar.gz", false, FileIcon::eArchive},
               {u"main.c", false, FileIcon::eCode},      {u"README", false, FileIcon::eFile},
               {u".profile", false, FileIcon::eFile},    {u"x.ts", false, FileIcon::eCode},
               {u"x.s", false, FileIcon::eFile}};
  // The failure message shows the first three characters of the name, so no name in the table may
  // be shorter than that.
  for (const auto& row : table)
    EXPECT_EQ(fileIconFor(row.name, row.folder), row.icon) << std::string(row.name, row.name + 3);
}

}  // namespace
}  // namespace pal
