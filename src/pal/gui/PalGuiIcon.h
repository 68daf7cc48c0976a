// Icons: images with a mask (or per-pixel alpha) drawn over what lies beneath, made from bitmaps
// or loaded from a resource module, and the dotted focus rectangle.
//
// A resource module keeps its icons as PNG files in the folder named as its strings file with
// ".icons" in place of its extension: icon 101 of "ui.strings" is "ui.icons/101.png". A file
// "<id>-<w>x<h>.png" beside it is the same icon drawn for that size and is taken when that size
// is asked for; otherwise the one file is stretched.
//
// An icon keeps its own copy of its pixels; the bitmaps it was made from stay the caller's.
// Icons may be used from any thread.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/text/PalResources.h"

namespace pal {

using IconHandle = uint64_t;  // 0: none

namespace win32 {
inline constexpr uint32_t DI_MASK_ = 0x0001;
inline constexpr uint32_t DI_IMAGE_ = 0x0002;
inline constexpr uint32_t DI_NORMAL_ = 0x0003;
inline constexpr uint32_t DI_DEFAULTSIZE_ = 0x0008;
inline constexpr uint32_t LR_DEFAULTSIZE_ = 0x0040;
inline constexpr uint32_t LR_SHARED_ = 0x8000;
inline constexpr uint32_t ERROR_INVALID_ICON_HANDLE_ = 1402;
inline constexpr int32_t IDI_APPLICATION_ = 32512;
inline constexpr int32_t IDI_HAND_ = 32513;
inline constexpr int32_t IDI_QUESTION_ = 32514;
inline constexpr int32_t IDI_EXCLAMATION_ = 32515;
inline constexpr int32_t IDI_ASTERISK_ = 32516;
}  // namespace win32

// ICONINFO. The mask is monochrome: black where the colour shows, white where what lies beneath
// stays (there a colour pixel is XOR-ed onto it, so it is black in a well-made icon).
struct IconInfo {
  bool icon = true;  // false: a cursor; only the hot spot differs
  uint32_t hotspotX = 0;
  uint32_t hotspotY = 0;
  BitmapHandle mask = 0;
  BitmapHandle color = 0;
};

// CreateIconIndirect. Needs a colour bitmap (icons of the mask alone are not made:
// ERROR_INVALID_PARAMETER_) and a mask at least its size, or no mask: every pixel shows. A
// colour bitmap with a partly transparent pixel (alpha neither 0 nor 255) is drawn with its
// alpha and its mask is only used by DI_MASK_; alpha bytes of only 0 and 255 (what this system's
// drawing leaves in a fresh bitmap) mean no alpha, and the mask applies.
IconHandle createIconIndirect(const IconInfo& info);
// GetIconInfo: new bitmaps the caller deletes, a 32-bit top-down DIB section of the colours and
// a monochrome mask. The hot spot of an icon is its centre. ERROR_INVALID_ICON_HANDLE_ for none.
bool getIconInfo(IconHandle icon, IconInfo& out);
// The icon's own size; false for no icon.
bool getIconSize(IconHandle icon, Size& out);
// A shared icon stays (true) until the process ends.
bool destroyIcon(IconHandle icon);

// LoadImage of an IMAGE_ICON resource: the PNG's pixels and alpha, its mask black where alpha is
// not 0. cx, cy 0: the file's own size, or SM_CXICON_ × SM_CYICON_ with LR_DEFAULTSIZE_.
// LR_SHARED_ answers the same handle for the same module file, id and size each time. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND_ when the module has no such icon, ERROR_INVALID_DATA_ when the
// file is not a readable PNG.
IconHandle loadIconResource(const ResourceModule* module, uint32_t id, int32_t cx, int32_t cy, uint32_t flags);
// LoadIcon(NULL, IDI_APPLICATION_ .. IDI_ASTERISK_): the system's icons, SM_CXICON_ square,
// shared. Null with ERROR_RESOURCE_NAME_NOT_FOUND_ for other ids.
IconHandle loadSystemIcon(int32_t id);

// DrawIconEx at x, y in cx × cy (0 for both: the icon's own size, or SM_CXICON_ × SM_CYICON_
// with DI_DEFAULTSIZE_; the icon is stretched to other sizes, each pixel taken from the nearest).
// DI_MASK_ ANDs the mask onto the context, DI_IMAGE_ puts the colours (XOR-ed with the mask's
// part as well), DI_NORMAL_ both: an icon with alpha is blended by it instead. A brush fills the
// rectangle first (the flicker-free form). The animation step is not used. Drawing is clipped as
// all drawing is.
bool drawIconEx(DcHandle dc, int32_t x, int32_t y, IconHandle icon, int32_t cx, int32_t cy, uint32_t step,
                GdiObject brush, uint32_t flags);
inline bool drawIcon(DcHandle dc, int32_t x, int32_t y, IconHandle icon) {
  return drawIconEx(dc, x, y, icon, 0, 0, 0, 0, win32::DI_NORMAL_ | win32::DI_DEFAULTSIZE_);
}

// DrawFocusRect: inverts every other pixel of the rectangle's one-pixel outline (those whose
// device x + y is even), so drawing it twice gives back what was there.
bool drawFocusRect(DcHandle dc, const Rect& rect);

}  // namespace pal
