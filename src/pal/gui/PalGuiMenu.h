// Menus as records of items (id, text, state flags, the owner's item data), enough for
// owner-drawn items to be asked about and drawn; PalGuiPopupMenu.h shows them. Any thread may use
// any menu.
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

using MenuHandle = uint64_t;

namespace win32 {
inline constexpr uint32_t MF_STRING_ = 0x0000;
inline constexpr uint32_t MF_BYCOMMAND_ = 0x0000;
inline constexpr uint32_t MF_ENABLED_ = 0x0000;
inline constexpr uint32_t MF_UNCHECKED_ = 0x0000;
inline constexpr uint32_t MF_GRAYED_ = 0x0001;
inline constexpr uint32_t MF_DISABLED_ = 0x0002;
inline constexpr uint32_t MF_CHECKED_ = 0x0008;
inline constexpr uint32_t MF_POPUP_ = 0x0010;
inline constexpr uint32_t MF_OWNERDRAW_ = 0x0100;
inline constexpr uint32_t MF_BYPOSITION_ = 0x0400;
inline constexpr uint32_t MF_SEPARATOR_ = 0x0800;
inline constexpr uint32_t MFS_CHECKED_ = 0x0008;
inline constexpr uint32_t MFS_GRAYED_ = 0x0003;

inline constexpr uint32_t ODT_MENU_ = 1;
inline constexpr uint32_t ODA_DRAWENTIRE_ = 0x0001;
inline constexpr uint32_t ODA_SELECT_ = 0x0002;
inline constexpr uint32_t ODS_SELECTED_ = 0x0001;
inline constexpr uint32_t ODS_GRAYED_ = 0x0002;
inline constexpr uint32_t ODS_DISABLED_ = 0x0004;
inline constexpr uint32_t ODS_CHECKED_ = 0x0008;
inline constexpr uint32_t ODS_DEFAULT_ = 0x0020;
inline constexpr uint32_t ODS_HOTLIGHT_ = 0x0040;
inline constexpr uint32_t ODS_INACTIVE_ = 0x0080;
inline constexpr uint32_t ODS_NOACCEL_ = 0x0100;
}  // namespace win32

MenuHandle createMenu();
MenuHandle createPopupMenu();
// Also destroys the popup menus its items open. ERROR_INVALID_HANDLE_ for no such menu.
bool destroyMenu(MenuHandle menu);
bool isMenu(MenuHandle menu);
// flags: MF_STRING_, MF_SEPARATOR_, MF_POPUP_ (id is then the popup's handle), MF_OWNERDRAW_,
// with MF_GRAYED_, MF_DISABLED_ and MF_CHECKED_.
bool appendMenu(MenuHandle menu, uint32_t flags, uint64_t id, const char16_t* text);
int32_t getMenuItemCount(MenuHandle menu);  // -1 for no such menu
// The item by command id (searching open popups too) or by position (MF_BYPOSITION_). Answer the
// previous check or enable state (MF_CHECKED_ / MF_GRAYED_ | MF_DISABLED_ bits), -1 for no item.
int32_t checkMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
int32_t enableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// The item's MF_ / MFT_ / MFS_ flags, 0xFFFFFFFF for no such item.
uint32_t getMenuState(MenuHandle menu, uint32_t item, uint32_t flags);
// The item's text (empty for none or no item).
std::u16string menuItemText(MenuHandle menu, uint32_t item, uint32_t flags);
// By position: the command id (0xFFFFFFFF for an item opening a popup, or no item), and the popup
// it opens (0 for none).
uint32_t getMenuItemID(MenuHandle menu, int32_t position);
MenuHandle getSubMenu(MenuHandle menu, int32_t position);
// The value an owner-drawn item hands its owner (MeasureItemStruct / DrawItemStruct itemData);
// 0 until set. set is false for no such item.
bool setMenuItemData(MenuHandle menu, uint32_t item, uint32_t flags, uint64_t data);
uint64_t menuItemData(MenuHandle menu, uint32_t item, uint32_t flags);

}  // namespace pal
