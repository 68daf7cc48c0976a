/*
 * Routes messages in memory between peers that subscribe to named channels. A subscription is one
 * CarryState, shared by the channel's member table and the peer's own map, so joining and leaving
 * must change both. A push goes from the sender's carry through the channel to the queue of every
 * other member, and each peer pulls from its own carry. Listeners are notified when a drained
 * queue fills again, so a reader has to pull until nothing comes. The engine owns channels and
 * peers and cuts their subscriptions before destroying them.
 */
#include "session/rpc/RpcEngine.h"

#include <new>

namespace comm::routing::rpc {

CarryState::CarryState(EngineChannel& channel, EnginePeer& peer)
    : peerId_(peer.id()), name_(channel.name()), channel_(&channel), peer_(&peer) {}

// A carry that is detached, or whose channel has no engine, falls back to the main comm clock.
int64_t CarryState::nowSeconds() const {
  RpcEngine* engine = channel_ ? channel_->engine() : nullptr;
  return engine ? engine->nowSeconds() : AdjustedTime::instance().now(TimeUnit::eSeconds);
}

// Clears stale entries from the front and stops at the first live one, so a stale entry behind it
// waits its turn. Touched after queueing counts as resubmitted, out of time as dropped: queued at
// 100 with time-out 30, a message is kept at 130 and dropped at 131.
void CarryState::expire(int64_t now) {
  while (!queue_.empty()) {
    const Entry& front = queue_.front();
    if (front.message->getTimestamp() > front.enqueued) {
      ++stats_.resubmitted;
    } else if (front.enqueued + static_cast<uint32_t>(front.message->getHeader().getTimeout()) < now) {
      ++stats_.dropped;
    } else {
      return;
    }
    queue_.pop_front();
  }
}

void CarryState::updateLength() {
  stats_.queued = queue_.size();
  // A running average that leans on the newest length: with an old average of 10 and 5 messages
  // queued it becomes 0.8 * 5 + 0.2 * 10 = 6.
  stats_.average = static_cast<float>(0.8 * static_cast<double>(stats_.queued) + 0.2 * stats_.average);
}

void CarryState::announce() {
  // Cleared before the listeners run, since one may pull at once and set the flag again by
  // emptying the queue. Clearing it afterwards would undo that, and the next message would arrive
  // unannounced.
  drained_ = false;
  if (peer_) peer_->net().notify(name_.key(), 0);
  net_.notify(name_.key(), 0);
}

void CarryState::enqueue(const MessageList& messages, int64_t now) {
  for (const MessagePtr& message : messages) {
    if (!message) continue;
    queue_.push_back({message, now});
    ++stats_.routed;
  }
  // Expiring after the append lets a resent message push out its own older copy, and the
  // announcement below is made only if something live remains. Closed carries queue as well; open
  // announces what has gathered.
  expire(now);
  updateLength();
  if (drained_ && !queue_.empty()) announce();
}

// Only the sender's own carry has to be attached and open; the state of the receivers is not
// looked at. One clock reading serves all of them.
ZTResult CarryState::push(const MessageList& messages) {
  if (!attached() || closed_) return ZTError::eBadStatus;
  return channel_->members().broadcast(peerId_, messages, nowSeconds());
}

// Moves at most kPullLimit messages per call. A closed carry gives nothing and still reports
// success.
ZTResult CarryState::pull(MessageList& out) {
  if (closed_) return ZTError::eNoError;
  expire(nowSeconds());
  size_t moved = 0;
  while (moved < kPullLimit && !queue_.empty()) {
    out.push_back(std::move(queue_.front().message));
    queue_.pop_front();
    ++moved;
  }
  stats_.delivered += moved;
  updateLength();
  // Set only by a call that moved nothing. A reader that stops after a non-empty batch gets no
  // notice of later messages, so it must go on until a batch is empty.
  if (moved == 0) drained_ = true;
  return ZTError::eNoError;
}

ZTResult CarryState::open() {
  if (!attached()) return ZTError::eBadStatus;
  closed_ = false;
  // An empty queue counts as drained, so the first message to arrive is announced; otherwise the
  // waiting messages are announced now.
  if (queue_.empty())
    drained_ = true;
  else
    announce();
  return ZTError::eNoError;
}

// Others may still hold this carry through a shared pointer, so it is left usable but inert: push
// gives eBadStatus and pull returns nothing. The channel and peer pointers are not owning and must
// not outlast the subscription.
void CarryState::detach() {
  closed_ = true;
  queue_.clear();
  updateLength();
  channel_ = nullptr;
  peer_ = nullptr;
}

CarryState* RpcChannelMembers::find(int32_t peerId) const {
  auto at = map_.find(peerId);
  return at == map_.end() ? nullptr : at->second.get();
}

// Fills the channel's side only; EnginePeer::subscribe adds the peer's side and is the way in. A
// null out together with the error tells that nothing was stored.
ZTResult RpcChannelMembers::add(EngineChannel& channel, EnginePeer& peer, std::shared_ptr<CarryState>& out) {
  out.reset();
  if (map_.count(peer.id())) return ZTError::eExists;
  std::shared_ptr<CarryState> carry(new (std::nothrow) CarryState(channel, peer));
  if (!carry) return ZTError::eNoMemory;
  map_[peer.id()] = carry;
  out = std::move(carry);
  return ZTError::eNoError;
}

// The entry leaves the table before the carry is detached, and the local shared pointer keeps the
// carry alive in between. An unknown peer is a success.
ZTResult RpcChannelMembers::remove(int32_t peerId) {
  auto at = map_.find(peerId);
  if (at == map_.end()) return ZTError::eNoError;
  std::shared_ptr<CarryState> carry = std::move(at->second);
  map_.erase(at);
  carry->detach();
  return ZTError::eNoError;
}

ZTResult RpcChannelMembers::closeAll() {
  std::map<int32_t, std::shared_ptr<CarryState>> members;
  // Swapped out first, so the table is already empty while the carries are being detached.
  members.swap(map_);
  for (auto& entry : members) entry.second->detach();
  return ZTError::eNoError;
}

ZTResult RpcChannelMembers::broadcast(int32_t senderId, const MessageList& messages, int64_t now) {
  // A copy: an announcement may make a listener change the table.
  std::vector<std::shared_ptr<CarryState>> targets;
  // Leaves out the sender, so a peer does not receive its own messages; with no other member the
  // broadcast succeeds and queues nothing. The shared pointers keep each target alive even if a
  // listener removes it meanwhile.
  for (const auto& entry : map_)
    if (entry.first != senderId) targets.push_back(entry.second);
  for (const auto& target : targets) target->enqueue(messages, now);
  return ZTError::eNoError;
}

EngineChannel::~EngineChannel() { detachAll(); }

ZTResult EngineChannel::joinById(int32_t peerId, std::shared_ptr<CarryState>& out) {
  out.reset();
  if (!engine_) return ZTError::ePreconditionFailed;
  EnginePeer* peer = nullptr;
  ZTResult result = engine_->findPeer(peerId, peer);
  return result.isError() ? result : peer->subscribe(*this, out);
}

// eNotFound means that the engine does not know the peer. A known peer that is not subscribed here
// is a success, as unsubscribe ignores unknown names.
ZTResult EngineChannel::leaveById(int32_t peerId) {
  if (!engine_) return ZTError::ePreconditionFailed;
  EnginePeer* peer = nullptr;
  ZTResult result = engine_->findPeer(peerId, peer);
  if (result.isError()) return result;
  peer->unsubscribe(name_);
  return ZTError::eNoError;
}

ZTResult EngineChannel::pause(int32_t peerId) {
  CarryState* carry = findCarry(peerId);
  if (!carry) return ZTError::eNotFound;
  carry->close();
  return ZTError::eNoError;
}

ZTResult EngineChannel::resume(int32_t peerId) {
  CarryState* carry = findCarry(peerId);
  if (!carry) return ZTError::eNotFound;
  ZTResult result = carry->open();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

void EngineChannel::detachAll() {
  while (!carries().empty()) {
    // Holds the carry by value, because forget drops the table's own reference. That call must
    // remove the entry, or the loop would not end.
    std::shared_ptr<CarryState> carry = carries().begin()->second;
    members_.forget(carry->peerId());
    if (engine_) {
      EnginePeer* peer = nullptr;
      if (!engine_->findPeer(carry->peerId(), peer).isError()) peer->forget(name_);
    }
    carry->detach();
  }
}

EnginePeer::~EnginePeer() { unsubscribeAll(); }

std::shared_ptr<CarryState> EnginePeer::findCarry(const ChannelName& name) const {
  auto at = carries_.find(name);
  return at == carries_.end() ? nullptr : at->second;
}

ZTResult EnginePeer::subscribe(EngineChannel& channel, std::shared_ptr<CarryState>& out) {
  out.reset();
  // Looks at both sides, so a subscription known to either is refused with eExists. The peer's map
  // is filled only after the channel accepted the member, so a failure changes neither.
  if (carries_.count(channel.name()) || channel.findCarry(id_)) return ZTError::eExists;
  std::shared_ptr<CarryState> carry;
  ZTResult result = channel.members().add(channel, *this, carry);
  if (result.isError()) return result;
  carries_[channel.name()] = carry;
  out = std::move(carry);
  return ZTError::eNoError;
}

// Does not create channels: one that has not been added to the engine gives eNotFound.
ZTResult EnginePeer::subscribe(const ChannelName& name, std::shared_ptr<CarryState>& out) {
  out.reset();
  if (!engine_) return ZTError::ePreconditionFailed;
  EngineChannel* channel = nullptr;
  ZTResult result = engine_->findChannel(name, channel);
  if (result.isError()) return result;
  return subscribe(*channel, out);
}

// Takes the subscription out of the peer's map, then out of the channel's table, and detaches
// last. The name is read again after the erase, so it must not refer to the key inside carries_.
void EnginePeer::unsubscribe(const ChannelName& name) {
  auto at = carries_.find(name);
  if (at == carries_.end()) return;
  std::shared_ptr<CarryState> carry = at->second;
  carries_.erase(at);
  EngineChannel* channel = nullptr;
  if (engine_ && !engine_->findChannel(name, channel).isError()) channel->forget(id_);
  carry->detach();
}

void EnginePeer::unsubscribeAll() {
  // A copy: unsubscribing erases the node that holds the name.
  while (!carries_.empty()) {
    const ChannelName name = carries_.begin()->first;
    unsubscribe(name);
  }
}

ZTResult EnginePeer::resume(const ChannelName& name) {
  std::shared_ptr<CarryState> carry = findCarry(name);
  return carry ? carry->open() : ZTResult(ZTError::eNotFound);
}

ZTResult EnginePeer::pause(const ChannelName& name) {
  std::shared_ptr<CarryState> carry = findCarry(name);
  if (!carry) return ZTError::eNotFound;
  carry->close();
  return ZTError::eNoError;
}

// Without a subscription out is set to zeros as well as eNotFound returned, so a caller may ignore
// the result and still print it.
ZTResult EnginePeer::statistics(const ChannelName& name, CarryStats& out) const {
  std::shared_ptr<CarryState> carry = findCarry(name);
  out = carry ? carry->stats() : CarryStats();
  return carry ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

// Returns null when memory runs out, which addChannel then reports as eNullPointer. The new
// channel belongs to no engine until it is added.
std::unique_ptr<EngineChannel> EngineFactory::createChannel(const ChannelName& name) {
  return std::unique_ptr<EngineChannel>(new (std::nothrow) EngineChannel(name));
}

std::unique_ptr<EnginePeer> EngineFactory::createPeer(int32_t id) {
  return std::unique_ptr<EnginePeer>(new (std::nothrow) EnginePeer(id));
}

RpcEngine::RpcEngine(AdjustedTime* clock) : clock_(clock ? clock : &AdjustedTime::instance()) {}

// Channels go first, while the peers are still there to forget their subscriptions; the peers then
// have none left to cut.
RpcEngine::~RpcEngine() {
  while (!channels_.empty()) removeChannel(channels_.begin()->first);
  while (!peers_.empty()) removePeer(peers_.begin()->first);
}

ZTResult RpcEngine::findChannel(const ChannelName& name, EngineChannel*& out) const {
  auto at = channels_.find(name);
  out = at == channels_.end() ? nullptr : at->second.get();
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

ZTResult RpcEngine::addChannel(std::unique_ptr<EngineChannel> channel) {
  if (!channel) return ZTError::eNullPointer;
  if (channels_.count(channel->name())) return ZTError::eExists;
  channel->setEngine(this);
  // Copied before ownership moves into the map. A refused channel is destroyed with the parameter,
  // since the caller has already given it up.
  const ChannelName name = channel->name();
  channels_.emplace(name, std::move(channel));
  return ZTError::eNoError;
}

// The destructor passes the key of the very node erased here, so the name must not be read after
// the erase.
ZTResult RpcEngine::removeChannel(const ChannelName& name) {
  auto at = channels_.find(name);
  if (at == channels_.end()) return ZTError::eNoError;
  std::unique_ptr<EngineChannel> channel = std::move(at->second);
  channels_.erase(at);
  // Still this engine's while its subscriptions are cut, so the peers forget it.
  channel->detachAll();
  return ZTError::eNoError;
}

// Gives a borrowed pointer, valid until the peer is removed, or null along with eNotFound.
ZTResult RpcEngine::findPeer(int32_t id, EnginePeer*& out) const {
  auto at = peers_.find(id);
  out = at == peers_.end() ? nullptr : at->second.get();
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

ZTResult RpcEngine::addPeer(std::unique_ptr<EnginePeer> peer) {
  if (!peer) return ZTError::eNullPointer;
  if (peers_.count(peer->id())) return ZTError::eExists;
  peer->setEngine(this);
  const int32_t id = peer->id();
  peers_.emplace(id, std::move(peer));
  return ZTError::eNoError;
}

ZTResult RpcEngine::removePeer(int32_t id) {
  auto at = peers_.find(id);
  if (at == peers_.end()) return ZTError::eNoError;
  std::unique_ptr<EnginePeer> peer = std::move(at->second);
  peers_.erase(at);
  // Runs while the peer still points to its engine, through which it finds the channels that must
  // forget it.
  peer->unsubscribeAll();
  return ZTError::eNoError;
}

ZTResult UserPeer::pushList(const ChannelName& name, const MessageList& messages) {
  std::shared_ptr<CarryState> carry = peer_.findCarry(name);
  return carry ? carry->push(messages) : ZTResult(ZTError::eNotFound);
}

ZTResult UserPeer::push(const ChannelName& name, const MessagePtr& message) {
  return pushList(name, MessageList{message});
}

ZTResult UserPeer::pull(const ChannelName& name, MessageList& out) {
  std::shared_ptr<CarryState> carry = peer_.findCarry(name);
  if (!carry) return ZTError::eNotFound;
  // Repeats until a batch adds nothing, which also leaves the carry drained and the next arrival
  // announced. Sizes are compared because out may already hold the caller's messages.
  for (;;) {
    const size_t before = out.size();
    ZTResult result = carry->pull(out);
    if (result.isError()) return result;
    if (out.size() == before) return ZTError::eNoError;
  }
}

// A channel the peer has not subscribed to counts as closed.
bool UserPeer::isChannelClosed(const ChannelName& name) const {
  std::shared_ptr<CarryState> carry = peer_.findCarry(name);
  return !carry || carry->closed();
}

ZTResult UserPeer::getStats(const ChannelName& name, CarryStats& out) const { return peer_.statistics(name, out); }

}  // namespace comm::routing::rpc
