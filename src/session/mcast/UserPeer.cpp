/*
 * Connects a user peer to the multicast engine: it creates and carries channels, pushes epochs and
 * packets in, and turns pulled items into routing events. init() has to come first, because
 * carrying, sending and receiving need the peer it adds. A change on a carried channel arrives in
 * notify(), which marks the channel ready and wakes the listeners; receive() then clears the mark
 * and pulls until nothing is left. The engine owns the peer object, and only a raw pointer to it
 * is kept here.
 */
#include "session/mcast/UserPeer.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/stats/PerfGuard.h"

namespace comm::routing::mcast {

namespace {
using TimeGuard = stats::PerfGuard<stats::Moments<int64_t>>;

// Lets a sequence of steps run on after an error while keeping the earliest one: a later failure
// does not replace it, nor does a later success clear it.
void keepFirstUserFailure(ZTResult& first, const ZTResult& result) {
  if (result.isError() && !first.isError()) first = result;
}
}  // namespace

UserPeer::UserPeer(MCastEngine& engine, std::shared_ptr<UserPeerTimes> times)
    : engine_(engine), times_(std::move(times)) {
  formatPrefix();
}

UserPeer::~UserPeer() { inbound_.removeListener(this); }

// 0 stands for no peer, as before init() has succeeded.
int32_t UserPeer::enginePeerNumber() const { return peer_ ? peer_->number() : 0; }

void UserPeer::formatPrefix() {
  // The tag holds a formatted copy of both numbers, so it has to be rebuilt whenever either
  // changes, as setParticipantId() and init() do.
  tag_ = logging::SimpleTag(
      ZTString::formatFromString(u"mcast::UserPeer[%d:%d]", enginePeerNumber(), participantId_));
}

void UserPeer::setParticipantId(int32_t id) {
  participantId_ = id;
  if (peer_) peer_->setParticipantId(id);
  formatPrefix();
}

ZTResult UserPeer::init(int32_t number) {
  // One object holds one peer, so init() is refused once an earlier call has succeeded.
  if (peer_) return ZTError::ePreconditionFailed;
  EngineFactory* factory = engine_.factory();
  if (!factory) return ZTError::eNotInitialized;
  descriptor_ = PeerDescriptor::user();
  // 0 asks the factory for a number; any other value is used as given.
  if (number == 0) number = factory->nextNumber();
  std::unique_ptr<MCastPeer> peer = factory->createPeer(number, descriptor_, participantId_);
  if (!peer) return ZTError::eNoMemory;
  inbound_.addListener(this);
  if (!times_) times_.reset(new (std::nothrow) UserPeerTimes());
  if (!times_) return ZTError::eNoMemory;
  // Taken before the move, since addPeer() receives the ownership. It becomes peer_ only when the
  // engine has accepted the peer, so a non-null peer_ also means that times_ exists.
  MCastPeer* raw = peer.get();
  ZTResult result = engine_.addPeer(std::move(peer));
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"init: failed to add peer %d to the engine", number);
    return result;
  }
  peer_ = raw;
  formatPrefix();
  return ZTError::eNoError;
}

ZTResult UserPeer::createChannel(const ChannelUUId& id, const ChannelParams& params) {
  if (engine_.hasChannel(id)) return ZTError::eExists;
  if (!params.pairingHolds()) return ZTError::eBadStatus;
  EngineFactory* factory = engine_.factory();
  std::unique_ptr<MCastChannel> channel = factory ? factory->createChannel(id, params) : nullptr;
  // A missing factory and a failed creation both leave `channel` null and are reported alike, as
  // eNoMemory.
  ZTResult result = channel ? engine_.addChannel(std::move(channel)) : ZTResult(ZTError::eNoMemory);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_createChannel: failed to add channel %d:%d to the engine",
                       id.author, id.channel);
  return result;
}

ZTResult UserPeer::carryChannel(const ChannelUUId& id) {
  std::shared_ptr<CarryState> carry;
  ZTResult result = peer_ ? peer_->carry(id, carry) : ZTResult(ZTError::eNotInitialized);
  if (result.isError() || !carry) {
    // A success that brings no carry state is turned into eNotFound, so the code below can rely on
    // having one.
    if (!result.isError()) result = ZTError::eNotFound;
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_carryChannel: failed to carry channel %d:%d", id.author,
                       id.channel);
    return result;
  }
  // Changes are forwarded to inbound_ under the channel's 64-bit key, from which notify() recovers
  // the id. The forward is added before unblocking, so a change that unblocking sets off is not
  // missed.
  carry->changeNet().addForward(inbound_.getTarget(id.key()));
  carry->unblock();
  return ZTError::eNoError;
}

ZTResult UserPeer::activate(const ChannelUUId& id, const ChannelParams& params) {
  // A peer roots only channels that it authors, so the participant id must be set beforehand.
  // Unlike subscribe(), this refuses a channel the engine already has.
  if (participantId_ == 0) return ZTError::ePreconditionFailed;
  if (id.author != participantId_) return ZTError::eBadParameter;
  if (engine_.hasChannel(id)) return ZTError::eExists;
  ZTResult result = createChannel(id, params);
  if (result.isError()) return result;
  result = carryChannel(id);
  if (result.isError()) return result;
  rooted_.insert(id);
  return ZTError::eNoError;
}

ZTResult UserPeer::subscribe(const ChannelUUId& id, const ChannelParams& params) {
  if (id.author == participantId_) return ZTError::eBadParameter;
  // The engine may already have another author's channel. Then only the carry is set up, and
  // `params` is not looked at.
  if (!engine_.hasChannel(id)) {
    ZTResult result = createChannel(id, params);
    if (result.isError()) return result;
  }
  ZTResult result = carryChannel(id);
  if (result.isError()) return result;
  subscribed_.insert(id);
  return ZTError::eNoError;
}

ZTResult UserPeer::join(const ChannelUUId& id) {
  if (id.author == participantId_) return ZTError::eBadParameter;
  // There are no parameters here to create a channel with, so unlike subscribe() this goes
  // straight to carrying.
  ZTResult result = carryChannel(id);
  if (result.isError()) return result;
  subscribed_.insert(id);
  return ZTError::eNoError;
}

ZTResult UserPeer::findCarry(const ChannelUUId& id, CarryState*& out) const {
  // The peer is asked only while the engine has the channel; otherwise `out` is null. The pointer
  // is borrowed from the peer.
  out = peer_ && engine_.hasChannel(id) ? peer_->findCarry(id) : nullptr;
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

// The gate both send methods pass: the channel must be carried by this peer, and its carry state
// must let this author push at this moment.
ZTResult UserPeer::pushChecked(const ChannelUUId& channel, int32_t author, CarryState*& carry) {
  ZTResult result = findCarry(channel, carry);
  if (result.isError()) return result;
  if (!carry->mayPushNow(author)) return ZTError::eNoAccess;
  return ZTError::eNoError;
}

ZTResult UserPeer::sendEpoch(const mcapi::EpochCarrier& carrier) {
  if (participantId_ == 0) return ZTError::ePreconditionFailed;
  const std::shared_ptr<const mcapi::Epoch>& epoch = carrier.epoch();
  if (!epoch) return ZTError::eNullPointer;
  const ChannelUUId& id = carrier.channel();
  CarryState* carry = nullptr;
  ZTResult result = pushChecked(id, epoch->author(), carry);
  if (!result.isError()) {
    Source* source = carry->channel() ? carry->channel()->findSource(epoch->author()) : nullptr;
    // Epoch numbers must rise for each author: with 5 current, 4 and 5 are refused and 6 passes.
    // An author with no current epoch on the channel may start at any number.
    if (source && source->current() && source->current()->number() >= epoch->number()) result = ZTError::eBadParameter;
  }
  if (!result.isError()) {
    // The epoch leads its packets in a single push, in keeping with sendPacket(), which accepts a
    // packet only against a current epoch.
    ItemList items{epoch};
    for (const auto& packet : carrier.packets()) items.push_back(packet);
    // times_ needs no check: a carry is found only after init() has set peer_, and times_ is set
    // before that.
    TimeGuard guard(times_->pushTime, TimeUnit::eMicroseconds, &engine_.clock()->clock());
    result = carry->push(items);
  }
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"send: failed to push epoch %d into channel %d:%d via peer %d",
                       epoch->number(), id.author, id.channel, enginePeerNumber());
  return result;
}

ZTResult UserPeer::sendPacket(const ChannelUUId& id, const std::shared_ptr<const mcapi::Packet>& packet) {
  if (participantId_ == 0) return ZTError::ePreconditionFailed;
  if (!packet) return ZTError::eNullPointer;
  CarryState* carry = nullptr;
  ZTResult result = pushChecked(id, packet->author(), carry);
  if (!result.isError()) {
    Source* source = carry->channel() ? carry->channel()->findSource(packet->author()) : nullptr;
    // A packet sent alone must be in the active set of its author's current epoch: if that set
    // holds 1 and 2, packet 3 is refused. So is any packet when there is no current epoch.
    if (!source || !source->current() || !source->current()->active().contains(packet->id()))
      result = ZTError::eBadParameter;
  }
  if (!result.isError()) {
    TimeGuard guard(times_->pushTime, TimeUnit::eMicroseconds, &engine_.clock()->clock());
    result = carry->push(ItemList{packet});
  }
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"send: failed to push a packet %d into channel %d:%d via peer %d", packet->id(), id.author,
                       id.channel, enginePeerNumber());
  return result;
}

namespace {
// One pulled item as routing events; packets join the carrier made last when it takes them.
ZTResult appendRoutingEvent(const ChannelUUId& id, const Item& item, std::shared_ptr<mcapi::EpochCarrier>& last,
                            std::vector<RoutingEvent>& out) {
  std::shared_ptr<const mcapi::Epoch> epoch;
  std::shared_ptr<const mcapi::EpochDelta> delta;
  switch (item->typeId()) {
    case mcapi::RecordType::eEpoch: epoch = std::static_pointer_cast<const mcapi::Epoch>(item); break;
    case mcapi::RecordType::eEpochDelta:
      delta = std::static_pointer_cast<const mcapi::EpochDelta>(item);
      epoch = delta->epoch();
      // The carrier is built around a full epoch, so a delta that brings none is rejected.
      if (!epoch) return ZTError::eBadParameter;
      break;
    case mcapi::RecordType::ePacket: {
      auto packet = std::static_pointer_cast<const mcapi::Packet>(item);
      // A packet taken by the carrier adds no event of its own, because the epoch event already in
      // `out` shares that carrier. An epoch followed by two packets gives one event if both are
      // taken, and two events if the second is not.
      if (last && last->addPacket(packet)) return ZTError::eNoError;
      out.push_back(RoutingEvent{RoutingEvent::ePacket, id, nullptr, std::move(packet)});
      return ZTError::eNoError;
    }
    default: return ZTError::eBadParameter;
  }
  // Replaces the previous carrier, so later packets are offered only to the newest epoch. The
  // earlier one lives on in its event.
  last.reset(new (std::nothrow) mcapi::EpochCarrier(id, std::move(epoch), std::move(delta)));
  if (!last) return ZTError::eNoMemory;
  out.push_back(RoutingEvent{RoutingEvent::eEpoch, id, last, nullptr});
  return ZTError::eNoError;
}
}  // namespace

ZTResult UserPeer::receive(const ChannelUUId& id, std::vector<RoutingEvent>& out) {
  // Cleared before pulling, so that a change arriving during the pull marks the channel ready
  // again instead of being wiped out afterwards.
  ready_.erase(id);
  CarryState* carry = nullptr;
  ZTResult first = findCarry(id, carry);
  if (first.isError()) return first;
  TimeGuard guard(times_->pullTime, TimeUnit::eMicroseconds, &engine_.clock()->clock());
  // Kept across batches, so packets from a later pull can still join an epoch from an earlier one.
  std::shared_ptr<mcapi::EpochCarrier> last;
  for (;;) {
    ItemList items;
    keepFirstUserFailure(first, carry->pull(items));
    // Only an empty batch ends the loop. An error is remembered, but items that come with it or
    // after it are still delivered.
    if (items.empty()) break;
    for (const Item& item : items) keepFirstUserFailure(first, appendRoutingEvent(id, item, last, out));
  }
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_, u"receive: failed to pull on peer %d for channel %d:%d",
                       enginePeerNumber(), id.author, id.channel);
  return first;
}

ZTResult UserPeer::receiveAll(std::vector<RoutingEvent>& out) {
  // A copy, because receive() erases from ready_ and notify() may insert into it during the loop.
  // A channel marked meanwhile stays for the next call, unless its turn in this loop is still to
  // come. One failing channel does not hold back the others.
  const ChannelSet ready = ready_;
  ready_.clear();
  ZTResult first(ZTError::eNoError);
  for (const ChannelUUId& id : ready) keepFirstUserFailure(first, receive(id, out));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_, u"receive: failed to pull on peer %d for one or more channels",
                       enginePeerNumber());
  return first;
}

ZTResult UserPeer::block(const ChannelUUId& id) { return peer_ ? peer_->block(id) : ZTResult(ZTError::eNotFound); }

ZTResult UserPeer::unblock(const ChannelUUId& id) {
  return peer_ ? peer_->unblock(id) : ZTResult(ZTError::eNotFound);
}

ZTResult UserPeer::forgetHanded(const ChannelUUId& id) {
  CarryState* carry = nullptr;
  ZTResult result = findCarry(id, carry);
  if (result.isError()) return result;
  carry->forgetHanded();
  return ZTError::eNoError;
}

void UserPeer::attachReceiver(const ChannelUUId& id, notify::INotifyListener<uint64_t>* receiver) {
  CarryState* carry = nullptr;
  if (!receiver || findCarry(id, carry).isError()) return;
  carry->changeNet().addListener(receiver);
  // Items that are already waiting may cause no further change, so the receiver is told at once.
  // Adding it to the net first leaves no gap between the check and later changes.
  if (!carry->drained()) receiver->notify(id.key(), 0);
}

void UserPeer::addReadyListener(notify::INotifyListener<uint64_t>* listener) {
  if (!listener) return;
  readiness_.addListener(listener);
  // Target 0 names no particular channel: the late listener gets one call however many channels
  // are ready.
  if (!ready_.empty()) listener->notify(0, 0);
}

void UserPeer::watchChannel(const ChannelUUId& id, notify::AbstractNet<int64_t>::Target target) {
  if (!target) return;
  // Stored before the carry is looked up, so a channel can be watched before it is carried. The
  // target is told straight away if there is already something to read.
  watchers_[id.key()].push_back(target);
  CarryState* carry = nullptr;
  if (ready_.contains(id) || (!findCarry(id, carry).isError() && !carry->drained())) target->notify(0);
}

void UserPeer::notify(uint64_t target, int32_t) {
  TimeGuard guard(times_->notifyTime, TimeUnit::eMicroseconds, &engine_.clock()->clock());
  // The upper 32 bits hold the author and the lower 32 the channel: 0x0000000500000399 is author
  // 5, channel 921. The mark is set before anyone is told, so a listener that calls receiveAll()
  // at once finds the channel.
  ready_.insert(ChannelUUId{static_cast<int32_t>(target >> 32), static_cast<int32_t>(target & 0xffffffffu)});
  readiness_.notify(target, 0);
  if (wake_) wake_->notify(0);
  auto watched = watchers_.find(target);
  if (watched == watchers_.end()) return;
  // A copy: a watcher may add another while it is told.
  const std::vector<notify::AbstractNet<int64_t>::Target> targets = watched->second;
  for (const auto& one : targets) one->notify(0);
}

}  // namespace comm::routing::mcast
