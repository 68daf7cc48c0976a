// The system's progress-bar class "msctls_progress32". The window system registers it only when
// asked, as the common-controls library does: initCommonControlsEx with ICC_PROGRESS_CLASS_.
//
// It holds a position within a range (0..100 at creation) and a step (10). PBM_SETPOS_ and
// PBM_DELTAPOS_ clamp the position to the range; PBM_STEPIT_ past the maximum starts over at the
// minimum. The setters answer the previous value. It paints a sunken frame and, from the left,
// the part of the range done in the highlight colour.
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t ICC_PROGRESS_CLASS_ = 0x20;

inline constexpr uint32_t PBM_SETRANGE_ = 0x0401;  // lParam min | max << 16; answers the same for the old
inline constexpr uint32_t PBM_SETPOS_ = 0x0402;    // wParam the position
inline constexpr uint32_t PBM_DELTAPOS_ = 0x0403;  // wParam what to add
inline constexpr uint32_t PBM_SETSTEP_ = 0x0404;   // wParam the step
inline constexpr uint32_t PBM_STEPIT_ = 0x0405;
inline constexpr uint32_t PBM_SETRANGE32_ = 0x0406;  // wParam min, lParam max
inline constexpr uint32_t PBM_GETRANGE_ = 0x0407;    // wParam true: the minimum, else the maximum
inline constexpr uint32_t PBM_GETPOS_ = 0x0408;
}  // namespace win32

inline constexpr const char16_t* kProgressClass = u"msctls_progress32";

// InitCommonControlsEx: registers the classes of `classes` that the window system has
// (ICC_PROGRESS_CLASS_); false when none of them is known.
bool initCommonControlsEx(uint32_t classes);

}  // namespace pal
