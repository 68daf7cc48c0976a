// What the holders and object bases need to know of a component-object interface: its id, which
// every interface declares as `static constexpr pal::GUID kIid` (pal::iidOf).
#pragma once

#include <cstring>

#include "pal/base/PalTypes.h"
#include "pal/objcall/PalUnknown.h"

// Byte-for-byte equality of two 16-byte ids.
inline bool IsEqualGUID(const pal::GUID& a, const pal::GUID& b) { return std::memcmp(&a, &b, sizeof(pal::GUID)) == 0; }

template <class T>
constexpr const pal::GUID& rpcIidOf() {
  return pal::iidOf<T>();
}
