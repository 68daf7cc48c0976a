/*
 * Connects channel sends and receives to the routing side. A send updates the active set, builds
 * an epoch and its carrier, protects and pushes them, then wakes the scheduler. A receive takes a
 * queued routing event or pulls new ones, and epochPath() or packetPath() turns it into an
 * application event. Since one call hands out one event, further packets of an epoch go back into
 * the queue and pass through packetPath() on a later call.
 */
#include "session/mcapi/ChannelAdaptors.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"

namespace comm::mcapi::adapt {

using logging::logResult;

namespace {

// Unlike a plain overwrite, this keeps the earliest failure, whatever follows it.
ZTResult keepFirst(const ZTResult& first, const ZTResult& next) { return first.isError() ? first : next; }

}  // namespace

SendAdaptor::SendAdaptor(types::ChannelUUId channel, DeliveryFlags flags, IChannelRouting& routing,
                         SecurityAdaptor& security, PacketStore& store)
    : channel_(channel),
      flags_(flags),
      routing_(routing),
      security_(security),
      store_(store),
      tag_(ZTString::formatFromString(u"SendAdaptor[%d:%d]::", channel.author, channel.channel)) {}

// Looks up each added packet in the store and puts it, or its protected copy, into the carrier. A
// missing packet ends the loop at once, while a failed protection lets it go on with the packet as
// stored. The carrier must therefore not be published after an error; sendMulticast() returns
// before that.
ZTResult SendAdaptor::fulfill(const IdSet& added, EpochCarrier& carrier, bool secure) {
  const int32_t own = routing_.ownParticipantId();
  ZTResult result = ZTError::eNoError;
  for (int32_t id : added) {
    std::shared_ptr<const Packet> packet = store_.find(own, id);
    if (!packet) {
      result = ZTError::eBadParameter;
      break;
    }
    if (secure) {
      std::shared_ptr<Packet> protectedCopy;
      const ZTResult r = security_.protectPacket(channel_, *packet, protectedCopy);
      result = keepFirst(result, r);
      if (!r.isError()) packet = protectedCopy;
    }
    carrier.addPacket(packet);
  }
  if (result.isError()) logResult(result, ZTLogLevel::eError, tag_, u"_fulfill: unable to fulfill packet(s)");
  return result;
}

// The epoch is protected before the carrier that was built on it is sent; if protection fails,
// nothing is sent.
ZTResult SendAdaptor::publish(const std::shared_ptr<Epoch>& epoch, EpochCarrier& carrier, bool secure) {
  ZTResult r = secure ? security_.protectEpoch(channel_, *epoch) : ZTResult(ZTError::eNoError);
  if (!r.isError()) r = routing_.sendEpoch(carrier);
  return r;
}

// A failure is only logged, because the send has its own result by then.
void SendAdaptor::notifyScheduler() {
  const ZTResult r = routing_.notify();
  if (r.isError()) logResult(r, ZTLogLevel::eError, tag_, u"_notify: failed to notify the scheduler");
}

ZTResult SendAdaptor::sendMulticast(const IdSet& added, const IdSet& removed, bool secure, int32_t& epochNumber) {
  // Removed ids join the announced set, which is then cut down to the packets still live in the
  // store, so it does not collect ids for ever. With an empty active set the step is skipped.
  if (!active_.empty()) {
    IdSet grown;
    IdSet::setUnion(announced_, removed, grown);
    IdSet::setIntersection(grown, store_.ownLive(), announced_);
  }
  IdSet remaining;
  // Removal comes before adding, so an id in both sets ends up active. Active {1,2} with 1 removed
  // and 3 added becomes {2,3}.
  IdSet::setDifference(active_, removed, remaining);
  IdSet::setUnion(remaining, added, active_);
  ++counter_;
  auto epoch = std::shared_ptr<Epoch>(new (std::nothrow) Epoch(counter_, routing_.ownParticipantId(), routing_.nowMs(),
                                                               0, active_, announced_));
  if (!epoch) return ZTError::eNoMemory;
  EpochCarrier carrier(channel_, epoch);
  ZTResult r = fulfill(added, carrier, secure);
  // The new active set and the counter stay as they are after this failure, and epochNumber is not
  // written. A failed push further down does write it.
  if (r.isError()) return r;
  IdSet seen;
  IdSet::setUnion(announced_, epoch->active(), seen);
  IdSet::setUnion(seen, epoch->retired(), announced_);
  r = publish(epoch, carrier, secure);
  if (r.isError()) logResult(r, ZTLogLevel::eError, tag_, u"sendMulticast: failed to send packets");
  epochNumber = epoch->number();
  notifyScheduler();
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

ZTResult SendAdaptor::createPacket(int32_t slot, const ZTMemBlockPtr& data, bool secure,
                                   std::shared_ptr<const Packet>& out) {
  // The id is taken before anything can fail, so a failed send leaves a gap in the ids.
  const int32_t id = store_.takeNextId();
  auto packet = std::make_shared<Packet>(id, routing_.ownParticipantId(), data);
  ZTResult r = ZTError::eNoError;
  if (secure) {
    std::shared_ptr<Packet> protectedCopy;
    r = security_.protectSlottedPacket(channel_, slot, *packet, protectedCopy);
    if (!r.isError()) packet = protectedCopy;
  }
  // The prefix is put in front of the already protected bytes, so a receiver can read the slot
  // before it unprotects the payload. Empty data gives a packet of just the prefix.
  if (!r.isError() && flags_.slotPrefix()) {
    auto prefixed = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(prefixed);
    r = writer.writeInt32(slot);
    if (!r.isError() && packet->data() && packet->data()->size())
      r = writer.writeBytes(packet->data()->data(), packet->data()->size());
    // Id, author and spi carry over, as the receiver rebuilds the inner packet from them.
    if (!r.isError()) packet = std::make_shared<Packet>(id, packet->author(), prefixed, packet->spi());
  }
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag_, u"_createPacket: unable to create packet for slot %d", slot);
    return r;
  }
  out = packet;
  return r;
}

ZTResult SendAdaptor::sendSlotted(int32_t slot, const ZTMemBlockPtr& data, bool secure, int32_t& epochNumber) {
  std::shared_ptr<const Packet> packet;
  ZTResult r = createPacket(slot, data, secure, packet);
  if (r.isError()) return r;
  // The new packet replaces its slot's previous one in the active set: ids 1, 2 and 3 sent on
  // slots 0, 1 and 0 leave {2,3}.
  slots_.raise(slot, packet->id());
  active_ = slots_.values();
  ++counter_;
  auto epoch = std::shared_ptr<Epoch>(
      new (std::nothrow) Epoch(counter_, routing_.ownParticipantId(), routing_.nowMs(), 0, active_, IdSet()));
  if (!epoch) return ZTError::eNoMemory;
  EpochCarrier carrier(channel_, epoch);
  carrier.addPacket(packet);
  r = publish(epoch, carrier, secure);
  if (r.isError()) {
    logResult(r, ZTLogLevel::eError, tag_, u"sendSlotted: failed to send epoch %d over on slot %d", epoch->number(), slot);
    return r;
  }
  epochNumber = epoch->number();
  notifyScheduler();
  return ZTError::eNoError;
}

ReceiveAdaptor::ReceiveAdaptor(IChannelRouting& routing, SecurityAdaptor& security, PacketStore& store)
    : routing_(routing), security_(security), store_(store), tag_(u"ReceiveAdaptor::") {}

// Takes the oldest queued event of any of the channels and leaves the order of the others
// unchanged.
bool ReceiveAdaptor::takeQueued(const std::vector<types::ChannelUUId>& channels, RoutingEvent& out) {
  auto at = std::find_if(queue_.begin(), queue_.end(), [&](const RoutingEvent& e) {
    return std::find(channels.begin(), channels.end(), e.channel) != channels.end();
  });
  if (at == queue_.end()) return false;
  out = std::move(*at);
  queue_.erase(at);
  return true;
}

// The marks in slots_ stay, so packets already seen on a slot still count as old afterwards.
void ReceiveAdaptor::dropQueued(const types::ChannelUUId& channel) {
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const RoutingEvent& e) { return e.channel == channel; }),
               queue_.end());
}

// Asks every channel, in sorted order, even after one has failed. The first event is answered and
// the rest are queued. A routing failure is logged, but the answer depends only on whether any
// event came.
ZTResult ReceiveAdaptor::pullEvents(const std::vector<types::ChannelUUId>& channels, RoutingEvent& out) {
  std::vector<types::ChannelUUId> sorted(channels);
  std::sort(sorted.begin(), sorted.end());
  std::vector<RoutingEvent> pulled;
  ZTResult first = ZTError::eNoError;
  for (const types::ChannelUUId& channel : sorted) first = keepFirst(first, routing_.receive(channel, pulled));
  if (first.isError()) logResult(first, ZTLogLevel::eError, tag_, u"_pullEvent: error pulling events from routing engine");
  if (pulled.empty()) return ZTError::eIncomplete;
  out = std::move(pulled.front());
  for (size_t i = 1; i < pulled.size(); ++i) queue_.push_back(std::move(pulled[i]));
  return ZTError::eNoError;
}

ZTResult ReceiveAdaptor::receiveEvent(const std::vector<types::ChannelUUId>& channels,
                                      std::shared_ptr<MReceiveEvent>& event, bool secure) {
  event.reset();
  if (channels.empty()) return ZTError::eIncomplete;
  // A routing event that makes no application event (every packet stale) gives way to the next.
  while (!event) {
    RoutingEvent routed;
    if (!takeQueued(channels, routed)) {
      const ZTResult pulled = pullEvents(channels, routed);
      if (pulled.isError()) return pulled;
    }
    // Stands for an event of another kind, or one without its carrier or packet.
    ZTResult r = ZTError::eInvalidType;
    if (routed.kind == RoutingEvent::eEpoch && routed.carrier) {
      r = epochPath(routed, event, secure);
    } else if (routed.kind == RoutingEvent::ePacket && routed.packet) {
      DeliveryFlags flags;
      r = routing_.deliveryFlags(routed.channel, flags);
      if (!r.isError()) r = packetPath(routed.channel, routed.packet, flags, event, secure);
    }
    if (r.isError()) {
      logResult(r, ZTLogLevel::eError, tag_, u"receiveEvent: failed to handle event[%d] over channel [%d:%d]",
                routed.kind, routed.channel.author, routed.channel.channel);
      event.reset();
      return r;
    }
  }
  return ZTError::eNoError;
}

// Without a prefix every packet counts as slot 0.
bool ReceiveAdaptor::slotOf(const Packet& packet, bool prefixed, int32_t& slot) {
  slot = 0;
  if (!prefixed) return true;
  if (!packet.data() || packet.data()->size() < 4) return false;
  ZTMemReader reader(packet.data());
  return !reader.readInt32(slot).isError();
}

ZTResult ReceiveAdaptor::epochPath(const RoutingEvent& routed, std::shared_ptr<MReceiveEvent>& event, bool secure) {
  const EpochCarrier& carrier = *routed.carrier;
  const types::ChannelUUId& channel = routed.channel;
  // Checked before anything from the carrier reaches the queue, the store or the slot marks.
  if (secure) {
    const ZTResult checked = security_.processEpoch(carrier);
    if (checked.isError()) return checked;
  }
  DeliveryFlags flags;
  ZTResult r = routing_.deliveryFlags(channel, flags);
  if (r.isError()) return r;
  const auto& epoch = carrier.epoch();
  if (flags.epochDelivery()) {
    if (flags.packetEvents()) {
      std::vector<std::shared_ptr<const Packet>> packets(carrier.packets());
      if (flags.descendingEvents()) std::reverse(packets.begin(), packets.end());
      for (const auto& packet : packets) {
        // Tested before the hold() below is given these packets, while the store can still tell
        // new ones from known ones. The queued packets follow the epoch event, which this call
        // answers itself.
        if (!store_.find(packet->author(), packet->id())) queue_.push_back({RoutingEvent::ePacket, channel, nullptr, packet});
      }
    }
    // A delta reports what changed since the epoch before it; a full epoch its whole active set.
    if (const auto& delta = carrier.delta())
      event = std::make_shared<MEpochEvent>(channel, epoch->number(), delta->activeChanges().second,
                                            delta->activeChanges().first);
    else
      event = std::make_shared<MEpochEvent>(channel, epoch->number(), IdSet(), epoch->active());
    // Keeps the epoch and its packets in the store under this channel.
    store_.hold(channel, epoch, carrier.packets());
    return ZTError::eNoError;
  }
  // Only d1 = 0 with d0 = 1 means no prefix; epoch channels have already returned above.
  const bool prefixed = !(flags.d1 == 0 && flags.d0 == 1);
  bool first = true;
  for (const auto& packet : carrier.packets()) {
    int32_t slot = 0;
    if (!slotOf(*packet, prefixed, slot)) continue;
    // Marks are kept per channel and author, and raised before delivery. Ids 5, 4, 7 on one slot
    // let 5 and 7 through and drop 4. If nothing passes, event stays null and receiveEvent() goes
    // on to the next routing event.
    if (!slots_[{channel, packet->author()}].raise(slot, packet->id())) continue;
    if (first) {
      first = false;
      r = packetPath(channel, packet, flags, event, secure);
      if (r.isError()) return r;
    } else if (!store_.find(packet->author(), packet->id())) {
      queue_.push_back({RoutingEvent::ePacket, channel, nullptr, packet});
    }
  }
  return ZTError::eNoError;
}

ZTResult ReceiveAdaptor::packetPath(const types::ChannelUUId& channel, const std::shared_ptr<const Packet>& packet,
                                    const DeliveryFlags& flags, std::shared_ptr<MReceiveEvent>& event, bool secure) {
  if (flags.epochDelivery()) {
    // Stored first, because the event carries only the packet's id, not its data.
    store_.store(packet);
    event = std::make_shared<MNewPacketEvent>(channel, packet->id());
    return ZTError::eNoError;
  }
  if (flags.d1 == 0 && flags.d0 == 1) {
    auto data = packet->data();
    if (secure) {
      auto plain = std::make_shared<ZTMemBlock>();
      const ZTResult r = security_.processSlotted(channel, 0, *packet, *plain);
      if (r.isError()) return r;
      data = plain;
    }
    // Missing data becomes an empty block, so the event has a block either way.
    event = std::make_shared<MPacketEvent>(channel, packet->author(), data ? data : std::make_shared<ZTMemBlock>());
    return ZTError::eNoError;
  }
  int32_t slot = 0;
  if (!slotOf(*packet, true, slot)) return ZTError::eBadFormat;
  // slotOf() has made sure of at least 4 bytes, so the subtraction cannot wrap: 10 bytes leave a
  // payload of 6, and 4 leave an empty one.
  auto payload = std::make_shared<ZTMemBlock>(packet->data()->data() + 4, packet->data()->size() - 4);
  if (secure) {
    // createPacket() protects before it adds the prefix, so the check needs the packet without it,
    // under the same id, author and spi.
    const Packet inner(packet->id(), packet->author(), payload, packet->spi());
    auto plain = std::make_shared<ZTMemBlock>();
    const ZTResult r = security_.processSlotted(channel, slot, inner, *plain);
    if (r.isError()) return r;
    payload = plain;
  }
  event = std::make_shared<MSlottedPacketEvent>(channel, packet->author(), slot, payload);
  return ZTError::eNoError;
}

}  // namespace comm::mcapi::adapt
