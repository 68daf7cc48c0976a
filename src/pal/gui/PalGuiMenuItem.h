// Menu items in full: their type, state, ids, check-mark bitmaps and item bitmaps read and
// changed (MENUITEMINFO), items inserted, changed, removed and deleted, and the window menu.
// An item is named by command id (searching the popups the menu opens) or, with byPosition /
// MF_BYPOSITION_, by its position in the menu itself.
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiMenu.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t MIIM_STATE_ = 0x0001;
inline constexpr uint32_t MIIM_ID_ = 0x0002;
inline constexpr uint32_t MIIM_SUBMENU_ = 0x0004;
inline constexpr uint32_t MIIM_CHECKMARKS_ = 0x0008;
inline constexpr uint32_t MIIM_TYPE_ = 0x0010;  // MIIM_FTYPE_ and MIIM_STRING_ together
inline constexpr uint32_t MIIM_DATA_ = 0x0020;
inline constexpr uint32_t MIIM_STRING_ = 0x0040;
inline constexpr uint32_t MIIM_BITMAP_ = 0x0080;
inline constexpr uint32_t MIIM_FTYPE_ = 0x0100;

inline constexpr uint32_t MFT_STRING_ = 0x0000;
inline constexpr uint32_t MFT_BITMAP_ = 0x0004;
inline constexpr uint32_t MFT_MENUBARBREAK_ = 0x0020;
inline constexpr uint32_t MFT_MENUBREAK_ = 0x0040;
inline constexpr uint32_t MFT_OWNERDRAW_ = 0x0100;
inline constexpr uint32_t MFT_RADIOCHECK_ = 0x0200;
inline constexpr uint32_t MFT_SEPARATOR_ = 0x0800;
inline constexpr uint32_t MFT_RIGHTORDER_ = 0x2000;
inline constexpr uint32_t MFT_RIGHTJUSTIFY_ = 0x4000;
inline constexpr uint32_t MFS_DISABLED_ = 0x0003;
inline constexpr uint32_t MFS_HILITE_ = 0x0080;
inline constexpr uint32_t MFS_DEFAULT_ = 0x1000;
inline constexpr uint32_t MF_DEFAULT_ = 0x1000;
inline constexpr uint32_t ERROR_MENU_ITEM_NOT_FOUND_ = 1456;

inline constexpr uint32_t SC_SIZE_ = 0xF000;
inline constexpr uint32_t SC_MOVE_ = 0xF010;
inline constexpr uint32_t SC_MINIMIZE_ = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE_ = 0xF030;
inline constexpr uint32_t SC_CLOSE_ = 0xF060;
inline constexpr uint32_t SC_RESTORE_ = 0xF120;
}  // namespace win32

// MENUITEMINFO; `mask` says which of the other fields are read or written.
struct MenuItemInfo {
  uint32_t mask = 0;
  uint32_t type = 0;   // MFT_ bits (MIIM_FTYPE_)
  uint32_t state = 0;  // MFS_ bits (MIIM_STATE_)
  uint32_t id = 0;
  MenuHandle subMenu = 0;  // the popup the item opens, 0: none
  uint64_t checkedBitmap = 0;
  uint64_t uncheckedBitmap = 0;
  uint64_t itemData = 0;
  std::u16string text;  // MIIM_STRING_
  uint64_t bitmap = 0;  // MIIM_BITMAP_: hbmpItem
};

// False for no such menu or item (ERROR_INVALID_HANDLE_ / ERROR_MENU_ITEM_NOT_FOUND_). An item
// that opens a popup keeps the popup's handle as its id, as appendMenu's MF_POPUP_ items do.
bool getMenuItemInfo(MenuHandle menu, uint32_t item, bool byPosition, MenuItemInfo& info);
bool setMenuItemInfo(MenuHandle menu, uint32_t item, bool byPosition, const MenuItemInfo& info);
// Inserts before the item named (by command: in the menu that holds it); a position at or past
// the end (0xFFFFFFFF) appends. The new item takes the fields `mask` names, the rest empty.
bool insertMenuItem(MenuHandle menu, uint32_t item, bool byPosition, const MenuItemInfo& info);
// ModifyMenu: the item becomes what appendMenu(flags, id, text) makes, in the same place; a
// popup the item opened is destroyed.
bool modifyMenu(MenuHandle menu, uint32_t item, uint32_t flags, uint64_t id, const char16_t* text);
// RemoveMenu keeps the popup the item opened (its handle stays the caller's); DeleteMenu
// destroys it.
bool removeMenu(MenuHandle menu, uint32_t item, uint32_t flags);
bool deleteMenu(MenuHandle menu, uint32_t item, uint32_t flags);

// GetSystemMenu: the window's own copy of the window menu (Restore, Move, Size, Minimize,
// Maximize, a separator, Close with the SC_ ids), made on first use, enabled as the window's
// state allows (Restore when minimized or maximized, Move and Size when neither, Minimize and
// Maximize when not already so). It is destroyed with the window. revert drops the copy and
// answers 0. 0 with ERROR_INVALID_WINDOW_HANDLE_ for no such window.
MenuHandle getSystemMenu(WindowHandle window, bool revert);

}  // namespace pal
