/*
 * Checks a channel descriptor, takes its full epoch as the reference, and then admits packets
 * against that epoch. Lookup and insertion both use binary search, so they depend on the entries
 * staying sorted by id.
 */
#include "session/base/SetSync.h"

#include <algorithm>
#include <new>

namespace comm::session::mcast {

ZTResult SetSync::create(const types::ChannelUUId& channel,
                         const std::shared_ptr<const mcapi::ChannelRecord>& descriptor, std::shared_ptr<SetSync>& out) {
  // Cleared before any check, so that each early return leaves the caller with an empty pointer.
  out.reset();
  if (!descriptor) return ZTError::eNullPointer;
  std::shared_ptr<const mcapi::Epoch> reference;
  std::shared_ptr<const mcapi::ChannelRecord> kept;
  switch (descriptor->typeId()) {
    case mcapi::RecordType::eEpoch:
      reference = std::static_pointer_cast<const mcapi::Epoch>(descriptor);
      break;
    case mcapi::RecordType::eEpochDelta:
      // The type id is what makes this unchecked cast valid. The delta itself is kept as well,
      // because the reference holds just its epoch.
      reference = static_cast<const mcapi::EpochDelta&>(*descriptor).epoch();
      if (!reference) return ZTError::eBadParameter;
      kept = descriptor;
      break;
    default:
      return ZTError::eBadParameter;
  }
  out = std::shared_ptr<SetSync>(new (std::nothrow) SetSync(channel, std::move(reference), std::move(kept)));
  return out ? ZTError::eNoError : ZTError::eNoMemory;
}

bool SetSync::offer(const std::shared_ptr<const mcapi::Packet>& packet) {
  if (!reference_ || !packet || reference_->author() != packet->author() ||
      !reference_->active().contains(packet->id()))
    return false;
  auto at = std::lower_bound(packets_.begin(), packets_.end(), packet->id(),
                             [](const Entry& e, int32_t id) { return e.first < id; });
  // A later packet with the same id is dropped, not swapped in.
  if (at != packets_.end() && at->first == packet->id()) return false;
  packets_.insert(at, Entry(packet->id(), packet));
  return true;
}

bool SetSync::offerAll(const std::vector<Entry>& entries) {
  bool any = false;
  // The offer stands left of the `||` on purpose: the other way round, short-circuiting would skip
  // every entry after the first one taken.
  for (const Entry& e : entries) any = offer(e.second) || any;
  return any;
}

ZTResult SetSync::find(int32_t id, std::shared_ptr<const mcapi::Packet>& out) const {
  out.reset();
  auto at = std::lower_bound(packets_.begin(), packets_.end(), id,
                             [](const Entry& e, int32_t value) { return e.first < value; });
  if (at == packets_.end() || at->first != id) return ZTError::eNotFound;
  out = at->second;
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
