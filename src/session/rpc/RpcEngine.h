// The rpc routing engine of one rpc session: a small message switch. Channels are named by
// (neighbour id, channel number); on each sit the session's user peer and the neighbour's network
// peer, each with its carry state. What one peer pushes is queued in every other carry of the
// channel until that peer pulls it (at most 5 a pull) or it expires.
//
// Queue times are whole seconds of the engine's clock. A queued message whose own time stamp is
// later than its enqueue time was touched (resent) meanwhile and its old copy is discarded; one
// whose enqueue time plus its header time-out (seconds) has passed is dropped. Only the front of
// a queue is checked: an entry behind a live one waits until it reaches the front.
//
// Driven from the session agent thread only; nothing is locked. The engine owns its channels and
// peers; carry states are shared with the peer channel adaptors that still hold them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "session/base/NotifyNet.h"
#include "session/base/SessionIds.h"
#include "session/rpc/RpcMessage.h"

namespace comm::routing::rpc {

// (neighbour id, channel number); its key() is the notification id of the channel.
using ChannelName = types::ChannelUUId;
using MessagePtr = std::shared_ptr<session::rpc::RpcMessage>;
using MessageList = std::vector<MessagePtr>;
using ChannelListener = notify::INotifyListener<uint64_t>;

struct CarryStats {
  uint64_t routed = 0;
  uint64_t delivered = 0;
  uint64_t resubmitted = 0;
  uint64_t dropped = 0;
  uint64_t queued = 0;
  float average = 0;
};

class EngineChannel;
class EnginePeer;
class RpcEngine;

class CarryState {
 public:
  static constexpr size_t kPullLimit = 5;

  CarryState(EngineChannel& channel, EnginePeer& peer);
  CarryState(const CarryState&) = delete;
  CarryState& operator=(const CarryState&) = delete;

  int32_t peerId() const { return peerId_; }
  const ChannelName& channelName() const { return name_; }
  bool attached() const { return channel_ != nullptr && peer_ != nullptr; }
  bool closed() const { return closed_; }
  bool drained() const { return drained_; }
  const CarryStats& stats() const { return stats_; }
  size_t size() const { return queue_.size(); }

  // From this carry's own peer to every other carry of the channel: 2019 when detached or
  // closed; every target is served and the first failure answered.
  ZTResult push(const MessageList& messages);
  // Up to 5 messages; a closed carry hands out nothing and keeps its queue.
  ZTResult pull(MessageList& out);
  // 2019 when detached; waiting messages are announced at once.
  ZTResult open();
  void close() { closed_ = true; }
  // Listeners hear (channel key, 0) whenever the carry announces waiting messages.
  notify::NotifyNet<uint64_t>& net() { return net_; }

  // The receiving side of a push.
  void enqueue(const MessageList& messages, int64_t nowSeconds);
  // Closed, emptied and cut from channel and peer.
  void detach();

 private:
  struct Entry {
    MessagePtr message;
    int64_t enqueued;
  };
  void expire(int64_t nowSeconds);
  void updateLength();
  void announce();
  int64_t nowSeconds() const;

  int32_t peerId_;
  ChannelName name_;
  EngineChannel* channel_;
  EnginePeer* peer_;
  bool closed_ = true;
  bool drained_ = true;
  std::deque<Entry> queue_;
  CarryStats stats_;
  notify::NotifyNet<uint64_t> net_;
};

// The member table of a channel: a copy of the channel's name and, per member peer id, that
// member's queue (its carry state). Created with its channel and owned by it. A push by one
// member is broadcast through it to every other member.
class RpcChannelMembers {
 public:
  explicit RpcChannelMembers(const ChannelName& key) : key_(key) {}
  RpcChannelMembers(const RpcChannelMembers&) = delete;
  RpcChannelMembers& operator=(const RpcChannelMembers&) = delete;

  const ChannelName& key() const { return key_; }
  const std::map<int32_t, std::shared_ptr<CarryState>>& map() const { return map_; }
  CarryState* find(int32_t peerId) const;
  // A new queue for the peer on `channel` (closed and drained) in `out`; 2009 for a member,
  // 2004 without memory.
  ZTResult add(EngineChannel& channel, EnginePeer& peer, std::shared_ptr<CarryState>& out);
  // The member's queue is cut from channel and peer, then its entry erased; always 2000.
  ZTResult remove(int32_t peerId);
  // Every queue cut, the table emptied; 2000.
  ZTResult closeAll();
  // Erases the entry without touching the queue (its peer cuts it).
  void forget(int32_t peerId) { map_.erase(peerId); }
  // Every member except the sender enqueues the messages, in table order; 2000.
  ZTResult broadcast(int32_t senderId, const MessageList& messages, int64_t nowSeconds);

 private:
  ChannelName key_;
  std::map<int32_t, std::shared_ptr<CarryState>> map_;
};

class EngineChannel {
 public:
  explicit EngineChannel(const ChannelName& name) : name_(name), members_(name) {}
  ~EngineChannel();
  EngineChannel(const EngineChannel&) = delete;
  EngineChannel& operator=(const EngineChannel&) = delete;

  const ChannelName& name() const { return name_; }
  RpcEngine* engine() const { return engine_; }
  void setEngine(RpcEngine* engine) { engine_ = engine; }
  RpcChannelMembers& members() { return members_; }
  const std::map<int32_t, std::shared_ptr<CarryState>>& carries() const { return members_.map(); }
  CarryState* findCarry(int32_t peerId) const { return members_.find(peerId); }
  void forget(int32_t peerId) { members_.forget(peerId); }
  // The engine's peer of that id subscribes to this channel: 2021 without an engine, 2008 for
  // an unknown peer, 2009 for a member.
  ZTResult joinById(int32_t peerId, std::shared_ptr<CarryState>& out);
  // The engine's peer of that id leaves this channel: 2021 without an engine, 2008 for an
  // unknown peer; 2000 also when it is no member.
  ZTResult leaveById(int32_t peerId);
  // The member's queue closed (paused) or opened (resumed); 2008 for no member.
  ZTResult pause(int32_t peerId);
  ZTResult resume(int32_t peerId);
  // Every subscription detached.
  void detachAll();

 private:
  ChannelName name_;
  RpcEngine* engine_ = nullptr;
  RpcChannelMembers members_;
};

class EnginePeer {
 public:
  explicit EnginePeer(int32_t id) : id_(id) {}
  ~EnginePeer();
  EnginePeer(const EnginePeer&) = delete;
  EnginePeer& operator=(const EnginePeer&) = delete;

  int32_t id() const { return id_; }
  RpcEngine* engine() const { return engine_; }
  void setEngine(RpcEngine* engine) { engine_ = engine; }
  const std::map<ChannelName, std::shared_ptr<CarryState>>& carries() const { return carries_; }
  std::shared_ptr<CarryState> findCarry(const ChannelName& name) const;
  // 2009 when the peer already has a carry there; the new carry is closed and drained.
  ZTResult subscribe(EngineChannel& channel, std::shared_ptr<CarryState>& out);
  // Through the engine's channel table: 2021 without an engine, 2008 for an unknown channel.
  ZTResult subscribe(const ChannelName& name, std::shared_ptr<CarryState>& out);
  // Removes both entries, closes and empties the carry; nothing for an unknown channel.
  void unsubscribe(const ChannelName& name);
  void unsubscribeAll();
  // The carry on that channel opened (resumed) or closed (paused); 2008 without one.
  ZTResult resume(const ChannelName& name);
  ZTResult pause(const ChannelName& name);
  // The carry's whole record; without a carry the record is zeroed and the answer 2008.
  ZTResult statistics(const ChannelName& name, CarryStats& out) const;
  // Hears the key of every channel on which messages start to wait for this peer.
  notify::NotifyNet<uint64_t>& net() { return net_; }
  void forget(const ChannelName& name) { carries_.erase(name); }

 private:
  int32_t id_;
  RpcEngine* engine_ = nullptr;
  std::map<ChannelName, std::shared_ptr<CarryState>> carries_;
  notify::NotifyNet<uint64_t> net_;
};

class EngineFactory {
 public:
  virtual ~EngineFactory() = default;
  // 1, 2, 3, ...
  int32_t nextPeerId() { return ++counter_; }
  // Null without memory.
  virtual std::unique_ptr<EngineChannel> createChannel(const ChannelName& name);
  virtual std::unique_ptr<EnginePeer> createPeer(int32_t id);

 private:
  int32_t counter_ = 0;
};

class RpcEngine {
 public:
  // Null clock: the main comm clock (the one rpc messages are touched with).
  explicit RpcEngine(AdjustedTime* clock = nullptr);
  ~RpcEngine();
  RpcEngine(const RpcEngine&) = delete;
  RpcEngine& operator=(const RpcEngine&) = delete;

  const std::map<ChannelName, std::unique_ptr<EngineChannel>>& getChannels() const { return channels_; }
  const std::map<int32_t, std::unique_ptr<EnginePeer>>& getPeers() const { return peers_; }
  // 2008 when absent.
  ZTResult findChannel(const ChannelName& name, EngineChannel*& out) const;
  // 2002 for none; 2009 when the name is taken (the offered channel is destroyed).
  ZTResult addChannel(std::unique_ptr<EngineChannel> channel);
  // 2000 also for an unknown name.
  ZTResult removeChannel(const ChannelName& name);
  ZTResult findPeer(int32_t id, EnginePeer*& out) const;
  ZTResult addPeer(std::unique_ptr<EnginePeer> peer);
  ZTResult removePeer(int32_t id);
  int64_t nowSeconds() const { return clock_->now(TimeUnit::eSeconds); }
  AdjustedTime& clock() const { return *clock_; }

 private:
  std::map<ChannelName, std::unique_ptr<EngineChannel>> channels_;
  std::map<int32_t, std::unique_ptr<EnginePeer>> peers_;
  AdjustedTime* clock_;
};

// The session's own peer: pushes and pulls by channel name. A pull empties the carry.
class UserPeer {
 public:
  explicit UserPeer(EnginePeer& peer) : peer_(peer) {}
  UserPeer(const UserPeer&) = delete;
  UserPeer& operator=(const UserPeer&) = delete;

  int32_t getId() const { return peer_.id(); }
  EnginePeer& peer() { return peer_; }
  // 2008 without a carry on the channel.
  ZTResult pushList(const ChannelName& name, const MessageList& messages);
  ZTResult push(const ChannelName& name, const MessagePtr& message);
  ZTResult pull(const ChannelName& name, MessageList& out);
  // True also without a carry.
  bool isChannelClosed(const ChannelName& name) const;
  ZTResult closeChannel(const ChannelName& name) { return peer_.pause(name); }
  ZTResult openChannel(const ChannelName& name) { return peer_.resume(name); }
  void registerListener(ChannelListener* listener) { peer_.net().addListener(listener); }
  void unregisterListener(ChannelListener* listener) { peer_.net().removeListener(listener); }
  // 2008 (and zeros) without a carry.
  ZTResult getStats(const ChannelName& name, CarryStats& out) const;

 private:
  EnginePeer& peer_;
};

}  // namespace comm::routing::rpc
