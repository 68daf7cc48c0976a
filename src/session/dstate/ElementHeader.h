// The header every element packet on a state channel starts with (u16 each, big-endian):
// version (only from version 13 on), element kind, element count. A first u16 of 12 or less is
// the kind of the older form, whose version counts as 12.
#pragma once

#include <cstdint>

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace comm::session::mcast::dstate {

inline constexpr uint16_t kOldestElementVersion = 12;

// All three writes are tried; any failure answers 2025.
ZTResult writeElementHeader(ZTMemWriter& writer, uint16_t version, int32_t kind, uint16_t count);
// 2025, count 0, on a failed read or a kind other than `kind`.
ZTResult readElementHeader(ZTMemReader& reader, int32_t kind, uint32_t& count, uint16_t& version);

}  // namespace comm::session::mcast::dstate
