// EpochCarrier: one epoch of a channel with the packets it makes newly available, as it travels
// through the routing engine. DeliveryFlags: the four bytes a routing channel carries that say
// how a receiver delivers the channel's traffic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "session/base/ChannelRecords.h"
#include "session/base/SessionIds.h"

namespace comm::mcapi {

class EpochCarrier {
 public:
  EpochCarrier(types::ChannelUUId channel, std::shared_ptr<const Epoch> epoch)
      : channel_(channel), epoch_(std::move(epoch)) {}
  // An epoch the routing engine handed over as a delta to the one before: `epoch` is the delta's
  // full epoch, and the receiver reports the delta's changes.
  EpochCarrier(types::ChannelUUId channel, std::shared_ptr<const Epoch> epoch, std::shared_ptr<const EpochDelta> delta)
      : channel_(channel), epoch_(std::move(epoch)), delta_(std::move(delta)) {}
  // False, leaving the carrier alone, for a packet of another author, one the epoch does not list
  // as active, or an id already carried.
  bool addPacket(const std::shared_ptr<const Packet>& packet);

  const types::ChannelUUId& channel() const { return channel_; }
  const std::shared_ptr<const Epoch>& epoch() const { return epoch_; }
  // Null unless the epoch arrived as a delta.
  const std::shared_ptr<const EpochDelta>& delta() const { return delta_; }
  // Ascending packet ids, one per id.
  const std::vector<std::shared_ptr<const Packet>>& packets() const { return packets_; }

 private:
  types::ChannelUUId channel_;
  std::shared_ptr<const Epoch> epoch_;
  std::shared_ptr<const EpochDelta> delta_;
  std::vector<std::shared_ptr<const Packet>> packets_;
};

struct DeliveryFlags {
  // The defaults stand when the routing engine has no channel of an id: epoch delivery.
  uint8_t d0 = 0;
  uint8_t d1 = 1;
  uint8_t d2 = 1;
  uint8_t d3 = 0;

  bool epochDelivery() const { return d0 == 0 && d1 == 1; }
  bool perPacket() const { return d0 == 1; }
  bool slotPrefix() const { return d0 == 1 && d1 == 1; }
  // On an epoch channel: whether each new packet of an epoch gets an event of its own.
  bool packetEvents() const { return epochDelivery() && d2 == 0; }
  bool descendingEvents() const { return d3 != 0; }
  friend bool operator==(const DeliveryFlags&, const DeliveryFlags&) = default;

  // Modes 1 to 3 (multicast), 5 (fan-in) and 6 (shared); 2005 for any other.
  static ZTResult forMode(int32_t mode, DeliveryFlags& flags);
};

}  // namespace comm::mcapi
