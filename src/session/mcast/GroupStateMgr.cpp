/*
 * Splits the session's group work between two helpers: one holds the group table and answers
 * queries, the other replicates the versioned groups. Queries go straight to the table. Member
 * changes run on the table first and then pass through publish, which decides whether the local
 * view must go out. init has to succeed before the other calls are of use, since the table follows
 * the aggregate that the state helper's init sets up.
 */
#include "session/mcast/GroupStateMgr.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast::dstate {

namespace {

// Results of 2000 and below (yes, no) stand as they are only for the predicates.
ZTResult groupMgrResult(const ZTResult& result) { return result.isError() ? result : ZTResult(ZTError::eNoError); }

}  // namespace

GroupStateMgr::GroupStateMgr(IStateSessionCore* core, IAclSource& acls, std::shared_ptr<DStateStats> stats)
    : core_(core) {
  // Allocation does not throw here: a failed state helper leaves both pointers null, and init
  // reports that as eNoMemory.
  state_.reset(new (std::nothrow) GroupStateHelper(core, std::move(stats)));
  if (state_) groups_.reset(new (std::nothrow) GroupHelper(core, *state_, acls));
  logging::SessionTag tag(core ? core->sessionId() : 0, u"GroupStateMgr::");
  tag_ = tag;
}

GroupStateMgr::~GroupStateMgr() {
  // The group helper listens to the state helper, so it goes first.
  groups_.reset();
  state_.reset();
}

// The order matters: the group helper subscribes to the state helper's aggregate, which is null
// until state_->init has run.
ZTResult GroupStateMgr::init() {
  if (!state_ || !groups_) return ZTError::eNoMemory;
  const ZTResult r = state_->init();
  if (r.isError()) return r;
  return groupMgrResult(groups_->init());
}

ZTResult GroupStateMgr::runQuantum() { return groupMgrResult(state_->processViews()); }

ZTResult GroupStateMgr::activate() {
  const ZTResult r = state_->activate();
  if (r.isError()) return r;
  // The join goes directly to the group helper and not through publish, so activation itself does
  // not start the local view.
  return groupMgrResult(groups_->addMember(BuiltinGroup::eParticipants, core_->participantId()));
}

ZTResult GroupStateMgr::getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) {
  // The base and the state kind add up to the group channel, 924. The entry is appended, so what
  // other managers put in the list stays.
  if (entityType == EntityType::eMcs)
    out.push_back({participantId, WellKnownChannel::eFromServer + StateKind::eGroups});
  return ZTError::eNoError;
}

ZTResult GroupStateMgr::registerSource(int32_t participantId, int32_t entityType) {
  if (entityType != EntityType::eMcs) return ZTError::eNoError;
  return groupMgrResult(state_->registerSource(participantId, entityType));
}

ZTResult GroupStateMgr::unregisterSource(int32_t participantId) {
  return groupMgrResult(state_->unregisterSource(participantId));
}

bool GroupStateMgr::hasGroup(int32_t groupId) const { return groups_ && groups_->hasGroup(groupId); }

ZTResult GroupStateMgr::isMonotonic(int32_t groupId) const { return groups_->isMonotonic(groupId); }

ZTResult GroupStateMgr::getGroupCounter(int32_t groupId, uint32_t& count) const {
  return groups_->getGroupCounter(groupId, count);
}

ZTResult GroupStateMgr::isMember(int32_t groupId, int32_t participantId) const {
  return groups_->isMember(groupId, participantId);
}

ZTResult GroupStateMgr::getMemberCount(int32_t groupId, uint32_t& count) const {
  return groups_->getMemberCount(groupId, count);
}

ZTResult GroupStateMgr::getMembers(int32_t groupId, IdSet& members) const {
  return groups_->getMembers(groupId, members);
}

// The change has already run when this is entered, since its result is the argument; a failed
// change is returned untouched and publishes nothing. For example, addMember on a monotonic group
// ends with eNoError before initLocalView, while on a versioned group it reaches it. Repeating
// that call is harmless, as only the first one publishes.
ZTResult GroupStateMgr::publish(const ZTResult& changed, int32_t groupId, bool always) {
  if (changed.isError()) return changed;
  if (!always && groups_->isMonotonic(groupId).getCode() == ZTStatus::eYes) return ZTError::eNoError;
  return groupMgrResult(state_->initLocalView());
}

ZTResult GroupStateMgr::addMember(int32_t groupId, int32_t participantId) {
  return publish(groups_->addMember(groupId, participantId), groupId, false);
}

ZTResult GroupStateMgr::updateMembers(int32_t groupId, const IdSet& members) {
  return publish(groups_->updateMembers(groupId, members), groupId, false);
}

ZTResult GroupStateMgr::setMembersAt(int32_t groupId, uint32_t expectedCount, const IdSet& members) {
  // A monotonic group is refused with an error, so a success here means a versioned group and the
  // check can be skipped.
  return publish(groups_->setMembersAt(groupId, expectedCount, members), groupId, true);
}

ZTResult GroupStateMgr::resetMembers(int32_t groupId, const IdSet& members) {
  return publish(groups_->resetMembers(groupId, members), groupId, true);
}

ZTResult GroupStateMgr::canRead(int32_t participantId, int32_t groupId) const {
  return groups_->canRead(participantId, groupId);
}

ZTResult GroupStateMgr::canWrite(int32_t participantId, int32_t groupId) const {
  return groups_->canWrite(participantId, groupId);
}

ZTResult GroupStateMgr::canWriteGroup4(int32_t participantId) const {
  // Going through canWrite keeps the 2008 of an unknown group, which the group helper's bool form
  // could not express.
  return canWrite(participantId, BuiltinGroup::eDismissed);
}

ZTResult GroupStateMgr::canPromoteByAuthority(int32_t participantId, int32_t authority) const {
  return groups_->canPromoteByAuthority(participantId, authority) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult GroupStateMgr::canPromoteByRole(int32_t participantId, int32_t role) const {
  return groups_->canPromoteByRole(participantId, role) ? ZTStatus::eYes : ZTStatus::eNo;
}

}  // namespace comm::session::mcast::dstate
