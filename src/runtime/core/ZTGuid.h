// New unique identifiers for the runtime.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"
#include "runtime/core/ZTResult.h"

// eNoError; ZTError::eIncomplete ("Local GUID only") when the GUID is unique to this machine
// only (it is still filled); ZTError::eNotFound ("Failed to create GUID") otherwise.
ZTResult ztCreateGuid(pal::GUID* guid);
// The result for a status of the system's GUID generator.
ZTResult ztGuidResult(uint32_t status);
