// Fakes of the state tests: a loopback channel service whose published epochs the next pull
// reads back, and an endpoint core over it with a real event manager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "session/dstate/DistributedStateHelper.h"
#include "session/tests/base/RecordBytes.h"

namespace comm::session::mcast::dstate::testing {

using sessiontest::Bytes;

// One channel's epoch: publish moves the active set, pull answers it once as a SetSync holding
// every active packet. Channel ids are recorded, not separated.
struct LoopbackService : IStateChannelService {
  std::shared_ptr<ChannelPacket> createPacket(const types::ChannelUUId& channel,
                                              std::shared_ptr<ZTMemBlock> payload) override {
    if (!makePackets) return nullptr;
    // Ids run upwards from 1. The packet is kept by id for later pulls but does not become active
    // until a publish names its id.
    auto packet = std::make_shared<ChannelPacket>(nextId++, channel.author, std::move(payload));
    packets[packet->id()] = packet;
    return packet;
  }
  ZTResult publish(const types::ChannelUUId&, const IdSet& added, const IdSet& removed) override {
    published.push_back({added, removed});
    IdSet kept;
    // Removal comes before addition, so an id in both sets ends up active. With {1, 2} active,
    // removing 1 and adding 3 leaves {2, 3}.
    IdSet::setDifference(active, removed, kept);
    IdSet::setUnion(kept, added, active);
    // Set before the targets are notified, so a pull made from within a notification already finds
    // the new epoch.
    fresh = true;
    for (const auto& target : targets) target->notify(0);
    return ZTError::eNoError;
  }
  ZTResult pull(const types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override {
    // Nothing published since the last pull is a success that leaves out untouched. Several
    // publishes between two pulls merge into one epoch with the final active set.
    if (!fresh) return ZTError::eNoError;
    fresh = false;
    std::shared_ptr<SetSync> sync;
    auto epoch = std::make_shared<const mcapi::Epoch>(++epochs, author, 0, 0, active, IdSet{});
    if (SetSync::create(channel, epoch, sync).isError()) return ZTError::eUnexpected;
    // Packets are found by id, so a published id has to come from createPacket; for another id the
    // map would yield a null pointer.
    for (int32_t id : active) sync->offer(packets[id]);
    out.push_back(sync);
    ++pulls;
    return ZTError::eNoError;
  }
  ZTResult subscribe(const types::ChannelUUId& channel, const notify::AbstractNet<int64_t>::Target& target) override {
    subscribed.push_back(channel);
    // Targets are kept without checking for repeats, so one that subscribes twice is notified
    // twice per publish.
    targets.push_back(target);
    return ZTError::eNoError;
  }
  // A packet of these bytes added to the epoch as if its author had published it.
  int32_t inject(const Bytes& bytes, const IdSet& removed = {}) {
    auto packet =
        createPacket({author, 0}, std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // The channel is left empty because publish ignores it. The call is recorded in published like
    // the others, so tests that count publishes must include injected packets. It also needs
    // makePackets to be true, since the packet is used at once.
    publish({}, IdSet{packet->id()}, removed);
    return packet->id();
  }

  int32_t author = 7;
  int32_t nextId = 1;
  int32_t epochs = 0;
  int pulls = 0;
  bool fresh = false;
  bool makePackets = true;
  IdSet active;
  std::map<int32_t, std::shared_ptr<ChannelPacket>> packets;
  std::vector<std::pair<IdSet, IdSet>> published;
  std::vector<types::ChannelUUId> subscribed;
  std::vector<notify::AbstractNet<int64_t>::Target> targets;
};

// Gives the code under test a fixed identity and answers each channel request with success, only
// noting the channel so that tests can check which calls were made and in what order.
struct FakeCore : IStateSessionCore {
  int64_t sessionId() const override { return 77; }
  int32_t participantId() const override { return localId; }
  int32_t entityType() const override { return EntityType::eEp; }
  uint16_t getVersion() const override { return 15; }
  std::shared_ptr<IStateChannelService> channelService() override { return service; }
  // This is the real manager, so posted events reach a listener only after the test runs a
  // quantum.
  IEventMgr* eventMgr() override { return &events; }
  // The targets belong to the scheduler net, so a publish seen through one of them arrives at the
  // listeners a test adds to that net.
  notify::AbstractNet<int64_t>::Target createNotifyTarget() override { return scheduler.createTarget(); }
  ZTResult subscribeChannel(const ChannelElement& channel) override {
    subscribedChannels.push_back(channel.channel());
    return ZTError::eNoError;
  }
  ZTResult activateChannel(const ChannelElement& channel) override {
    activated.push_back(channel.channel());
    return ZTError::eNoError;
  }
  ZTResult unblockChannel(const types::ChannelUUId& channel) override {
    unblocked.push_back(channel);
    return ZTError::eNoError;
  }

  // Differs from the service's author 7, so injected packets appear to come from another
  // participant.
  int32_t localId = 12;
  std::shared_ptr<LoopbackService> service = std::make_shared<LoopbackService>();
  EventMgr events;
  notify::AbstractNet<int64_t> scheduler;
  std::vector<types::ChannelUUId> subscribedChannels;
  std::vector<types::ChannelUUId> activated;
  std::vector<types::ChannelUUId> unblocked;
};

// Collects the events of one type the event manager hands out.
struct EventSink : IMCEventListener {
  // Appends without looking at the type; the mask given on registration decides what arrives.
  // Batches are joined, so their borders are lost.
  void handleEvents(const EventList& list) override { events.insert(events.end(), list.begin(), list.end()); }
  EventList events;
};

template <class Element>
Bytes bytesOf(const Element& element, int32_t level) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  // Writes with version 15, the same that FakeCore reports. A failed write gives no bytes, which
  // looks the same as an element that wrote nothing.
  if (element.serialize(writer, SerializationContext{level, 15, 0}).isError()) return {};
  return Bytes(block->data(), block->data() + block->size());
}

}  // namespace comm::session::mcast::dstate::testing
