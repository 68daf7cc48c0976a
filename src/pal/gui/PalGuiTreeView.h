// The system's tree view class "SysTreeView32", registered by the window system itself: items
// under items, each row an expander (for items that have or may have children), a small icon
// (its image, a FileIcon of PalGuiFileIcons.h) and a text, indented by its depth. The rows of
// collapsed items' children are not shown; the list scrolls so that the selection stays in view.
//
// Before an item expands the parent hears TVN_ITEMEXPANDINGW_ (TreeViewNotify, action
// TVE_EXPAND_), so that it can insert the children then; an item announced with children that
// still has none afterwards loses its expander. A click on the expander or a double click on a
// row toggles the item, a click on a row selects it; Up and Down move the selection, Right
// expands (or goes to the first child), Left collapses (or goes to the parent), Enter sends
// NM_RETURN_ (the tree claims Enter from the dialog manager). Each change of selection sends
// TVN_SELCHANGEDW_ (itemOld, itemNew, paramNew).
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiCodes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t TVM_DELETEITEM_ = 0x1101;  // lParam the item (0: all)
inline constexpr uint32_t TVM_EXPAND_ = 0x1102;      // wParam TVE_, lParam the item
inline constexpr uint32_t TVM_GETITEMRECT_ = 0x1104; // wParam the item, lParam a Rect* (client); 0 when not shown
inline constexpr uint32_t TVM_GETCOUNT_ = 0x1105;
inline constexpr uint32_t TVM_GETNEXTITEM_ = 0x110A;   // wParam TVGN_, lParam the item
inline constexpr uint32_t TVM_SELECTITEM_ = 0x110B;    // wParam TVGN_CARET_, lParam the item (0: none)
inline constexpr uint32_t TVM_ENSUREVISIBLE_ = 0x1114; // lParam the item: its parents expand
inline constexpr uint32_t TVM_INSERTITEMW_ = 0x1132;   // lParam a TreeViewItem*; answers the new item
inline constexpr uint32_t TVM_GETITEMW_ = 0x113E;      // lParam a TreeViewItem* with `item` set

inline constexpr uint32_t TVE_COLLAPSE_ = 1;
inline constexpr uint32_t TVE_EXPAND_ = 2;
inline constexpr uint32_t TVE_TOGGLE_ = 3;

inline constexpr uint32_t TVGN_ROOT_ = 0x0;
inline constexpr uint32_t TVGN_NEXT_ = 0x1;
inline constexpr uint32_t TVGN_PARENT_ = 0x3;
inline constexpr uint32_t TVGN_CHILD_ = 0x4;
inline constexpr uint32_t TVGN_CARET_ = 0x9;

inline constexpr uint32_t TVN_SELCHANGEDW_ = static_cast<uint32_t>(-451);
inline constexpr uint32_t TVN_ITEMEXPANDINGW_ = static_cast<uint32_t>(-454);
}  // namespace win32

// One item (TVITEM with its insert record): TVM_INSERTITEMW_ appends it to `parent`'s children
// (0: a root), TVM_GETITEMW_ fills it.
struct TreeViewItem {
  uint64_t item = 0;
  uint64_t parent = 0;
  std::u16string text;
  int32_t image = -1;
  int64_t param = 0;
  bool hasChildren = false;  // shows the expander before any child is inserted
  bool expanded = false;
};

// WM_NOTIFY_'s record from a tree view (NMTREEVIEW).
struct TreeViewNotify {
  NotifyHeader header;
  uint32_t action = 0;
  uint64_t itemOld = 0;
  uint64_t itemNew = 0;
  int64_t paramNew = 0;
};

inline constexpr const char16_t* kTreeViewClass = u"SysTreeView32";
inline constexpr int32_t kTreeViewRowHeight = 20;
inline constexpr int32_t kTreeViewIndent = 16;

}  // namespace pal
