// CarryState: what one peer does with one routing channel. It subscribes to the sources of the
// authors the peer may receive (one link each) and hands out what the peer has not yet seen, and
// it takes in what the peer pushes.
//
// Push state and pull state: bit 0 is the permissions' refusal, bit 1 of the pull state means
// blocked. A new carry state starts refused and blocked (push 1, pull 3) and drained, then
// evaluates its permissions (again whenever one of the channel's access lists notifies); it
// hands out nothing until unblocked. When the pull state turns 0 the change net is notified with
// the channel id, as it is when a link has something new. After detach every push and pull
// answers 2021.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "session/mcast/RoutingSource.h"

namespace comm::routing::mcast {

class MCastChannel;
class MCastPeer;

class CarryState : public notify::INotifyListener<uint64_t> {
 public:
  CarryState(MCastChannel& channel, MCastPeer& peer);
  ~CarryState() override;
  CarryState(const CarryState&) = delete;
  CarryState& operator=(const CarryState&) = delete;

  const ChannelUUId& channelId() const { return channelId_; }
  int32_t peerNumber() const { return peerNumber_; }
  // 0 when detached.
  int32_t participantId() const;
  const ChannelParams& params() const { return params_; }
  uint8_t pushState() const { return pushState_; }
  uint8_t pullState() const { return pullState_; }
  MCastPeer* peer() const { return peer_; }
  MCastChannel* channel() const { return channel_; }
  bool attached() const { return channel_ != nullptr && peer_ != nullptr; }
  bool drained() const { return drained_; }
  const PeerDescriptor& descriptor() const { return descriptor_; }

  bool mayPushAuthor(int32_t author) const;
  bool mayReceiveAuthor(int32_t author) const;
  bool mayPushNow(int32_t author) const { return mayPushAuthor(author) && pushState_ == 0; }
  bool mayReceiveNow(int32_t author) const { return mayReceiveAuthor(author) && pullState_ == 0; }
  // Empty when detached or without a link.
  std::shared_ptr<const mcapi::Epoch> currentEpoch(int32_t author) const;
  std::shared_ptr<const mcapi::Epoch> lastHanded(int32_t author) const;
  std::shared_ptr<const mcapi::Packet> packet(int32_t author, int32_t id) const;

  bool hasLink(int32_t author) const { return links_.count(author) != 0; }
  CarryLink* link(int32_t author) const;
  // The author's source must exist; 2008 without it, 2021 detached.
  ZTResult subscribe(int32_t author);
  void detach();
  void block();
  void unblock();
  // The peer let go of everything this carry handed it (a receiver that unsubscribed and dropped
  // its packets): every link starts over, and a later pull hands each author's current epoch
  // whole with its packets.
  void forgetHanded();
  void evaluatePermissions();
  // Pushes every item, answering the first failure: 2021 detached, 2019 push state not 0, 2025
  // an author this peer may not push.
  ZTResult push(const ItemList& items);
  // 2021 detached; nothing while the pull state is not 0.
  ZTResult pull(ItemList& out);

  // Listeners are told (channel key, 0); forwarded targets are notified with 0.
  notify::NotifyNet<uint64_t>& changeNet() { return changeNet_; }
  void notifyChange() { changeNet_.notify(channelId_.key(), 0); }
  MCastCarryStats& stats() { return stats_; }
  int64_t nowMs() const;

  // An access list changed.
  void notify(uint64_t target, int32_t value) override;

 private:
  bool isRelay() const { return descriptor_.relay != 0; }
  void setPullState(uint8_t state);
  CarryLink* linkFor(int32_t author, ZTResult& result);
  void count(const Item& item);

  ChannelUUId channelId_;
  int32_t peerNumber_;
  MCastChannel* channel_;
  MCastPeer* peer_;
  ChannelParams params_;
  PeerDescriptor descriptor_;
  std::map<int32_t, std::unique_ptr<CarryLink>> links_;
  int32_t nextLink_ = 0;
  uint8_t pushState_ = 1;
  uint8_t pullState_ = 3;
  bool drained_ = true;
  notify::NotifyNet<uint64_t> changeNet_;
  MCastCarryStats stats_;
};

}  // namespace comm::routing::mcast
