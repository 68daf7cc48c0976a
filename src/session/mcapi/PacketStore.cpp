/*
 * Keeps packets in one vector per author, sorted by id, so that finding, adding and removing go by
 * binary search. Own packets take their ids from counter_ and are also tracked in ownLive_, while
 * received ones come in through hold with the epoch that lists them. They leave through release,
 * once no other held epoch of the channel lists them, or through releaseAll. The lists of the held
 * epochs decide this, not a count per packet.
 */
#include "session/mcapi/PacketStore.h"

#include <algorithm>
#include <new>

namespace comm::mcapi {

std::vector<PacketStore::Entry>::iterator PacketStore::lower(std::vector<Entry>& entries, int32_t id) {
  return std::lower_bound(entries.begin(), entries.end(), id,
                          [](const Entry& entry, int32_t value) { return entry.first < value; });
}

PacketStore::PacketPtr PacketStore::createOwn(int32_t author, ZTMemBlockPtr data) {
  const int32_t id = counter_ + 1;
  PacketPtr packet(new (std::nothrow) Packet(id, author, std::move(data)));
  if (!packet) return nullptr;
  // Advanced after the allocation has succeeded, so a failed attempt uses up no id.
  counter_ = id;
  store(packet);
  ownLive_.insert(id);
  return packet;
}

PacketStore::PacketPtr PacketStore::find(int32_t author, int32_t id) const {
  auto entries = byAuthor_.find(author);
  if (entries == byAuthor_.end()) return nullptr;
  const std::vector<Entry>& list = entries->second;
  // The same search as in lower, which a const method cannot call.
  auto at = std::lower_bound(list.begin(), list.end(), id,
                             [](const Entry& entry, int32_t value) { return entry.first < value; });
  return at != list.end() && at->first == id ? at->second : nullptr;
}

void PacketStore::destroy(int32_t author, int32_t id, bool own) {
  if (own) ownLive_.erase(id);
  auto entries = byAuthor_.find(author);
  if (entries == byAuthor_.end()) return;
  auto at = lower(entries->second, id);
  if (at != entries->second.end() && at->first == id) entries->second.erase(at);
}

void PacketStore::store(const PacketPtr& packet) {
  if (!packet) return;
  auto& entries = byAuthor_[packet->author()];
  // Gives either the entry with this id or the place where it belongs, so inserting there keeps
  // the vector sorted.
  auto at = lower(entries, packet->id());
  if (at != entries.end() && at->first == packet->id()) {
    at->second = packet;
  } else {
    entries.insert(at, {packet->id(), packet});
  }
}

void PacketStore::hold(const types::ChannelUUId& channel, const EpochPtr& epoch, const std::vector<PacketPtr>& packets) {
  if (!epoch) return;
  held_[channel][epoch->number()] = epoch;
  for (const PacketPtr& packet : packets) {
    if (packet && !find(epoch->author(), packet->id())) store(packet);
  }
}

namespace {
// What an epoch keeps at the receiver: its active packets and the retired ones, which the sender
// still holds and may name as active again without sending them anew.
IdSet listed(const Epoch& epoch) {
  IdSet ids;
  IdSet::setUnion(epoch.active(), epoch.retired(), ids);
  return ids;
}
}  // namespace

bool PacketStore::release(const types::ChannelUUId& channel, int32_t number) {
  auto epochs = held_.find(channel);
  if (epochs == held_.end()) return false;
  auto at = epochs->second.find(number);
  if (at == epochs->second.end()) return false;
  // Copied before the erase drops the map's reference, because its lists and author are still read
  // below.
  const EpochPtr released = at->second;
  epochs->second.erase(at);
  // With epoch 4 listing packets 1 and 2 and epoch 5 listing 2 and 3, releasing 4 destroys packet
  // 1 alone.
  IdSet stillHeld;
  for (const auto& [n, epoch] : epochs->second) IdSet::setUnion(stillHeld, listed(*epoch), stillHeld);
  for (int32_t id : listed(*released)) {
    if (!stillHeld.contains(id)) destroy(released->author(), id, false);
  }
  return true;
}

void PacketStore::releaseAll(const types::ChannelUUId& channel) {
  auto epochs = held_.find(channel);
  if (epochs == held_.end()) return;
  for (const auto& [n, epoch] : epochs->second) {
    // An id listed by several epochs comes up repeatedly; destroy ignores one that is already
    // gone.
    for (int32_t id : listed(*epoch)) destroy(epoch->author(), id, false);
  }
  held_.erase(epochs);
}

PacketStore::EpochPtr PacketStore::latestHeld(const types::ChannelUUId& channel) const {
  auto epochs = held_.find(channel);
  // release can leave a channel with an empty map, and rbegin needs an element.
  if (epochs == held_.end() || epochs->second.empty()) return nullptr;
  return epochs->second.rbegin()->second;
}

}  // namespace comm::mcapi
