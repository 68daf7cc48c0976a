// An in-process multicast session of a few participants for the session-security tests: shared
// groups, the security associations of each participant, packets, and multicast and fan-in
// channels. A multicast root's epoch reaches every subscribed leaf as an epoch event followed by
// one new-packet event per added packet; a fan-in leaf's bytes reach the root's owner as one
// packet event. Receive answers at once.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "e2esec/tests/E2ESecTestSupport.h"
#include "e2esec/tests/GroupSessionFake.h"

namespace e2esectest {

using comm::mcapi::ChannelIdSet;
using comm::mcapi::IMCastChannelLeaf;
using comm::mcapi::IMCastChannelRoot;
using comm::mcapi::IMChannel;
using comm::mcapi::IMFanInChannelLeaf;
using comm::mcapi::IMFanInChannelRoot;
using comm::mcapi::MReceiveEvent;
namespace types = comm::types;

// Carries multicast and fan-in traffic between participants by pushing events into the receiver's
// inbox during the sender's call. SecurityHub owns the participants and groups; each
// HubParticipant keeps its own channels, packets and inbox, and reaches the others through the
// hub. A multicast root announces packet ids, which the reader turns into bytes with getPacket,
// while a fan-in leaf puts the bytes in the event itself. Security associations are only recorded
// and do not affect delivery. Participants and channels hold the hub by reference, so it must
// outlive their use.
class SecurityHub;

class HubParticipant : public SaSession {
 public:
  HubParticipant(SecurityHub& hub, sharedtest::FakeBus& bus, int32_t id) : SaSession(bus), hub_(hub), id_(id) {}

  ZTResult getParticipantId(int32_t& id) override { id = id_; return ZTError::eNoError; }
  ZTResult join(int32_t& id) override {
    id = id_;
    joined = true;
    return ZTError::eNoError;
  }
  ZTResult leave() override {
    joined = false;
    return ZTError::eNoError;
  }
  ZTResult inSession() override { return joined ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override;
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners.push_back(l);
    return ZTError::eNoError;
  }
  // Removes every entry equal to the listener, so one call undoes repeated registrations; an
  // unknown listener is no error.
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(listeners, l);
    return ZTError::eNoError;
  }
  ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi) override {
    defaults = {epochSpi, packetSpi};
    return ZTError::eNoError;
  }
  // A later call for the same channel replaces the earlier pair.
  ZTResult setChannelSAs(int32_t channel, int32_t epochSpi, int32_t packetSpi) override {
    std::lock_guard<std::mutex> lock(mutex_);
    channelSAs[channel] = {epochSpi, packetSpi};
    return ZTError::eNoError;
  }
  ZTResult createMCastChannelRoot(int32_t number, int32_t mode, int32_t weight, bool preserve, const IdSet& acl,
                                  std::shared_ptr<IMCastChannelRoot>& root) override;
  ZTResult createMCastChannelLeaf(const types::ChannelUUId& channel, int32_t mode,
                                  std::shared_ptr<IMCastChannelLeaf>& leaf) override;
  ZTResult createMFanInChannelRoot(int32_t number, int32_t weight, const IdSet& acl,
                                   std::shared_ptr<IMFanInChannelRoot>& root) override;
  ZTResult createMFanInChannelLeaf(const types::ChannelUUId& channel, std::shared_ptr<IMFanInChannelLeaf>& leaf) override;
  // Once out of the list the channel is no longer found by subscribed, so a destroyed leaf gets no
  // further epochs. The counter counts calls, even for a channel that was not in the list.
  ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(channels, channel);
    ++destroyed;
    return ZTError::eNoError;
  }
  // Hands out the oldest event whose channel is in ids and leaves the rest in order: with events
  // for channels A, B, A queued, asking for B takes the second and keeps both A events. With no
  // match it returns eTimeout without waiting and leaves event as it was.
  ZTResult receive(const ChannelIdSet& ids, float, std::shared_ptr<MReceiveEvent>& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = inbox.begin(); at != inbox.end(); ++at) {
      if (!ids.contains((*at)->channel())) continue;
      event = *at;
      // Erasing invalidates the iterator, so the event is taken first and the loop is left right
      // after.
      inbox.erase(at);
      return ZTError::eNoError;
    }
    return ZTError::eTimeout;
  }
  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 for each participant and are not reused after destroyPacket. Two participants
    // can therefore both have a packet 1, and only author and id together name a packet.
    packetId = ++lastPacket_;
    // The block is dereferenced here, so data must not be null.
    packets[packetId] = std::make_shared<ZTMemBlock>(*data);
    return ZTError::eNoError;
  }
  ZTResult destroyPacket(int32_t packetId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets.erase(packetId) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
  }
  ZTResult destroyPackets(const IdSet& ids) override {
    // destroyPacket takes the lock itself and the mutex is not recursive, so this loop must run
    // without holding it. Ids that are not found are passed over and the result is still no error.
    for (const int32_t id : ids) destroyPacket(id);
    return ZTError::eNoError;
  }
  ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override;

  // Called by the channels of other participants while they send, so it takes the receiver's lock,
  // not the sender's.
  void push(std::shared_ptr<MReceiveEvent> event) {
    std::lock_guard<std::mutex> lock(mutex_);
    inbox.push_back(std::move(event));
  }
  bool subscribed(const types::ChannelUUId& id, int32_t kind);
  // Gives the reader a block object of its own, or null when the id is unknown or already
  // destroyed.
  ZTMemBlockPtr packet(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = packets.find(id);
    return it == packets.end() ? nullptr : std::make_shared<ZTMemBlock>(*it->second);
  }
  int32_t id() const { return id_; }

  // Guards the lists, maps and inbox below against senders on other threads. It is not recursive:
  // a method that holds it must not call another that locks it.
  std::mutex mutex_;
  std::vector<std::shared_ptr<IMSessionListener>> listeners;
  std::pair<int32_t, int32_t> defaults{0, 0};
  std::map<int32_t, std::pair<int32_t, int32_t>> channelSAs;
  std::vector<std::shared_ptr<IMChannel>> channels;
  std::deque<std::shared_ptr<MReceiveEvent>> inbox;
  std::map<int32_t, ZTMemBlockPtr> packets;
  int32_t destroyed = 0;
  std::atomic<bool> joined{false};

 private:
  SecurityHub& hub_;
  int32_t id_;
  int32_t lastPacket_ = 0;
};

// A group whose membership reports nobody asks for: listeners are taken and never called.
class QuietGroup : public SetGroup {
 public:
  using SetGroup::SetGroup;
  ZTResult registerListener(const std::shared_ptr<IMGroupListener>&) override { return ZTError::eNoError; }
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>&) override { return ZTError::eNoError; }
};

class SecurityHub {
 public:
  explicit SecurityHub(int32_t participants) {
    // These are the only groups there are; getGroup refuses any other id.
    for (const int32_t id : {2, 3, 6, 7, 8, 9, 10, 11}) groups[id] = std::make_shared<QuietGroup>(id);
    // Ids run from 1 without gaps: SecurityHub(3) makes participants 1, 2 and 3. None has joined
    // yet.
    for (int32_t id = 1; id <= participants; ++id) sessions.push_back(std::make_shared<HubParticipant>(*this, bus, id));
  }
  std::shared_ptr<HubParticipant> at(int32_t id) {
    for (const auto& s : sessions)
      if (s->id() == id) return s;
    return nullptr;
  }
  // Declared before sessions, so it is built before the participants that are given it and
  // destroyed after the hub's list of them.
  sharedtest::FakeBus bus;
  std::map<int32_t, std::shared_ptr<SetGroup>> groups;
  std::vector<std::shared_ptr<HubParticipant>> sessions;
};

// Common state and answers of the four channel kinds. The methods without override exist only in
// some of the interfaces; the derived classes forward to them by qualified name, which bypasses
// virtual dispatch and so cannot call itself again.
template <class I>
class HubChannel : public CRemotableObject<I> {
 public:
  HubChannel(SecurityHub& hub, int32_t kind, types::ChannelUUId id) : hub_(hub), kind_(kind), id_(id) {}
  ZTResult getType(int32_t& type) override { type = kind_; return ZTError::eNoError; }
  ZTResult getUUID(types::ChannelUUId& id) override { id = id_; return ZTError::eNoError; }
  // The author is the owner of the channel's root, on a leaf too: a leaf that participant 2 makes
  // for channel {1, 30} answers 1.
  ZTResult getAuthor(int32_t& author) override { author = id_.author; return ZTError::eNoError; }
  ZTResult getChNum(int32_t& number) override { number = id_.channel; return ZTError::eNoError; }
  // Fixed, whatever mode the channel was created with.
  ZTResult getMode(int32_t& mode) override { mode = 2; return ZTError::eNoError; }
  ZTResult getActiveSet(IdSet& set) override { set = active; return ZTError::eNoError; }
  ZTResult getEpoch(int32_t& epoch) override { epoch = epoch_; return ZTError::eNoError; }
  ZTResult activate() { activated = true; return ZTError::eNoError; }
  ZTResult deactivate() { activated = false; return ZTError::eNoError; }
  ZTResult isActivated() { return activated ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult subscribe() { subscribed = true; return ZTError::eNoError; }
  ZTResult unsubscribe() { subscribed = false; return ZTError::eNoError; }
  ZTResult isSubscribed() { return subscribed ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult setWeight(int32_t) { return ZTError::eNoError; }
  ZTResult getWeight(int32_t& w) { w = 10; return ZTError::eNoError; }

  // A plain flag: neither kind of send looks at it, so a root delivers whether or not it was
  // activated.
  bool activated = false;
  bool subscribed = false;
  IdSet active;
  // Epochs given to releaseEpoch, in call order and with repeats kept, for a test to inspect.
  std::vector<int32_t> released;

 protected:
  SecurityHub& hub_;
  int32_t kind_;
  types::ChannelUUId id_;
  int32_t epoch_ = 0;
};

class HubCastRoot : public HubChannel<IMCastChannelRoot> {
 public:
  using HubChannel::HubChannel;
  ZTResult setPreserve(bool) override { return ZTError::eNoError; }
  ZTResult getPreserve(bool& p) override { p = false; return ZTError::eNoError; }
  ZTResult activate() override { return HubChannel::activate(); }
  ZTResult deactivate() override { return HubChannel::deactivate(); }
  ZTResult isActivated() override { return HubChannel::isActivated(); }
  ZTResult setWeight(int32_t w) override { return HubChannel::setWeight(w); }
  ZTResult getWeight(int32_t& w) override { return HubChannel::getWeight(w); }
  ZTResult send(const IdSet& newActive, int32_t& epoch) override { return send(active, newActive, epoch); }
  ZTResult send(const IdSet& removed, const IdSet& added, int32_t& epoch) override {
    for (const int32_t id : removed) active.erase(id);
    // Additions come after removals, so an id in both sets ends active: active {4}, removed {4}
    // and added {4, 5} give {4, 5}.
    for (const int32_t id : added) active.insert(id);
    // Counts from 1, since epoch_ starts at 0, and advances even when nobody is subscribed.
    epoch = ++epoch_;
    for (const auto& to : hub_.sessions) {
      // The author gets no events from its own root. Subscription is looked up at each send, so a
      // leaf that subscribes later misses the earlier epochs. The lookup releases the receiver's
      // lock before push takes it again.
      if (to->id() == id_.author || !to->subscribed(id_, comm::mcapi::ChannelKind::eMCastLeaf)) continue;
      to->push(std::make_shared<comm::mcapi::MEpochEvent>(id_, epoch, removed, added));
      // Only the id travels. The author must keep the packet until the readers have fetched it, or
      // their getPacket fails.
      for (const int32_t id : added) to->push(std::make_shared<comm::mcapi::MNewPacketEvent>(id_, id));
    }
    return ZTError::eNoError;
  }
  ZTResult sendInsec(const IdSet& a, int32_t& e) override { return send(a, e); }
  // Delivers just as send does, since this hub protects nothing in either case.
  ZTResult sendInsec(const IdSet& r, const IdSet& a, int32_t& e) override { return send(r, a, e); }
};

class HubCastLeaf : public HubChannel<IMCastChannelLeaf> {
 public:
  using HubChannel::HubChannel;
  ZTResult subscribe() override { return HubChannel::subscribe(); }
  ZTResult unsubscribe() override { return HubChannel::unsubscribe(); }
  ZTResult isSubscribed() override { return HubChannel::isSubscribed(); }
  // Nothing is left to fetch, because the root has already pushed its events when send returns.
  ZTResult pull(int32_t) override { return ZTError::eNoError; }
  ZTResult releaseEpoch(int32_t epoch) override {
    released.push_back(epoch);
    return ZTError::eNoError;
  }
};

class HubFanInRoot : public HubChannel<IMFanInChannelRoot> {
 public:
  using HubChannel::HubChannel;
  ZTResult activate() override { return HubChannel::activate(); }
  ZTResult deactivate() override { return HubChannel::deactivate(); }
  ZTResult isActivated() override { return HubChannel::isActivated(); }
  ZTResult setWeight(int32_t w) override { return HubChannel::setWeight(w); }
  ZTResult getWeight(int32_t& w) override { return HubChannel::getWeight(w); }
};

class HubFanInLeaf : public HubChannel<IMFanInChannelLeaf> {
 public:
  // The id names the root's owner as author, so the sending participant has to be kept apart in
  // from_.
  HubFanInLeaf(SecurityHub& hub, int32_t kind, types::ChannelUUId id, int32_t from)
      : HubChannel(hub, kind, id), from_(from) {}
  ZTResult subscribe() override { return HubChannel::subscribe(); }
  ZTResult unsubscribe() override { return HubChannel::unsubscribe(); }
  ZTResult isSubscribed() override { return HubChannel::isSubscribed(); }
  // The receiver is found by the channel's author alone, without checking for a root or a
  // subscription; the event waits in the inbox until receive asks for this channel. If the hub has
  // no such participant, the epoch still advances and the result is no error.
  ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) override {
    epoch = ++epoch_;
    if (const auto to = hub_.at(id_.author))
      to->push(std::make_shared<comm::mcapi::MPacketEvent>(id_, from_, std::make_shared<ZTMemBlock>(*data)));
    return ZTError::eNoError;
  }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) override { return send(data, epoch); }

 private:
  int32_t from_;
};

// Every participant is handed the same group object, so a change made through one is seen by all.
// An unknown id leaves group untouched.
inline ZTResult HubParticipant::getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) {
  const auto it = hub_.groups.find(groupId);
  if (it == hub_.groups.end()) return ZTError::eNotFound;
  group = it->second;
  return ZTError::eNoError;
}

inline ZTResult HubParticipant::createMCastChannelRoot(int32_t number, int32_t, int32_t, bool, const IdSet&,
                                                       std::shared_ptr<IMCastChannelRoot>& root) {
  // The creator becomes the author: participant 1 making number 20 gets {1, 20}, the id that
  // leaves must be created with. Mode, weight, preserve and access list are ignored.
  auto made = std::make_shared<HubCastRoot>(hub_, comm::mcapi::ChannelKind::eMCastRoot, types::ChannelUUId{id_, number});
  std::lock_guard<std::mutex> lock(mutex_);
  channels.push_back(made);
  root = made;
  return ZTError::eNoError;
}

inline ZTResult HubParticipant::createMCastChannelLeaf(const types::ChannelUUId& channel, int32_t,
                                                       std::shared_ptr<IMCastChannelLeaf>& leaf) {
  // Takes the id as given, without looking for a root, so a leaf may be made first. It receives
  // nothing until subscribe is called.
  auto made = std::make_shared<HubCastLeaf>(hub_, comm::mcapi::ChannelKind::eMCastLeaf, channel);
  std::lock_guard<std::mutex> lock(mutex_);
  channels.push_back(made);
  leaf = made;
  return ZTError::eNoError;
}

inline ZTResult HubParticipant::createMFanInChannelRoot(int32_t number, int32_t, const IdSet&,
                                                        std::shared_ptr<IMFanInChannelRoot>& root) {
  auto made = std::make_shared<HubFanInRoot>(hub_, comm::mcapi::ChannelKind::eFanInRoot, types::ChannelUUId{id_, number});
  std::lock_guard<std::mutex> lock(mutex_);
  channels.push_back(made);
  root = made;
  return ZTError::eNoError;
}

inline ZTResult HubParticipant::createMFanInChannelLeaf(const types::ChannelUUId& channel,
                                                        std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  // Here channel carries the root's owner, while id_ is this participant, which the receiver sees
  // as the packet's sender.
  auto made = std::make_shared<HubFanInLeaf>(hub_, comm::mcapi::ChannelKind::eFanInLeaf, channel, id_);
  std::lock_guard<std::mutex> lock(mutex_);
  channels.push_back(made);
  leaf = made;
  return ZTError::eNoError;
}

// Reads the leaf's flag under this participant's lock, so the caller must not hold it. Channels
// other than multicast leaves never count as subscribed.
inline bool HubParticipant::subscribed(const types::ChannelUUId& id, int32_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& channel : channels) {
    // A starting value meant to match no kind, should getType leave it unset.
    int32_t type = -1;
    types::ChannelUUId at;
    channel->getType(type);
    channel->getUUID(at);
    if (type != kind || at != id) continue;
    // The first multicast leaf with this id decides; later leaves for the same channel are not
    // looked at.
    if (const auto leaf = std::dynamic_pointer_cast<HubCastLeaf>(channel)) return leaf->subscribed;
  }
  return false;
}

// Reads from the author's store under the author's lock; the reader needs no subscription. An
// unknown author and an unknown packet give the same code, but only the second sets data to null.
inline ZTResult HubParticipant::getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  const auto from = hub_.at(author);
  if (!from) return ZTResult(6007);
  data = from->packet(packetId);
  return data ? ZTResult(ZTError::eNoError) : ZTResult(6007);
}

}  // namespace e2esectest
