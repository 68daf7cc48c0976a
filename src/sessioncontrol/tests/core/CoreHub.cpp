/*
 * Carries the traffic of a simulated session along two paths. Listener calls are queued by deliver
 * and run one by one on the hub's thread, while channel data goes on the sender's thread straight
 * into the inbox of each receiving session, where receive picks it out by channel. The hub guards
 * its sessions and groups with one mutex and the call queue with another, and each session and
 * group has a mutex of its own. Session and listener lists are copied under the lock and walked
 * without it, so a step may take the next object's lock. A session should join before it creates
 * root channels, because their ids carry its participant id.
 */
#include "sessioncontrol/tests/core/CoreHub.h"

#include <chrono>

#include "session/mcapi/MChannel.h"

namespace corehub {

namespace {

// Answers the identity questions that root and leaf interfaces have in common. The session is held
// by reference; the hub keeps each adopted session until it is destroyed itself, so a channel must
// not be used after the hub is gone.
template <class I>
class HubChannel : public CRemotableObject<I> {
 public:
  HubChannel(HubSession& session, int32_t kind, types::ChannelUUId id) : session_(session), kind_(kind), id_(id) {}
  ZTResult getType(int32_t& type) override { type = kind_; return ZTError::eNoError; }
  ZTResult getUUID(types::ChannelUUId& id) override { id = id_; return ZTError::eNoError; }
  ZTResult getAuthor(int32_t& author) override { author = id_.author; return ZTError::eNoError; }
  ZTResult getChNum(int32_t& number) override { number = id_.channel; return ZTError::eNoError; }
  ZTResult getMode(int32_t& mode) override { mode = 0; return ZTError::eNoError; }
  ZTResult getActiveSet(IdSet& set) override { set = IdSet(); return ZTError::eNoError; }
  ZTResult getEpoch(int32_t& epoch) override { epoch = epoch_; return ZTError::eNoError; }

  HubSession& session_;
  int32_t kind_;
  types::ChannelUUId id_;
  // Only the multicast root counts this up; the sends of the other channels report epoch 0.
  std::atomic<int32_t> epoch_{0};
  std::atomic<bool> subscribed_{false};
};

class HubCastRoot : public HubChannel<IMCastChannelRoot> {
 public:
  // The author is read from the session now and does not change later. Before join the id is still
  // 0, and leaves made for the real participant would not match this channel.
  HubCastRoot(Hub& hub, HubSession& session, int32_t number)
      : HubChannel(session, ChannelKind::eMCastRoot, {session.id(), number}), hub_(hub) {}
  ZTResult setPreserve(bool) override { return ZTError::eNoError; }
  ZTResult getPreserve(bool& preserve) override { preserve = false; return ZTError::eNoError; }
  ZTResult activate() override { return ZTError::eNoError; }
  ZTResult deactivate() override { return ZTError::eNoError; }
  ZTResult isActivated() override { return ZTStatus::eYes; }
  ZTResult setWeight(int32_t) override { return ZTError::eNoError; }
  ZTResult getWeight(int32_t& weight) override { weight = 10; return ZTError::eNoError; }
  // The whole set is passed on as added with nothing removed: send({2,3}) reaches the leaves as
  // removed {} and added {2,3}.
  ZTResult send(const IdSet& newActiveSet, int32_t& epoch) override { return send(IdSet(), newActiveSet, epoch); }
  ZTResult send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override {
    // The count goes up first, so the first epoch sent on a root is 1.
    epoch = ++epoch_;
    hub_.sendEpoch(&session_, id_.channel, epoch, removedIds, addedIds);
    return ZTError::eNoError;
  }
  ZTResult sendInsec(const IdSet& newActiveSet, int32_t& epoch) override { return send(newActiveSet, epoch); }
  ZTResult sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override {
    return send(removedIds, addedIds, epoch);
  }

 private:
  Hub& hub_;
};

class HubCastLeaf : public HubChannel<IMCastChannelLeaf> {
 public:
  HubCastLeaf(HubSession& session, types::ChannelUUId id) : HubChannel(session, ChannelKind::eMCastLeaf, id) {}
  ZTResult subscribe() override { subscribed_ = true; return ZTError::eNoError; }
  ZTResult unsubscribe() override { subscribed_ = false; return ZTError::eNoError; }
  ZTResult isSubscribed() override { return subscribed_ ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult pull(int32_t) override { return ZTError::eNoError; }
  ZTResult releaseEpoch(int32_t) override { return ZTError::eNoError; }
};

class HubFanInRoot : public HubChannel<IMFanInChannelRoot> {
 public:
  HubFanInRoot(HubSession& session, int32_t number) : HubChannel(session, ChannelKind::eFanInRoot, {session.id(), number}) {}
  ZTResult activate() override { return ZTError::eNoError; }
  ZTResult deactivate() override { return ZTError::eNoError; }
  ZTResult isActivated() override { return ZTStatus::eYes; }
  ZTResult setWeight(int32_t) override { return ZTError::eNoError; }
  ZTResult getWeight(int32_t& weight) override { weight = 10; return ZTError::eNoError; }
};

class HubFanInLeaf : public HubChannel<IMFanInChannelLeaf> {
 public:
  // The id is that of the root this leaf feeds. Its author part tells the hub which session gets
  // the data.
  HubFanInLeaf(Hub& hub, HubSession& session, types::ChannelUUId id)
      : HubChannel(session, ChannelKind::eFanInLeaf, id), hub_(hub) {}
  ZTResult subscribe() override { subscribed_ = true; return ZTError::eNoError; }
  ZTResult unsubscribe() override { subscribed_ = false; return ZTError::eNoError; }
  ZTResult isSubscribed() override { return subscribed_ ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) override {
    epoch = 0;
    hub_.sendFanIn(&session_, id_, data);
    return ZTError::eNoError;
  }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) override { return send(data, epoch); }

 private:
  Hub& hub_;
};

class HubSharedLeaf : public HubChannel<IMSharedChannelLeaf> {
 public:
  // The author is a fixed constant, not the session's id, so leaves created by different sessions
  // for one number have the same channel id and can exchange data.
  HubSharedLeaf(Hub& hub, HubSession& session, int32_t number)
      : HubChannel(session, ChannelKind::eSharedLeaf, {MSharedChannelLeaf::kAuthor, number}), hub_(hub) {}
  ZTResult subscribe() override { subscribed_ = true; return ZTError::eNoError; }
  ZTResult unsubscribe() override { subscribed_ = false; return ZTError::eNoError; }
  ZTResult isSubscribed() override { return subscribed_ ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    // Slots start at 1, so slot 0 is refused. The null check has to come before sendShared, which
    // copies the block through the pointer.
    if (!data || slot < 1) return ZTError::eBadParameter;
    epoch = 0;
    hub_.sendShared(&session_, id_.channel, slot, data);
    return ZTError::eNoError;
  }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override { return send(data, slot, epoch); }

 private:
  Hub& hub_;
};

class HubProvider : public CRemotableObject<IMSessionProvider> {
 public:
  explicit HubProvider(Hub& hub) : hub_(hub) {}
  ZTResult createSession(int64_t sessionId, const MParticipantInfo& participant, const ZTContainer&,
                         std::shared_ptr<IMSession>& session) override;

 private:
  Hub& hub_;
};

}  // namespace

// ---- groups

ZTResult HubGroup::registerListener(const std::shared_ptr<IMGroupListener>& listener) {
  {
    // The lock covers the list alone and is released before the report is queued.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& known : listeners_)
      if (known == listener) return ZTError::eBadParameter;
    listeners_.push_back(listener);
  }
  const int32_t id = id_;
  // Version 0 is below the 1 a new group starts with, so each later change reports a higher
  // number. The id is copied so that the queued call does not need the group.
  hub_.deliver([listener, id] { listener->setMembersEvent(id, 0); });
  return ZTError::eNoError;
}

// A report queued earlier holds its own reference to the listener and still runs after this
// returns. Drain the hub first if a test must not see it.
ZTResult HubGroup::unregisterListener(const std::shared_ptr<IMGroupListener>& listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto at = listeners_.begin(); at != listeners_.end(); ++at) {
    if (*at == listener) {
      listeners_.erase(at);
      return ZTError::eNoError;
    }
  }
  return ZTError::eBadParameter;
}

size_t HubGroup::listenerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_.size();
}

// The caller must have released mutex_, which cannot be locked twice by one thread. The version is
// read here and not passed in, so two changes close together may both report the later number.
void HubGroup::changed() {
  std::vector<std::shared_ptr<IMGroupListener>> listeners;
  int32_t version = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners = listeners_;
    version = version_;
  }
  const int32_t id = id_;
  for (const auto& listener : listeners) hub_.deliver([listener, id, version] { listener->setMembersEvent(id, version); });
}

ZTResult HubGroup::setMembers(const IdSet& members, int32_t, int32_t& version) {
  ++setMembersCalls_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller gets the number from before the change: on a new group version becomes 1, while
    // the group and its listeners go on with 2. The version passed in is not looked at.
    version = version_++;
    members_ = members;
  }
  changed();
  return ZTError::eNoError;
}

ZTResult HubGroup::addMember(int32_t participantId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding someone who is already a member leaves the set as it is, but still raises the version
    // and calls the listeners.
    members_.insert(participantId);
    ++version_;
  }
  changed();
  return ZTError::eNoError;
}

ZTResult HubGroup::getMembers(IdSet& members, int32_t& version) {
  std::lock_guard<std::mutex> lock(mutex_);
  members = members_;
  version = version_;
  return ZTError::eNoError;
}

ZTResult HubGroup::isMember(int32_t participantId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return members_.contains(participantId) ? ZTStatus::eYes : ZTStatus::eNo;
}

// ---- the hub

Hub::Hub() : provider_(std::make_shared<HubProvider>(*this)), thread_([this] { run(); }) {}

// The flag is set under the queue's lock so that the worker cannot miss it between its check and
// its wait. Calls still queued are run before join returns, so what they use must live until then.
Hub::~Hub() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopping_ = true;
  }
  queueWake_.notify_all();
  thread_.join();
}

std::shared_ptr<IMSessionProvider> Hub::provider() { return provider_; }

std::vector<std::shared_ptr<HubSession>> Hub::sessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

std::shared_ptr<HubGroup> Hub::group(int32_t groupId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first request for an id creates the group, and later ones get the same object. This is how
  // all sessions of a hub share their groups.
  std::shared_ptr<HubGroup>& group = groups_[groupId];
  if (!group) group = std::make_shared<HubGroup>(*this, groupId);
  return group;
}

void Hub::deliver(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(call));
  }
  // The worker and the callers of drain wait on the same condition variable. Waking just one could
  // pick a drain caller and leave the worker asleep.
  queueWake_.notify_all();
}

// An empty queue is not enough, as the worker takes a call out before running it; busy_ covers
// that time. Do not call this from a delivered call: busy_ is then true and the wait would not
// end.
void Hub::drain() {
  std::unique_lock<std::mutex> lock(queueMutex_);
  queueWake_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void Hub::run() {
  std::unique_lock<std::mutex> lock(queueMutex_);
  for (;;) {
    queueWake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end the loop. It returns once the queue is empty, so pending calls
    // still run.
    if (queue_.empty()) return;
    std::function<void()> call = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // A listener may queue further calls from inside its own. With the lock held, deliver would
    // block on this same thread.
    lock.unlock();
    call();
    lock.lock();
    busy_ = false;
    queueWake_.notify_all();
  }
}

void Hub::reportStatus(const std::vector<int32_t>& ids, const std::vector<int32_t>& statuses,
                       const std::vector<int32_t>& flags, const std::vector<int64_t>& stamps) {
  // Entries at the same index of the four lists belong to one participant. Each queued call has
  // its own copies, so the caller's lists may go at once.
  for (const auto& session : sessions())
    for (const auto& listener : session->listeners())
      deliver([=] { listener->participantStatusEvent(ids, statuses, flags, stamps); });
}

void Hub::reportSessionStatus(int32_t status) {
  for (const auto& session : sessions())
    for (const auto& listener : session->listeners()) deliver([=] { listener->sessionStatusEvent(status, 0); });
}

void Hub::reportFatalError() {
  for (const auto& session : sessions())
    for (const auto& listener : session->listeners())
      deliver([=] { listener->fatalErrorEvent(ZTResult(ZTError::eSomeError)); });
}

void Hub::reportEndpointSecurity(int32_t code) {
  for (const auto& session : sessions())
    for (const auto& listener : session->listeners()) deliver([=] { listener->endpointSecEvent(code, 0); });
}

// Nothing takes a session out again, so one that has left stays in the list and can still be found
// by its id.
void Hub::adopt(const std::shared_ptr<HubSession>& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.push_back(session);
}

void Hub::joined(HubSession* session) {
  // Reading the time moves the clock unless it is frozen: with the clock at 1000 and no other
  // reads, the first join is stamped 1001.
  const int64_t stamp = readTime();
  reportStatus({session->id()}, {0}, {0}, {stamp});
}

void Hub::left(HubSession* session) {
  // The session keeps its id after leaving, so the report with status 1 names the same participant
  // as the one with status 0 at its join.
  const int64_t stamp = readTime();
  reportStatus({session->id()}, {1}, {0}, {stamp});
}

void Hub::sendShared(HubSession* from, int32_t channelNumber, int32_t slot, const ZTMemBlockPtr& data) {
  // The shared space takes its own commits itself; the others receive them.
  for (const auto& to : sessions()) {
    if (to.get() == from) continue;
    // Each receiver gets its own copy of the block, so changing one does not affect the sender or
    // another receiver.
    to->push(std::make_shared<MSlottedPacketEvent>(types::ChannelUUId{MSharedChannelLeaf::kAuthor, channelNumber},
                                                   from->id(), slot, std::make_shared<ZTMemBlock>(*data)));
  }
}

void Hub::sendEpoch(HubSession* from, int32_t channelNumber, int32_t epoch, const IdSet& removed, const IdSet& added) {
  const types::ChannelUUId channel{from->id(), channelNumber};
  for (const auto& to : sessions()) {
    // The sender is skipped, and so are sessions without a multicast leaf for exactly this author
    // and number.
    if (to.get() == from || !to->subscribedTo(channel, ChannelKind::eMCastLeaf)) continue;
    to->push(std::make_shared<MEpochEvent>(channel, epoch, removed, added));
  }
}

void Hub::sendFanIn(HubSession* from, const types::ChannelUUId& channel, const ZTMemBlockPtr& data) {
  for (const auto& to : sessions()) {
    // Fan-in data goes to the channel's author alone. The sender is not excluded, so a participant
    // feeding its own root receives its own packet.
    if (to->id() != channel.author) continue;
    to->push(std::make_shared<MPacketEvent>(channel, from->id(), std::make_shared<ZTMemBlock>(*data)));
  }
}

ZTResult Hub::findPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  for (const auto& session : sessions()) {
    if (session->id() != author) continue;
    std::lock_guard<std::mutex> lock(session->mutex_);
    const auto found = session->packets_.find(packetId);
    // A missing packet leaves the loop and gives the same answer as an unknown author, 6007.
    if (found == session->packets_.end()) break;
    // The copy stays valid for the caller after the author destroys the packet.
    data = std::make_shared<ZTMemBlock>(*found->second);
    return ZTError::eNoError;
  }
  return ZTResult(6007);
}

// The new session is listed in the hub at once but has not joined, so its id is 0 until join.
ZTResult HubProvider::createSession(int64_t sessionId, const MParticipantInfo& participant, const ZTContainer&,
                                    std::shared_ptr<IMSession>& session) {
  if (sessionId <= 0) return ZTError::ePreconditionFailed;
  auto created = std::make_shared<HubSession>(hub_, participant);
  hub_.adopt(created);
  session = created;
  return ZTError::eNoError;
}

// ---- one participant's session

ZTResult HubSession::join(int32_t& participantId) {
  // Counted before the fault is looked at, so failed attempts are included.
  ++joinCalls;
  // A join made to fail returns before an id is taken. If the first attempt fails and the second
  // works, that participant still gets id 1 on a new hub.
  if (faults.join != ZTError::eNoError) return faults.join;
  id_ = hub_.nextParticipantId();
  participantId = id_;
  joined_ = true;
  hub_.joined(this);
  return ZTError::eNoError;
}

ZTResult HubSession::leave() {
  ++leaveCalls;
  // Runs while the session still counts as joined and before the others hear that it left.
  if (whileLeaving) whileLeaving();
  // The exchange lets just one call see true, so a second leave, or one without a join, reports
  // nothing.
  if (joined_.exchange(false)) hub_.left(this);
  return ZTError::eNoError;
}

ZTResult HubSession::registerListener(const std::shared_ptr<IMSessionListener>& listener) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The listener is added before the present sessions are collected. A participant joining in
    // between may then be reported twice, but is not missed.
    listeners_.push_back(listener);
  }
  // A new listener first hears who is present.
  std::vector<int32_t> ids, statuses, flags;
  std::vector<int64_t> stamps;
  for (const auto& session : hub_.sessions()) {
    if (!session->joined_) continue;
    ids.push_back(session->id());
    statuses.push_back(0);
    flags.push_back(0);
    stamps.push_back(0);
  }
  // The listener hears of all present participants in one call, with its own session among them if
  // that has joined. With nobody present there is no call.
  if (!ids.empty()) hub_.deliver([=] { listener->participantStatusEvent(ids, statuses, flags, stamps); });
  return ZTError::eNoError;
}

ZTResult HubSession::unregisterListener(const std::shared_ptr<IMSessionListener>& listener) {
  // The hook runs before the lock is taken, so it may call back into this session without blocking
  // itself.
  if (whileLeaving) whileLeaving();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto at = listeners_.begin(); at != listeners_.end(); ++at) {
    if (*at == listener) {
      listeners_.erase(at);
      return ZTError::eNoError;
    }
  }
  return ZTError::eNotFound;
}

std::vector<std::shared_ptr<IMSessionListener>> HubSession::listeners() {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_;
}

// Mode, weight, preserve and access groups have no effect here. The channel is kept in channels_
// as well as handed out, so it lives until destroyMChannel even if the caller drops it.
ZTResult HubSession::createMCastChannelRoot(int32_t channelNumber, int32_t, int32_t, bool, const IdSet&,
                                            std::shared_ptr<IMCastChannelRoot>& root) {
  root = std::make_shared<HubCastRoot>(hub_, *this, channelNumber);
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.push_back(root);
  return ZTError::eNoError;
}

ZTResult HubSession::createMCastChannelLeaf(const types::ChannelUUId& channel, int32_t,
                                            std::shared_ptr<IMCastChannelLeaf>& leaf) {
  leaf = std::make_shared<HubCastLeaf>(*this, channel);
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.push_back(leaf);
  return ZTError::eNoError;
}

ZTResult HubSession::createMFanInChannelRoot(int32_t channelNumber, int32_t, const IdSet&,
                                             std::shared_ptr<IMFanInChannelRoot>& root) {
  root = std::make_shared<HubFanInRoot>(*this, channelNumber);
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.push_back(root);
  return ZTError::eNoError;
}

ZTResult HubSession::createMFanInChannelLeaf(const types::ChannelUUId& channel,
                                             std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  leaf = std::make_shared<HubFanInLeaf>(hub_, *this, channel);
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.push_back(leaf);
  return ZTError::eNoError;
}

ZTResult HubSession::createMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  leaf = std::make_shared<HubSharedLeaf>(hub_, *this, channelNumber);
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.push_back(leaf);
  return ZTError::eNoError;
}

ZTResult HubSession::destroyMChannel(const std::shared_ptr<IMChannel>& channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call succeeds even when the session is not joined, so a test sees a wrong order only in
  // this counter. It also counts channels destroyed before any join.
  if (!joined_) ++destroyedAfterLeave;
  std::erase(channels_, channel);
  return ZTError::eNoError;
}

// Having created the leaf is enough to match; whether subscribe was called is not asked. The kind
// is compared too, because a root and a leaf of one channel can have the same id.
bool HubSession::subscribedTo(const types::ChannelUUId& channel, int32_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& known : channels_) {
    int32_t type = -1;
    types::ChannelUUId id;
    known->getType(type);
    known->getUUID(id);
    if (type == kind && id == channel) return true;
  }
  return false;
}

void HubSession::push(std::shared_ptr<MReceiveEvent> event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inbox_.push_back(std::move(event));
  }
  // Threads may be waiting for different channels, so all are woken and each checks the inbox for
  // its own.
  wake_.notify_all();
}

ZTResult HubSession::receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Takes the oldest event on one of the wanted channels and leaves the rest in order. With A1,
  // B1, A2 in the inbox, asking for B gives B1 and keeps A1, A2. It changes the inbox, so it must
  // run with the lock held.
  const auto pick = [&] {
    for (auto at = inbox_.begin(); at != inbox_.end(); ++at) {
      if (!channels.contains((*at)->channel())) continue;
      event = std::move(*at);
      inbox_.erase(at);
      return true;
    }
    return false;
  };
  if (pick()) return ZTError::eNoError;
  if (timeoutMs <= 0) return ZTError::eTimeout;
  // Converting to microseconds keeps fractions: 0.5 ms becomes 500, where whole milliseconds would
  // give 0. The deadline is fixed once, so events on other channels do not lengthen the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutMs * 1000));
  // pick serves as the wait's condition, so the event is already taken when it turns true. One
  // last check is made at the deadline.
  return wake_.wait_until(lock, until, pick) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eTimeout);
}

ZTResult HubSession::createPacket(const ZTMemBlockPtr& data, int32_t& packetId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids count from 1 within each session, so a packet is found by author and id together. The
  // block is copied and must not be null.
  packetId = ++lastPacket_;
  packets_[packetId] = std::make_shared<ZTMemBlock>(*data);
  return ZTError::eNoError;
}

ZTResult HubSession::createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) {
  packetIds.clear();
  for (const auto& block : data) {
    int32_t id = 0;
    // createPacket takes the lock for each block, so it must not be held here. Another thread may
    // create packets in between, and the ids need not be consecutive.
    createPacket(block, id);
    packetIds.push_back(id);
  }
  return ZTError::eNoError;
}

ZTResult HubSession::destroyPacket(int32_t packetId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_.erase(packetId) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

ZTResult HubSession::destroyPackets(const IdSet& packetIds) {
  // Unknown ids are passed over, unlike in destroyPacket, which answers eNotFound.
  for (int32_t id : packetIds) destroyPacket(id);
  return ZTError::eNoError;
}

ZTResult HubSession::getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  return hub_.findPacket(author, packetId, data);
}

ZTResult HubSession::getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) {
  data.clear();
  for (int32_t id : packetIds) {
    ZTMemBlockPtr block;
    const ZTResult r = getPacket(author, id, block);
    // Stops at the first packet not found, with the earlier blocks left in data: for ids 1, 9, 2
    // with 9 missing, data holds one block.
    if (r.isError()) return r;
    data.push_back(block);
  }
  return ZTError::eNoError;
}

ZTResult HubSession::getTime(int64_t& time) {
  // The fault is checked first, so a failed read does not move the clock.
  if (faults.time) return ZTError::eUnexpected;
  time = hub_.readTime();
  return ZTError::eNoError;
}

ZTResult HubSession::getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) {
  group = hub_.group(groupId);
  return ZTError::eNoError;
}

ZTResult HubSession::getParticipant(MParticipantInfo& participant) {
  participant = info_;
  // The id given at join replaces whatever the caller's info held; before join it is 0.
  participant.participantId = id_;
  return ZTError::eNoError;
}

ZTResult HubSession::getParticipantId(int32_t& participantId) {
  participantId = id_;
  return ZTError::eNoError;
}

}  // namespace corehub
