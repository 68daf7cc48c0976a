// Bitmap resources, the system's own bitmaps and DrawState.
//
// A resource module (pal/text/PalResources.h) keeps its bitmaps as PNG files beside its strings
// file, in the folder named as that file with ".bitmaps" in place of its extension: bitmap 12 of
// "ui.strings" is "ui.bitmaps/12.png". A module made from text has no bitmaps.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/text/PalResources.h"

namespace pal {

namespace win32 {
inline constexpr int32_t OBM_MNARROW_ = 32739;
inline constexpr int32_t OBM_CHECK_ = 32760;
inline constexpr uint32_t DST_BITMAP_ = 0x0004;
inline constexpr uint32_t DSS_NORMAL_ = 0x0000;
inline constexpr uint32_t DSS_DISABLED_ = 0x0020;
inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND_ = 1814;
}  // namespace win32

// The module's bitmap as LoadImage makes a DIB section of a 32-bit resource: a bottom-up 32-bit
// DIB holding the file's colours and its straight (not premultiplied) alpha, 255 where the file
// has none. cx and cy (0: the file's own) stretch it. Null with ERROR_RESOURCE_NAME_NOT_FOUND_
// when the module has no such bitmap, ERROR_INVALID_DATA_ when the file is not a readable PNG.
BitmapHandle loadBitmapResource(const ResourceModule* module, uint32_t id, int32_t cx, int32_t cy);

// The bitmap's pixels as a 32-bit DIB of the header's orientation (rows start .. start + lines
// counted from the bottom, as GetDIBits counts them, for either orientation); answers the rows
// copied, 0 with ERROR_INVALID_PARAMETER_ for a header that is not 32-bit or does not match the
// bitmap's width. Monochrome bitmaps read as black and white.
int32_t getDIBits(DcHandle dc, BitmapHandle bitmap, uint32_t start, uint32_t lines, void* bits,
                  const DibHeader& header);
// The reverse: writes rows of a 32-bit DIB into the bitmap.
int32_t setDIBits(DcHandle dc, BitmapHandle bitmap, uint32_t start, uint32_t lines, const void* bits,
                  const DibHeader& header);
// CreateDIBitmap: a bitmap like the context's (32 bits) of the header's size, filled from `bits`
// when `init` is set.
BitmapHandle createDIBitmap(DcHandle dc, const DibHeader& header, bool init, const void* bits);

// A system bitmap: OBM_CHECK_ (a check mark) or OBM_MNARROW_ (the submenu arrow, a triangle
// pointing right), monochrome, SM_CXMENUCHECK_ × SM_CYMENUCHECK_ pixels, black on white. Null
// with ERROR_RESOURCE_NAME_NOT_FOUND_ for others.
BitmapHandle loadOemBitmap(int32_t id);

// DrawState of a DST_BITMAP_ image at x, y (cx, cy 0: the bitmap's size). DSS_NORMAL_ copies it
// (a monochrome one in the context's text and background colours); DSS_DISABLED_ embosses its
// dark pixels, COLOR_BTNHIGHLIGHT_ one pixel down and right under COLOR_BTNSHADOW_, and leaves
// the others untouched. The brush is not used.
bool drawState(DcHandle dc, GdiObject brush, BitmapHandle bitmap, int32_t x, int32_t y, int32_t cx, int32_t cy,
               uint32_t flags);

}  // namespace pal
