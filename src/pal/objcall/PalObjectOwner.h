// Which process an object reached through the object calls lives in: the owner a proxy talks to,
// or this process for a local object. What a peer says about an object it hands over can be
// checked against it.
#pragma once

#include <cstdint>

#include "pal/objcall/PalUnknown.h"

namespace pal {

// 0 for no object.
int32_t objectOwner(IUnknown* object);
// The effective uid of that process; false for no object or when it cannot be read.
bool objectOwnerUid(IUnknown* object, uint32_t& uid);

}  // namespace pal
