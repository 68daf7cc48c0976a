// Per-pixel-alpha drawing of the toolkit's window-less elements.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

class GraphicControl {
 public:
  // Fades a mirrored 32-bit image (stored rows, row 0 the lowest as displayed) into the alpha of
  // a reflection: rows below h + 1 - h/2 transparent, the others alpha = low byte of
  // trunc(255 * r / (h/2)), colours premultiplied by it; pixels of value 0 stay 0.
  static void fadeReflection(uint32_t* bits, int32_t width, int32_t height);
  // Blends a premultiplied 32-bit bitmap at its own size.
  static bool drawAlphaBitmap(pal::DcHandle dc, int32_t x, int32_t y, pal::BitmapHandle bitmap, uint8_t alpha);
  // A fading mirror image of the bitmap, stretched to the rectangle.
  static bool drawAlphaReflection(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                  pal::BitmapHandle bitmap, uint8_t alpha);
};

}  // namespace uilib
