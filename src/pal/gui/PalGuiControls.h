// WM_SYSCOMMAND_ reaches defWindowProc, which closes, minimises, maximises or restores the window
// (SC_ ids of PalGuiMenuItem.h).
//
// The system's button and edit control classes, registered by the window system itself (class
// names compare without regard to case, so "BUTTON" and "EDIT" name them too).
//
// "Button": a push button. A click (the left button pressed and released inside it, Space
// released while it has the focus, or BM_CLICK_) sends WM_COMMAND_ (BN_CLICKED_, its id) to its
// parent. Pressing it takes the focus when it has WS_TABSTOP_. It paints its face and centred
// text; with BS_OWNERDRAW_ it sends WM_DRAWITEM_ (ODT_BUTTON_, ODS_SELECTED_ while pressed,
// ODS_DISABLED_, ODS_FOCUS_) to its parent instead.
//
// "Edit": a single-line text box holding its window text. WM_CHAR_ inserts printable
// characters at the caret (the end of the text), Backspace removes the last one; each change
// sends WM_COMMAND_ (EN_CHANGE_, its id) to the parent. ES_READONLY_ refuses typing. Pressing it
// takes the focus. It paints its text in the window font (WM_SETFONT_) on a white ground.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiMenu.h"  // the owner-draw codes

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_CANCELMODE_ = 0x001F;
inline constexpr uint32_t WM_SETCURSOR_ = 0x0020;
inline constexpr uint32_t WM_MOUSEACTIVATE_ = 0x0021;
inline constexpr uint32_t WM_NEXTDLGCTL_ = 0x0028;
inline constexpr uint32_t WM_SETFONT_ = 0x0030;
inline constexpr uint32_t WM_GETFONT_ = 0x0031;
inline constexpr uint32_t WM_GETTEXTLENGTH_ = 0x000E;
inline constexpr uint32_t WM_GETDLGCODE_ = 0x0087;
inline constexpr uint32_t WM_INITDIALOG_ = 0x0110;
inline constexpr uint32_t WM_SYSCOMMAND_ = 0x0112;
inline constexpr uint32_t WM_LBUTTONDBLCLK_ = 0x0203;
inline constexpr uint32_t WM_THEMECHANGED_ = 0x031A;

inline constexpr int64_t MA_ACTIVATE_ = 1;
inline constexpr int64_t MA_NOACTIVATE_ = 3;

inline constexpr uint64_t VK_BACK_ = 0x08;
inline constexpr uint64_t VK_TAB_ = 0x09;
inline constexpr uint64_t VK_SHIFT_ = 0x10;
inline constexpr uint64_t VK_SPACE_ = 0x20;

inline constexpr uint32_t BS_PUSHBUTTON_ = 0x0000;
inline constexpr uint32_t BS_DEFPUSHBUTTON_ = 0x0001;
inline constexpr uint32_t BS_OWNERDRAW_ = 0x000B;
inline constexpr uint32_t BS_TYPEMASK_ = 0x000F;
inline constexpr uint32_t BM_GETSTATE_ = 0x00F2;
inline constexpr uint32_t BM_SETSTATE_ = 0x00F3;
inline constexpr uint32_t BM_CLICK_ = 0x00F5;
inline constexpr uint32_t BST_PUSHED_ = 0x0004;
inline constexpr uint32_t BST_FOCUS_ = 0x0008;
inline constexpr uint32_t BN_CLICKED_ = 0;

inline constexpr uint32_t ES_READONLY_ = 0x0800;
inline constexpr uint32_t EM_SETSEL_ = 0x00B1;
inline constexpr uint32_t EM_SETREADONLY_ = 0x00CF;
inline constexpr uint32_t EN_CHANGE_ = 0x0300;

inline constexpr uint32_t ODT_BUTTON_ = 4;
inline constexpr uint32_t ODS_FOCUS_ = 0x0010;

inline constexpr int64_t DLGC_WANTARROWS_ = 0x0001;
inline constexpr int64_t DLGC_WANTTAB_ = 0x0002;
inline constexpr int64_t DLGC_WANTALLKEYS_ = 0x0004;
inline constexpr int64_t DLGC_HASSETSEL_ = 0x0008;
inline constexpr int64_t DLGC_DEFPUSHBUTTON_ = 0x0010;
inline constexpr int64_t DLGC_UNDEFPUSHBUTTON_ = 0x0020;
inline constexpr int64_t DLGC_WANTCHARS_ = 0x0080;
inline constexpr int64_t DLGC_STATIC_ = 0x0100;
inline constexpr int64_t DLGC_BUTTON_ = 0x2000;
}  // namespace win32

inline constexpr const char16_t* kButtonClass = u"Button";
inline constexpr const char16_t* kEditClass = u"Edit";

}  // namespace pal
