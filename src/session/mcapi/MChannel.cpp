/*
 * Implements the five channel kinds on a common base that turns activate, subscribe and send into
 * calls on the host's connections, routing and epoch store. Operations that touch the session
 * first take a guard on the host's gate and answer eBadStatus if it is not held; the helpers
 * behind them rely on that guard. Entering a channel creates it in the connection state once,
 * joins it now or leaves that to the first send, makes a send adaptor where one is asked for, and
 * sets the channel's flag last. Sends require that flag and the adaptor.
 */
#include "session/mcapi/MChannel.h"

#include <new>
#include <utility>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"

namespace comm::mcapi {

namespace {

// Sets that become a copy the adaptor and the connection manager take.
IdSet difference(const IdSet& left, const IdSet& right) {
  // Keeps the ids of left that right lacks: {1,2,3} against {2,3,5} gives {1}, and the other way
  // round {5}.
  IdSet out;
  for (int32_t id : left)
    if (!right.contains(id)) out.insert(id);
  return out;
}

}  // namespace

MChannel::MChannel(int32_t kind, types::ChannelUUId id, int32_t mode, IChannelHost& host)
    : host_(&host), kind_(kind), id_(id), mode_(mode) {}

SessionGate& MChannel::gate() {
  // A channel without a host falls back on one gate shared by all such channels and built on
  // nullptr, so taking a guard does not dereference host_.
  static SessionGate closed(nullptr);
  return host_ ? host_->gate() : closed;
}

// Reads the newest epoch the store holds for this channel. The set is emptied first, so it stays
// empty before join, while leaving, or when no epoch is held. Dereferences host_, so the guard
// must be checked before the call.
void MChannel::fillActiveSet(IdSet& set) {
  set = IdSet();
  if (!host_->isJoined() || host_->isLeaving()) return;
  if (auto held = host_->store().latestHeld(id_)) set = held->active();
}

// Answers 0 in the same cases in which fillActiveSet leaves its set empty.
int32_t MChannel::currentEpoch() {
  if (!host_->isJoined() || host_->isLeaving()) return 0;
  auto held = host_->store().latestHeld(id_);
  return held ? held->number() : 0;
}

ZTResult MChannel::guardedActiveSet(IdSet& set) {
  ServiceGuard guard(gate());
  if (!guard.held()) {
    // The output is reset on failure too, so a caller never goes on with ids from an earlier call.
    set = IdSet();
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MChannel::getActiveSet: invalid service guard");
    return ZTError::eBadStatus;
  }
  fillActiveSet(set);
  return ZTError::eNoError;
}

ZTResult MChannel::guardedEpoch(int32_t& epoch) {
  ServiceGuard guard(gate());
  if (!guard.held()) {
    epoch = 0;
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MChannel::getEpoch: invalid service guard");
    return ZTError::eBadStatus;
  }
  epoch = currentEpoch();
  return ZTError::eNoError;
}

// A failed lookup is only logged, so callers fill flags with usable defaults beforehand.
void MChannel::deliveryFlags(DeliveryFlags& flags) {
  if (host_->routing().deliveryFlags(id_, flags).isError())
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"_getDelivery: channel not found: %d:%d", id_.author, id_.channel);
}

// Separates two ways to stop: a session not joined or a wrong channel state is a flagged error,
// while a leaving session sets skip and answers success. Callers must test both, since a skipped
// operation does no work. The error is checked first and so wins when both apply.
ZTResult MChannel::precondition(bool stateHolds, bool& skip) const {
  skip = false;
  if (!host_->isJoined() || !stateHolds) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  skip = host_->isLeaving();
  return ZTError::eNoError;
}

// Runs its activation once per channel object. The access lists therefore count only on the first
// success; a later activation returns at the first line and does not send them again. After a
// failure createdInState_ is still false and the next attempt repeats the call.
ZTResult MChannel::createRootInState(const IdSet* first, const IdSet* second) {
  if (createdInState_) return ZTError::eNoError;
  auto* connections = host_->connections();
  if (!connections) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ZTResult r = connections->activateChannel(id_, mode_, true, first, second);
  if (r.isError()) return MC_FLAG_RESULT(r);
  createdInState_ = true;
  return r;
}

// The receiving counterpart of createRootInState; both share createdInState_, which leaving the
// channel does not clear.
ZTResult MChannel::createLeafInState() {
  if (createdInState_) return ZTError::eNoError;
  auto* connections = host_->connections();
  if (!connections) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ZTResult r = connections->subscribeChannel(id_, mode_);
  if (r.isError()) return MC_FLAG_RESULT(r);
  createdInState_ = true;
  return r;
}

ZTResult MChannel::joinInState() {
  auto* connections = host_->connections();
  if (!connections) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ZTResult r = connections->unblockChannel(id_);
  return r.isError() ? MC_FLAG_RESULT(r) : r;
}

// Blocks the channel but keeps it created, so joinInState can unblock it later without a new
// activation or subscription.
ZTResult MChannel::leaveInState() {
  auto* connections = host_->connections();
  if (!connections) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ZTResult r = connections->blockChannel(id_);
  return r.isError() ? MC_FLAG_RESULT(r) : r;
}

// Common path of activate and subscribe; flag is the kind's own activated or subscribed state.
// Entering twice is refused by the precondition. If a step fails, flag stays false, but what was
// already created remains and is reused by the next attempt.
ZTResult MChannel::enter(bool& flag, const EnterSteps& steps) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  bool skip = false;
  ZTResult r = precondition(!flag, skip);
  if (r.isError() || skip) return r;
  r = steps.root ? createRootInState(steps.first, steps.second) : createLeafInState();
  if (r.isError()) return r;
  // A channel that puts off its join until the first send passes joinedInState. On a first entry
  // it is false and no join happens here; after an earlier send it is true and the channel is
  // joined again at once.
  const bool join = steps.joinNow || (steps.joinedInState && *steps.joinedInState);
  if (join && (r = joinInState()).isError()) return r;
  // An adaptor from an earlier entry is kept. A null from makeSendAdaptor means the allocation
  // failed.
  if (steps.adaptor && !*steps.adaptor && !(*steps.adaptor = makeSendAdaptor())) return ZTError::eNoMemory;
  if (steps.activatedRoot) host_->enterActivatedRoot(id_, *this);
  // Set last, because sends and leaving take this flag as proof that the steps above succeeded.
  flag = true;
  return ZTError::eNoError;
}

// Leaving a channel that was not entered, or a session that is not joined or already leaving, is a
// success without effect. If the block call fails, flag stays set and the caller can try again.
ZTResult MChannel::leaveAndClear(bool& flag) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  if (!host_->isJoined() || host_->isLeaving() || !flag) return ZTError::eNoError;
  ZTResult r = leaveInState();
  if (r.isError()) return r;
  flag = false;
  return ZTError::eNoError;
}

// Takes the flag by reference so that it is read once the guard is held, not when the caller makes
// the call.
ZTResult MChannel::readFlag(const bool& flag) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  return flag ? ZTStatus::eYes : ZTStatus::eNo;
}

// Remembers only a successful join; after a failure the next send tries again.
ZTResult MChannel::joinOnce(bool& joinedInState) {
  if (joinedInState) return ZTError::eNoError;
  ZTResult r = joinInState();
  if (!r.isError()) joinedInState = true;
  return r;
}

// Sends its own copy, so the caller keeps its block; null data goes out as an empty block. Any
// adaptor error is reported as eInternalError, and its own code is not passed on.
ZTResult MChannel::sendCopy(adapt::SendAdaptor& adaptor, int32_t slot, const ZTMemBlockPtr& data, bool secure,
                            int32_t& epoch) {
  auto copy = data ? std::make_shared<ZTMemBlock>(*data) : std::make_shared<ZTMemBlock>();
  ZTResult r = adaptor.sendSlotted(slot, copy, secure, epoch);
  return r.isError() ? MC_FLAG_ERROR(ZTMulticastError::eInternalError) : r;
}

std::unique_ptr<adapt::SendAdaptor> MChannel::makeSendAdaptor() {
  DeliveryFlags flags;
  // The mode's flags must come first: the routing lookup below refines them, and if it fails they
  // are the starting point that remains.
  DeliveryFlags::forMode(mode_, flags);  // an unknown mode keeps the epoch defaults
  deliveryFlags(flags);
  return std::unique_ptr<adapt::SendAdaptor>(new (std::nothrow) adapt::SendAdaptor(
      id_, flags, host_->routing(), host_->security(), host_->store()));
}

// Before the first entry there is no adaptor, and the set is empty.
void MChannel::fillFromAdaptor(const adapt::SendAdaptor* adaptor, IdSet& set) {
  set = adaptor ? adaptor->activeSet() : IdSet();
}

// ---- multicast root

MCastChannelRoot::MCastChannelRoot(types::ChannelUUId id, int32_t mode, int32_t weight, bool preserve,
                                   IdSet accessGroups, IChannelHost& host)
    : MChannelOf(ChannelKind::eMCastRoot, id, mode, host),
      weight_(weight),
      preserve_(preserve),
      accessGroups_(std::move(accessGroups)) {}

// Only stored here; deactivate reads it to decide whether the active packets are withdrawn.
ZTResult MCastChannelRoot::setPreserve(bool preserve) {
  preserve_ = preserve;
  return ZTError::eNoError;
}

ZTResult MCastChannelRoot::getPreserve(bool& preserve) {
  preserve = preserve_;
  return ZTError::eNoError;
}

ZTResult MCastChannelRoot::setWeight(int32_t weight) {
  weight_ = weight;
  return ZTError::eNoError;
}

ZTResult MCastChannelRoot::getWeight(int32_t& weight) {
  weight = weight_;
  return ZTError::eNoError;
}

ZTResult MCastChannelRoot::activate() {
  // A root joins its routing channel with its first send; one that sent before joins again now.
  return enter(activated_, {.root = true, .first = &accessGroups_, .joinNow = false, .joinedInState = &joinedInState_,
                            .adaptor = &adaptor_, .activatedRoot = true});
}

// Ends sending without blocking the channel: joinedInState_ and the adaptor survive, so the next
// activate joins again at once and reuses the adaptor. Without an active root, or outside a joined
// session, it is a success without effect.
ZTResult MCastChannelRoot::deactivate() {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  if (!host_->isJoined() || host_->isLeaving() || !activated_) return ZTError::eNoError;
  if (host_->verbosity() > 2)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"<--- Deactivate -> chNum=%d", id().channel);
  // Without preserve, a last protected epoch adds nothing and removes all that is active: with
  // {4,9} active, the added set is empty and the removed set is {4,9}. A root that has not joined
  // has sent nothing to withdraw.
  if (!preserve_ && joinedInState_ && adaptor_) {
    const IdSet all = adaptor_->activeSet();
    int32_t epoch = 0;
    adaptor_->sendMulticast(IdSet(), all, true, epoch);
  }
  activated_ = false;
  return ZTError::eNoError;
}

ZTResult MCastChannelRoot::isActivated() { return readFlag(activated_); }

ZTResult MCastChannelRoot::send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) {
  return guardedSend(true, removedIds, addedIds, epoch);
}

ZTResult MCastChannelRoot::sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) {
  return guardedSend(false, removedIds, addedIds, epoch);
}

// Turns a complete set into a change: with {1,2,3} active and {2,3,5} wanted, 1 is removed and 5
// is added. The guard is held from reading the current set until the change is sent.
ZTResult MCastChannelRoot::sendWhole(const IdSet& newActiveSet, bool secure, int32_t& epoch) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  IdSet current;
  fillActiveSet(current);
  return sendLocked(secure, difference(current, newActiveSet), difference(newActiveSet, current), epoch);
}

ZTResult MCastChannelRoot::guardedSend(bool secure, const IdSet& removed, const IdSet& added, int32_t& epoch) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  return sendLocked(secure, removed, added, epoch);
}

// Expects the caller to hold the guard. In a leaving session it answers success with nothing
// published and epoch untouched.
ZTResult MCastChannelRoot::sendLocked(bool secure, const IdSet& removed, const IdSet& added, int32_t& epoch) {
  bool skip = false;
  ZTResult r = precondition(activated_ && adaptor_, skip);
  if (r.isError() || skip) return r;
  if (host_->verbosity() > 2)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MCastChannelRoot::_send() chuu=%d:%d epoch=%d ", id().author,
          id().channel, epoch);
  // The first send is what joins the root; later sends find joinedInState_ set and go straight on.
  if ((r = joinOnce(joinedInState_)).isError()) return r;
  int32_t published = 0;
  // The adaptor takes the added ids before the removed ones, the reverse of this method's own
  // order; both are IdSet, so the compiler would not notice a swap.
  r = adaptor_->sendMulticast(added, removed, secure, published);
  if (r.isError()) return MC_FLAG_ERROR(ZTError::eUnexpected);
  if (host_->verbosity() > 1) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MCastChannelRoot::_send() done");
  // Handed over only after success, so a failed send leaves the caller's epoch as it was.
  epoch = published;
  return ZTError::eNoError;
}

// ---- multicast leaf

MCastChannelLeaf::MCastChannelLeaf(types::ChannelUUId id, int32_t mode, IChannelHost& host)
    : MChannelOf(ChannelKind::eMCastLeaf, id, mode, host) {}

// A leaf joins at once: its server is asked to send the channel.
ZTResult MCastChannelLeaf::subscribe() { return enter(subscribed_, {.joinNow = true}); }

ZTResult MCastChannelLeaf::unsubscribe() {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  if (!host_->isJoined() || host_->isLeaving() || !subscribed_) return ZTError::eNoError;
  if (host_->verbosity() > 2)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"<--- Unsubscribe -> chuu=<%d,%d>", id().author, id().channel);
  // Blocking comes first: if it fails, the held epochs and the subscription are left as they were.
  // A later subscribe finds the channel still created and only unblocks it.
  ZTResult r = leaveInState();
  if (r.isError()) return r;
  // Drops both the epochs held in the store and what the host keeps as received, so nothing from
  // this subscription is carried into the next.
  host_->store().releaseAll(id());
  host_->forgetReceived(id());
  subscribed_ = false;
  return ZTError::eNoError;
}

ZTResult MCastChannelLeaf::isSubscribed() { return readFlag(subscribed_); }

ZTResult MCastChannelLeaf::pull(int32_t) { return ZTError::eNoError; }

// Needs a joined session but no subscription.
ZTResult MCastChannelLeaf::releaseEpoch(int32_t epoch) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  if (!host_->isJoined()) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  if (host_->verbosity() > 2)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"<--- ReleaseEpoch -> chuu=<%d,%d>, epoch=%d", id().author,
          id().channel, epoch);
  host_->store().release(id(), epoch);
  return ZTError::eNoError;
}

// ---- fan-in root

MFanInChannelRoot::MFanInChannelRoot(types::ChannelUUId id, int32_t weight, IdSet accessGroups, IChannelHost& host)
    : MChannelOf(ChannelKind::eFanInRoot, id, 5, host), weight_(weight), accessGroups_(std::move(accessGroups)) {}

// The access groups go in as the second list, where the multicast root passes its own as the
// first.
ZTResult MFanInChannelRoot::activate() {
  return enter(activated_, {.root = true, .second = &accessGroups_, .activatedRoot = true});
}

ZTResult MFanInChannelRoot::deactivate() { return leaveAndClear(activated_); }

ZTResult MFanInChannelRoot::isActivated() { return readFlag(activated_); }

ZTResult MFanInChannelRoot::setWeight(int32_t weight) {
  weight_ = weight;
  return ZTError::eNoError;
}

ZTResult MFanInChannelRoot::getWeight(int32_t& weight) {
  weight = weight_;
  return ZTError::eNoError;
}

// ---- fan-in leaf

MFanInChannelLeaf::MFanInChannelLeaf(types::ChannelUUId id, IChannelHost& host)
    : MChannelOf(ChannelKind::eFanInLeaf, id, 5, host) {}

// Like the multicast root, puts the join off until the first send, or repeats it now if one was
// sent before.
ZTResult MFanInChannelLeaf::subscribe() {
  return enter(subscribed_, {.joinNow = false, .joinedInState = &joinedInState_, .adaptor = &adaptor_});
}

// Clears only the local flag: the channel is not blocked, and joinedInState_ and the adaptor stay
// for the next subscribe. Before join or while leaving, the flag is left alone.
ZTResult MFanInChannelLeaf::unsubscribe() {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  if (host_->isJoined() && !host_->isLeaving()) subscribed_ = false;
  return ZTError::eNoError;
}

ZTResult MFanInChannelLeaf::isSubscribed() { return readFlag(subscribed_); }

ZTResult MFanInChannelLeaf::sendBlock(const ZTMemBlockPtr& data, bool secure, int32_t& epoch) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  bool skip = false;
  ZTResult r = precondition(subscribed_ && adaptor_, skip);
  if (r.isError() || skip) return r;
  if ((r = joinOnce(joinedInState_)).isError()) return r;
  // Fan-in packets use slot 0, which the shared leaf refuses.
  return sendCopy(*adaptor_, 0, data, secure, epoch);
}

// ---- shared leaf

MSharedChannelLeaf::MSharedChannelLeaf(int32_t channelNumber, IChannelHost& host)
    : MChannelOf(ChannelKind::eSharedLeaf, types::ChannelUUId{kAuthor, channelNumber}, 6, host) {}

ZTResult MSharedChannelLeaf::subscribe() { return enter(subscribed_, {.adaptor = &adaptor_}); }

ZTResult MSharedChannelLeaf::unsubscribe() { return leaveAndClear(subscribed_); }

ZTResult MSharedChannelLeaf::isSubscribed() { return readFlag(subscribed_); }

// Unlike the fan-in leaf, does not join here; the channel must have been entered fully by
// subscribe.
ZTResult MSharedChannelLeaf::sendBlock(const ZTMemBlockPtr& data, int32_t slot, bool secure, int32_t& epoch) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  bool skip = false;
  ZTResult r = precondition(subscribed_ && adaptor_, skip);
  if (r.isError() || skip) return r;
  // Checked after the precondition, so a bad slot on a channel that is not subscribed reports the
  // state error, and in a leaving session it is skipped as a success.
  if (slot <= 0) {
    ztLog(ZTLogLevel::eError, nullptr, u"QELCrypto", u" SlotId > 0 expected ");
    return ZTError::eSomeError;
  }
  return sendCopy(*adaptor_, slot, data, secure, epoch);
}

}  // namespace comm::mcapi
