// New unique identifiers.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"

namespace pal {

// A random (version 4) GUID from the kernel's random source. 0 on success, else the Win32 error
// number (the GUID is then left alone).
uint32_t createGuid(GUID& guid);

}  // namespace pal
