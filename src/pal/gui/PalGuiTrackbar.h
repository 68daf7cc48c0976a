// The system's trackbar (slider) class "msctls_trackbar32", registered by the window system itself.
//
// It holds a position within a range (0..100 at creation), a line size (1), a page size (a fifth
// of the range until TBM_SETPAGESIZE_ sets one) and a tic frequency (1). TBM_SETPOS_ and the range
// messages clamp the position and notify nobody. The user moves it and the parent hears of each
// move: WM_HSCROLL_ (WM_VSCROLL_ with TBS_VERT_) with the TB_ code in the low 16 bits of wParam,
// the position in the high 16 bits for TB_THUMBTRACK_ and TB_THUMBPOSITION_, and the trackbar as
// lParam.
// - Keys (it claims the arrows in dialogs): Left/Up TB_LINEUP_, Right/Down TB_LINEDOWN_, PageUp
//   TB_PAGEUP_, PageDown TB_PAGEDOWN_, Home TB_TOP_, End TB_BOTTOM_; their release TB_ENDTRACK_.
// - Mouse: pressing it takes the focus. Dragging the thumb sends TB_THUMBTRACK_ at each change
//   and, at the release, TB_THUMBPOSITION_ then TB_ENDTRACK_. Pressing the channel beside the
//   thumb moves one page towards the point (TB_PAGEUP_ / TB_PAGEDOWN_), and held, a page each
//   100 ms after 400 ms while the thumb has not reached the pointer; the release TB_ENDTRACK_.
// The position grows to the right (downwards with TBS_VERT_). It paints a channel, the thumb and,
// without TBS_NOTICKS_, tics at both ends (with TBS_AUTOTICKS_ at each tic-frequency step too).
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_HSCROLL_ = 0x0114;
inline constexpr uint32_t WM_VSCROLL_ = 0x0115;

inline constexpr uint64_t VK_PRIOR_ = 0x21;
inline constexpr uint64_t VK_NEXT_ = 0x22;
inline constexpr uint64_t VK_END_ = 0x23;
inline constexpr uint64_t VK_HOME_ = 0x24;

inline constexpr uint32_t TBS_AUTOTICKS_ = 0x0001;
inline constexpr uint32_t TBS_VERT_ = 0x0002;
inline constexpr uint32_t TBS_NOTICKS_ = 0x0010;

inline constexpr uint32_t TBM_GETPOS_ = 0x0400;
inline constexpr uint32_t TBM_GETRANGEMIN_ = 0x0401;
inline constexpr uint32_t TBM_GETRANGEMAX_ = 0x0402;
inline constexpr uint32_t TBM_SETPOS_ = 0x0405;       // wParam redraw, lParam the position
inline constexpr uint32_t TBM_SETRANGE_ = 0x0406;     // wParam redraw, lParam min | max << 16
inline constexpr uint32_t TBM_SETRANGEMIN_ = 0x0407;  // wParam redraw, lParam the minimum
inline constexpr uint32_t TBM_SETRANGEMAX_ = 0x0408;  // wParam redraw, lParam the maximum
inline constexpr uint32_t TBM_SETTICFREQ_ = 0x0414;   // wParam the frequency
inline constexpr uint32_t TBM_SETPAGESIZE_ = 0x0415;  // lParam the size; answers the previous
inline constexpr uint32_t TBM_GETPAGESIZE_ = 0x0416;
inline constexpr uint32_t TBM_SETLINESIZE_ = 0x0417;  // lParam the size; answers the previous
inline constexpr uint32_t TBM_GETLINESIZE_ = 0x0418;
inline constexpr uint32_t TBM_GETTHUMBRECT_ = 0x0419;    // lParam a Rect* (client coordinates)
inline constexpr uint32_t TBM_GETCHANNELRECT_ = 0x041A;  // lParam a Rect* (client coordinates)

inline constexpr uint32_t TB_LINEUP_ = 0;
inline constexpr uint32_t TB_LINEDOWN_ = 1;
inline constexpr uint32_t TB_PAGEUP_ = 2;
inline constexpr uint32_t TB_PAGEDOWN_ = 3;
inline constexpr uint32_t TB_THUMBPOSITION_ = 4;
inline constexpr uint32_t TB_THUMBTRACK_ = 5;
inline constexpr uint32_t TB_TOP_ = 6;
inline constexpr uint32_t TB_BOTTOM_ = 7;
inline constexpr uint32_t TB_ENDTRACK_ = 8;
}  // namespace win32

inline constexpr const char16_t* kTrackbarClass = u"msctls_trackbar32";

}  // namespace pal
