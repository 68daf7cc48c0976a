// ZTDrawingWin32: the fills the capture engine needs (letter-box margins, uncovered tile parts,
// cloak colours), drawn straight into the image memory, and text, lines and outlines drawn through
// the window system's painting. The colour is written as the pixel value in the image's depth (its
// low bytes), so 0 is black at every depth. Text, lines and outlines leave the background as it is
// and set every pixel they touch (antialiased edges included) to the colour.
#pragma once

#include <cstdint>

#include "capture/image/ZTImage.h"
#include "pal/gui/PalGuiTypes.h"

class ZTRegion;

class ZTDrawingWin32 {
 public:
  static ZTResult fillRect(ZTImage* image, const ZTRect& rect, uint32_t color);
  static ZTResult fillImage(ZTImage* image, uint32_t color);
  // Every rectangle of the region, clipped to the image.
  static ZTResult fillRegion(ZTImage* image, const ZTRegion* region, uint32_t color);
  // Horizontal alignment in the two low bits (1 right, 2 centred, else left), vertical in bits 2-3
  // (8 bottom, 12 centred on the rectangle's height alone, else top); clipped to `rect`.
  // `font` 0: the default font.
  static ZTResult drawText(ZTImage* image, const char16_t* text, pal::FontHandle font, const ZTRect& rect,
                           uint32_t color, uint32_t alignment);
  // One line with its top-left corner at (x, y).
  static ZTResult drawTextAt(ZTImage* image, const char16_t* text, pal::FontHandle font, int32_t x, int32_t y,
                             uint32_t color);
  // A one-pixel outline along the rectangle's inner border.
  static ZTResult drawRectangle(ZTImage* image, const ZTRect& rect, uint32_t color);
  // A one-pixel line; the end point is not drawn.
  static ZTResult drawLine(ZTImage* image, ZTPoint from, ZTPoint to, uint32_t color);
};
