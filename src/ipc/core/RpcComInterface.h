// What the holders and object bases need to know of a component-object interface: its id. Every
// inter-process interface T declares `static constexpr pal::GUID kIid`; the base IUnknown answers
// IID_IUnknown.
#pragma once

#include <cstring>
#include <type_traits>

#include "pal/PalTypes.h"
#include "pal/PalUnknown.h"

// Byte-for-byte equality of two 16-byte ids.
inline bool IsEqualGUID(const pal::GUID& a, const pal::GUID& b) { return std::memcmp(&a, &b, sizeof(pal::GUID)) == 0; }

template <class T>
constexpr const pal::GUID& rpcIidOf() {
  if constexpr (std::is_same_v<T, pal::IUnknown>) {
    return pal::IID_IUnknown_;
  } else {
    return T::kIid;
  }
}
