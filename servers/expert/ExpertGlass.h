// Glass to glass during a session, for the benchmark of the demo's session: rectangles filled on
// the customer's X display (the expert stand-in as one more client of it), each timed from just
// before the fill until the expert's decoded view shows the new colour in the rectangle's middle.
#pragma once

#include <cstdint>
#include <string>

#include "ExpertScreen.h"

namespace expert {

// An untimed fill, then `changes` timed fills on `display`, 100 ms apart; empty when all showed,
// else why not. `said` gets the p50, p90, p99 and largest latency in milliseconds.
std::string measureGlass(ScreenView& view, const std::string& display, int32_t changes, std::string& said);

}  // namespace expert
