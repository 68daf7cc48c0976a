// Ids of the objects that cross processes. Every identified object, local or proxy, takes an id
// from one process-wide counter; across the system an object is known by (process id, object id).
#pragma once

#include <cstdint>

// The next id: the counter starts at -1 and goes down, so the first object gets -2. Ids are
// negative and unique within the process; any thread may ask.
int32_t rpcNewObjectId();
// The running process's id, as the identity keys carry it.
int32_t rpcCurrentProcessId();

// The 64-bit key the live-object registries use: the process id in the high half, the object id
// as an unsigned 32-bit value in the low half.
constexpr uint64_t rpcIdentityKey(int32_t processId, int32_t objectId) {
  return (uint64_t{static_cast<uint32_t>(processId)} << 32) | static_cast<uint32_t>(objectId);
}
