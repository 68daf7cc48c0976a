// Helpers the kernel-object wrappers share.
#pragma once

#include <cstdint>
#include <string>

#include "pal/wait/PalHandle.h"
#include "runtime/core/ZTString.h"

namespace ztsync {

// The object's display name from `name` and `scope`, stored in `displayName`; the UTF-8 kernel
// name in `kernelName`, empty for an unnamed object.
void buildNames(const char16_t* name, int32_t scope, ZTString& displayName, std::string& kernelName);

}  // namespace ztsync
