// The system's static control class "Static" (registered by the window system itself): a label
// that paints its window text, or with SS_ICON_ the icon set with STM_SETICON_ at its top-left
// corner at the icon's own size, over the button-face colour. With SS_OWNERDRAW_ it paints nothing
// itself: its parent draws it on WM_DRAWITEM_ (ODT_STATIC_, ODA_DRAWENTIRE_, the client area).
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t SS_LEFT_ = 0x0000;
inline constexpr uint32_t SS_CENTER_ = 0x0001;
inline constexpr uint32_t SS_RIGHT_ = 0x0002;
inline constexpr uint32_t SS_ICON_ = 0x0003;
inline constexpr uint32_t SS_OWNERDRAW_ = 0x000D;
inline constexpr uint32_t SS_TYPEMASK_ = 0x001F;
inline constexpr uint32_t ODT_STATIC_ = 5;
// STM_SETICON_: wParam the icon (not owned; 0: none), the answer the previous one, and the
// control repaints. STM_GETICON_ answers the icon.
inline constexpr uint32_t STM_SETICON_ = 0x0170;
inline constexpr uint32_t STM_GETICON_ = 0x0171;
}  // namespace win32

inline constexpr const char16_t* kStaticClass = u"Static";

}  // namespace pal
