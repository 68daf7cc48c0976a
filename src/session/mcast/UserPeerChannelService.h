// UserPeerChannelService: the replicated state's channel service over a user peer. Packets are
// numbered and epochs published by the peer's epoch publisher; what arrives on a channel the peer
// carries is handed out as sync states, one per epoch with the packets that came with it.
//
// Runs on the session agent thread; nothing is locked. The peer and publisher outlive it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "session/dstate/BasePacketMapper.h"
#include "session/mcast/UserPool.h"

namespace comm::session::mcast {

class UserPeerChannelService : public dstate::IStateChannelService {
 public:
  UserPeerChannelService(UserPeer& peer, EpochPublisher& publisher) : peer_(peer), publisher_(publisher) {}

  std::shared_ptr<ChannelPacket> createPacket(const types::ChannelUUId& channel,
                                                      std::shared_ptr<ZTMemBlock> payload) override;
  ZTResult publish(const types::ChannelUUId& channel, const IdSet& added, const IdSet& removed) override;
  // 2008 while the peer does not carry the channel.
  ZTResult pull(const types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override;
  ZTResult subscribe(const types::ChannelUUId& channel, const notify::AbstractNet<int64_t>::Target& target) override;

 private:
  UserPeer& peer_;
  EpochPublisher& publisher_;
  // The last sync state handed out per channel: a packet that comes after its epoch joins it.
  std::map<types::ChannelUUId, std::weak_ptr<SetSync>> last_;
};

}  // namespace comm::session::mcast
