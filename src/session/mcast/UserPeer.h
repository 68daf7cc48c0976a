// UserPeer: the engine peer through which a participant hosted here sends on the channels it
// authored and receives on the channels it carries. Its carry states forward their readiness to
// the user peer's inbound net (one target per channel, named by the channel key); the channel
// then joins the ready set and the readiness listeners are told its key.
//
// Constructed, then init once (2021 the second time). Runs on the session agent thread; nothing
// is locked. Timing statistics may be shared by all user peers of a pool.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/logging/LogTag.h"
#include "session/mcast/MCastEngine.h"
#include "session/base/SortedVectorSet.h"

namespace comm::routing::mcast {

struct UserPeerTimes {
  stats::Moments<int64_t> pushTime;  // microseconds
  stats::Moments<int64_t> pullTime;
  stats::Moments<int64_t> notifyTime;
};

using ChannelSet = session::SortedVectorSet<ChannelUUId>;

class UserPeer : public notify::INotifyListener<uint64_t> {
 public:
  UserPeer(MCastEngine& engine, std::shared_ptr<UserPeerTimes> times);
  ~UserPeer() override;
  UserPeer(const UserPeer&) = delete;
  UserPeer& operator=(const UserPeer&) = delete;

  // 0 before init.
  int32_t enginePeerNumber() const;
  int32_t participantId() const { return participantId_; }
  void setParticipantId(int32_t id);
  bool isActivated(const ChannelUUId& id) const { return rooted_.contains(id); }
  bool isSubscribed(const ChannelUUId& id) const { return subscribed_.contains(id); }
  int32_t nextSequenceNumber() { return ++sequence_; }
  MCastPeer* enginePeer() const { return peer_; }
  const ChannelSet& readySet() const { return ready_; }

  // 0: the engine factory's next number.
  ZTResult init(int32_t number);
  // 2021 without participant id, 2005 unless this participant authored it, 2009 when it exists.
  ZTResult activate(const ChannelUUId& id, const ChannelParams& params);
  // 2005 for a channel this participant authored.
  ZTResult join(const ChannelUUId& id);
  ZTResult subscribe(const ChannelUUId& id, const ChannelParams& params);
  // 2005 unless the author's current epoch references the packet.
  ZTResult sendPacket(const ChannelUUId& channel, const std::shared_ptr<const mcapi::Packet>& packet);
  // 2021 without participant id, 2002 without epoch, 2008 not carried, 2006 may not push now,
  // 2005 not newer than the author's current epoch.
  ZTResult sendEpoch(const mcapi::EpochCarrier& carrier);
  // 2009 when the engine has it, 2019 for parameters that break the pairing rule.
  ZTResult createChannel(const ChannelUUId& id, const ChannelParams& params);
  // 2008 (the list untouched) when the channel is not carried.
  ZTResult receive(const ChannelUUId& id, std::vector<RoutingEvent>& out);
  ZTResult receiveAll(std::vector<RoutingEvent>& out);
  ZTResult block(const ChannelUUId& id);
  ZTResult unblock(const ChannelUUId& id);
  // The session dropped every packet it received on the channel: the engine forgets what it
  // handed, so that the channel's current epoch comes whole again. 2008 when not carried.
  ZTResult forgetHanded(const ChannelUUId& id);
  // Told the channel key whenever that channel has something; at once when it is not drained.
  void attachReceiver(const ChannelUUId& id, notify::INotifyListener<uint64_t>* receiver);
  // Told a channel key whenever a channel becomes ready; at once (with 0) when one is.
  void addReadyListener(notify::INotifyListener<uint64_t>* listener);
  void removeReadyListener(notify::INotifyListener<uint64_t>* listener) { readiness_.removeListener(listener); }
  // Every later change on the channel notifies the target (at once when something waits). The
  // channel need not be carried yet: a reader may watch before it subscribes.
  void watchChannel(const ChannelUUId& id, notify::AbstractNet<int64_t>::Target target);
  // Told of every channel that becomes ready, so that the session's scheduler gives a quantum.
  void setWakeTarget(notify::AbstractNet<int64_t>::Target target) { wake_ = std::move(target); }

  // From the carry states.
  void notify(uint64_t target, int32_t value) override;

 private:
  ZTResult carryChannel(const ChannelUUId& id);
  ZTResult findCarry(const ChannelUUId& id, CarryState*& out) const;
  ZTResult pushChecked(const ChannelUUId& channel, int32_t author, CarryState*& carry);
  void formatPrefix();

  MCastEngine& engine_;
  MCastPeer* peer_ = nullptr;
  PeerDescriptor descriptor_{1, 0, DeliveryMode::eSmallerDelta, 0};
  std::shared_ptr<UserPeerTimes> times_;
  int32_t participantId_ = 0;
  ChannelSet rooted_;
  ChannelSet subscribed_;
  ChannelSet ready_;
  notify::NotifyNet<uint64_t> inbound_;
  notify::NotifyNet<uint64_t> readiness_;
  std::map<uint64_t, std::vector<notify::AbstractNet<int64_t>::Target>> watchers_;
  notify::AbstractNet<int64_t>::Target wake_;
  int32_t sequence_ = 0;
  logging::SimpleTag tag_;
};

}  // namespace comm::routing::mcast
