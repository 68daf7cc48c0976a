// Fakes of the channel state tests: a bus that carries every state channel between the endpoint
// cores of one test (each channel has one reader), network peers that record what they were
// asked, and an endpoint core over a real routing engine and user pool.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pal/clock/PalClock.h"
#include "session/mcast/ChannelHelper.h"

namespace comm::session::mcast::channeltest {

// Each channel's epoch holds its active packets; a pull answers it once after every publish.
struct ChannelBus : dstate::IStateChannelService {
  struct Line {
    IdSet active;
    int32_t epochs = 0;
    bool fresh = false;
    std::vector<notify::AbstractNet<int64_t>::Target> targets;
  };
  std::shared_ptr<ChannelPacket> createPacket(const types::ChannelUUId& channel,
                                              std::shared_ptr<ZTMemBlock> payload) override {
    auto packet = std::make_shared<ChannelPacket>(nextId++, channel.author, std::move(payload));
    packets[packet->id()] = packet;
    return packet;
  }
  ZTResult publish(const types::ChannelUUId& channel, const IdSet& added, const IdSet& removed) override {
    Line& line = lines[channel];
    IdSet kept;
    IdSet::setDifference(line.active, removed, kept);
    IdSet::setUnion(kept, added, line.active);
    line.fresh = true;
    ++publishes[channel];
    for (const auto& target : line.targets) target->notify(0);
    return ZTError::eNoError;
  }
  ZTResult pull(const types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override {
    Line& line = lines[channel];
    if (!line.fresh) return ZTError::eNoError;
    line.fresh = false;
    std::shared_ptr<SetSync> sync;
    auto epoch = std::make_shared<const mcapi::Epoch>(++line.epochs, channel.author, 0, 0, line.active, IdSet{});
    if (SetSync::create(channel, epoch, sync).isError()) return ZTError::eUnexpected;
    for (int32_t id : line.active) sync->offer(packets[id]);
    out.push_back(sync);
    return ZTError::eNoError;
  }
  ZTResult subscribe(const types::ChannelUUId& channel, const notify::AbstractNet<int64_t>::Target& target) override {
    lines[channel].targets.push_back(target);
    return ZTError::eNoError;
  }

  int32_t nextId = 1;
  std::map<int32_t, std::shared_ptr<ChannelPacket>> packets;
  std::map<types::ChannelUUId, Line> lines;
  std::map<types::ChannelUUId, int> publishes;
};

struct FakeCarrier : IChannelCarrier {
  ZTResult carry(const types::ChannelUUId& channel) override {
    carried.push_back(channel);
    return ZTError::eNoError;
  }
  ZTResult block(const types::ChannelUUId& channel) override {
    blocked.push_back(channel);
    return ZTError::eNoError;
  }
  ZTResult unblock(const types::ChannelUUId& channel) override {
    unblocked.push_back(channel);
    return ZTError::eNoError;
  }
  std::vector<types::ChannelUUId> carried;
  std::vector<types::ChannelUUId> blocked;
  std::vector<types::ChannelUUId> unblocked;
};

// Admits a fixed set of participants.
struct FixedAcl : routing::mcast::IAcl {
  explicit FixedAcl(IdSet groups, IdSet members) : groups(std::move(groups)), members(std::move(members)) {}
  bool admits(int32_t participantId) const override { return members.contains(participantId); }
  notify::NotifyNet<uint64_t>& changeNet() override { return net; }
  IdSet groups;
  IdSet members;
  notify::NotifyNet<uint64_t> net;
};

struct ChannelCore : IChannelSessionCore {
  ChannelCore(int32_t localId, std::shared_ptr<ChannelBus> bus) : localId(localId), bus(std::move(bus)) {
    engine.init();
    pool.init();
    pool.setPrimaryParticipantId(localId);
  }
  int64_t sessionId() const override { return 77; }
  int32_t participantId() const override { return localId; }
  int32_t entityType() const override { return EntityType::eEp; }
  uint16_t getVersion() const override { return 15; }
  std::shared_ptr<dstate::IStateChannelService> channelService() override { return bus; }
  IEventMgr* eventMgr() override { return &events; }
  notify::AbstractNet<int64_t>::Target createNotifyTarget() override { return scheduler.createTarget(); }
  ZTResult subscribeChannel(const ChannelElement& channel) override {
    subscribedChannels.push_back(channel.channel());
    return ZTError::eNoError;
  }
  ZTResult activateChannel(const ChannelElement& channel) override {
    activatedChannels.push_back(channel.channel());
    return ZTError::eNoError;
  }
  ZTResult unblockChannel(const types::ChannelUUId& channel) override {
    unblockedChannels.push_back(channel);
    return ZTError::eNoError;
  }
  UserPool* userPool() override { return &pool; }
  bool engineHasChannel(const types::ChannelUUId& channel) const override { return engine.hasChannel(channel); }
  std::shared_ptr<routing::mcast::IAcl> getAclExcluding(const IdSet& groups) override {
    aclRequests.push_back(groups);
    IdSet members;
    for (int32_t group : groups)
      if (auto at = groupMembers.find(group); at != groupMembers.end()) IdSet::setUnion(members, at->second, members);
    return std::make_shared<FixedAcl>(groups, members);
  }
  ZTResult blockChannel(const types::ChannelUUId& channel) override {
    blockedChannels.push_back(channel);
    return ZTError::eNoError;
  }
  ZTResult getNetworkPeer(int32_t participantId, IChannelCarrier*& out) override {
    auto at = carriers.find(participantId);
    if (at == carriers.end()) return ZTError::eNotFound;
    out = &at->second;
    return ZTError::eNoError;
  }
  ZTResult getNeighborEntityType(int32_t participantId, int32_t& out) override {
    out = EntityType::eMcs;
    return carriers.count(participantId) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
  }
  int64_t nowSeconds() override { return seconds; }

  int32_t localId;
  std::shared_ptr<ChannelBus> bus;
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  AdjustedTime time{manual};
  routing::mcast::MCastEngine engine{nullptr, &time};
  UserPool pool{engine};
  EventMgr events;
  notify::AbstractNet<int64_t> scheduler;
  std::map<int32_t, FakeCarrier> carriers;
  std::map<int32_t, IdSet> groupMembers;
  std::vector<IdSet> aclRequests;
  std::vector<types::ChannelUUId> subscribedChannels;
  std::vector<types::ChannelUUId> activatedChannels;
  std::vector<types::ChannelUUId> unblockedChannels;
  std::vector<types::ChannelUUId> blockedChannels;
  int64_t seconds = 100;
};

// Collects what the event manager hands out.
struct EventLog : IMCEventListener {
  void handleEvents(const EventList& list) override { events.insert(events.end(), list.begin(), list.end()); }
  EventList events;
};

}  // namespace comm::session::mcast::channeltest
