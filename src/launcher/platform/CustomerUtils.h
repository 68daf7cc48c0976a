// Small utilities of the customer side that the launcher, the launcher UI and session control
// share.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace CustomerUtils {

// Milliseconds since the last local input on the user's display ($DISPLAY). 2018 when the display
// cannot tell (no display, or no screen-saver extension to ask).
ZTResult getLastInputInfo(int64_t& ms);

}  // namespace CustomerUtils
