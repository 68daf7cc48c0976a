#include "session/mcast/UserPeerChannelService.h"

#include <utility>

namespace comm::session::mcast {

std::shared_ptr<ChannelPacket> UserPeerChannelService::createPacket(const types::ChannelUUId& channel,
                                                                            std::shared_ptr<ZTMemBlock> payload) {
  // No author yet: a packet nobody may publish is no packet.
  if (peer_.participantId() == 0 || !payload) return nullptr;
  return publisher_.makePacket(channel, std::move(payload));
}

ZTResult UserPeerChannelService::publish(const types::ChannelUUId& channel, const IdSet& added,
                                         const IdSet& removed) {
  return publisher_.publishChanges(channel, added, removed);
}

ZTResult UserPeerChannelService::pull(const types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) {
  std::vector<routing::mcast::RoutingEvent> events;
  ZTResult result = peer_.receive(channel, events);
  std::shared_ptr<SetSync> last = last_[channel].lock();
  for (const auto& event : events) {
    if (event.kind == routing::mcast::RoutingEvent::ePacket) {
      if (last && event.packet) last->offer(event.packet);
      continue;
    }
    if (!event.carrier || !event.carrier->epoch()) continue;
    std::shared_ptr<SetSync> sync;
    ZTResult made = SetSync::create(channel, event.carrier->epoch(), sync);
    if (made.isError()) {
      if (!result.isError()) result = made;
      continue;
    }
    for (const auto& packet : event.carrier->packets()) sync->offer(packet);
    out.push_back(sync);
    last = std::move(sync);
  }
  last_[channel] = last;
  return result;
}

ZTResult UserPeerChannelService::subscribe(const types::ChannelUUId& channel,
                                           const notify::AbstractNet<int64_t>::Target& target) {
  if (!target) return ZTError::eNullPointer;
  peer_.watchChannel(channel, target);
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
