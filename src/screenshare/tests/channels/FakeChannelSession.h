// An in-memory multicast session for the channel library's tests: sessions on one FakeNet share
// packets, multicast channels (a root's epochs reach every subscribed leaf, and a leaf that
// subscribes late gets the root's whole content as its first epoch), shared channels (for shared
// spaces), groups and one manual session clock. A session's receive hands out only the events of
// the channels it names. Scripted receive answers let a test drive a dispatcher's error paths.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "processes/rpc/IRemotable.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/MChannel.h"

namespace channeltest {

using namespace comm::mcapi;
using comm::types::ChannelUUId;

// Keeps the network's state in one FakeNet, whose single mutex also guards the sessions' inboxes
// and scripts and whose one condition variable wakes all receivers. A root's send goes through
// publishLocked, which updates the channel's content and queues an epoch event in each session
// with a subscribed leaf; receive later takes it out by channel. Methods ending in Locked expect
// the caller to hold the mutex, which isn't recursive. Sessions and channels hold plain references
// to the net, and leaves to their session, so the net must outlive them all.
class FakeSession;

class FakeNet {
 public:
  // One publication as a change, not as a full set, so tests can check exactly what an epoch
  // removed and added.
  struct Sent {
    ChannelUUId channel;
    IdSet removed;
    IdSet added;
  };

  // The helpers below take it themselves; calling one while holding it would deadlock.
  std::mutex mutex;
  std::condition_variable wake;
  // Not owning: a session enters itself when constructed and takes itself out when destroyed.
  std::vector<FakeSession*> sessions;
  // The packets alive now, by author and packet id; destroyPacket erases from here and leaves
  // `published` alone.
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<ZTMemBlock>> packets;
  // What epochs carried, readable after its creator destroyed the packet (as a session keeps
  // the packets of the epochs its leaves hold).
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<ZTMemBlock>> published;
  // The active set of each channel after its latest publication; a channel without one reads as
  // empty.
  std::map<ChannelUUId, IdSet> content;
  // The number of the latest epoch. A missing entry starts at 0, so a channel's first publication
  // is epoch 1.
  std::map<ChannelUUId, int32_t> epochs;
  std::vector<Sent> sent;
  std::map<int32_t, std::set<int32_t>> groups;
  // One counter for all authors, so two sessions on the same net don't get the same packet id.
  int32_t nextPacket = 1;
  int64_t time = 1000;

  // Under the mutex: one epoch of `channel` to every subscribed leaf.
  void publishLocked(const ChannelUUId& channel, const IdSet& removed, const IdSet& added, int32_t& epoch);
  // Moves only the session clock and wakes nobody; the timeouts in receive run on the steady clock
  // and don't notice it.
  void setTime(int64_t t) {
    std::lock_guard<std::mutex> lock(mutex);
    time = t;
  }
  // Returns copies, in the order of publication, so a test can look at them without the mutex
  // while sending goes on.
  std::vector<Sent> sends(const ChannelUUId& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.channel == channel) out.push_back(s);
    return out;
  }
  size_t contentSize(const ChannelUUId& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    return content[channel].size();
  }
  size_t packetCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size();
  }
  bool hasPacket(int32_t author, int32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.count({author, id}) != 0;
  }
  // A packet of `author` made outside any session, for injected events.
  std::shared_ptr<ZTMemBlock> publishedPacket(int32_t author, int32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    // Looks among published packets only: a packet that no epoch has carried yet gives null, and
    // one destroyed after its epoch is still found.
    auto it = published.find({author, id});
    return it == published.end() ? nullptr : it->second;
  }
  int32_t addPacket(int32_t author, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Draws on the same counter as the sessions' createPacket, so an added packet can't replace
    // one of theirs.
    const int32_t id = nextPacket++;
    packets[{author, id}] = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return id;
  }
};

// Answers what roots, leaves and shared leaves have in common. The identity fields are set at
// construction and read without the lock, while content and epoch are looked up in the net by
// channel id, so a root and its leaves in other sessions report the same state.
template <class I>
class FakeChannel : public CRemotableObject<I> {
 public:
  FakeChannel(FakeNet& net, ChannelUUId id, int32_t kind, int32_t mode) : net_(net), id_(id), kind_(kind), mode_(mode) {}
  ZTResult getType(int32_t& type) override { type = kind_; return ZTError::eNoError; }
  ZTResult getUUID(ChannelUUId& id) override { id = id_; return ZTError::eNoError; }
  ZTResult getAuthor(int32_t& author) override { author = id_.author; return ZTError::eNoError; }
  ZTResult getChNum(int32_t& number) override { number = id_.channel; return ZTError::eNoError; }
  ZTResult getMode(int32_t& mode) override { mode = mode_; return ZTError::eNoError; }
  // Gives the net's current set, which may be ahead of the epochs that a leaf's owner has received
  // so far.
  ZTResult getActiveSet(IdSet& set) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    set = net_.content[id_];
    return ZTError::eNoError;
  }
  ZTResult getEpoch(int32_t& epoch) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    epoch = net_.epochs[id_];
    return ZTError::eNoError;
  }
  const ChannelUUId& id() const { return id_; }
  int32_t mode() const { return mode_; }

 protected:
  FakeNet& net_;
  ChannelUUId id_;
  int32_t kind_;
  int32_t mode_;
};

// Turns sends into publications on the net. Activation is only a flag for isActivated to report; a
// send goes out whether it is set or not.
class FakeRoot : public FakeChannel<IMCastChannelRoot> {
 public:
  FakeRoot(FakeNet& net, ChannelUUId id, int32_t mode) : FakeChannel(net, id, ChannelKind::eMCastRoot, mode) {}
  ZTResult setPreserve(bool) override { return ZTError::eNoError; }
  ZTResult getPreserve(bool& preserve) override { preserve = false; return ZTError::eNoError; }
  ZTResult activate() override { active = true; return ZTError::eNoError; }
  ZTResult deactivate() override { active = false; return ZTError::eNoError; }
  ZTResult isActivated() override { return active ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult setWeight(int32_t) override { return ZTError::eNoError; }
  ZTResult getWeight(int32_t& weight) override { weight = 0; return ZTError::eNoError; }
  ZTResult send(const IdSet& newActiveSet, int32_t& epoch) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    // Refused before anything is published: content, epoch number and the list of sends stay as
    // they were.
    if (failSends) return ZTError::eSomeError;
    const IdSet& now = net_.content[id_];
    IdSet removed, added;
    // Derives the change from the full set: with {1, 2} active and {2, 3} wanted, 1 is removed, 3
    // is added and 2 isn't mentioned.
    IdSet::setDifference(now, newActiveSet, removed);
    IdSet::setDifference(newActiveSet, now, added);
    net_.publishLocked(id_, removed, added, epoch);
    return ZTError::eNoError;
  }
  ZTResult send(const IdSet& removed, const IdSet& added, int32_t& epoch) override {
    // Called before the lock is taken, so the gate may block or use the net's own helpers without
    // stopping the other sessions. The form with a full set doesn't call it.
    if (beforeSend) beforeSend();
    std::lock_guard<std::mutex> lock(net_.mutex);
    if (failSends) return ZTError::eSomeError;
    net_.publishLocked(id_, removed, added, epoch);
    return ZTError::eNoError;
  }
  ZTResult sendInsec(const IdSet& set, int32_t& epoch) override { return send(set, epoch); }
  ZTResult sendInsec(const IdSet& r, const IdSet& a, int32_t& epoch) override { return send(r, a, epoch); }

  std::atomic<bool> active{false};
  std::atomic<bool> failSends{false};
  // Runs at the start of each publication, outside the net's lock (a test's gate).
  std::function<void()> beforeSend;
};

// A leaf receives nothing until subscribe sets its flag; publishLocked reads that flag to decide
// whether to queue an epoch for the leaf's session.
class FakeLeaf : public FakeChannel<IMCastChannelLeaf> {
 public:
  FakeLeaf(FakeNet& net, FakeSession& session, ChannelUUId id, int32_t mode)
      : FakeChannel(net, id, ChannelKind::eMCastLeaf, mode), session_(session) {}
  ZTResult subscribe() override;
  // Stops later epochs only; events already in the session's inbox stay there and can still be
  // received.
  ZTResult unsubscribe() override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    subscribed = false;
    return ZTError::eNoError;
  }
  ZTResult isSubscribed() override { return subscribed ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult pull(int32_t) override { return ZTError::eNoError; }
  // Just records the number for tests to check; no packet is freed by it.
  ZTResult releaseEpoch(int32_t epoch) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    released.push_back(epoch);
    return ZTError::eNoError;
  }
  FakeSession& session() { return session_; }

  // Atomic because isSubscribed reads it without the net's mutex.
  std::atomic<bool> subscribed{false};
  // Anything but eNoError makes subscribe return it and leaves the leaf unsubscribed.
  ZTResultCode subscribeAnswer = ZTError::eNoError;
  std::vector<int32_t> released;

 private:
  FakeSession& session_;
};

// A leaf on a channel that any session can write to. All sessions use the same author constant, so
// leaves with equal numbers have equal ids and an event sent by one matches the others. Delivery
// doesn't depend on subscribing.
class FakeSharedLeaf : public FakeChannel<IMSharedChannelLeaf> {
 public:
  FakeSharedLeaf(FakeNet& net, FakeSession& session, int32_t number)
      : FakeChannel(net, {MSharedChannelLeaf::kAuthor, number}, ChannelKind::eSharedLeaf, 6), session_(session) {}
  ZTResult subscribe() override { return ZTError::eNoError; }
  ZTResult unsubscribe() override { return ZTError::eNoError; }
  ZTResult isSubscribed() override { return ZTStatus::eYes; }
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override;
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override { return send(data, slot, epoch); }

 private:
  FakeSession& session_;
};

// A thin view made anew by each getGroup. Membership is looked up in the net at every question, so
// a change there shows in views handed out earlier.
class FakeGroup : public CRemotableObject<IMGroup> {
 public:
  FakeGroup(FakeNet& net, int32_t id) : net_(net), id_(id) {}
  ZTResult registerListener(const std::shared_ptr<IMGroupListener>&) override { return ZTError::eNotImplemented; }
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>&) override { return ZTError::eNotImplemented; }
  ZTResult getId(int32_t& id) override { id = id_; return ZTError::eNoError; }
  ZTResult isMonotonic() override { return ZTStatus::eNo; }
  ZTResult setMembers(const IdSet&, int32_t, int32_t&) override { return ZTError::eNotImplemented; }
  ZTResult addMember(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult getMembers(IdSet&, int32_t&) override { return ZTError::eNotImplemented; }
  ZTResult isMember(int32_t participant) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    return net_.groups[id_].count(participant) ? ZTStatus::eYes : ZTStatus::eNo;
  }

 private:
  FakeNet& net_;
  int32_t id_;
};

// Gives the rest of the interface an error answer, so a call the tests don't expect fails visibly
// instead of seeming to work. The commas in a signature sit inside its own parentheses, so it
// passes as one macro argument.
#define FAKE_NOT_USED(signature) \
  ZTResult signature override { return ZTError::eNotImplemented; }

class FakeSession : public CRemotableObject<IMSession> {
 public:
  FakeSession(FakeNet& net, int32_t id) : net_(net), id_(id) {
    std::lock_guard<std::mutex> lock(net_.mutex);
    net_.sessions.push_back(this);
    // Group 2 gathers the id of each session made on this net; the destructor doesn't take the id
    // out again.
    net_.groups[2].insert(id);
  }
  // Takes the mutex so that a publication walking the list of sessions can't meet one that is
  // being destroyed.
  ~FakeSession() override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    std::erase(net_.sessions, this);
  }
  int32_t id() const { return id_; }

  ZTResult getParticipantId(int32_t& id) override { id = id_; return ZTError::eNoError; }
  ZTResult getParticipant(MParticipantInfo& info) override {
    info.participantId = id_;
    info.joinValue = 3;
    return ZTError::eNoError;
  }
  ZTResult getTime(int64_t& time) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    time = net_.time;
    // The time is filled in even when failTime is set, so a caller has to go by the returned code.
    return failTime ? ZTResult(ZTError::eSomeError) : ZTResult(ZTError::eNoError);
  }

  ZTResult createMCastChannelRoot(int32_t number, int32_t mode, int32_t a, bool b, const IdSet& groups,
                                  std::shared_ptr<IMCastChannelRoot>& root) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    auto made = std::make_shared<FakeRoot>(net_, ChannelUUId{id_, number}, mode);
    // The arguments are kept as passed, so a test can check how the library asked for its root.
    rootArgs.push_back({number, mode, a, b ? 1 : 0, groups});
    // A second root with the same number takes the place of the first in the map; whoever holds
    // the first keeps its object.
    roots[number] = made;
    root = made;
    return ZTError::eNoError;
  }
  ZTResult createMCastChannelLeaf(const ChannelUUId& channel, int32_t mode, std::shared_ptr<IMCastChannelLeaf>& leaf) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    auto made = std::make_shared<FakeLeaf>(net_, *this, channel, mode);
    // publishLocked finds leaves through this map, so after a second leaf is made for a channel,
    // epochs go to the newer one.
    leaves[channel] = made;
    leaf = made;
    return ZTError::eNoError;
  }
  ZTResult getMCastChannelRoot(int32_t number, std::shared_ptr<IMCastChannelRoot>& root) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    auto it = roots.find(number);
    if (it == roots.end()) return ZTError::eNotFound;
    root = it->second;
    return ZTError::eNoError;
  }
  ZTResult getMCastChannelLeaf(const ChannelUUId& channel, std::shared_ptr<IMCastChannelLeaf>& leaf) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    auto it = leaves.find(channel);
    if (it == leaves.end()) return ZTError::eNotFound;
    leaf = it->second;
    return ZTError::eNoError;
  }
  ZTResult isMChannelCreated(const ChannelUUId& channel) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    // A root counts only under this session's own id: for session 1 with a root numbered 30, {1,
    // 30} is created, while {2, 30} needs a leaf.
    const bool own = channel.author == id_ && roots.count(channel.channel);
    return own || leaves.count(channel) ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    ChannelUUId id;
    // Works with the mutex held because getUUID doesn't lock; getActiveSet or getEpoch would
    // deadlock here.
    channel->getUUID(id);
    if (auto leaf = std::dynamic_pointer_cast<FakeLeaf>(channel)) {
      leaf->subscribed = false;
      if (leaves[id] == leaf) leaves.erase(id);
    } else if (auto root = roots.find(id.channel); root != roots.end() && root->second == channel) {
      // Reached only if the map still names this very object, so destroying a replaced root leaves
      // the newer one with its number in place.
      roots.erase(root);
    }
    destroyed.push_back(id);
    return ZTError::eNoError;
  }

  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    // Fails before an id is drawn, so the ids of later packets don't shift.
    if (failCreatePacket) return ZTError::eSomeError;
    packetId = net_.nextPacket++;
    net_.packets[{id_, packetId}] = std::make_shared<ZTMemBlock>(*data);
    return ZTError::eNoError;
  }
  ZTResult destroyPacket(int32_t packetId) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    // The key holds this session's id, so a session can destroy its own packets only; a second
    // destroy of the same id gives eNoSuchPacket.
    return net_.packets.erase({id_, packetId}) ? ZTResult(ZTError::eNoError) : ZTResult(ZTMulticastError::eNoSuchPacket);
  }
  ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    auto it = net_.packets.find({author, packetId});
    if (it == net_.packets.end()) {
      // A packet its author has destroyed can still be read if an epoch carried it; one that was
      // never published is gone.
      it = net_.published.find({author, packetId});
      if (it == net_.published.end()) return ZTMulticastError::eNoSuchPacket;
    }
    data = std::make_shared<ZTMemBlock>(*it->second);
    return ZTError::eNoError;
  }
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override {
    std::lock_guard<std::mutex> lock(net_.mutex);
    if (!net_.groups.count(groupId)) return ZTError::eNotFound;
    group = std::make_shared<FakeGroup>(net_, groupId);
    return ZTError::eNoError;
  }

  ZTResult activateSharedChannel(int32_t, const IdSet&, const IdSet&) override { return ZTError::eNoError; }
  ZTResult createMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) override {
    // Not entered in `leaves`, so isMChannelCreated doesn't report shared channels.
    leaf = std::make_shared<FakeSharedLeaf>(net_, *this, number);
    return ZTError::eNoError;
  }

  // The next event of the named channels, or a scripted answer first.
  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override {
    std::unique_lock<std::mutex> lock(net_.mutex);
    // Counts all calls, those answered from the script or for an empty set included.
    ++receives;
    // One code is used up per call, ahead of queued events and whatever channels are named; the
    // inbox stays untouched for later calls.
    if (!script.empty()) {
      const ZTResultCode code = script.front();
      script.pop_front();
      // Wakes waitScriptDone, which waits on the same condition variable.
      net_.wake.notify_all();
      return code;
    }
    // Without an answer set, an empty set goes on to the wait below, matches no event and ends in
    // eTimeout.
    if (channels.empty() && emptySetAnswer) {
      ++emptyReceives;
      return *emptySetAnswer;
    }
    // Converted to microseconds to keep fractions of a millisecond: 2.5 ms becomes 2500.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutMs * 1000));
    // Takes the oldest event of a named channel out of the inbox as part of the test itself.
    // Events of other channels keep their place for other callers, and because the wait ends at
    // the first true, exactly one event leaves per call.
    auto ready = [&] {
      for (auto it = inbox.begin(); it != inbox.end(); ++it)
        if (channels.contains((*it)->channel())) {
          event = *it;
          inbox.erase(it);
          return true;
        }
      return false;
    };
    // The condition is tried before sleeping, so an event already queued is returned even with a
    // timeout of 0.
    if (!net_.wake.wait_until(lock, until, ready)) return ZTError::eTimeout;
    return ZTError::eNoError;
  }
  ZTResult receiveInsec(const ChannelIdSet& c, float t, std::shared_ptr<MReceiveEvent>& e) override { return receive(c, t, e); }

  // Under the net's mutex.
  void queueLocked(std::shared_ptr<MReceiveEvent> event) {
    inbox.push_back(std::move(event));
    // Wakes all, since receivers of every session share this condition variable and a single
    // wake-up could go to one with nothing to read.
    net_.wake.notify_all();
  }
  // Puts an event straight into this inbox without touching the channel's content or epoch number,
  // for events a regular send wouldn't produce.
  void inject(std::shared_ptr<MReceiveEvent> event) {
    std::lock_guard<std::mutex> lock(net_.mutex);
    queueLocked(std::move(event));
  }
  // Waits (bounded) until the scripted answers are used up.
  bool waitScriptDone() {
    std::unique_lock<std::mutex> lock(net_.mutex);
    // True as soon as receive has taken the last code; the code that called receive may not have
    // acted on it yet.
    return net_.wake.wait_for(lock, std::chrono::seconds(20), [&] { return script.empty(); });
  }
  void addScript(std::initializer_list<ZTResultCode> codes) {
    std::lock_guard<std::mutex> lock(net_.mutex);
    // Appended, so codes still waiting are answered first.
    script.insert(script.end(), codes);
  }

  struct RootArgs {
    int32_t number, mode, a, b;
    IdSet groups;
  };
  std::vector<RootArgs> rootArgs;
  std::map<int32_t, std::shared_ptr<FakeRoot>> roots;
  std::map<ChannelUUId, std::shared_ptr<FakeLeaf>> leaves;
  std::vector<ChannelUUId> destroyed;
  std::deque<std::shared_ptr<MReceiveEvent>> inbox;
  std::deque<ZTResultCode> script;
  int32_t receives = 0;
  // When set, an empty channel set is answered at once with this code and no event, as the real
  // session (success) and its cross-process binding (null pointer) answer it.
  std::optional<ZTResultCode> emptySetAnswer;
  int32_t emptyReceives = 0;
  // Atomic so that a test can switch the failure on or off without the net's mutex while another
  // thread uses the session.
  std::atomic<bool> failTime{false};
  std::atomic<bool> failCreatePacket{false};

  FAKE_NOT_USED(join(int32_t&))
  FAKE_NOT_USED(leave())
  FAKE_NOT_USED(setCommParams(const ZTContainer&))
  FAKE_NOT_USED(registerListener(const std::shared_ptr<IMSessionListener>&))
  FAKE_NOT_USED(unregisterListener(const std::shared_ptr<IMSessionListener>&))
  FAKE_NOT_USED(createMFanInChannelRoot(int32_t, int32_t, const IdSet&, std::shared_ptr<IMFanInChannelRoot>&))
  FAKE_NOT_USED(createMFanInChannelLeaf(const ChannelUUId&, std::shared_ptr<IMFanInChannelLeaf>&))
  FAKE_NOT_USED(getMFanInChannelRoot(int32_t, std::shared_ptr<IMFanInChannelRoot>&))
  FAKE_NOT_USED(getMFanInChannelLeaf(const ChannelUUId&, std::shared_ptr<IMFanInChannelLeaf>&))
  FAKE_NOT_USED(getMSharedChannelLeaf(int32_t, std::shared_ptr<IMSharedChannelLeaf>&))
  FAKE_NOT_USED(createPacketInsec(const ZTMemBlockPtr&, int32_t&))
  FAKE_NOT_USED(createPackets(const std::vector<ZTMemBlockPtr>&, std::vector<int32_t>&))
  FAKE_NOT_USED(destroyPackets(const IdSet&))
  FAKE_NOT_USED(getPacketInsec(int32_t, int32_t, ZTMemBlockPtr&))
  FAKE_NOT_USED(getPackets(int32_t, const std::vector<int32_t>&, std::vector<ZTMemBlockPtr>&))
  FAKE_NOT_USED(destroyGroup(const std::shared_ptr<IMGroup>&))
  FAKE_NOT_USED(getIdentityGroupId(int32_t, int32_t&))
  FAKE_NOT_USED(notifyValidInteraction(const ZTString&))
  FAKE_NOT_USED(promoteParticipant(int32_t))
  FAKE_NOT_USED(dumpInternalSetSync())
  FAKE_NOT_USED(inSession())
  FAKE_NOT_USED(getId(int64_t&))
  FAKE_NOT_USED(createSA(int32_t, uint32_t, const ZTMemBlockPtr&, uint32_t, const ZTMemBlockPtr&))
  FAKE_NOT_USED(getSA(int32_t, uint32_t&, ZTMemBlockPtr&, uint32_t&, ZTMemBlockPtr&))
  FAKE_NOT_USED(getSPIs(std::vector<uint8_t>&))
  FAKE_NOT_USED(setDefaultSAs(int32_t, int32_t))
  FAKE_NOT_USED(setChannelSAs(int32_t, int32_t, int32_t))

 private:
  FakeNet& net_;
  int32_t id_;
};

#undef FAKE_NOT_USED

// Queues the epoch first and then, for a leaf of mode 2, one event per added packet, so the
// receiver learns of the epoch before its packets. With {7, 8} added such a leaf gets three
// events, and a leaf of another mode gets one.
inline void queueEpochLocked(FakeLeaf& leaf, int32_t epoch, const IdSet& removed, const IdSet& added) {
  leaf.session().queueLocked(std::make_shared<MEpochEvent>(leaf.id(), epoch, removed, added));
  if (leaf.mode() == 2)
    for (int32_t id : added) leaf.session().queueLocked(std::make_shared<MNewPacketEvent>(leaf.id(), id));
}

// Defined down here because it needs the full FakeSession and FakeLeaf. The new content is the old
// one without `removed` plus `added`: {1, 2} with 1 removed and 3 added becomes {2, 3}. An id in
// both sets stays in, as adding comes last.
inline void FakeNet::publishLocked(const ChannelUUId& channel, const IdSet& removed, const IdSet& added, int32_t& epoch) {
  IdSet& now = content[channel];
  IdSet rest;
  IdSet::setDifference(now, removed, rest);
  for (int32_t id : added) {
    rest.insert(id);
    auto packet = packets.find({channel.author, id});
    // Shares the block with `published`, which keeps it readable after destroyPacket. An id
    // without a packet still enters the content and the event.
    if (packet != packets.end()) published[{channel.author, id}] = packet->second;
  }
  now = rest;
  // Goes up at each publication, even one that changes nothing or reaches no leaf.
  epoch = ++epochs[channel];
  sent.push_back({channel, removed, added});
  for (FakeSession* s : sessions) {
    auto it = s->leaves.find(channel);
    if (it != s->leaves.end() && it->second->subscribed) queueEpochLocked(*it->second, epoch, removed, added);
  }
}

inline ZTResult FakeLeaf::subscribe() {
  std::lock_guard<std::mutex> lock(net_.mutex);
  if (subscribeAnswer != ZTError::eNoError) return subscribeAnswer;
  // Set under the same lock as the first epoch is queued, so no publication can slip in between
  // and be missed or delivered twice.
  subscribed = true;
  // A late subscriber's first epoch holds the channel's whole content.
  const IdSet& now = net_.content[id_];
  // Reuses the current number instead of starting an epoch: after three publications a late leaf
  // gets epoch 3 with the whole content as added. An empty channel queues nothing.
  if (!now.empty()) queueEpochLocked(*this, net_.epochs[id_], IdSet(), now);
  return ZTError::eNoError;
}

inline ZTResult FakeSharedLeaf::send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) {
  std::lock_guard<std::mutex> lock(net_.mutex);
  for (FakeSession* to : net_.sessions) {
    // The sender doesn't receive its own data; a test that wants to see it needs a second session
    // on the net.
    if (to == &session_) continue;
    // The event names the sending session next to the slot, and each receiver gets a block object
    // of its own.
    to->queueLocked(std::make_shared<MSlottedPacketEvent>(id_, session_.id(), slot, std::make_shared<ZTMemBlock>(*data)));
  }
  // Shared channels keep no epoch count here, so the caller is given 0 each time.
  epoch = 0;
  return ZTError::eNoError;
}

}  // namespace channeltest
