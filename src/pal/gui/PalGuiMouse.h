// The mouse: the cursor position, mouse input turned into window messages, and the leave and
// hover notices windows ask for with trackMouseEvent.
//
// The cursor is the window system's own record on every backend; mouseInput is where mouse input
// enters (a backend's pointer events, or a test standing in for the user): it moves the cursor
// and posts the message to the capture window, or else to the window under the point, with the
// point in that window's client coordinates (x in the low 16 bits of lParam, y in the next 16).
// The cursor starts at 0, 0.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_RBUTTONDOWN_ = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP_ = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK_ = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN_ = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP_ = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK_ = 0x0209;
inline constexpr uint32_t WM_MOUSEWHEEL_ = 0x020A;
inline constexpr uint32_t WM_MOUSEHWHEEL_ = 0x020E;
inline constexpr uint32_t WM_MOUSEHOVER_ = 0x02A1;
inline constexpr uint32_t WM_MOUSELEAVE_ = 0x02A3;
inline constexpr uint64_t MK_LBUTTON_ = 0x0001;
inline constexpr uint64_t MK_RBUTTON_ = 0x0002;
inline constexpr uint64_t MK_SHIFT_ = 0x0004;
inline constexpr uint64_t MK_CONTROL_ = 0x0008;
inline constexpr uint64_t MK_MBUTTON_ = 0x0010;
inline constexpr int32_t WHEEL_DELTA_ = 120;
inline constexpr uint32_t TME_HOVER_ = 0x00000001;
inline constexpr uint32_t TME_LEAVE_ = 0x00000002;
inline constexpr uint32_t TME_QUERY_ = 0x40000000;
inline constexpr uint32_t TME_CANCEL_ = 0x80000000;
inline constexpr uint32_t HOVER_DEFAULT_ = 0xFFFFFFFF;
inline constexpr uint32_t kMouseHoverTimeMs_ = 400;  // SPI_GETMOUSEHOVERTIME
inline constexpr int32_t kMouseHoverSize_ = 4;        // SM_CXMOUSEHOVER, SM_CYMOUSEHOVER
inline constexpr uint32_t kDoubleClickTimeMs_ = 500;  // GetDoubleClickTime
inline constexpr int32_t kDoubleClickSize_ = 4;       // SM_CXDOUBLECLK, SM_CYDOUBLECLK
}  // namespace win32

bool getCursorPos(Point& out);
// Moves the cursor as the mouse does: the window under it gets WM_MOUSEMOVE_ (mouseInput).
bool setCursorPos(int32_t x, int32_t y);

// Moves the cursor to `screen` and posts `message` (WM_MOUSEMOVE_ .. WM_MBUTTONUP_) with wParam
// `keys` (MK_ flags) as the header describes; then a window whose leave notice is asked for and
// that is no longer the one under the cursor gets WM_MOUSELEAVE_, and a hover notice is
// restarted when the cursor left the hover rectangle. False when no window takes the message
// (the cursor still moves). A button's press that follows its last press on the same window
// within kDoubleClickTimeMs_ and inside the kDoubleClickSize_ square around it arrives as that
// button's double click (WM_LBUTTONDBLCLK_ ..) when the window's class has CS_DBLCLKS_; the
// press after a double click, or after another button's press, starts over.
bool mouseInput(uint32_t message, Point screen, uint64_t keys);
// A wheel turned (WM_MOUSEWHEEL_ or WM_MOUSEHWHEEL_) by `delta` (WHEEL_DELTA_ a notch; away
// from the user or to the right is positive) with the cursor at `screen`: the capture window,
// else the window under the cursor, gets it with wParam the delta in the high 16 bits and `keys`
// in the low ones, and lParam the screen point (not a client one). False when no window takes it.
bool wheelInput(uint32_t message, Point screen, int32_t delta, uint64_t keys);

// TRACKMOUSEEVENT.
struct TrackMouseEventInfo {
  uint32_t flags = 0;
  WindowHandle window = 0;
  uint32_t hoverTime = win32::HOVER_DEFAULT_;
};

// TME_LEAVE_: WM_MOUSELEAVE_ is posted once when the cursor leaves the window (at once when it is
// not over it now). TME_HOVER_: WM_MOUSEHOVER_ (wParam the keys of the last input, lParam the
// client point) is posted once the cursor has rested over the window within a
// kMouseHoverSize_-pixel square for hoverTime ms (HOVER_DEFAULT_: kMouseHoverTimeMs_; at least
// the timers' 10 ms). Each notice is given once and must be asked for again; leaving the window
// also ends the hover request. TME_CANCEL_ drops the requests named; TME_QUERY_ fills `info` with
// the requests standing for the window in info.window (flags 0 for none). The window must
// belong to the calling thread (ERROR_INVALID_WINDOW_HANDLE_ otherwise).
bool trackMouseEvent(TrackMouseEventInfo& info);

}  // namespace pal
