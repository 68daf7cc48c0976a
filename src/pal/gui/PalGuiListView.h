// The system's list view class "SysListView32", registered by the window system itself: a
// column of items, each a small icon (its image, a FileIcon of PalGuiFileIcons.h) and a text,
// one row a line, scrolled so that the focused item stays in view (the wheel scrolls too).
//
// Items are selected as in a file view: a click selects the item under the pointer alone, with
// Ctrl it toggles that item, with Shift it selects the run from the anchor (the last item clicked
// without Shift); a click beside every item clears the selection. LVS_SINGLESEL_ keeps one item
// selected at most. Up, Down, Home, End, PageUp and PageDown move the focus and the selection.
// The parent hears by WM_NOTIFY_: LVN_ITEMCHANGED_ for each item whose state changed
// (ListViewNotify), NM_CLICK_, and for a double click (two presses on one item within
// kDoubleClickMs, or WM_LBUTTONDBLCLK_) NM_DBLCLK_ then LVN_ITEMACTIVATE_; Enter sends NM_RETURN_
// (the list claims Enter from the dialog manager).
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiCodes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t LVS_SINGLESEL_ = 0x0004;

inline constexpr uint32_t LVIS_FOCUSED_ = 0x0001;
inline constexpr uint32_t LVIS_SELECTED_ = 0x0002;
inline constexpr uint32_t LVNI_ALL_ = 0x0000;
inline constexpr uint32_t LVNI_SELECTED_ = 0x0002;

inline constexpr uint32_t LVM_GETITEMCOUNT_ = 0x1004;
inline constexpr uint32_t LVM_DELETEALLITEMS_ = 0x1009;
inline constexpr uint32_t LVM_GETNEXTITEM_ = 0x100C;     // wParam the item to start after (-1: all), lParam LVNI_
inline constexpr uint32_t LVM_GETITEMRECT_ = 0x100E;     // wParam the item, lParam a Rect* (client)
inline constexpr uint32_t LVM_ENSUREVISIBLE_ = 0x1013;   // wParam the item
inline constexpr uint32_t LVM_SETITEMSTATE_ = 0x102B;    // wParam the item (-1: all), lParam a ListViewItem*
inline constexpr uint32_t LVM_GETITEMSTATE_ = 0x102C;    // wParam the item, lParam the mask
inline constexpr uint32_t LVM_GETITEMW_ = 0x104B;        // lParam a ListViewItem* with `item` set
inline constexpr uint32_t LVM_INSERTITEMW_ = 0x104D;     // lParam a ListViewItem*; answers its index

inline constexpr uint32_t NM_CLICK_ = static_cast<uint32_t>(-2);
inline constexpr uint32_t NM_DBLCLK_ = static_cast<uint32_t>(-3);
inline constexpr uint32_t NM_RETURN_ = static_cast<uint32_t>(-4);
inline constexpr uint32_t LVN_ITEMCHANGED_ = static_cast<uint32_t>(-101);
inline constexpr uint32_t LVN_ITEMACTIVATE_ = static_cast<uint32_t>(-114);
}  // namespace win32

// One item (LVITEM): LVM_INSERTITEMW_ puts it at `item` (past the end: appended), LVM_GETITEMW_
// fills it, LVM_SETITEMSTATE_ sets the `stateMask` bits of `state`.
struct ListViewItem {
  int32_t item = 0;
  std::u16string text;
  int32_t image = -1;
  int64_t param = 0;
  uint32_t state = 0;
  uint32_t stateMask = 0;
};

// WM_NOTIFY_'s record from a list view (NMLISTVIEW); item -1 when the notice names none.
struct ListViewNotify {
  NotifyHeader header;
  int32_t item = -1;
  uint32_t newState = 0;
  uint32_t oldState = 0;
  int64_t param = 0;
};

inline constexpr const char16_t* kListViewClass = u"SysListView32";
inline constexpr int32_t kListViewRowHeight = 20;
inline constexpr uint32_t kDoubleClickMs = 500;

}  // namespace pal
