// ZTDrawingWin32: the fills the capture engine needs (letter-box margins, uncovered tile parts,
// cloak colours), drawn straight into the image memory. The colour is written as the pixel value
// in the image's depth (its low bytes), so 0 is black at every depth.
#pragma once

#include <cstdint>

#include "capture/image/ZTImage.h"

class ZTRegion;

class ZTDrawingWin32 {
 public:
  static ZTResult fillRect(ZTImage* image, const ZTRect& rect, uint32_t color);
  static ZTResult fillImage(ZTImage* image, uint32_t color);
  // Every rectangle of the region, clipped to the image.
  static ZTResult fillRegion(ZTImage* image, const ZTRegion* region, uint32_t color);
};
