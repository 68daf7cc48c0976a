// What the two-process binding tests and their child agree on.
#pragma once

#include "pal/base/PalTypes.h"

namespace ipctest {

// An interface id whose factories only the child registers.
// {3C7E0AF0-5B2D-4E61-9A0F-1D2C3B4A5E01}
inline constexpr pal::GUID kChildOnlyId = {0x3C7E0AF0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};

}  // namespace ipctest
