// The system's rich edit class "RichEdit20W", registered by the window system itself, and the
// built-in "RICHED20.DLL" that a caller loads to know the class is there.
//
// It is the "Edit" box (PalGuiControls.h) with what rich edit adds to it here:
// - EM_SETBKGNDCOLOR_: wParam non-zero: the system window colour, else lParam the colour of its
//   ground; answers the previous colour.
// - EM_SETEVENTMASK_: lParam the ENM_ notifications wanted; answers the previous mask
//   (EM_GETEVENTMASK_ reads it). The mask starts empty: without ENM_CHANGE_ a change sends no
//   EN_CHANGE_, as rich edit does.
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t EM_GETEVENTMASK_ = 0x043B;
inline constexpr uint32_t EM_SETBKGNDCOLOR_ = 0x0443;
inline constexpr uint32_t EM_SETEVENTMASK_ = 0x0445;
inline constexpr uint32_t ENM_CHANGE_ = 0x00000001;
}  // namespace win32

inline constexpr const char16_t* kRichEditClass = u"RichEdit20W";

}  // namespace pal
