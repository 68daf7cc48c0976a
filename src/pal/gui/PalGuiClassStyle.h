// The style of a window's class (GetClassLongPtr / SetClassLongPtr with GCL_STYLE): changing it
// changes it for every window of the class, as on Windows.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"

namespace pal {

// 0 with ERROR_INVALID_WINDOW_HANDLE_ for no such window.
uint32_t getClassStyle(WindowHandle window);
// Answers the previous style; 0 with ERROR_INVALID_WINDOW_HANDLE_ for no such window.
uint32_t setClassStyle(WindowHandle window, uint32_t style);

}  // namespace pal
