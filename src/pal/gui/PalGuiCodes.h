// Message numbers, hit-test codes, styles and flags of the window system that its own functions
// do not act on, and the records some of those messages point to: the toolkit's windows send,
// receive and test them with their Windows values and layouts.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

// WM_DRAWITEM_'s record (DRAWITEMSTRUCT). For menu items `item` is the menu handle.
struct DrawItemStruct {
  // Receivers reach the record through a pointer carried in the message, so the order and widths
  // of the fields are part of the contract.
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  uint32_t itemId = 0;
  // Says which kind of drawing is wanted, while itemState holds the ODS_ bits the item is to be
  // drawn with.
  uint32_t itemAction = 0;
  uint32_t itemState = 0;
  WindowHandle item = 0;
  DcHandle dc = 0;
  // In the coordinates of `dc`.
  Rect itemRect;
  uint64_t itemData = 0;
};

// WM_MEASUREITEM_'s record (MEASUREITEMSTRUCT). The records of WM_COMPAREITEM_ and
// WM_DELETEITEM_ begin with the same two fields.
struct MeasureItemStruct {
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  uint32_t itemId = 0;
  // The width and height are the answer: the window that receives the message fills them in before
  // it returns.
  uint32_t itemWidth = 0;
  uint32_t itemHeight = 0;
  // The five 32-bit fields before it take 20 bytes, so 8-byte alignment puts this one at offset
  // 24, after 4 bytes of padding.
  uint64_t itemData = 0;
};

// The header of WM_NOTIFY_'s records (NMHDR).
struct NotifyHeader {
  // Larger notification records start with this header, so a receiver can read `code` first and
  // only then cast the pointer to the full record. The header must therefore stay their first
  // member.
  WindowHandle from = 0;
  uint64_t idFrom = 0;
  // Unsigned, while many Windows notification codes are defined as small negative numbers; compare
  // them as 32-bit unsigned values.
  uint32_t code = 0;
};

}  // namespace pal

namespace pal::win32 {

inline constexpr uint32_t WM_SETTINGCHANGE_ = 0x001A;
inline constexpr uint32_t WM_DEVMODECHANGE_ = 0x001B;
inline constexpr uint32_t WM_ACTIVATEAPP_ = 0x001C;
inline constexpr uint32_t WM_DRAWITEM_ = 0x002B;
inline constexpr uint32_t WM_MEASUREITEM_ = 0x002C;
inline constexpr uint32_t WM_DELETEITEM_ = 0x002D;
inline constexpr uint32_t WM_VKEYTOITEM_ = 0x002E;
inline constexpr uint32_t WM_CHARTOITEM_ = 0x002F;
inline constexpr uint32_t WM_COMPAREITEM_ = 0x0039;
inline constexpr uint32_t WM_NOTIFY_ = 0x004E;
inline constexpr uint32_t WM_DISPLAYCHANGE_ = 0x007E;
inline constexpr uint32_t WM_NCCALCSIZE_ = 0x0083;
inline constexpr uint32_t WM_NCPAINT_ = 0x0085;
inline constexpr uint32_t WM_NCACTIVATE_ = 0x0086;
inline constexpr uint32_t WM_NCLBUTTONDBLCLK_ = 0x00A3;
inline constexpr uint32_t WM_COMMAND_ = 0x0111;
// On Windows this and WM_CTLCOLORSTATIC_ are the two ends of the colour message range, 0x0132 to
// 0x0138, and the answer is the brush for the background.
inline constexpr uint32_t WM_CTLCOLORMSGBOX_ = 0x0132;
inline constexpr uint32_t WM_CTLCOLORSTATIC_ = 0x0138;
inline constexpr uint32_t WM_PARENTNOTIFY_ = 0x0210;
inline constexpr uint32_t WM_SIZING_ = 0x0214;
inline constexpr uint32_t WM_MOVING_ = 0x0216;
inline constexpr uint32_t WM_DEVICECHANGE_ = 0x0219;
inline constexpr uint32_t WM_DROPFILES_ = 0x0233;
inline constexpr uint32_t WM_PRINTCLIENT_ = 0x0318;

inline constexpr uint32_t EM_LIMITTEXT_ = 0x00C5;
inline constexpr uint32_t BM_GETCHECK_ = 0x00F0;
inline constexpr uint32_t BM_SETCHECK_ = 0x00F1;
inline constexpr uint32_t BST_UNCHECKED_ = 0;
inline constexpr uint32_t BST_CHECKED_ = 1;

// The eight edge and corner codes run in the same order as the WMSZ_ values, 9 higher: HTLEFT_ 10
// matches WMSZ_LEFT_ 1, and HTBOTTOMRIGHT_ 17 matches WMSZ_BOTTOMRIGHT_ 8.
inline constexpr int64_t HTLEFT_ = 10;
inline constexpr int64_t HTRIGHT_ = 11;
inline constexpr int64_t HTTOP_ = 12;
inline constexpr int64_t HTTOPLEFT_ = 13;
inline constexpr int64_t HTTOPRIGHT_ = 14;
inline constexpr int64_t HTBOTTOM_ = 15;
inline constexpr int64_t HTBOTTOMLEFT_ = 16;
inline constexpr int64_t HTBOTTOMRIGHT_ = 17;

// The edge a WM_SIZING_ drag moves (its wParam).
inline constexpr uint64_t WMSZ_LEFT_ = 1;
inline constexpr uint64_t WMSZ_RIGHT_ = 2;
inline constexpr uint64_t WMSZ_TOP_ = 3;
// A corner is the sum of its two edges (top 3 + left 1 = 4, bottom 6 + right 2 = 8), but these are
// not flags: left and right together give 3, which is the top edge. Compare whole values.
inline constexpr uint64_t WMSZ_TOPLEFT_ = 4;
inline constexpr uint64_t WMSZ_TOPRIGHT_ = 5;
inline constexpr uint64_t WMSZ_BOTTOM_ = 6;
inline constexpr uint64_t WMSZ_BOTTOMLEFT_ = 7;
inline constexpr uint64_t WMSZ_BOTTOMRIGHT_ = 8;

inline constexpr uint32_t CS_VREDRAW_ = 0x0001;
inline constexpr uint32_t CS_HREDRAW_ = 0x0002;
inline constexpr uint32_t CS_DBLCLKS_ = 0x0008;
inline constexpr uint32_t CS_PARENTDC_ = 0x0080;

inline constexpr uint32_t WS_TABSTOP_ = 0x00010000u;
// The same bit as WS_TABSTOP_. Which meaning holds depends on the window: a control in a dialog
// reads it as a tab stop, a window with a caption as its maximise box.
inline constexpr uint32_t WS_MAXIMIZEBOX_ = 0x00010000u;
inline constexpr uint32_t WS_MINIMIZEBOX_ = 0x00020000u;
inline constexpr uint32_t WS_THICKFRAME_ = 0x00040000u;
// Two bits, one of which is WS_BORDER_. Test it with (style & WS_CAPTION_) == WS_CAPTION_, since a
// window with only a border already gives a non-zero 0x00800000.
inline constexpr uint32_t WS_CAPTION_ = 0x00C00000u;
inline constexpr uint32_t WS_BORDER_ = 0x00800000u;
inline constexpr uint32_t WS_VSCROLL_ = 0x00200000u;
inline constexpr uint32_t WS_EX_DLGMODALFRAME_ = 0x00000001u;
inline constexpr uint32_t WS_EX_TRANSPARENT_ = 0x00000020u;
inline constexpr uint32_t WS_EX_ACCEPTFILES_ = 0x00000010u;

// WM_ACTIVATE_'s wParam.
inline constexpr uint64_t WA_INACTIVE_ = 0;
inline constexpr uint64_t WA_ACTIVE_ = 1;
inline constexpr uint64_t WA_CLICKACTIVE_ = 2;
inline constexpr uint32_t WS_CLIPCHILDREN_ = 0x02000000u;
inline constexpr uint32_t WS_CLIPSIBLINGS_ = 0x04000000u;
inline constexpr uint32_t WS_EX_NOPARENTNOTIFY_ = 0x00000004u;
// Equal in value to WS_TABSTOP_, but it belongs to the extended style word, so the two do not
// clash.
inline constexpr uint32_t WS_EX_CONTROLPARENT_ = 0x00010000u;

inline constexpr uint32_t SWP_FRAMECHANGED_ = 0x0020;
inline constexpr uint32_t SWP_DEFERERASE_ = 0x2000;

inline constexpr uint32_t RDW_INVALIDATE_ = 0x0001;
// Has an effect only together with RDW_INVALIDATE_, as does RDW_FRAME_.
inline constexpr uint32_t RDW_ERASE_ = 0x0004;
inline constexpr uint32_t RDW_FRAME_ = 0x0400;
inline constexpr uint32_t RDW_ALLCHILDREN_ = 0x0080;
inline constexpr uint32_t RDW_UPDATENOW_ = 0x0100;
inline constexpr uint32_t RDW_ERASENOW_ = 0x0200;

}  // namespace pal::win32
