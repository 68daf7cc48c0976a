/*
 * Decides what one peer may push to and receive from one channel, and moves items between the peer
 * and the links of the authors. Permissions come from the channel's flags, its two access lists
 * and whether the peer is a relay; a changed list comes in through notify and sets bit 0 of both
 * states anew. push finds or makes the link of an item's author, while pull collects from the
 * links the peer may receive.
 */
#include "session/mcast/CarryState.h"

#include "session/mcast/MCastEngine.h"

namespace comm::routing::mcast {

CarryState::CarryState(MCastChannel& channel, MCastPeer& peer)
    : channelId_(channel.id()),
      peerNumber_(peer.number()),
      channel_(&channel),
      peer_(&peer),
      params_(channel.params()),
      descriptor_(peer.descriptor()) {
  if (params_.first) params_.first->changeNet().addListener(this);
  if (params_.second) params_.second->changeNet().addListener(this);
  evaluatePermissions();
}

CarryState::~CarryState() { detach(); }

int32_t CarryState::participantId() const { return peer_ ? peer_->participantId() : 0; }

int64_t CarryState::nowMs() const {
  return channel_ ? channel_->nowMs() : AdjustedTime::instance().now(TimeUnit::eMilliseconds);
}

bool CarryState::mayPushAuthor(int32_t author) const {
  if (!attached() || !params_.validAuthor(channelId_.author, author)) return false;
  return isRelay() || participantId() == params_.originator(channelId_.author, author);
}

// Nobody gets back what it originates, not even a relay. Past that, d1 opens the channel to
// everyone, d0 alone leads the items to the channel's author, and with neither flag a peer
// receives only under its own id. With d0 = 1, d1 = 0 and channel author 7, peer 8 does not
// receive author 9.
bool CarryState::mayReceiveAuthor(int32_t author) const {
  if (!attached() || !params_.validAuthor(channelId_.author, author)) return false;
  const int32_t me = participantId();
  if (me == params_.originator(channelId_.author, author)) return false;
  if (isRelay() || params_.d1) return true;
  if (params_.d0) return me == channelId_.author;
  return me == author;
}

std::shared_ptr<const mcapi::Epoch> CarryState::currentEpoch(int32_t author) const {
  CarryLink* found = link(author);
  return found && found->source() ? found->source()->current() : nullptr;
}

std::shared_ptr<const mcapi::Epoch> CarryState::lastHanded(int32_t author) const {
  CarryLink* found = link(author);
  return found ? found->lastHanded() : nullptr;
}

std::shared_ptr<const mcapi::Packet> CarryState::packet(int32_t author, int32_t id) const {
  if (!channel_) return nullptr;
  Source* source = channel_->findSource(author);
  return source ? source->packet(id) : nullptr;
}

CarryLink* CarryState::link(int32_t author) const {
  auto at = links_.find(author);
  return at == links_.end() ? nullptr : at->second.get();
}

ZTResult CarryState::subscribe(int32_t author) {
  if (!attached()) return ZTError::ePreconditionFailed;
  if (hasLink(author)) return ZTError::eNoError;
  Source* source = channel_->findSource(author);
  if (!source) return ZTError::eNotFound;
  links_.emplace(author, std::make_unique<CarryLink>(*this, *source, ++nextLink_));
  return ZTError::eNoError;
}

void CarryState::detach() {
  links_.clear();
  // The lists are shared and may outlive this object, and their change nets were given a plain
  // pointer to it.
  if (params_.first) params_.first->changeNet().removeListener(this);
  if (params_.second) params_.second->changeNet().removeListener(this);
  channel_ = nullptr;
  peer_ = nullptr;
}

void CarryState::block() { setPullState(static_cast<uint8_t>(pullState_ | 2)); }

void CarryState::unblock() { setPullState(static_cast<uint8_t>(pullState_ & ~2)); }

void CarryState::forgetHanded() {
  bool current = false;
  for (auto& entry : links_) {
    entry.second->forgetHanded();
    current = current || (entry.second->source() && entry.second->source()->current());
  }
  // Without a current epoch there is nothing to hand out again, so drained_ stays as it is and
  // nobody is woken.
  if (!current) return;
  drained_ = false;
  if (pullState_ == 0) notifyChange();
}

// Only the step to 0 notifies. A new state at 3 goes to 2 when the list admits the peer and to 0
// on unblock, which tells the listeners; a repeated unblock at 0 tells nobody. The new value is
// stored first, so a listener that pulls at once is not turned away.
void CarryState::setPullState(uint8_t state) {
  const uint8_t old = pullState_;
  pullState_ = state;
  if (old != 0 && state == 0) notifyChange();
}

void CarryState::evaluatePermissions() {
  if (!attached()) return;
  const int32_t me = participantId();
  const bool owner = me == channelId_.author;
  bool pushAllowed = owner || isRelay();
  // d0 puts pushing under the second list in place of the owner rule, and a missing list admits
  // everyone. With d0 = 1 and d1 = 0 the receiving side below keeps the owner-or-relay rule.
  if (params_.d0 && !isRelay()) pushAllowed = !params_.second || params_.second->admits(me);
  bool receiveAllowed = owner || isRelay();
  if ((params_.d1 || !params_.d0) && !isRelay()) receiveAllowed = !params_.first || params_.first->admits(me);
  pushState_ = static_cast<uint8_t>((pushState_ & ~1) | (pushAllowed ? 0 : 1));
  setPullState(static_cast<uint8_t>((pullState_ & ~1) | (receiveAllowed ? 0 : 1)));
}

void CarryState::notify(uint64_t, int32_t) { evaluatePermissions(); }

void CarryState::count(const Item& item) {
  PeerStats& stats = peer_->stats();
  switch (item->typeId()) {
    case mcapi::RecordType::eEpoch: ++stats.pushedEpochs; break;
    case mcapi::RecordType::eEpochDelta:
      ++stats.pushedEpochs;
      ++stats.pushedDeltas;
      break;
    case mcapi::RecordType::ePacket: ++stats.pushedPackets; break;
    default: break;
  }
  stats.lastActivity = nowMs();
}

CarryLink* CarryState::linkFor(int32_t author, ZTResult& result) {
  if (CarryLink* found = link(author)) return found;
  result = channel_->addSource(author);
  if (result.isError()) return nullptr;
  // Looked up again in case addSource has already linked this carry to the new author; subscribe
  // runs only if it has not.
  if (CarryLink* found = link(author)) return found;
  result = subscribe(author);
  return result.isError() ? nullptr : link(author);
}

// A failing item does not stop the rest. Of three items whose second names an author this peer may
// not push, the first and third still go in and the answer is eBadProtocol.
ZTResult CarryState::push(const ItemList& items) {
  if (!attached()) return ZTError::ePreconditionFailed;
  if (pushState_ != 0) return ZTError::eBadStatus;
  ZTResult first(ZTError::eNoError);
  auto keep = [&first](const ZTResult& result) {
    if (result.isError() && !first.isError()) first = result;
  };
  for (const Item& item : items) {
    if (!item) continue;
    const int32_t author = item->secondId();
    if (!mayPushAuthor(author)) {
      keep(ZTError::eBadProtocol);
      continue;
    }
    count(item);
    ZTResult result(ZTError::eNoError);
    CarryLink* target = linkFor(author, result);
    if (!target) {
      keep(result);
      continue;
    }
    keep(target->push(item));
    // A channel removed by a listener while the item went in ends the walk.
    if (!attached()) break;
  }
  return first;
}

ZTResult CarryState::pull(ItemList& out) {
  if (!attached()) return ZTError::ePreconditionFailed;
  if (pullState_ != 0) return ZTError::eNoError;
  const size_t before = out.size();
  ZTResult first(ZTError::eNoError);
  std::vector<CarryLink*> receivable;
  for (auto& [author, link] : links_)
    if (mayReceiveAuthor(author)) receivable.push_back(link.get());
  if (receivable.size() == 1) {
    first = receivable[0]->pull(out, true);
  } else {
    CarryLink* producer = nullptr;
    int32_t producers = 0;
    for (CarryLink* link : receivable) {
      const size_t mark = out.size();
      ZTResult result = link->pull(out, false);
      if (result.isError() && !first.isError()) first = result;
      if (out.size() > mark) {
        ++producers;
        producer = link;
      }
    }
    // Runs only when a single link added something. With three links of which only the second made
    // out grow, producers is 1 and that link goes again; with two producers neither does.
    if (producers == 1) producer->handOutReady(out, true);
  }
  PeerStats& stats = peer_->stats();
  // out may hold the caller's earlier items, so counting starts behind them.
  for (size_t i = before; i < out.size(); ++i) {
    switch (out[i]->typeId()) {
      case mcapi::RecordType::eEpoch: ++stats.pulledEpochs; break;
      case mcapi::RecordType::eEpochDelta:
        ++stats.pulledEpochs;
        ++stats.pulledDeltas;
        break;
      default: ++stats.pulledPackets; break;
    }
  }
  drained_ = first.isError() || out.size() == before;
  return first;
}

}  // namespace comm::routing::mcast
