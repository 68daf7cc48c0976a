/*
 * Builds up the packets of an epoch carrier and maps a channel mode to its delivery bytes; the two
 * parts share no state.
 */
#include "session/base/EpochCarrier.h"

#include <algorithm>

namespace comm::mcapi {

bool EpochCarrier::addPacket(const std::shared_ptr<const Packet>& packet) {
  if (!packet || !epoch_ || packet->author() != epoch_->author() || !epoch_->active().contains(packet->id()))
    return false;
  // One search serves both the duplicate check and the insertion point, so the order holds without
  // sorting: with ids 3 and 7 carried, 5 goes in before 7.
  auto at = std::lower_bound(packets_.begin(), packets_.end(), packet->id(),
                             [](const std::shared_ptr<const Packet>& p, int32_t id) { return p->id() < id; });
  if (at != packets_.end() && (*at)->id() == packet->id()) return false;
  packets_.insert(at, packet);
  return true;
}

ZTResult DeliveryFlags::forMode(int32_t mode, DeliveryFlags& flags) {
  switch (mode) {
    case 1:
      flags = {0, 1, 1, 0};
      return ZTError::eNoError;
    case 2:
      flags = {0, 1, 0, 0};
      return ZTError::eNoError;
    case 3:
      flags = {0, 1, 0, 1};
      return ZTError::eNoError;
    case 5:
      flags = {1, 0, 1, 0};
      return ZTError::eNoError;
    case 6:
      flags = {1, 1, 1, 0};
      return ZTError::eNoError;
    // Mode 4 also ends here, and `flags` keeps what the caller had in it.
    default:
      return ZTError::eBadParameter;
  }
}

}  // namespace comm::mcapi
