/*
 * Holds the many-to-many relation between channels and peers, in which a CarryState stands for one
 * channel carried on one peer. The engine owns channels and peers; each carry is listed both in
 * its channel, by peer number, and in its peer, by channel id, and the two tables must change
 * together. Carrying is done by MCastChannel::carryOnPeer and undone by uncarryPeer, to which the
 * peer's methods delegate. A carry subscribes to the channel's authors as either side appears.
 * init must run before channels or peers are added, as the counters it makes are needed there.
 */
#include "session/mcast/MCastEngine.h"

#include <algorithm>
#include <new>

namespace comm::routing::mcast {

namespace {
// Lets a loop go on to the remaining items after a failure and still report the earliest one.
void keepFirstFailure(ZTResult& first, const ZTResult& result) {
  if (result.isError() && !first.isError()) first = result;
}
}  // namespace

MCastChannel::MCastChannel(const ChannelUUId& id, const ChannelParams& params, std::shared_ptr<ChannelStats> stats)
    : id_(id), params_(params), stats_(stats ? std::move(stats) : std::make_shared<ChannelStats>()) {}

// Carries are shared and a caller may still hold one, so they are detached while the channel and
// its sources still exist.
MCastChannel::~MCastChannel() {
  uncarryAll();
  sources_.clear();
}

// A channel outside an engine uses the shared clock.
int64_t MCastChannel::nowMs() const {
  return engine_ ? engine_->nowMs() : AdjustedTime::instance().now(TimeUnit::eMilliseconds);
}

CarryState* MCastChannel::findCarry(int32_t peerNumber) const {
  auto at = carries_.find(peerNumber);
  return at == carries_.end() ? nullptr : at->second.get();
}

// Carrying twice gives back the existing carry and counts nothing. A failed subscription does not
// undo the carry: it stays in both tables and out is set, while the first failure is returned.
// Only eNoMemory leaves out untouched.
ZTResult MCastChannel::carryOnPeer(MCastPeer& peer, std::shared_ptr<CarryState>& out) {
  auto existing = carries_.find(peer.number());
  if (existing != carries_.end()) {
    out = existing->second;
    return ZTError::eNoError;
  }
  std::shared_ptr<CarryState> carry(new (std::nothrow) CarryState(*this, peer));
  if (!carry) return ZTError::eNoMemory;
  carries_.emplace(peer.number(), carry);
  ++stats_->currentPeers;
  ++stats_->totalPeers;
  ZTResult first(ZTError::eNoError);
  // Catches up on authors added before this carry; addSource does the same for carries that were
  // there before the author. Between them each permitted pair is subscribed, whichever came first.
  for (int32_t author : authors_)
    if (carry->mayReceiveAuthor(author)) keepFirstFailure(first, carry->subscribe(author));
  peer.recordCarry(carry);
  out = carry;
  return first;
}

ZTResult MCastChannel::carryOnPeer(int32_t peerNumber, std::shared_ptr<CarryState>& out) {
  MCastPeer* peer = nullptr;
  // Peers are looked up by number in the engine, so this form works only once addChannel has set
  // it.
  if (!engine_) return ZTError::eNotFound;
  ZTResult result = engine_->getPeer(peerNumber, peer);
  if (result.isError()) return result;
  return carryOnPeer(*peer, out);
}

void MCastChannel::uncarryPeer(int32_t peerNumber) {
  auto at = carries_.find(peerNumber);
  if (at == carries_.end()) return;
  // This copy keeps the carry alive after both tables have dropped it, until detach has run.
  std::shared_ptr<CarryState> carry = at->second;
  carries_.erase(at);
  --stats_->currentPeers;
  // forgetCarry only drops the peer's entry. Calling the peer's uncarry here would lead back into
  // this method.
  if (MCastPeer* peer = carry->peer()) peer->forgetCarry(id_);
  carry->detach();
}

void MCastChannel::uncarryAll() {
  while (!carries_.empty()) uncarryPeer(carries_.begin()->first);
  stats_->currentPeers = 0;
}

ZTResult MCastChannel::block(int32_t peerNumber) {
  CarryState* carry = findCarry(peerNumber);
  if (!carry) return ZTError::eNotFound;
  carry->block();
  return ZTError::eNoError;
}

ZTResult MCastChannel::unblock(int32_t peerNumber) {
  CarryState* carry = findCarry(peerNumber);
  if (!carry) return ZTError::eNotFound;
  carry->unblock();
  return ZTError::eNoError;
}

Source* MCastChannel::findSource(int32_t author) const {
  auto at = sources_.find(author);
  return at == sources_.end() ? nullptr : at->second.get();
}

// A known author is a success and changes nothing. The source gets the engine's clock as it is
// now, or null when the channel is not yet in an engine. As in carryOnPeer, a failed subscription
// leaves the source in place.
ZTResult MCastChannel::addSource(int32_t author) {
  if (findSource(author)) return ZTError::eNoError;
  std::unique_ptr<Source> source(new (std::nothrow) Source(id_, author, params_, engine_ ? engine_->clock() : nullptr));
  if (!source) return ZTError::eNoMemory;
  sources_.emplace(author, std::move(source));
  authors_.insert(author);
  ++stats_->totalStreams;
  ZTResult first(ZTError::eNoError);
  // Walks a copy, so the loop stays valid and the carries alive even if subscribing changes the
  // channel's own table.
  const auto carries = carries_;
  for (const auto& [number, carry] : carries)
    if (carry->mayReceiveAuthor(author)) keepFirstFailure(first, carry->subscribe(author));
  return first;
}

// Without params_.d2 the sources are not checked at all. Otherwise each one is, even after a
// failure, and waits is null for a channel without an engine.
ZTResult MCastChannel::quantum() {
  if (!params_.d2) return ZTError::eNoError;
  ZTResult first(ZTError::eNoError);
  stats::Moments<int64_t>* waits = engine_ ? &engine_->stats().deadlockTime : nullptr;
  for (auto& [author, source] : sources_) keepFirstFailure(first, source->deadlockCheck(kDeadlockLimitMs, waits));
  return first;
}

// Merges into out without clearing it, so that the engine can gather several channels in one map.
// With d0 or d1 set each source counts under its own author, otherwise all count under the
// channel's. For a channel of author 7 with sources 11 and 12 last active at 100 and 250, the
// result is {11: 100, 12: 250} or {7: 250}.
void MCastChannel::latestActivityByAuthor(std::map<int32_t, int64_t>& out) const {
  for (const auto& [author, source] : sources_) {
    const int32_t key = params_.d0 || params_.d1 ? author : id_.author;
    auto [at, fresh] = out.emplace(key, source->stats().lastActivity);
    if (!fresh) at->second = std::max(at->second, source->stats().lastActivity);
  }
}

// Follows the same keying as latestActivityByAuthor, so both give the same time for an author; 0
// means no activity is known.
int64_t MCastChannel::latestActivity(int32_t author) const {
  if (params_.d0 || params_.d1) {
    Source* source = findSource(author);
    return source ? source->stats().lastActivity : 0;
  }
  if (author != id_.author) return 0;
  int64_t latest = 0;
  for (const auto& [each, source] : sources_) latest = std::max(latest, source->stats().lastActivity);
  return latest;
}

MCastPeer::MCastPeer(int32_t number, const PeerDescriptor& descriptor, int32_t participantId,
                     std::shared_ptr<PeerStats> stats)
    : number_(number),
      descriptor_(descriptor),
      participantId_(participantId),
      stats_(stats ? std::move(stats) : std::make_shared<PeerStats>()) {}

MCastPeer::~MCastPeer() { uncarryAll(); }

CarryState* MCastPeer::findCarry(const ChannelUUId& id) const {
  auto at = carries_.find(id);
  return at == carries_.end() ? nullptr : at->second.get();
}

// The channel does the work, as it knows the authors to subscribe to and enters the carry in both
// tables.
ZTResult MCastPeer::carry(MCastChannel& channel, std::shared_ptr<CarryState>& out) {
  return channel.carryOnPeer(*this, out);
}

ZTResult MCastPeer::carry(const ChannelUUId& id, std::shared_ptr<CarryState>& out) {
  MCastChannel* channel = nullptr;
  if (!engine_) return ZTError::eNotFound;
  ZTResult result = engine_->getChannel(id, channel);
  if (result.isError()) return result;
  return carry(*channel, out);
}

// With the channel still there, uncarryPeer has already removed the entry from this peer, and
// forgetCarry then finds nothing and counts nothing. When the carry has no channel any more,
// forgetCarry is what removes it. The iterator must not be used after uncarryPeer, which may have
// erased its node.
void MCastPeer::uncarry(const ChannelUUId& id) {
  auto at = carries_.find(id);
  if (at == carries_.end()) return;
  std::shared_ptr<CarryState> carry = at->second;
  if (MCastChannel* channel = carry->channel()) channel->uncarryPeer(number_);
  forgetCarry(id);
  carry->detach();
}

void MCastPeer::uncarryAll() {
  // A copy: uncarrying erases the node that holds the key.
  while (!carries_.empty()) {
    const ChannelUUId id = carries_.begin()->first;
    uncarry(id);
  }
}

ZTResult MCastPeer::block(const ChannelUUId& id) {
  CarryState* carry = findCarry(id);
  if (!carry) return ZTError::eNotFound;
  carry->block();
  return ZTError::eNoError;
}

ZTResult MCastPeer::unblock(const ChannelUUId& id) {
  CarryState* carry = findCarry(id);
  if (!carry) return ZTError::eNotFound;
  carry->unblock();
  return ZTError::eNoError;
}

// Counts only a new entry, so recording the same channel twice leaves the counters right.
void MCastPeer::recordCarry(const std::shared_ptr<CarryState>& carry) {
  if (carries_.emplace(carry->channelId(), carry).second) {
    ++stats_->currentChannels;
    ++stats_->totalChannels;
  }
}

// May be called again for the same id: the counter drops only when an entry was really erased.
void MCastPeer::forgetCarry(const ChannelUUId& id) {
  if (carries_.erase(id) != 0) --stats_->currentChannels;
}

// Returns null when memory runs out. The counters are allocated here without throwing, so the
// channel's constructor does not fall back on make_shared, which would throw.
std::unique_ptr<MCastChannel> EngineFactory::createChannel(const ChannelUUId& id, const ChannelParams& params,
                                                           std::shared_ptr<ChannelStats> stats) {
  if (!stats) stats.reset(new (std::nothrow) ChannelStats());
  if (!stats) return nullptr;
  return std::unique_ptr<MCastChannel>(new (std::nothrow) MCastChannel(id, params, std::move(stats)));
}

std::unique_ptr<MCastPeer> EngineFactory::createPeer(int32_t number, const PeerDescriptor& descriptor,
                                                     int32_t participantId, std::shared_ptr<PeerStats> stats) {
  if (!stats) stats.reset(new (std::nothrow) PeerStats());
  if (!stats) return nullptr;
  return std::unique_ptr<MCastPeer>(new (std::nothrow) MCastPeer(number, descriptor, participantId, std::move(stats)));
}

MCastEngine::MCastEngine(std::shared_ptr<EngineFactory> factory, AdjustedTime* clock)
    : factory_(std::move(factory)), clock_(clock ? clock : &AdjustedTime::instance()) {}

// Both tables are emptied through the remove methods while the engine is still whole, so carries
// are detached from both sides and the counters can still be reached.
MCastEngine::~MCastEngine() {
  while (!peers_.empty()) removePeer(peers_.begin()->first);
  while (!channels_.empty()) removeChannel(channels_.begin()->first);
}

// Keeps a factory or counters that are already there, so a second call does not reset the totals.
ZTResult MCastEngine::init() {
  if (!factory_) factory_.reset(new (std::nothrow) EngineFactory());
  if (!factory_) return ZTError::eNoMemory;
  if (!stats_) stats_.reset(new (std::nothrow) MCastEngineStats());
  if (!stats_) return ZTError::eNoMemory;
  return ZTError::eNoError;
}

ZTResult MCastEngine::runQuantum() {
  ZTResult result = quantum();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

ZTResult MCastEngine::quantum() {
  ZTResult first(ZTError::eNoError);
  for (auto& [id, channel] : channels_) keepFirstFailure(first, channel->quantum());
  return first;
}

// The engine keeps ownership; the pointer is good until the channel is removed. On eNotFound out
// is left as it was.
ZTResult MCastEngine::getChannel(const ChannelUUId& id, MCastChannel*& out) const {
  auto at = channels_.find(id);
  if (at == channels_.end()) return ZTError::eNotFound;
  out = at->second.get();
  return ZTError::eNoError;
}

// Takes ownership even when it fails: a refused channel, such as a duplicate id, is destroyed on
// return.
ZTResult MCastEngine::addChannel(std::unique_ptr<MCastChannel> channel) {
  if (!channel) return ZTError::eNullPointer;
  if (!stats_) return ZTError::eNotInitialized;
  if (hasChannel(channel->id())) return ZTError::eExists;
  channel->setEngine(this);
  // The key is copied before the pointer is moved, as the id cannot be read through the emptied
  // pointer.
  const ChannelUUId id = channel->id();
  channels_.emplace(id, std::move(channel));
  ++stats_->currentChannels;
  ++stats_->totalChannels;
  return ZTError::eNoError;
}

// Removing an unknown id succeeds. The destructor passes the key stored in the map node itself, so
// id must not be read after the erase.
ZTResult MCastEngine::removeChannel(const ChannelUUId& id) {
  auto at = channels_.find(id);
  if (at == channels_.end()) return ZTError::eNoError;
  // The channel leaves the table before its carries are undone, so a lookup made meanwhile no
  // longer finds it; it is destroyed on return. The counters need no null test, because addChannel
  // accepts nothing without them.
  std::unique_ptr<MCastChannel> channel = std::move(at->second);
  channels_.erase(at);
  channel->uncarryAll();
  --stats_->currentChannels;
  return ZTError::eNoError;
}

ZTResult MCastEngine::getPeer(int32_t number, MCastPeer*& out) const {
  auto at = peers_.find(number);
  if (at == peers_.end()) return ZTError::eNotFound;
  out = at->second.get();
  return ZTError::eNoError;
}

ZTResult MCastEngine::addPeer(std::unique_ptr<MCastPeer> peer) {
  if (!peer) return ZTError::eNullPointer;
  if (!stats_) return ZTError::eNotInitialized;
  if (hasPeer(peer->number())) return ZTError::eExists;
  peer->setEngine(this);
  const int32_t number = peer->number();
  peers_.emplace(number, std::move(peer));
  ++stats_->currentPeers;
  ++stats_->totalPeers;
  return ZTError::eNoError;
}

// Works as removeChannel does: out of the table first, then the carries are undone, and an unknown
// number is a success.
ZTResult MCastEngine::removePeer(int32_t number) {
  auto at = peers_.find(number);
  if (at == peers_.end()) return ZTError::eNoError;
  std::unique_ptr<MCastPeer> peer = std::move(at->second);
  peers_.erase(at);
  peer->uncarryAll();
  --stats_->currentPeers;
  return ZTError::eNoError;
}

void MCastEngine::latestActivityByAuthor(std::map<int32_t, int64_t>& out) const {
  // Channels only ever raise the times they find in the map, so an old entry left in it could hide
  // the true value.
  out.clear();
  for (const auto& [id, channel] : channels_) channel->latestActivityByAuthor(out);
}

int64_t MCastEngine::latestActivity(int32_t author) const {
  int64_t latest = 0;
  for (const auto& [id, channel] : channels_) latest = std::max(latest, channel->latestActivity(author));
  return latest;
}

}  // namespace comm::routing::mcast
