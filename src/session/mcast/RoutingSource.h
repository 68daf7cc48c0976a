// A routing channel's per-author source and the links through which carry states read it.
//
// A source keeps the newest accepted epoch of one author and the packets that epoch references,
// keyed by packet id. A link belongs to one carry state and one author: it remembers what its
// peer was handed (the last epoch, the packet ids sent) and what is still owed (wanted ids, and
// ready packets that are wanted and present). A source holds its links by plain pointer; a link
// leaves its source when it is destroyed or detached.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "session/mcast/RoutingTypes.h"

namespace comm::routing::mcast {

class CarryState;
class CarryLink;

class Source {
 public:
  Source(const ChannelUUId& channel, int32_t author, const ChannelParams& params, AdjustedTime* clock);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  int32_t author() const { return author_; }
  const std::shared_ptr<const mcapi::Epoch>& current() const { return current_; }
  std::shared_ptr<const mcapi::Packet> packet(int32_t id) const;
  MCastSourceStats& stats() { return stats_; }
  const MCastSourceStats& stats() const { return stats_; }

  // A duplicate (not newer than the current epoch) is counted and dropped: 2000.
  ZTResult pushEpoch(const std::shared_ptr<const mcapi::Epoch>& epoch);
  // Stored when new and referenced by the current epoch, else counted as a duplicate.
  ZTResult pushPacket(const std::shared_ptr<const mcapi::Packet>& packet);
  void subscribe(CarryLink* link);
  void unsubscribe(CarryLink* link);
  // Forces the current epoch onto every link that has waited `limitMs` for packets of an older
  // one; the waiting times go to `waits`.
  ZTResult deadlockCheck(int64_t limitMs, stats::Moments<int64_t>* waits);

 private:
  ChannelUUId channel_;
  int32_t author_;
  const ChannelParams& params_;
  AdjustedTime* clock_;
  std::shared_ptr<const mcapi::Epoch> current_;
  std::map<int32_t, std::shared_ptr<const mcapi::Packet>> store_;
  std::vector<CarryLink*> links_;
  MCastSourceStats stats_;
};

class CarryLink {
 public:
  CarryLink(CarryState& carry, Source& source, int32_t number);
  ~CarryLink();
  CarryLink(const CarryLink&) = delete;
  CarryLink& operator=(const CarryLink&) = delete;

  int32_t number() const { return number_; }
  Source* source() const { return source_; }
  const std::shared_ptr<const mcapi::Epoch>& lastHanded() const { return lastHanded_; }
  const std::shared_ptr<const mcapi::Epoch>& lastPushed() const { return lastPushed_; }
  bool hasReady() const { return !ready_.empty(); }
  const IdSet& wanted() const { return wanted_; }
  const IdSet& sent() const { return sent_; }
  MCastCarryStats& carryStats();

  // An item the peer pushed: 2021 detached, 2022 of another author, 2025 a delta on a base that
  // is not the last epoch pushed here, 2005 another kind.
  ZTResult push(const Item& item);
  // Appends what the peer may take now; `single`: every ready packet, else one.
  ZTResult pull(ItemList& out, bool single);
  // Appends the ready packets (all, or the first in the walking order) and answers how many.
  int32_t handOutReady(ItemList& out, bool all);
  void detach();
  // The peer let go of all it was handed: the next pull commits the source's current epoch
  // anew, whole and with every packet, as for a link that has just come.
  void forgetHanded();

  // From the source.
  void onNewEpoch();
  void onPacket(const std::shared_ptr<const mcapi::Packet>& packet);
  // The deadlock cure: the source's current epoch committed and parked for the next pull.
  void force(const std::shared_ptr<const mcapi::Epoch>& epoch);

 private:
  bool mayPrepare() const;
  bool mayHandOut() const;
  void commit(const std::shared_ptr<const mcapi::Epoch>& epoch);
  Item prepare();
  ZTResult pushEpoch(const std::shared_ptr<const mcapi::Epoch>& epoch);
  int64_t now() const;

  CarryState* carry_;
  Source* source_;
  int32_t number_;
  PeerDescriptor descriptor_;
  std::shared_ptr<const mcapi::Epoch> lastHanded_;
  std::map<int32_t, std::shared_ptr<const mcapi::Packet>> ready_;
  IdSet wanted_;
  IdSet sent_;
  std::shared_ptr<const mcapi::Epoch> lastPushed_;
  Item parked_;
};

}  // namespace comm::routing::mcast
