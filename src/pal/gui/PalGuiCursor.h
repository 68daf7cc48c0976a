// Cursor shapes. The system's cursors (loadSystemCursor with an IDC_ id) are shared handles that
// need no destroying; setCursor makes one the shape of the cursor. Every backend keeps the
// choice (getCursor); X11 also shows it over the top-level window under the pointer, from the
// Xcursor theme, else from the core cursor font.
//
// The window system asks for a shape as Windows does: before it dispatches a mouse move or a
// button press that no capture takes, the window under the pointer gets WM_SETCURSOR_ (wParam
// the window, lParam the hit-test code | the mouse message << 16). defWindowProc offers it to
// the parent first (a parent answering non-zero has chosen), then sets the arrow over the client
// area and the resize shapes over the frame's edges and corners, and answers 0.
#pragma once

#include <cstdint>
#include <string>

namespace pal {

namespace win32 {
inline constexpr uint32_t IDC_ARROW_ = 32512;
inline constexpr uint32_t IDC_IBEAM_ = 32513;
inline constexpr uint32_t IDC_WAIT_ = 32514;
inline constexpr uint32_t IDC_CROSS_ = 32515;
inline constexpr uint32_t IDC_SIZENWSE_ = 32642;
inline constexpr uint32_t IDC_SIZENESW_ = 32643;
inline constexpr uint32_t IDC_SIZEWE_ = 32644;
inline constexpr uint32_t IDC_SIZENS_ = 32645;
inline constexpr uint32_t IDC_SIZEALL_ = 32646;
inline constexpr uint32_t IDC_NO_ = 32648;
inline constexpr uint32_t IDC_HAND_ = 32649;
inline constexpr uint32_t IDC_APPSTARTING_ = 32650;
}  // namespace win32

using CursorHandle = uint64_t;  // 0: none

// 0 with ERROR_RESOURCE_NAME_NOT_FOUND_ for an id that is not one of the above.
CursorHandle loadSystemCursor(uint32_t id);
// Answers the previous shape; 0 hides nothing here (the shape stays as it was on the display).
CursorHandle setCursor(CursorHandle cursor);
CursorHandle getCursor();
// The Xcursor name of a system cursor ("left_ptr", "hand2", ...); empty for others.
std::string cursorShapeName(CursorHandle cursor);

}  // namespace pal
