#include "sessioncontrol/core/CoreAssert.h"

#include <cstdlib>

#include "pal/exception/PalException.h"
#include "runtime/core/ZTString.h"
#include "runtime/crash/ZTDebug.h"

void coreCallerError(const char16_t* file, int32_t line, const char* function) {
  ztAssertFailed(ztMakeLocation(function, file, line).c_str());
  pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
  // A handler that continues a non-continuable exception gets no second chance.
  std::abort();
}
