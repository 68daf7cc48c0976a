// The toolkit's shared drawing helpers: interface scale factors, the HLS colour model and
// colour shading, gradients, window regions made from bitmaps, plain lines, rectangles and
// text, and the standard interface font. Off-screen painting, scoped selections, bitmap blits
// and anti-aliased shapes have headers of their own beside this one.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "runtime/core/ZTString.h"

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

// A two-colour gradient through the image library's GradientFill, bound on the first call of the
// process (a failed binding is not tried again); without it the rectangle is filled with the end
// colour.
using GradientFillFunction = decltype(&pal::gradientFill);
void gradientFill(pal::DcHandle dc, const pal::Rect& rect, pal::Color start, pal::Color end, bool horizontal);
// The same with the function given (null: the fallback).
void gradientFillWith(GradientFillFunction function, pal::DcHandle dc, const pal::Rect& rect, pal::Color start,
                      pal::Color end, bool horizontal);

// A region of the bitmap's pixels that are not exactly magenta; 0 for no bitmap.
pal::RegionHandle regionFromBitmap(pal::BitmapHandle bitmap);

// With the context's selected pen and brush.
void drawLine(pal::DcHandle dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void drawRect(pal::DcHandle dc, const pal::Rect& rect);
int32_t drawText(pal::DcHandle dc, const ZTString& text, pal::Rect& rect, uint32_t format);

// The icon-title font with that height and weight, drawn with ClearType quality on Windows XP or
// later (antialiased before); 0 when the system font cannot be read.
pal::FontHandle createUIFont(int32_t height, int32_t weight);

}  // namespace uilib
