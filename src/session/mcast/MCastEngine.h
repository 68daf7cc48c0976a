// The multicast routing engine of one endpoint session (a server stand-in runs the same engine):
// routing channels by channel id and peers by number. A peer is a user peer (the local side,
// descriptor {1, 0, 2, 0}) or a network peer standing for one neighbour ({0, 0, 1, 1}, a relay).
// Inside a channel there is one source per author and one carry state per peer; a carry state
// belongs to both its channel and its peer, and uncarrying detaches it from both.
//
// The engine owns its channels and peers; destroying it detaches and destroys every peer, then
// every channel. Runs on the session agent thread; nothing is locked. The clock is the session
// clock (milliseconds), injectable for tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "session/mcast/CarryState.h"

namespace comm::routing::mcast {

class MCastEngine;

class MCastChannel {
 public:
  MCastChannel(const ChannelUUId& id, const ChannelParams& params, std::shared_ptr<ChannelStats> stats);
  ~MCastChannel();
  MCastChannel(const MCastChannel&) = delete;
  MCastChannel& operator=(const MCastChannel&) = delete;

  const ChannelUUId& id() const { return id_; }
  const ChannelParams& params() const { return params_; }
  ChannelStats& stats() { return *stats_; }
  MCastEngine* engine() const { return engine_; }
  void setEngine(MCastEngine* engine) { engine_ = engine; }
  CarryState* findCarry(int32_t peerNumber) const;
  const std::map<int32_t, std::shared_ptr<CarryState>>& carries() const { return carries_; }
  const IdSet& knownAuthors() const { return authors_; }

  // An existing carry state of the peer is answered as it is.
  ZTResult carryOnPeer(MCastPeer& peer, std::shared_ptr<CarryState>& out);
  ZTResult carryOnPeer(int32_t peerNumber, std::shared_ptr<CarryState>& out);
  void uncarryPeer(int32_t peerNumber);
  void uncarryAll();
  // 2008 when the peer does not carry the channel.
  ZTResult block(int32_t peerNumber);
  ZTResult unblock(int32_t peerNumber);
  Source* findSource(int32_t author) const;
  // Nothing when the author has one; else every carry state that may receive it subscribes.
  ZTResult addSource(int32_t author);
  // Only with D2 set: every source's deadlock check with a limit of 10,000 ms.
  ZTResult quantum();
  // Adds (key, lastActivity) entries, keeping the later time of an existing entry.
  void latestActivityByAuthor(std::map<int32_t, int64_t>& out) const;
  int64_t latestActivity(int32_t author) const;
  int64_t nowMs() const;

  static constexpr int64_t kDeadlockLimitMs = 10000;

 private:
  ChannelUUId id_;
  ChannelParams params_;
  std::shared_ptr<ChannelStats> stats_;
  MCastEngine* engine_ = nullptr;
  std::map<int32_t, std::shared_ptr<CarryState>> carries_;
  std::map<int32_t, std::unique_ptr<Source>> sources_;
  IdSet authors_;
};

class MCastPeer {
 public:
  MCastPeer(int32_t number, const PeerDescriptor& descriptor, int32_t participantId,
            std::shared_ptr<PeerStats> stats);
  ~MCastPeer();
  MCastPeer(const MCastPeer&) = delete;
  MCastPeer& operator=(const MCastPeer&) = delete;

  int32_t number() const { return number_; }
  const PeerDescriptor& descriptor() const { return descriptor_; }
  PeerStats& stats() { return *stats_; }
  const std::shared_ptr<PeerStats>& sharedStats() const { return stats_; }
  int32_t participantId() const { return participantId_; }
  void setParticipantId(int32_t id) { participantId_ = id; }
  bool relay() const { return descriptor_.relay != 0; }
  MCastEngine* engine() const { return engine_; }
  void setEngine(MCastEngine* engine) { engine_ = engine; }
  CarryState* findCarry(const ChannelUUId& id) const;
  const std::map<ChannelUUId, std::shared_ptr<CarryState>>& carries() const { return carries_; }

  // 2008 when the engine lacks the channel.
  ZTResult carry(MCastChannel& channel, std::shared_ptr<CarryState>& out);
  ZTResult carry(const ChannelUUId& id, std::shared_ptr<CarryState>& out);
  void uncarry(const ChannelUUId& id);
  void uncarryAll();
  ZTResult block(const ChannelUUId& id);
  ZTResult unblock(const ChannelUUId& id);

  // The channel's bookkeeping of its carry states.
  void recordCarry(const std::shared_ptr<CarryState>& carry);
  void forgetCarry(const ChannelUUId& id);

 private:
  int32_t number_;
  PeerDescriptor descriptor_;
  int32_t participantId_;
  std::shared_ptr<PeerStats> stats_;
  MCastEngine* engine_ = nullptr;
  std::map<ChannelUUId, std::shared_ptr<CarryState>> carries_;
};

class EngineFactory {
 public:
  virtual ~EngineFactory() = default;
  // 1, 2, 3, ...
  int32_t nextNumber() { return ++counter_; }
  // Fresh statistics when none are given; null without memory.
  virtual std::unique_ptr<MCastChannel> createChannel(const ChannelUUId& id, const ChannelParams& params,
                                                      std::shared_ptr<ChannelStats> stats = nullptr);
  virtual std::unique_ptr<MCastPeer> createPeer(int32_t number, const PeerDescriptor& descriptor, int32_t participantId,
                                                std::shared_ptr<PeerStats> stats = nullptr);

 private:
  int32_t counter_ = 0;
};

class MCastEngine {
 public:
  // Null factory: init makes a default one. Null clock: the comm clock.
  explicit MCastEngine(std::shared_ptr<EngineFactory> factory = nullptr, AdjustedTime* clock = nullptr);
  ~MCastEngine();
  MCastEngine(const MCastEngine&) = delete;
  MCastEngine& operator=(const MCastEngine&) = delete;

  const std::map<ChannelUUId, std::unique_ptr<MCastChannel>>& channels() const { return channels_; }
  const std::map<int32_t, std::unique_ptr<MCastPeer>>& peers() const { return peers_; }
  EngineFactory* factory() const { return factory_.get(); }
  MCastEngineStats& stats() { return *stats_; }

  ZTResult init();
  // The quantum's first failure; every success reads as 2000.
  ZTResult runQuantum();
  bool hasChannel(const ChannelUUId& id) const { return channels_.count(id) != 0; }
  // 2008 when absent.
  ZTResult getChannel(const ChannelUUId& id, MCastChannel*& out) const;
  // 2002 for none; 2009 when the id is taken (the offered channel is destroyed).
  ZTResult addChannel(std::unique_ptr<MCastChannel> channel);
  // 2000 also for an unknown id.
  ZTResult removeChannel(const ChannelUUId& id);
  bool hasPeer(int32_t number) const { return peers_.count(number) != 0; }
  ZTResult getPeer(int32_t number, MCastPeer*& out) const;
  ZTResult addPeer(std::unique_ptr<MCastPeer> peer);
  ZTResult removePeer(int32_t number);
  void latestActivityByAuthor(std::map<int32_t, int64_t>& out) const;
  int64_t latestActivity(int32_t author) const;
  ZTResult quantum();
  int64_t nowMs() const { return clock_->now(TimeUnit::eMilliseconds); }
  AdjustedTime* clock() const { return clock_; }

 private:
  std::map<ChannelUUId, std::unique_ptr<MCastChannel>> channels_;
  std::map<int32_t, std::unique_ptr<MCastPeer>> peers_;
  std::shared_ptr<EngineFactory> factory_;
  std::shared_ptr<MCastEngineStats> stats_;
  AdjustedTime* clock_;
};

}  // namespace comm::routing::mcast
