// Helpers the kernel-object wrappers share.
#pragma once

#include <cstdint>
#include <string>

#include "pal/wait/PalHandle.h"
#include "pal/wait/PalNamedObjects.h"
#include "runtime/core/ZTString.h"

namespace ztsync {

// The object's display name from `name` and `scope`, stored in `displayName`; the UTF-8 kernel
// name in `kernelName`, empty for an unnamed object.
void buildNames(const char16_t* name, int32_t scope, ZTString& displayName, std::string& kernelName);

// Security mode 1 lets every account open the object; any other mode only its owner.
inline pal::NamedAccess namedAccess(int32_t securityMode) {
  return securityMode == 1 ? pal::NamedAccess::Everyone : pal::NamedAccess::Owner;
}

}  // namespace ztsync
