/*
 * Fronts the channel work of a session: it owns the replicated channel state and the channel
 * helper built on it, and forwards calls to one or the other. Source registration and aggregate
 * lookups go to state_, channel operations and per-neighbour queries to channels_, which works
 * through a reference to state_. init comes first, then activate, and runQuantum drives both
 * objects. Channel operations use channels_ directly, so they need a successful init.
 */
#include "session/mcast/ChannelStateMgr.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

namespace {

// The managers answer 2000 for every success code.
ZTResult managerResult(const ZTResult& r) { return r.isError() ? r : ZTResult(ZTError::eNoError); }

ChannelElement channelOf(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1, const IdSet* list2) {
  return ChannelElement(channel, mode, list1, list2);
}

}  // namespace

// Allocation failures are not reported here; they leave null pointers that init, activate and
// runQuantum turn into eNoMemory. Without state_ the channel helper is not built, since it takes a
// reference to it.
ChannelStateMgr::ChannelStateMgr(IChannelSessionCore* core, std::shared_ptr<dstate::DStateStats> stats)
    : core_(core), tag_(logging::SessionTag(core ? core->sessionId() : 0, u"ChannelStateMgr::").text()) {
  state_.reset(new (std::nothrow) ChannelStateHelper(core, std::move(stats)));
  if (state_) channels_.reset(new (std::nothrow) ChannelHelper(core, *state_));
}

// channels_ refers to *state_, so it has to go first.
ChannelStateMgr::~ChannelStateMgr() {
  channels_.reset();
  state_.reset();
}

ZTResult ChannelStateMgr::init() {
  if (!state_ || !channels_) return ZTError::eNoMemory;
  const ZTResult r = state_->init();
  return managerResult(r.isError() ? r : channels_->init());
}

// Views are processed before the point-to-point work, and the second pass runs even when the first
// failed. If both fail, the state helper's error is the one logged here and returned.
ZTResult ChannelStateMgr::runQuantum() {
  if (!state_ || !channels_) return ZTError::eNoMemory;
  ZTResult r = state_->processViews();
  const ZTResult p2p = channels_->runQuantum();
  if (!r.isError()) r = p2p;
  if (r.isError()) logging::logResult(r, ZTLogLevel::eError, tag_, u"runQuantum: a quantum of trouble abounds");
  return managerResult(r);
}

// The channel helper's activation has to follow the state helper's, so an error from the first
// call skips the second.
ZTResult ChannelStateMgr::activate() {
  if (!state_ || !channels_) return ZTError::eNoMemory;
  const ZTResult r = state_->activate();
  return managerResult(r.isError() ? r : channels_->activate());
}

// Appends to out without clearing it, and adds nothing for other entity types. The channel must
// stay the same as the one ChannelStateHelper::registerSource names for the participant.
ZTResult ChannelStateMgr::getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) {
  if (entityType == EntityType::eMcs)
    out.push_back({participantId, WellKnownChannel::eFromServer + StateKind::eChannels});
  return ZTError::eNoError;
}

ZTResult ChannelStateMgr::registerSource(int32_t participantId, int32_t entityType) {
  return state_ ? managerResult(state_->registerSource(participantId, entityType)) : ZTResult(ZTError::eNoMemory);
}

ZTResult ChannelStateMgr::unregisterSource(int32_t participantId) {
  return state_ ? managerResult(state_->unregisterSource(participantId)) : ZTResult(ZTError::eNoMemory);
}

ZTResult ChannelStateMgr::activateChannel(const ChannelElement& channel) {
  return managerResult(channels_->activate(channel));
}

ZTResult ChannelStateMgr::advertise(const ChannelElement& channel) {
  return managerResult(channels_->advertise(channel));
}

ZTResult ChannelStateMgr::subscribe(const types::ChannelUUId& channel, int32_t mode) {
  return managerResult(channels_->subscribe(channelOf(channel, mode, nullptr, nullptr)));
}

ZTResult ChannelStateMgr::advertise(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                                    const IdSet* list2) {
  return managerResult(channels_->advertise(channelOf(channel, mode, list1, list2)));
}

ZTResult ChannelStateMgr::activateChannel(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                                          const IdSet* list2) {
  return managerResult(channels_->activate(channelOf(channel, mode, list1, list2)));
}

ZTResult ChannelStateMgr::connectPeer(const ServerLink& link) {
  return connectPeer(P2PLinkRecord{link.participantId, link.peerId, link.local, link.remote});
}

ZTResult ChannelStateMgr::connectPeer(const P2PLinkRecord& link) { return managerResult(channels_->connectPeer(link)); }

ZTResult ChannelStateMgr::carryBlock(int32_t peerId, const types::ChannelUUId& channel) {
  return managerResult(channels_->carryBlock(peerId, channel));
}

ZTResult ChannelStateMgr::carryUnblock(int32_t peerId, const types::ChannelUUId& channel) {
  return managerResult(channels_->carryUnblock(peerId, channel));
}

// One failing channel does not stop the rest: with three channels and an error on the second, the
// third is still tried and the second's error is returned. An empty list succeeds, and a kind
// other than eBlock counts as unblock.
ZTResult ChannelStateMgr::carryAll(int32_t peerId, const ChannelIdList& channels, int32_t kind) {
  ZTResult first = ZTError::eNoError;
  for (const types::ChannelUUId& channel : channels) {
    const ZTResult r =
        kind == CarryKind::eBlock ? channels_->carryBlock(peerId, channel) : channels_->carryUnblock(peerId, channel);
    if (r.isError() && !first.isError()) first = r;
  }
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       kind == CarryKind::eBlock ? u"carryBlock: failed to block one or more channels"
                                                 : u"carryUnblock: failed to unblock one or more channels");
  return managerResult(first);
}

ZTResult ChannelStateMgr::carryBlock(int32_t peerId, const ChannelIdList& channels) {
  return carryAll(peerId, channels, CarryKind::eBlock);
}

ZTResult ChannelStateMgr::carryUnblock(int32_t peerId, const ChannelIdList& channels) {
  return carryAll(peerId, channels, CarryKind::eUnblock);
}

// out is cleared before the lookup, so entries from an earlier call do not survive, even on an
// error.
ZTResult ChannelStateMgr::getPeerChannels(int32_t peerId, std::vector<ChannelElement>& out) {
  out.clear();
  P2PChannelHelper::View view;
  const ZTResult r = channels_->getPeerChannels(peerId, view);
  for (const auto& entry : view.entries()) out.push_back(*entry.second);
  return managerResult(r);
}

ZTResult ChannelStateMgr::isCarryBlocked(int32_t peerId, const types::ChannelUUId& channel, bool& out) {
  return managerResult(channels_->isCarryBlocked(peerId, channel, out));
}

ZTResult ChannelStateMgr::getCarryMode(int32_t peerId, const types::ChannelUUId& channel, int32_t& out) {
  return managerResult(channels_->getCarryMode(peerId, channel, out));
}

// Hands out the live cache, not a copy, so its contents can change with later calls and the
// reference must not outlive this manager.
const ChannelHelper::Cache& ChannelStateMgr::getDefinitiveCache() const { return channels_->definitiveCache(); }

std::shared_ptr<ChannelStateHelper::View> ChannelStateMgr::getView() const {
  return state_ ? state_->aggregateView() : nullptr;
}

// Asks the aggregate view only, so a channel held just in the local view gives false.
bool ChannelStateMgr::hasChannel(const types::ChannelUUId& channel) const {
  return state_ && state_->hasChannel(channel);
}

// An unknown channel is not an error: the result is eNoError and out is null, so callers have to
// test out.
ZTResult ChannelStateMgr::getChannel(const types::ChannelUUId& channel, std::shared_ptr<ChannelElement>& out) const {
  out = state_ ? state_->getChannel(channel) : nullptr;
  return ZTError::eNoError;
}

ZTResult ChannelStateMgr::newChannelId(types::ChannelUUId& out) { return managerResult(channels_->newChannelId(out)); }

ZTResult ChannelStateMgr::getLocalP2PChannel(int32_t peerId, types::ChannelUUId& out) const {
  return managerResult(channels_->getLocalP2PChannel(peerId, out));
}

ZTResult ChannelStateMgr::getPeerP2PChannel(int32_t peerId, types::ChannelUUId& out) const {
  return managerResult(channels_->getPeerP2PChannel(peerId, out));
}

}  // namespace comm::session::mcast
