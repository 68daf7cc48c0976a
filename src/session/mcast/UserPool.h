// UserPool: the user peers of one endpoint: the primary one (made at init) and one per further
// participant hosted here, walked round robin. EpochPublisher: numbers and publishes the epochs
// of one publishing component (heartbeats, state mappers) over a user peer.
// Both run on the session agent thread; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "session/mcast/UserPeer.h"

namespace comm::session::mcast {

using routing::mcast::ChannelUUId;
using routing::mcast::UserPeer;

class UserPool {
 public:
  explicit UserPool(routing::mcast::MCastEngine& engine);
  UserPool(const UserPool&) = delete;
  UserPool& operator=(const UserPool&) = delete;

  UserPeer* primaryUserPeer() const { return primary_.get(); }
  // Round robin over the further participants; the primary ones when there are none.
  int32_t nextParticipantId();
  UserPeer* nextUserPeer();
  ZTResult init();
  // 2009 when one is set or the id already has a user peer.
  ZTResult setPrimaryParticipantId(int32_t id);
  // 2009 for the primary id or a known one.
  ZTResult addParticipant(int32_t id);
  // 2008 for an unknown id.
  ZTResult getUserPeer(int32_t id, UserPeer*& out) const;
  std::vector<int32_t> participantIds() const;

 private:
  ZTResult makePeer(std::unique_ptr<UserPeer>& out);

  routing::mcast::MCastEngine& engine_;
  std::shared_ptr<routing::mcast::UserPeerTimes> times_;
  std::unique_ptr<UserPeer> primary_;
  int32_t primaryId_ = 0;
  std::map<int32_t, std::unique_ptr<UserPeer>> others_;
  std::map<int32_t, std::unique_ptr<UserPeer>>::iterator cursor_;
  logging::SimpleTag tag_{u"UserPool::"};
};

class EpochPublisher {
 public:
  // Null clock: the comm clock (time stamps in milliseconds).
  explicit EpochPublisher(UserPeer& peer, AdjustedTime* clock = nullptr);

  // Id from the peer's sequence, author the peer's participant; kept pending for the channel.
  std::shared_ptr<mcapi::Packet> makePacket(const ChannelUUId& channel, std::shared_ptr<ZTMemBlock> data);
  // 2021 (counter unchanged) while the peer has no participant id.
  ZTResult makeEpoch(const ChannelUUId& channel, const session::IdSet& active,
                     std::shared_ptr<const mcapi::Epoch>& out);
  // The last published active set minus `removed`, plus `added`.
  ZTResult epochFromChanges(const ChannelUUId& channel, const session::IdSet& added, const session::IdSet& removed,
                            std::shared_ptr<const mcapi::Epoch>& out);
  ZTResult publish(const ChannelUUId& channel, const std::shared_ptr<const mcapi::Epoch>& epoch,
                   const std::vector<std::shared_ptr<const mcapi::Packet>>& extra);
  ZTResult publishChanges(const ChannelUUId& channel, const session::IdSet& added, const session::IdSet& removed);
  ZTResult publishPackets(const ChannelUUId& channel, const std::vector<std::shared_ptr<const mcapi::Packet>>& packets);

  size_t pendingCount(const ChannelUUId& channel) const;
  std::shared_ptr<const mcapi::Epoch> lastPublished(const ChannelUUId& channel) const;

 private:
  struct ChannelEntry {
    int32_t counter = 0;
    std::shared_ptr<const mcapi::Epoch> last;
    std::map<int32_t, std::shared_ptr<const mcapi::Packet>> pending;
  };
  UserPeer& peer_;
  AdjustedTime* clock_;
  std::map<ChannelUUId, ChannelEntry> channels_;
};

}  // namespace comm::session::mcast
