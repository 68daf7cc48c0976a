// Popup menus shown and tracked: a top-most window of class "#32768" for the menu (and one for
// each submenu opened from it) that lays out and paints the items, and a modal loop on the
// calling thread that takes the thread's mouse and key input until an item is chosen or the menu
// is dismissed.
//
// Input: while the loop runs, every mouse message (WM_MOUSEMOVE_ .. WM_MBUTTONUP_) and key
// message (WM_KEYDOWN_, WM_CHAR_) queued for the thread, whichever of its windows it is posted
// to, goes to the menu; its lParam point is in the client coordinates of the window it was
// posted to (screen coordinates for a thread message). Other messages are dispatched as usual;
// WM_QUIT_ ends the menu with nothing chosen and is put back for the thread's own loop.
//
// Mouse: moving over an item highlights it (opening its submenu); releasing the left button (or
// the right one with TPM_RIGHTBUTTON_) over an enabled command chooses it; pressing a button
// outside every menu window closes the menu with nothing chosen. Keys: Up and Down move the
// highlight (separators are skipped), Right opens a submenu, Left and Escape close the innermost
// one (Escape on the outermost ends the menu), Return chooses; a character chooses the item
// whose text has it after "&", else the owner is asked with WM_MENUCHAR_ (its answer's high word
// MNC_EXECUTE_ chooses the item at the low word's position, MNC_SELECT_ highlights it,
// MNC_CLOSE_ ends the menu). Grayed and disabled items can be highlighted but not chosen.
//
// The owner (unless TPM_NONOTIFY_) gets WM_ENTERMENULOOP_, WM_INITMENU_ and WM_INITMENUPOPUP_
// for each popup before it shows, WM_MENUSELECT_ when the highlight moves (and with flags 0xFFFF
// and no menu when it closes), WM_UNINITMENUPOPUP_ and WM_EXITMENULOOP_ at the end. Owner-drawn items are always measured (WM_MEASUREITEM_) and
// drawn (WM_DRAWITEM_) by the owner, with wParam 0, the records of PalGuiCodes.h, itemId the
// command id and `item` the menu.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiTypes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t TPM_LEFTALIGN_ = 0x0000;
inline constexpr uint32_t TPM_RIGHTBUTTON_ = 0x0002;
inline constexpr uint32_t TPM_CENTERALIGN_ = 0x0004;
inline constexpr uint32_t TPM_RIGHTALIGN_ = 0x0008;
inline constexpr uint32_t TPM_TOPALIGN_ = 0x0000;
inline constexpr uint32_t TPM_VCENTERALIGN_ = 0x0010;
inline constexpr uint32_t TPM_BOTTOMALIGN_ = 0x0020;
inline constexpr uint32_t TPM_NONOTIFY_ = 0x0080;
inline constexpr uint32_t TPM_RETURNCMD_ = 0x0100;

inline constexpr uint32_t WM_INITMENU_ = 0x0116;
inline constexpr uint32_t WM_INITMENUPOPUP_ = 0x0117;
inline constexpr uint32_t WM_MENUSELECT_ = 0x011F;
inline constexpr uint32_t WM_MENUCHAR_ = 0x0120;
inline constexpr uint32_t WM_UNINITMENUPOPUP_ = 0x0125;
inline constexpr uint32_t MF_HILITE_ = 0x0080;
inline constexpr uint32_t WM_ENTERMENULOOP_ = 0x0211;
inline constexpr uint32_t WM_EXITMENULOOP_ = 0x0212;

inline constexpr uint64_t VK_RETURN_ = 0x0D;
inline constexpr uint64_t VK_ESCAPE_ = 0x1B;
inline constexpr uint64_t VK_LEFT_ = 0x25;
inline constexpr uint64_t VK_UP_ = 0x26;
inline constexpr uint64_t VK_RIGHT_ = 0x27;
inline constexpr uint64_t VK_DOWN_ = 0x28;

inline constexpr int64_t MNC_IGNORE_ = 0;
inline constexpr int64_t MNC_CLOSE_ = 1;
inline constexpr int64_t MNC_EXECUTE_ = 2;
inline constexpr int64_t MNC_SELECT_ = 3;
}  // namespace win32

// Shows the menu with its corner at x, y (screen coordinates) as the alignment flags say, kept
// on the screen, and tracks it until it ends. With TPM_RETURNCMD_ the answer is the chosen
// command (0: none). Without it a chosen command is posted to the owner as WM_COMMAND_ (wParam
// the id; unless TPM_NONOTIFY_) and the answer is 1 when one was chosen, else 0. False (0) at
// once with ERROR_INVALID_HANDLE_ for no such menu or ERROR_INVALID_WINDOW_HANDLE_ for no owner,
// and with ERROR_ACCESS_DENIED_ while a menu is already being tracked on the thread.
int32_t trackPopupMenuEx(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner,
                         const Rect* exclude);
inline int32_t trackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, int32_t reserved,
                              WindowHandle owner, const Rect* ignored) {
  (void)reserved;
  (void)ignored;
  return trackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// Where an item of a shown menu is, in screen coordinates (GetMenuItemRect; the window is not
// needed to find it). False while the menu is not shown.
bool getMenuItemRect(WindowHandle window, MenuHandle menu, uint32_t position, Rect& out);
// The window showing the menu, 0 while it is not shown.
WindowHandle menuWindow(MenuHandle menu);

}  // namespace pal
