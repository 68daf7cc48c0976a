// What the served sides of the feature plug-ins share: a core's answer passed on with the side's
// own location added to a failure.
#pragma once

#include "runtime/core/ZTResult.h"

inline ZTResult sideForwarded(const ZTResult& r, const char16_t* file, int32_t line, const char* function) {
  return r.isError() ? ztResultAt(r, file, line, function) : r;
}
