// What a window's class holds for all its windows (GetClassLongPtr / SetClassLongPtr): its style
// and its icons. Changing them changes them for every window of the class, as on Windows.
#pragma once

#include <cstdint>
#include <string>

#include "pal/window/PalWindow.h"

namespace pal {

// 0 with ERROR_INVALID_WINDOW_HANDLE_ for no such window.
uint32_t getClassStyle(WindowHandle window);
// Answers the previous style; 0 with ERROR_INVALID_WINDOW_HANDLE_ for no such window.
uint32_t setClassStyle(WindowHandle window, uint32_t style);

// GetClassName: the name the window's class was registered with; empty for no such window.
std::u16string getClassName(WindowHandle window);

namespace win32 {
inline constexpr int32_t GCL_HICON_ = -14;
inline constexpr int32_t GCL_HICONSM_ = -34;
inline constexpr uint32_t WM_GETICON_ = 0x007F;
inline constexpr uint32_t WM_SETICON_ = 0x0080;
inline constexpr uint64_t ICON_SMALL_ = 0;
inline constexpr uint64_t ICON_BIG_ = 1;
inline constexpr uint64_t ICON_SMALL2_ = 2;
}  // namespace win32

// A window's own icons are set with WM_SETICON_ (wParam ICON_SMALL_ or ICON_BIG_, lParam the
// icon; the answer is the previous one) and read with WM_GETICON_, which defWindowProc answers:
// ICON_SMALL2_ gives the small icon, or the big one when there is no small one. The window does
// not own them.

// GCL_HICON_ / GCL_HICONSM_ (icon handles; 0: none). The class does not own them. Set answers the
// previous icon; other indexes give 0 with ERROR_INVALID_INDEX_, no window 0 with
// ERROR_INVALID_WINDOW_HANDLE_.
uint64_t getClassIcon(WindowHandle window, int32_t index);
uint64_t setClassIcon(WindowHandle window, int32_t index, uint64_t icon);

}  // namespace pal
