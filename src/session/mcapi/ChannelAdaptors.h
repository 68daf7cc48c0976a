// The send and receive adaptors between a session's channel objects and its user peer in the
// routing engine, and the slot table they both keep.
//
// A SendAdaptor belongs to one sending channel: every send makes exactly one epoch (numbered from
// 1), gathers its packets into one carrier, has them protected when asked and pushes the carrier
// once. The ReceiveAdaptor, one per session, pulls the routing events of the channels asked
// about, checks them when asked, and turns each into one receive event: whole epochs (kind 1,
// with a kind-2 event per new packet unless D2 is set) on epoch channels, single packets (kind 3,
// or kind 5 with a slot prefix) on per-packet channels, dropping packets that are not newer than
// the last one of their author on their slot. Events pulled beyond the first wait in a queue.
// Both run only under the session's guard.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "comm/logging/LogTag.h"
#include "session/base/EpochCarrier.h"
#include "session/base/SetHelpers.h"
#include "session/mcapi/MReceiveEvent.h"
#include "session/mcapi/PacketStore.h"
#include "session/mcast/RoutingTypes.h"
#include "session/security/SecurityAdaptor.h"

namespace comm::mcapi::adapt {

// What the adaptors need of the session's routing side (the user peer, the engine, the agent).
class IChannelRouting {
 public:
  virtual ~IChannelRouting() = default;
  virtual int32_t ownParticipantId() const = 0;
  virtual ZTResult sendEpoch(const EpochCarrier& carrier) = 0;
  virtual ZTResult receive(const types::ChannelUUId& channel, std::vector<routing::mcast::RoutingEvent>& out) = 0;
  // The session let go of everything it received on the channel: what was handed is forgotten,
  // so that the channel's current epoch is handed whole again.
  virtual ZTResult forgetHanded(const types::ChannelUUId& channel) = 0;
  // Fails when the engine has no channel of the id.
  virtual ZTResult deliveryFlags(const types::ChannelUUId& channel, DeliveryFlags& flags) = 0;
  // Wakes the agent's scheduler so that a pushed carrier goes out in its next quantum.
  virtual ZTResult notify() = 0;
  // The main comm clock in ms.
  virtual int64_t nowMs() = 0;
};

// The newest packet id per slot and the set of those ids: raise() is false (nothing changed) for
// id 0 or an id not newer than the slot's.
using SlotTable = ::comm::session::mcast::HighWaterMarks;

class SendAdaptor {
 public:
  SendAdaptor(types::ChannelUUId channel, DeliveryFlags flags, IChannelRouting& routing, SecurityAdaptor& security,
              PacketStore& store);
  // One epoch adding `added` and removing `removed`; 2005 for an own packet the store lacks. A
  // failed protection or push is answered (the epoch number is still used up).
  ZTResult sendMulticast(const IdSet& added, const IdSet& removed, bool secure, int32_t& epoch);
  // One epoch whose active set is the latest packet of every slot.
  ZTResult sendSlotted(int32_t slot, const ZTMemBlockPtr& data, bool secure, int32_t& epoch);
  const IdSet& activeSet() const { return active_; }
  int32_t epochCounter() const { return counter_; }

 private:
  ZTResult fulfill(const IdSet& added, EpochCarrier& carrier, bool secure);
  ZTResult createPacket(int32_t slot, const ZTMemBlockPtr& data, bool secure, std::shared_ptr<const Packet>& out);
  ZTResult publish(const std::shared_ptr<Epoch>& epoch, EpochCarrier& carrier, bool secure);
  void notifyScheduler();

  types::ChannelUUId channel_;
  DeliveryFlags flags_;
  IChannelRouting& routing_;
  SecurityAdaptor& security_;
  PacketStore& store_;
  IdSet active_;
  IdSet announced_;
  SlotTable slots_;
  int32_t counter_ = 0;
  logging::SimpleTag tag_;
};

class ReceiveAdaptor {
 public:
  ReceiveAdaptor(IChannelRouting& routing, SecurityAdaptor& security, PacketStore& store);
  // 2000 with an event, 2013 when none is pending on the channels, else the failure (the
  // routing event is dropped).
  ZTResult receiveEvent(const std::vector<types::ChannelUUId>& channels, std::shared_ptr<MReceiveEvent>& event,
                        bool secure);
  // Events of the channel pulled and not yet handed out are dropped.
  void dropQueued(const types::ChannelUUId& channel);

 private:
  using RoutingEvent = routing::mcast::RoutingEvent;
  bool takeQueued(const std::vector<types::ChannelUUId>& channels, RoutingEvent& out);
  ZTResult pullEvents(const std::vector<types::ChannelUUId>& channels, RoutingEvent& out);
  ZTResult epochPath(const RoutingEvent& routed, std::shared_ptr<MReceiveEvent>& event, bool secure);
  ZTResult packetPath(const types::ChannelUUId& channel, const std::shared_ptr<const Packet>& packet,
                      const DeliveryFlags& flags, std::shared_ptr<MReceiveEvent>& event, bool secure);
  // The slot of a packet (0 without prefix); false for a packet too short for its prefix.
  static bool slotOf(const Packet& packet, bool prefixed, int32_t& slot);

  IChannelRouting& routing_;
  SecurityAdaptor& security_;
  PacketStore& store_;
  std::deque<RoutingEvent> queue_;
  std::map<std::pair<types::ChannelUUId, int32_t>, SlotTable> slots_;
  logging::SimpleTag tag_;
};

}  // namespace comm::mcapi::adapt
