/*
 * Carries one author's epochs and packets from the peers that push them to the peers that pull
 * them. A push enters through a CarryLink, which passes it to its Source; the Source updates its
 * store first and then tells its links, which signal their carry state but send nothing
 * themselves. Data leaves on a later pull, where the link commits the current epoch, sorts its
 * active ids into ready_ and wanted_, and puts the epoch ahead of its packets. deadlockCheck moves
 * links on whose packets do not come.
 */
#include "session/mcast/RoutingSource.h"

#include <algorithm>

#include "session/mcast/CarryState.h"

namespace comm::routing::mcast {

namespace {
using EpochPtr = std::shared_ptr<const mcapi::Epoch>;

// An epoch references its active packets and the retired ones: the author still holds those and
// may name them active again without pushing them anew, since every link has them marked sent.
bool references(const EpochPtr& epoch, int32_t id) {
  return epoch && (epoch->active().contains(id) || epoch->retired().contains(id));
}
// Epoch numbers jumped over from `last` to `next`; 0 for the first.
int64_t skippedBetween(const EpochPtr& last, const EpochPtr& next) {
  if (!last) return 0;
  // Numbers 4 then 7 give 7 - 4 - 1 = 2 skipped; equal or falling numbers give a negative gap,
  // which counts as 0.
  int64_t gap = static_cast<int64_t>(next->number()) - last->number() - 1;
  return gap > 0 ? gap : 0;
}
}  // namespace

// params is kept by reference, so the channel's parameters must outlive the source.
Source::Source(const ChannelUUId& channel, int32_t author, const ChannelParams& params, AdjustedTime* clock)
    : channel_(channel), author_(author), params_(params), clock_(clock ? clock : &AdjustedTime::instance()) {}

Source::~Source() {
  // detach calls back into unsubscribe, which erases from links_, so the loop walks a copy.
  // Afterwards the links have no source and answer push and pull with an error.
  const std::vector<CarryLink*> links = links_;
  for (CarryLink* link : links) link->detach();
}

std::shared_ptr<const mcapi::Packet> Source::packet(int32_t id) const {
  auto at = store_.find(id);
  return at == store_.end() ? nullptr : at->second;
}

ZTResult Source::pushEpoch(const EpochPtr& epoch) {
  if (!epoch) return ZTError::eNullPointer;
  if (current_ && current_->number() >= epoch->number()) {
    ++stats_.dupEpochs;
    return ZTError::eNoError;
  }
  current_ = epoch;
  ++stats_.pushedEpochs;
  stats_.lastActivity = clock_->now(TimeUnit::eMilliseconds);
  // Links hold their own shared pointers in ready_, so a packet already owed to a peer survives
  // its removal here.
  for (auto at = store_.begin(); at != store_.end();) {
    if (references(epoch, at->first)) {
      ++at;
    } else {
      at = store_.erase(at);
      ++stats_.deletedPackets;
    }
  }
  const std::vector<CarryLink*> links = links_;
  for (CarryLink* link : links) link->onNewEpoch();
  return ZTError::eNoError;
}

ZTResult Source::pushPacket(const std::shared_ptr<const mcapi::Packet>& packet) {
  if (!packet) return ZTError::eNullPointer;
  if (store_.count(packet->id()) == 0 && references(current_, packet->id())) {
    store_.emplace(packet->id(), packet);
    ++stats_.pushedPackets;
  } else {
    ++stats_.dupPackets;
  }
  stats_.lastActivity = clock_->now(TimeUnit::eMilliseconds);
  // Links are told even when the store refused the packet: one that committed epoch 5 may still
  // want packet 12 after epoch 6 dropped it, and this ends its wait.
  const std::vector<CarryLink*> links = links_;
  for (CarryLink* link : links) link->onPacket(packet);
  return ZTError::eNoError;
}

void Source::subscribe(CarryLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void Source::unsubscribe(CarryLink* link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

ZTResult Source::deadlockCheck(int64_t limitMs, stats::Moments<int64_t>* waits) {
  // Without D2 mayPrepare is always true, so missing packets cannot hold a link on an old epoch.
  if (!params_.d2 || !current_) return ZTError::eNoError;
  const int64_t now = clock_->now(TimeUnit::eMilliseconds);
  const std::vector<CarryLink*> links = links_;
  for (CarryLink* link : links) {
    const EpochPtr& handed = link->lastHanded();
    if (!handed || handed->number() >= current_->number()) continue;
    MCastCarryStats& carryStats = link->carryStats();
    if (carryStats.lastCommitted <= carryStats.lastFulfilled) continue;
    // With a limit of 5000 and a commit at 10000, the link is forced from 15000 on. Forcing sets
    // lastHanded_ to the current epoch, so the link is passed over until a newer one arrives.
    if (now - carryStats.lastCommitted < limitMs) continue;
    if (waits) waits->add(now - carryStats.lastCommitted);
    link->force(current_);
    ++stats_.deadlocks;
    ++carryStats.deadlocks;
  }
  return ZTError::eNoError;
}

CarryLink::CarryLink(CarryState& carry, Source& source, int32_t number)
    : carry_(&carry), source_(&source), number_(number), descriptor_(carry.descriptor()) {
  source.subscribe(this);
}

CarryLink::~CarryLink() { detach(); }

void CarryLink::detach() {
  if (source_) source_->unsubscribe(this);
  source_ = nullptr;
}

void CarryLink::forgetHanded() {
  lastHanded_.reset();
  ready_.clear();
  wanted_.clear();
  sent_.clear();
  parked_.reset();
}

int64_t CarryLink::now() const { return carry_->nowMs(); }

MCastCarryStats& CarryLink::carryStats() { return carry_->stats(); }

// With D2 the packets of the last committed epoch must all have come and been handed out before
// another epoch is prepared.
bool CarryLink::mayPrepare() const { return !(carry_->params().d2 && (!ready_.empty() || !wanted_.empty())); }

bool CarryLink::mayHandOut() const { return !(descriptor_.local && carry_->params().d2 && !wanted_.empty()); }

ZTResult CarryLink::push(const Item& item) {
  if (!source_) return ZTError::ePreconditionFailed;
  if (!item) return ZTError::eNoError;
  if (item->secondId() != source_->author()) return ZTError::eVerifyFailed;
  switch (item->typeId()) {
    case mcapi::RecordType::eEpoch:
      return pushEpoch(std::static_pointer_cast<const mcapi::Epoch>(item));
    case mcapi::RecordType::eEpochDelta: {
      const auto& delta = static_cast<const mcapi::EpochDelta&>(*item);
      // The base is this peer's own last epoch, not the source's current one, which another peer
      // may have advanced meanwhile.
      if (!lastPushed_ || delta.baseNumber() != lastPushed_->number()) return ZTError::eBadProtocol;
      ++carry_->stats().pushedDeltas;
      std::shared_ptr<mcapi::Epoch> composed;
      ZTResult result = mcapi::applyDelta(delta, lastPushed_, composed);
      if (result.isError()) return ZTError::eBadProtocol;
      return pushEpoch(composed);
    }
    case mcapi::RecordType::ePacket: {
      auto packet = std::static_pointer_cast<const mcapi::Packet>(item);
      ZTResult result = source_->pushPacket(packet);
      if (result.isError()) return result;
      // pushPacket has offered the packet to this link too and may have moved it to ready_;
      // erasing it keeps it from going back to the peer that brought it.
      ready_.erase(packet->id());
      wanted_.erase(packet->id());
      if (!descriptor_.untracked) sent_.insert(packet->id());
      ++carry_->stats().pushedPackets;
      return ZTError::eNoError;
    }
    default:
      return ZTError::eBadParameter;
  }
}

ZTResult CarryLink::pushEpoch(const EpochPtr& epoch) {
  ZTResult result = source_->pushEpoch(epoch);
  if (result.isError()) return result;
  // An epoch that was a duplicate for the source still advances lastPushed_: if two peers push
  // epoch 7, the second may next send a delta based on 7.
  if (!lastPushed_ || epoch->number() > lastPushed_->number()) {
    carry_->stats().pushedSkipped += skippedBetween(lastPushed_, epoch);
    lastPushed_ = epoch;
    if (!descriptor_.untracked)
      for (int32_t id : epoch->active()) sent_.insert(id);
    ++carry_->stats().pushedEpochs;
  }
  return ZTError::eNoError;
}

// Works out afresh what the peer is owed. With active ids 3, 4 and 5, id 3 already sent and only 4
// in the store, ready_ becomes {4} and wanted_ {5}. An untracked peer has an empty sent_, so it is
// owed the whole active set each time.
void CarryLink::commit(const EpochPtr& epoch) {
  carry_->stats().pulledSkipped += skippedBetween(lastHanded_, epoch);
  lastHanded_ = epoch;
  wanted_.clear();
  ready_.clear();
  for (int32_t id : epoch->active()) {
    if (sent_.contains(id)) continue;
    if (auto packet = source_->packet(id))
      ready_.emplace(id, std::move(packet));
    else
      wanted_.insert(id);
  }
  carry_->stats().lastCommitted = now();
  carry_->notifyChange();
}

Item CarryLink::prepare() {
  const EpochPtr& current = source_->current();
  if (!current) return nullptr;
  if (lastHanded_ && current->number() <= lastHanded_->number()) return nullptr;
  if (lastPushed_ && current->number() <= lastPushed_->number()) return nullptr;
  // commit overwrites lastHanded_, so the base for the delta is saved first.
  EpochPtr previous = lastHanded_;
  commit(current);
  MCastCarryStats& stats = carry_->stats();
  ++stats.pulledEpochs;
  // An epoch that owes no packets is fulfilled at once; otherwise deadlockCheck would take the
  // link for a waiting one.
  if (ready_.empty() && wanted_.empty()) stats.lastFulfilled = now();
  if (!previous || descriptor_.deliveryMode == DeliveryMode::eEpochs) return current;
  std::shared_ptr<mcapi::EpochDelta> delta;
  if (mcapi::makeDelta(current, previous, delta).isError() || !delta) return current;
  if (descriptor_.deliveryMode == DeliveryMode::eSmallerDelta) {
    size_t deltaIds = delta->activeChanges().first.size() + delta->activeChanges().second.size() +
                      delta->retiredChanges().first.size() + delta->retiredChanges().second.size();
    // The delta must name fewer ids: 4 changes against 3 active and 1 retired id are no gain, so
    // the whole epoch goes out.
    if (deltaIds >= current->active().size() + current->retired().size()) return current;
  }
  ++stats.pulledDeltas;
  return delta;
}

ZTResult CarryLink::pull(ItemList& out, bool single) {
  if (!source_) return ZTError::ePreconditionFailed;
  Item item;
  if (parked_ && mayHandOut()) {
    item = std::move(parked_);
    parked_.reset();
  } else if (!parked_ && mayPrepare()) {
    item = prepare();
  }
  // Asked again because prepare may just have filled wanted_. The item is then parked, and ready
  // packets stay back with it, so a local peer gets nothing of the epoch until its last packet is
  // there.
  if (!mayHandOut()) {
    if (item) parked_ = std::move(item);
    return ZTError::eNoError;
  }
  if (item) out.push_back(std::move(item));
  handOutReady(out, single);
  return ZTError::eNoError;
}

int32_t CarryLink::handOutReady(ItemList& out, bool all) {
  if (ready_.empty()) return 0;
  int32_t handed = 0;
  auto handOne = [&](int32_t id, const std::shared_ptr<const mcapi::Packet>& packet) {
    out.push_back(packet);
    if (!descriptor_.untracked) sent_.insert(id);
    ++handed;
  };
  if (carry_->params().d3) {
    for (auto at = ready_.rbegin(); at != ready_.rend(); ++at) {
      handOne(at->first, at->second);
      if (!all) break;
    }
  } else {
    for (auto at = ready_.begin(); at != ready_.end(); ++at) {
      handOne(at->first, at->second);
      if (!all) break;
    }
  }
  if (all) {
    ready_.clear();
  } else {
    // Must remove the same end the loop took from: of ready ids 4, 7 and 9, D3 hands out 9,
    // otherwise 4 goes first.
    ready_.erase(carry_->params().d3 ? std::prev(ready_.end()) : ready_.begin());
  }
  MCastCarryStats& stats = carry_->stats();
  stats.pulledPackets += handed;
  if (ready_.empty() && wanted_.empty()) stats.lastFulfilled = now();
  return handed;
}

void CarryLink::onNewEpoch() {
  EpochPtr current = source_ ? source_->current() : nullptr;
  if (!current) return;
  if (lastHanded_ && lastHanded_->number() >= current->number()) return;
  // A link that may not prepare yet stays silent; a later pull reads the source's current epoch
  // directly and skips those in between.
  if (mayPrepare()) carry_->notifyChange();
}

void CarryLink::onPacket(const std::shared_ptr<const mcapi::Packet>& packet) {
  if (!wanted_.erase(packet->id())) return;
  ready_.emplace(packet->id(), packet);
  carry_->notifyChange();
}

void CarryLink::force(const EpochPtr& epoch) {
  commit(epoch);
  // Replaces any parked item. The whole epoch is parked, not a delta, because the peer may never
  // have received the epoch that a delta would build on.
  parked_ = epoch;
}

}  // namespace comm::routing::mcast
