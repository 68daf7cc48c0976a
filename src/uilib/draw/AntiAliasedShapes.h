// Anti-aliased rounded rectangles and elliptic arcs, blended pixel by pixel in the manner of Wu's
// line algorithm (two pixels per step, weighted by the curve's fraction).
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

// The edges with the selected pen, the corners (ellipses of cornerWidth × cornerHeight) as
// anti-aliased arcs of the colour. A rectangle too small for two corners gets the four arcs only.
void drawRoundRectAA(pal::DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                     int32_t cornerHeight, pal::Color color);
// Arcs of the ellipse within the box from startAngle to endAngle (degrees, clockwise on the
// screen from the right-hand point: 90 is the bottom).
void drawArcAA(int32_t right, int32_t bottom, int32_t top, pal::DcHandle dc, int32_t left, int32_t startAngle,
               int32_t endAngle, pal::Color color);

}  // namespace uilib
