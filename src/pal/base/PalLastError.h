// The calling thread's last error, in Win32 numbering (the values in PalTypes.h).
//
// Layer calls that fail store their reason here before answering their failure value; calls that
// succeed leave it alone unless their contract says otherwise (creating a named object stores 0
// or ERROR_ALREADY_EXISTS_). The value is per thread and never shared.
#pragma once

#include <cstdint>

namespace pal {

uint32_t lastError();
void setLastError(uint32_t error);

}  // namespace pal
