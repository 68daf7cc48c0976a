// The registry form of stored specs: the manual records (sub-keys "0000" to "0019" of the manual
// key), the last-good record of each protocol, and the migration of old last-good records.
#pragma once

#include <cstdint>
#include <functional>

#include "net/config/JConnRegistry.h"
#include "net/spec/ConnSpec.h"

namespace comm::dodiv {

// Reads one record: a manual one takes its port from "Host", a last-good one from "TargetPort".
// False when any check fails.
bool readStoredSpec(ZTRegistryEntry& entry, bool manual, ConnSpec& spec);

// The protocol's last-good record; false when there is none or it is invalid or for another
// protocol.
bool readLastGood(const JConnRegistry& registry, uint32_t protocol, ConnSpec& spec);
// Failures are not reported.
void writeLastGood(const JConnRegistry& registry, const ConnSpec& spec);

// The valid manual records of the protocol, source 1, in entry order: each is handed to
// `receiver`; without one the first found is returned in `first`. True when one was found.
bool readManual(const JConnRegistry& registry, int32_t protocol, const std::function<void(const ConnSpec&)>& receiver,
                ConnSpec* first);

// Entries "0000" and "0001" under the last-good key, read as manual records, become the
// last-good record of their protocol when it has none yet. The old entries stay.
void migrateOldLastGood(const JConnRegistry& registry);

}  // namespace comm::dodiv
