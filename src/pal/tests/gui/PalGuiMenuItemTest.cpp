/*
 * Builds small menus with the menu calls and reads them back to pin down what inserting, changing,
 * removing and destroying do. Items are addressed by command id, searched for through attached
 * popups too, or by position within one menu. A popup belongs to the menu it hangs on and is
 * destroyed with it, unless it was removed first. The later tests get their menus elsewhere: from
 * a window's system menu, from a text description and from a module's menu folder. Failing calls
 * return false or zero, and lastError tells the reason.
 */
#include "pal/gui/PalGuiMenuItem.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiWindow.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

// The mask names the fields a call reads or fills in. Fields outside it keep their defaults and
// take no part, so a test can change one aspect of an item and leave the rest alone.
MenuItemInfo withMask(uint32_t mask) {
  MenuItemInfo info;
  info.mask = mask;
  return info;
}

TEST(GuiMenuItemTest, ItemInfoReadsAndChangesTypesStatesBitmapsAndData) {
  const MenuHandle menu = createPopupMenu();
  const MenuHandle sub = createPopupMenu();
  appendMenu(menu, win32::MF_STRING_, 10, u"Ten");
  appendMenu(menu, win32::MF_POPUP_, sub, u"Sub");
  appendMenu(sub, win32::MF_STRING_, 20, u"Twenty");

  MenuItemInfo radio = withMask(win32::MIIM_FTYPE_ | win32::MIIM_STATE_ | win32::MIIM_ID_ | win32::MIIM_STRING_ |
                                win32::MIIM_DATA_ | win32::MIIM_BITMAP_ | win32::MIIM_CHECKMARKS_);
  radio.type = win32::MFT_RADIOCHECK_;
  radio.state = win32::MFS_CHECKED_ | win32::MFS_DEFAULT_;
  radio.id = 21;
  radio.text = u"Radio";
  radio.itemData = 0xABCD;
  radio.bitmap = 0x55;
  radio.checkedBitmap = 0x66;
  // Id 20 isn't in `menu` itself but in its popup, so the new item lands in `sub` at position 0
  // and pushes 20 to position 1. `menu` keeps its two items, which the lookup at position 1
  // further down relies on.
  ASSERT_TRUE(insertMenuItem(menu, 20, false, radio)) << "by command: before the item, in the popup holding it";
  EXPECT_EQ(getMenuItemCount(sub), 2);
  EXPECT_EQ(getMenuItemID(sub, 0), 21u);

  // Asks for everything that was set plus the popup handle. Id 21 is again looked up from the
  // outer menu, and the popup comes back as 0 because the item is a plain command.
  MenuItemInfo read = withMask(radio.mask | win32::MIIM_SUBMENU_);
  ASSERT_TRUE(getMenuItemInfo(menu, 21, false, read));
  EXPECT_EQ(read.type, win32::MFT_RADIOCHECK_);
  EXPECT_EQ(read.state, win32::MFS_CHECKED_ | win32::MFS_DEFAULT_);
  EXPECT_EQ(read.text, u"Radio");
  EXPECT_EQ(read.itemData, 0xABCDu);
  EXPECT_EQ(read.bitmap, 0x55u);
  EXPECT_EQ(read.checkedBitmap, 0x66u);
  EXPECT_EQ(read.subMenu, 0u);
  EXPECT_EQ(getMenuState(menu, 21, 0) & (win32::MF_CHECKED_ | win32::MF_DEFAULT_ | win32::MFT_RADIOCHECK_),
            win32::MF_CHECKED_ | win32::MF_DEFAULT_ | win32::MFT_RADIOCHECK_);

  // What a menu engine does: make an item owner-drawn without touching its state or text.
  MenuItemInfo ownerDraw = withMask(win32::MIIM_FTYPE_);
  ownerDraw.type = win32::MFT_OWNERDRAW_ | win32::MFT_RADIOCHECK_;
  // With nothing but the type in the mask, the check mark and the text given at insertion must
  // survive the change.
  ASSERT_TRUE(setMenuItemInfo(sub, 0, true, ownerDraw));
  EXPECT_EQ(getMenuState(sub, 0, win32::MF_BYPOSITION_) & (win32::MF_OWNERDRAW_ | win32::MF_CHECKED_),
            win32::MF_OWNERDRAW_ | win32::MF_CHECKED_);
  EXPECT_EQ(menuItemText(sub, 0, win32::MF_BYPOSITION_), u"Radio");

  read = withMask(win32::MIIM_SUBMENU_ | win32::MIIM_STRING_);
  ASSERT_TRUE(getMenuItemInfo(menu, 1, true, read));
  EXPECT_EQ(read.subMenu, sub);
  EXPECT_EQ(read.text, u"Sub");
  MenuItemInfo appended = withMask(win32::MIIM_FTYPE_);
  appended.type = win32::MFT_SEPARATOR_;
  // This position is past the end, so the item is appended: "Ten" is at 0, "Sub" at 1, and the
  // separator ends up at 2.
  ASSERT_TRUE(insertMenuItem(menu, 0xFFFFFFFFu, true, appended));
  EXPECT_EQ(getMenuState(menu, 2, win32::MF_BYPOSITION_), win32::MF_SEPARATOR_);

  EXPECT_FALSE(getMenuItemInfo(menu, 99, false, read));
  EXPECT_EQ(lastError(), win32::ERROR_MENU_ITEM_NOT_FOUND_);
  EXPECT_FALSE(insertMenuItem(menu, 99, false, radio));
  // A handle that names no menu gives a different error from an id that isn't found, so a caller
  // can tell the two apart.
  EXPECT_FALSE(setMenuItemInfo(menu + 999, 0, true, radio));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_HANDLE_);
  // `sub` is still attached, so destroying the outer menu takes it along.
  destroyMenu(menu);
  EXPECT_FALSE(isMenu(sub));
}

// Position 0 is used three times because the items behind move up when one goes: "Kept" is
// removed, then "Deleted" stands at 0, then "Replaced". Modifying keeps the slot, so two items are
// left at the end.
TEST(GuiMenuItemTest, RemoveKeepsThePopupDeleteAndModifyDestroyIt) {
  const MenuHandle menu = createMenu();
  const MenuHandle kept = createPopupMenu();
  const MenuHandle deleted = createPopupMenu();
  const MenuHandle replaced = createPopupMenu();
  appendMenu(menu, win32::MF_POPUP_, kept, u"Kept");
  appendMenu(menu, win32::MF_POPUP_, deleted, u"Deleted");
  appendMenu(menu, win32::MF_POPUP_, replaced, u"Replaced");
  appendMenu(menu, win32::MF_STRING_, 7, u"Seven");
  ASSERT_TRUE(removeMenu(menu, 0, win32::MF_BYPOSITION_));
  EXPECT_TRUE(isMenu(kept));
  ASSERT_TRUE(deleteMenu(menu, 0, win32::MF_BYPOSITION_));
  EXPECT_FALSE(isMenu(deleted));
  // Turning a popup entry into a text item cuts the link to its popup, which is destroyed with it.
  // The id becomes 8, so the checks that follow look the item up by 8.
  ASSERT_TRUE(modifyMenu(menu, 0, win32::MF_BYPOSITION_ | win32::MF_STRING_ | win32::MF_GRAYED_, 8, u"Eight"));
  EXPECT_FALSE(isMenu(replaced));
  EXPECT_EQ(getMenuItemID(menu, 0), 8u);
  // The whole value is compared, not one bit, so a popup flag left over from the old entry would
  // fail here.
  EXPECT_EQ(getMenuState(menu, 8, 0), win32::MF_GRAYED_);
  ASSERT_TRUE(modifyMenu(menu, 7, win32::MF_STRING_, 7, u"New seven"));
  EXPECT_EQ(menuItemText(menu, 7, 0), u"New seven");
  // With two items left, position 5 is out of range: the call fails and the count stays as it was.
  EXPECT_FALSE(removeMenu(menu, 5, win32::MF_BYPOSITION_));
  EXPECT_EQ(getMenuItemCount(menu), 2);
  destroyMenu(menu);
  // removeMenu detached `kept`, so destroying `menu` doesn't reach it and it has to be destroyed
  // by itself.
  destroyMenu(kept);
}

int64_t plainProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return defWindowProc(window, message, wParam, lParam);
}

TEST(GuiMenuItemTest, TheWindowMenuFollowsTheWindowsStateAndGoesWithIt) {
  // The static initializer runs once per process, so repeating the test reuses the class instead
  // of registering the same name again.
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = u"PalGuiMenuItemTest";
    info.procedure = &plainProc;
    return registerClass(info);
  }();
  ASSERT_TRUE(registered);
  CreateWindowArgs args;
  args.className = u"PalGuiMenuItemTest";
  args.width = 50;
  args.height = 50;
  const WindowHandle window = createWindowEx(args);
  const MenuHandle menu = getSystemMenu(window, false);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(getSystemMenu(window, false), menu) << "one copy per window";
  EXPECT_EQ(getMenuItemCount(menu), 7);
  EXPECT_EQ(getMenuItemID(menu, 6), win32::SC_CLOSE_);
  const auto grayed = [&](uint32_t id) { return (getMenuState(menu, id, 0) & win32::MF_GRAYED_) != 0; };
  // The window is in its normal state here, so there is nothing to restore, while moving and
  // maximizing are possible.
  EXPECT_TRUE(grayed(win32::SC_RESTORE_));
  EXPECT_FALSE(grayed(win32::SC_MOVE_));
  EXPECT_FALSE(grayed(win32::SC_MAXIMIZE_));
  showWindow(window, win32::SW_SHOWMAXIMIZED_);
  // The returned handle is dropped because `menu` still names the same copy. The checks below read
  // the item states as they stand after this call.
  getSystemMenu(window, false);
  EXPECT_FALSE(grayed(win32::SC_RESTORE_));
  EXPECT_TRUE(grayed(win32::SC_MOVE_));
  EXPECT_TRUE(grayed(win32::SC_SIZE_));
  EXPECT_TRUE(grayed(win32::SC_MAXIMIZE_));
  EXPECT_FALSE(grayed(win32::SC_MINIMIZE_));
  // Reverting destroys the window's copy and returns 0 instead of a new handle, so `menu` is dead
  // from here on. The next plain call makes a fresh copy.
  EXPECT_EQ(getSystemMenu(window, true), 0u);
  EXPECT_FALSE(isMenu(menu)) << "revert drops the copy";
  const MenuHandle again = getSystemMenu(window, false);
  destroyWindow(window);
  EXPECT_FALSE(isMenu(again)) << "the copy goes with its window";
  EXPECT_EQ(getSystemMenu(window, false), 0u);
}

TEST(GuiMenuItemTest, MenuTextBuildsTheMenuItDescribes) {
  // The text mixes a comment line, a blank line, indentation and one CRLF ending, none of which
  // may show up in the menu. The doubled backslashes are C++ escapes: the loader sees \t and \"
  // and turns them into a tab and a quote.
  const MenuHandle bar = loadMenuFromText(
      "# the edit box's menu\n"
      "popup \"&Edit\"\n"
      "  item 13017 \"&Undo\\tCtrl+Z\" grayed\n"
      "  separator\r\n"
      "\n"
      "  item 13018 \"Say \\\"hi\\\"\" checked radio default\n"
      "  popup \"More\"\n"
      "  end\n"
      "end\n"
      "item 5 \"Five\"\n");
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(getMenuItemCount(bar), 2);
  const MenuHandle edit = getSubMenu(bar, 0);
  ASSERT_NE(edit, 0u);
  EXPECT_EQ(menuItemText(bar, 0, win32::MF_BYPOSITION_), u"&Edit");
  // The undo item, the separator, the quoted item and the "More" popup make four. A separator
  // takes a position like other items, so "More" is at 3.
  EXPECT_EQ(getMenuItemCount(edit), 4);
  EXPECT_EQ(menuItemText(edit, 13017, 0), u"&Undo\tCtrl+Z");
  EXPECT_EQ(getMenuState(edit, 13017, 0), win32::MF_GRAYED_);
  EXPECT_EQ(getMenuState(edit, 1, win32::MF_BYPOSITION_), win32::MF_SEPARATOR_);
  EXPECT_EQ(menuItemText(edit, 13018, 0), u"Say \"hi\"");
  EXPECT_EQ(getMenuState(edit, 13018, 0), win32::MF_CHECKED_ | win32::MFT_RADIOCHECK_ | win32::MF_DEFAULT_);
  EXPECT_EQ(getMenuItemCount(getSubMenu(edit, 3)), 0);
  EXPECT_EQ(getMenuItemID(bar, 1), 5u);
  destroyMenu(bar);
}

TEST(GuiMenuItemTest, BadMenuTextIsRefusedWithTheLineAndNothingLeftBehind) {
  // `says` holds the start of the expected message, not necessarily all of it. An id must be an
  // unsigned 32-bit number: 4294967296 is one above the largest, so it is refused just like a
  // letter or a minus sign.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"item 1 \"A\"\nitem x \"B\"\n", "line 2: an item needs a decimal id"},
      {"item 4294967296 \"A\"\n", "line 1: an item needs a decimal id"},
      {"item -1 \"A\"\n", "line 1: an item needs a decimal id"},
      {"item 1 A\n", "line 1: an item needs its text in quotes"},
      {"item 1 \"A\n", "line 1: a text without its closing quote"},
      {"item 1 \"A\\q\"\n", "line 1: an unknown escape \\q"},
      {"item 1 \"A\"bold\n", "line 1: a word right after a text"},
      {"item 1 \"A\" bold\n", "line 1: an unknown item option \"bold\""},
      {"popup \"P\"\nitem 1 \"A\"\n", "a popup without its \"end\""},
      {"end\n", "line 1: \"end\" without a popup"},
      {"popup P\nend\n", "line 1: a popup needs its text in quotes"},
      {"separator now\n", "line 1: words after \"separator\""},
      {"menu \"A\"\n", "line 1: an unknown statement \"menu\""},
      {"\"A\"\n", "line 1: an unknown statement \"A\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(loadMenuFromText(c.text, &error), 0u) << c.text;
    EXPECT_EQ(lastError(), win32::ERROR_INVALID_DATA_) << c.text;
    // rfind with position 0 can match at the very start alone, so a result of 0 means that the
    // message begins with `says`.
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.text << " gave: " << error;
  }
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "popup \"P\"\n";
  std::string error;
  EXPECT_EQ(loadMenuFromText(deep, &error), 0u);
  EXPECT_EQ(error, "line 17: popups nested too deep");
}

TEST(GuiMenuItemTest, MenuResourcesLoadFromTheModulesMenuFolder) {
  tvqtest::TempFolder folder;
  folder.write("ui.strings", {'1', '=', 'x', '\n'});
  const std::string text = "popup \"P\"\n item 13017 \"Undo\"\nend\n";
  // The menu folder shares the strings file's base name, ui.strings going with ui.menus, and the
  // file inside is named by the resource id.
  folder.write("ui.menus/13016.menu", std::vector<uint8_t>(text.begin(), text.end()));
  folder.write("ui.menus/13.menu", {'e', 'n', 'd', '\n'});
  const auto module = ResourceModule::load(folder.file("ui.strings"));
  ASSERT_TRUE(module);
  const MenuHandle menu = loadMenuResource(module.get(), 13016);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(getMenuItemID(getSubMenu(menu, 0), 0), 13017u);
  destroyMenu(menu);
  std::string error;
  // Resource 13 exists but its text is wrong, so the parser's message comes through. Having no
  // file, as with 14, or no module at all counts as a name that wasn't found.
  EXPECT_EQ(loadMenuResource(module.get(), 13, &error), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_DATA_);
  EXPECT_EQ(error, "line 1: \"end\" without a popup");
  EXPECT_EQ(loadMenuResource(module.get(), 14), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  EXPECT_EQ(loadMenuResource(nullptr, 13016), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
}

}  // namespace
}  // namespace pal
