// PacketStore: every packet a multicast session holds, by author and id, the ids of the own
// packets still alive, and the epochs that receiving channels delivered and the application has
// not released yet. Touched only under the session's guard.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "session/base/ChannelRecords.h"
#include "session/base/SessionIds.h"

namespace comm::mcapi {

class PacketStore {
 public:
  using PacketPtr = std::shared_ptr<const Packet>;
  using EpochPtr = std::shared_ptr<const Epoch>;

  // A new own packet with the next id, stored and counted alive; null when it cannot be made.
  PacketPtr createOwn(int32_t author, ZTMemBlockPtr data);
  // The next id without storing anything (slotted sends number their packets this way).
  int32_t takeNextId() { return ++counter_; }
  PacketPtr find(int32_t author, int32_t id) const;
  // `own`: the id also leaves the own live ids.
  void destroy(int32_t author, int32_t id, bool own);
  // Sets the entry of the packet's id, replacing an earlier one.
  void store(const PacketPtr& packet);
  // Holds the epoch under the channel and stores each packet whose id has no entry yet.
  void hold(const types::ChannelUUId& channel, const EpochPtr& epoch, const std::vector<PacketPtr>& packets);
  // Drops a held epoch; its packets (active or retired) that no other held epoch of the channel
  // lists go. A retired packet stays while a held epoch lists it: the sender may name it active
  // again, and the routing engine does not send a receiver a packet it has had already. False
  // when the epoch is not held.
  bool release(const types::ChannelUUId& channel, int32_t number);
  // Drops every held epoch of the channel and all packets they list, active or retired.
  void releaseAll(const types::ChannelUUId& channel);
  // The held epoch of the highest number; null when none.
  EpochPtr latestHeld(const types::ChannelUUId& channel) const;
  const IdSet& ownLive() const { return ownLive_; }

 private:
  using Entry = std::pair<int32_t, PacketPtr>;
  std::vector<Entry>::iterator lower(std::vector<Entry>& entries, int32_t id);

  int32_t counter_ = 0;
  std::unordered_map<int32_t, std::vector<Entry>> byAuthor_;
  IdSet ownLive_;
  std::map<types::ChannelUUId, std::map<int32_t, EpochPtr>> held_;
};

}  // namespace comm::mcapi
