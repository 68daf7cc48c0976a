// The frames of the viewer's busy indicator: bitmaps 13001 to 13012 of the resource library, or,
// where the library has not all of them, twelve frames drawn here (a ring of twelve dots, the
// brightest one step further round in each frame).
#pragma once

#include <cstdint>
#include <vector>

#include "uilib/spinner/SpinningProgress.h"

namespace viewerspinner {

inline constexpr uint16_t kFirstFrame = 13001;
inline constexpr int32_t kFrames = 12;
inline constexpr int32_t kDrawnSize = 22;

// Premultiplied top-down pixels (0xAARRGGBB) of drawn frame `frame` (0 to 11).
std::vector<uint32_t> drawnFrame(int32_t frame);
// Gives the spinner its twelve frames.
void addFrames(uilib::SpinningProgress& spinner);

}  // namespace viewerspinner
