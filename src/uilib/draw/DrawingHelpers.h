// The toolkit's shared drawing helpers: interface scale factors, the HLS colour model and
// colour shading, and window regions made from bitmaps.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

int32_t scaleX(int32_t n);
int32_t scaleY(int32_t n);
double getScaleX();
double getScaleY();

// Packed HLS: hue in bits 0-7 (0-255 for 0-360 degrees), lightness 8-15, saturation 16-23.
uint32_t rgbToHls(pal::Color color);
pal::Color hlsToRgb(uint32_t hls);
// Lightness and saturation moved by the percentages (-100..100), hue kept.
pal::Color shadeColor(pal::Color color, int32_t lightnessPercent, int32_t saturationPercent);

// A region of the bitmap's pixels that are not exactly magenta; 0 for no bitmap.
pal::RegionHandle regionFromBitmap(pal::BitmapHandle bitmap);

}  // namespace uilib
