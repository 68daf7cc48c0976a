// The core's caller errors: a precondition only a programming error can break. The location is
// logged at the critical level and the runtime's programming-error exception (0xE000000A) ends
// the process.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

[[noreturn]] void coreCallerError(const char16_t* file, int32_t line, const char* function);

// Stops the process unless `condition` holds.
#define CORE_REQUIRE(condition) \
  do {                          \
    if (!(condition)) coreCallerError(ZT_HERE); \
  } while (0)
