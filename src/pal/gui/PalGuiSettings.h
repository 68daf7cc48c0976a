// The user's visual-effect settings (SystemParametersInfo): animations, shadows, fades, smooth
// scrolling, keyboard cues, dragging with contents, font smoothing and the wallpaper path. They
// are the window system's own values for this process, start as a desktop's usual defaults and
// are never written to a profile (the winIni flags are accepted and ignored). Nothing is drawn
// differently because of them.
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t SPI_SETDESKWALLPAPER_ = 0x0014;
inline constexpr uint32_t SPI_SETDRAGFULLWINDOWS_ = 0x0025;
inline constexpr uint32_t SPI_GETDRAGFULLWINDOWS_ = 0x0026;
inline constexpr uint32_t SPI_GETANIMATION_ = 0x0048;
inline constexpr uint32_t SPI_SETANIMATION_ = 0x0049;
inline constexpr uint32_t SPI_GETFONTSMOOTHING_ = 0x004A;
inline constexpr uint32_t SPI_SETFONTSMOOTHING_ = 0x004B;
inline constexpr uint32_t SPI_GETMOUSEHOVERTIME_ = 0x0066;
inline constexpr uint32_t SPI_GETDESKWALLPAPER_ = 0x0073;
inline constexpr uint32_t SPI_GETMENUANIMATION_ = 0x1002;
inline constexpr uint32_t SPI_SETMENUANIMATION_ = 0x1003;
inline constexpr uint32_t SPI_GETCOMBOBOXANIMATION_ = 0x1004;
inline constexpr uint32_t SPI_SETCOMBOBOXANIMATION_ = 0x1005;
inline constexpr uint32_t SPI_GETLISTBOXSMOOTHSCROLLING_ = 0x1006;
inline constexpr uint32_t SPI_SETLISTBOXSMOOTHSCROLLING_ = 0x1007;
inline constexpr uint32_t SPI_GETKEYBOARDCUES_ = 0x100A;
inline constexpr uint32_t SPI_SETKEYBOARDCUES_ = 0x100B;
inline constexpr uint32_t SPI_GETMENUFADE_ = 0x1012;
inline constexpr uint32_t SPI_SETMENUFADE_ = 0x1013;
inline constexpr uint32_t SPI_GETSELECTIONFADE_ = 0x1014;
inline constexpr uint32_t SPI_SETSELECTIONFADE_ = 0x1015;
inline constexpr uint32_t SPI_GETTOOLTIPANIMATION_ = 0x1016;
inline constexpr uint32_t SPI_SETTOOLTIPANIMATION_ = 0x1017;
inline constexpr uint32_t SPI_GETCURSORSHADOW_ = 0x101A;
inline constexpr uint32_t SPI_SETCURSORSHADOW_ = 0x101B;
inline constexpr uint32_t SPI_GETDROPSHADOW_ = 0x1024;
inline constexpr uint32_t SPI_SETDROPSHADOW_ = 0x1025;
inline constexpr uint32_t kMaxPath_ = 260;
}  // namespace win32

// ANIMATIONINFO.
struct AnimationInfo {
  uint32_t size = sizeof(AnimationInfo);  // 8
  int32_t minAnimate = 0;
};

// The GET actions write a 32-bit boolean (int32_t) to `pv`; SPI_GETANIMATION_ fills an
// AnimationInfo (uiParam and its size 8); SPI_GETDESKWALLPAPER_ copies the path, cut to fit and
// ended by a zero, into the char16_t buffer `pv` of uiParam characters; SPI_GETMOUSEHOVERTIME_
// writes a uint32_t. The SET actions of the effects from the menu animation on take the value as
// `pv` itself (nonzero: on); SPI_SETDRAGFULLWINDOWS_ and SPI_SETFONTSMOOTHING_ take it as
// uiParam; SPI_SETANIMATION_ reads an AnimationInfo; SPI_SETDESKWALLPAPER_ a zero-ended path
// (null or empty: none; at most kMaxPath_ - 1 characters are kept). False with
// ERROR_INVALID_PARAMETER_ for an unknown action, a null `pv` where one is read or written, or a
// wrong record size.
bool systemParametersInfo(uint32_t action, uint32_t uiParam, void* pv, uint32_t winIni);

}  // namespace pal
