// Helpers shared by the launcher's tests.
#pragma once

#include "runtime/core/ZTString.h"

namespace launchertest {

inline bool same(const ZTString& a, const char16_t* b) { return a.compare(b).getCode() == ZTStatus::eEqualTo; }

}  // namespace launchertest
