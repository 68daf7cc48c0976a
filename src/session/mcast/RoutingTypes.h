// The small records of the multicast routing engine: a channel's parameters (flag bytes D0 to D3
// and its two access lists), a peer's descriptor, the items and routing events that move through
// the engine, and the statistics of engine, channels, peers, sources and carry states.
//
// Author rules of a channel (the channel author is the author of its id): an item's author is
// valid with D1 and D0 set (anyone), with D1 alone when it is the channel author, and with D1
// clear when it is not. The originator of an item is its author with D0 set, else the channel
// author. Everything here runs on the session agent thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "comm/stats/CoreStats.h"
#include "session/base/ChannelRecords.h"
#include "session/base/EpochCarrier.h"
#include "session/base/NotifyNet.h"
#include "session/base/SessionIds.h"

namespace comm::routing::mcast {

using types::ChannelUUId;
using session::IdSet;
using Item = std::shared_ptr<const mcapi::ChannelRecord>;
using ItemList = std::vector<Item>;

// An access list as the engine sees it: whether it admits a participant, and the net through
// which it tells its listeners that its members changed (the listeners evaluate again).
class IAcl {
 public:
  virtual ~IAcl() = default;
  virtual bool admits(int32_t participantId) const = 0;
  virtual notify::NotifyNet<uint64_t>& changeNet() = 0;
};

struct ChannelParams {
  uint8_t d0 = 0;
  uint8_t d1 = 1;
  uint8_t d2 = 1;
  uint8_t d3 = 0;
  std::shared_ptr<IAcl> first;   // who may receive (D1 set or D0 clear)
  std::shared_ptr<IAcl> second;  // who may send (D0 set)

  static ChannelParams fromFlags(const mcapi::DeliveryFlags& flags, std::shared_ptr<IAcl> first = nullptr,
                                 std::shared_ptr<IAcl> second = nullptr);
  // The four bytes as one int32, D0 in the high byte.
  int32_t flagWord() const;
  // An access list that the flags do not use must be absent; one they use may be absent, and
  // then admits everybody.
  bool pairingHolds() const;
  bool usesFirst() const { return d1 != 0 || d0 == 0; }
  bool usesSecond() const { return d0 != 0; }

  bool validAuthor(int32_t channelAuthor, int32_t author) const;
  int32_t originator(int32_t channelAuthor, int32_t author) const { return d0 ? author : channelAuthor; }
};

// Delivery modes of a peer's links.
namespace DeliveryMode {
inline constexpr int32_t eEpochs = 0;
inline constexpr int32_t eSmallerDelta = 1;
inline constexpr int32_t eDelta = 2;
}  // namespace DeliveryMode

struct PeerDescriptor {
  uint8_t local = 0;      // hold a prepared epoch back while its packets are awaited
  uint8_t untracked = 0;  // keep no record of the packet ids already sent
  int32_t deliveryMode = DeliveryMode::eSmallerDelta;
  uint8_t relay = 0;  // may push items of any valid author
  static PeerDescriptor network() { return {0, 0, DeliveryMode::eSmallerDelta, 1}; }
  static PeerDescriptor user() { return {1, 0, DeliveryMode::eDelta, 0}; }
};

// What a user peer hands the session API: 1 an epoch carrier, 3 a packet of its own.
struct RoutingEvent {
  static constexpr int32_t eEpoch = 1;
  static constexpr int32_t ePacket = 3;
  int32_t kind = eEpoch;
  ChannelUUId channel;
  std::shared_ptr<mcapi::EpochCarrier> carrier;
  std::shared_ptr<const mcapi::Packet> packet;
};

struct MCastEngineStats : stats::IStats {
  int32_t currentChannels = 0;
  int32_t totalChannels = 0;
  int32_t currentPeers = 0;
  int32_t totalPeers = 0;
  stats::Moments<int64_t> deadlockTime;  // ms a forced link had waited
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct ChannelStats : stats::IStats {
  int32_t currentPeers = 0;
  int32_t totalPeers = 0;
  int32_t totalStreams = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct PeerStats : stats::IStats {
  int32_t currentChannels = 0;
  int32_t totalChannels = 0;
  int64_t pushedEpochs = 0;
  int64_t pushedDeltas = 0;
  int64_t pushedPackets = 0;
  int64_t pushedBytes = 0;
  int64_t pulledEpochs = 0;
  int64_t pulledDeltas = 0;
  int64_t pulledPackets = 0;
  int64_t pulledBytes = 0;
  int64_t lastActivity = 0;  // ms of the session clock
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct MCastSourceStats : stats::IStats {
  int64_t pushedEpochs = 0;
  int64_t pushedPackets = 0;
  int64_t dupEpochs = 0;
  int64_t dupPackets = 0;
  int64_t deletedPackets = 0;
  int64_t deadlocks = 0;
  int64_t lastActivity = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct MCastCarryStats : stats::IStats {
  int64_t pushedEpochs = 0;
  int64_t pushedDeltas = 0;
  int64_t pushedSkipped = 0;
  int64_t pushedPackets = 0;
  int64_t pulledEpochs = 0;
  int64_t pulledDeltas = 0;
  int64_t pulledSkipped = 0;
  int64_t pulledPackets = 0;
  int64_t lastCommitted = 0;
  int64_t lastFulfilled = 0;
  int64_t deadlocks = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

}  // namespace comm::routing::mcast
