// Regions: sets of pixels stored as bands of non-overlapping rectangles (y-x sorted, as the
// combining operations leave them). A region handle is a drawing object, freed with deleteObject.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pal/gui/PalGuiTypes.h"

namespace pal {

namespace win32 {
inline constexpr int32_t ERROR_REGION_ = 0;  // ERROR, the failure answer of region functions
inline constexpr int32_t NULLREGION_ = 1;
inline constexpr int32_t SIMPLEREGION_ = 2;
inline constexpr int32_t COMPLEXREGION_ = 3;
inline constexpr int32_t RGN_AND_ = 1;
inline constexpr int32_t RGN_OR_ = 2;
inline constexpr int32_t RGN_XOR_ = 3;
inline constexpr int32_t RGN_DIFF_ = 4;
inline constexpr int32_t RGN_COPY_ = 5;
}  // namespace win32

RegionHandle createRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Corners are quarter ellipses of width × height (the whole box when larger), pixel rows kept
// whole, as Windows builds them.
RegionHandle createRoundRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                                int32_t height);
RegionHandle createEllipticRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The union of the rectangles (empty ones ignored).
RegionHandle createRegionFromRects(std::span<const Rect> rects);

// dest = a (mode) b; b unused for RGN_COPY_. Answers the kind of the result or ERROR_REGION_.
int32_t combineRgn(RegionHandle dest, RegionHandle a, RegionHandle b, int32_t mode);
bool setRectRgn(RegionHandle region, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t offsetRgn(RegionHandle region, int32_t dx, int32_t dy);
int32_t getRgnBox(RegionHandle region, Rect& out);
bool ptInRegion(RegionHandle region, int32_t x, int32_t y);
bool rectInRegion(RegionHandle region, const Rect& rect);  // any pixel in common
bool equalRgn(RegionHandle a, RegionHandle b);
// The rectangles, top band first, left to right.
std::vector<Rect> regionRects(RegionHandle region);

// Frees any drawing object; false with ERROR_INVALID_HANDLE_ for none and for a bitmap that is
// selected into a device context. Stock objects are never freed (true).
bool deleteObject(GdiObject object);

}  // namespace pal
