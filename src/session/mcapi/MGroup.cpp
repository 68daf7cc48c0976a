/*
 * Serves one participant group of a session: membership reads and changes, and listeners told of
 * new versions. Membership calls run through membershipOp, which checks the session state, takes
 * the service guard and hands the group state manager to the body. Adding to a built-in group does
 * not touch the member list directly but sets a role, authority or dismissal on the participant.
 * Listener calls take the guard themselves, and each listener has its own callback queue.
 */
#include "session/mcapi/MGroup.h"

#include <new>
#include <string>

#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"

namespace comm::mcapi {

namespace {

// Errors pass through unchanged, while every other status collapses to eNoError, so callers never
// see a secondary success code.
ZTResult notFatal(const ZTResult& r) { return r.isError() ? r : ZTResult(ZTError::eNoError); }

}  // namespace

// The built-in test depends only on the id, so it is made once here and addMember reads the stored
// answer.
MGroup::MGroup(int32_t groupId, IGroupHost& host) : id_(groupId), host_(&host), builtIn_(isBuiltIn(groupId)) {}

MGroup::~MGroup() {
  for (size_t i = 0; i < listeners_.size(); ++i)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"MGroup::~MGroup listener registered orphaned %d", id_);
}

bool MGroup::isBuiltIn(int32_t groupId) {
  switch (groupId) {
    case 2: case 3: case 4: case 7: case 8: case 9: case 10:
      return true;
    default:
      return false;
  }
}

// Lets the callers build a ServiceGuard without testing host_ first. The closed gate is one static
// object shared by all groups.
SessionGate& MGroup::gate() {
  static SessionGate closed(nullptr);
  return host_ ? host_->gate() : closed;
}

// While the session is leaving this returns eNoError with skip set, and the caller must then do
// nothing and report success.
ZTResult MGroup::checks(bool& skip) const {
  skip = false;
  if (!host_ || !host_->isJoined()) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  skip = host_->isLeaving();
  return ZTError::eNoError;
}

ZTResult MGroup::getId(int32_t& groupId) {
  groupId = id_;
  return ZTError::eNoError;
}

// Answers eNo also when the guard is not held or there is no group manager, so eNo does not prove
// that the group exists.
ZTResult MGroup::isMonotonic() {
  ServiceGuard guard(gate());
  auto* groups = guard.held() ? host_->groups() : nullptr;
  return groups && groups->isMonotonic(id_).getCode() == ZTStatus::eYes ? ZTStatus::eYes : ZTStatus::eNo;
}

// The body runs only with the guard held and a manager present. During leaving it is not run at
// all, yet the result is eNoError: getMembers then leaves members and version as the caller passed
// them.
template <class Body>
ZTResult MGroup::membershipOp(Body&& body) {
  bool skip = false;
  ZTResult r = checks(skip);
  if (r.isError() || skip) return r;
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  auto* groups = host_->groups();
  if (!groups) return MC_FLAG_ERROR(ZTError::eNotFound);
  return body(*groups);
}

ZTResult MGroup::isMember(int32_t participantId) {
  return membershipOp([&](session::mcast::IGroupStateMgr& groups) { return groups.isMember(id_, participantId); });
}

ZTResult MGroup::getMembers(IdSet& members, int32_t& version) {
  return membershipOp([&](session::mcast::IGroupStateMgr& groups) -> ZTResult {
    members = IdSet();
    uint32_t count = 0;
    ZTResult r = groups.getGroupCounter(id_, count);
    version = static_cast<int32_t>(count);
    // Members are fetched even if the counter call failed; the first error is the one returned.
    // Members and version may already have been written by then, so they count only on success.
    const ZTResult filled = groups.getMembers(id_, members);
    if (!r.isError() && filled.isError()) r = filled;
    if (r.isError()) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MGroup::getMembers failed");
      return MC_FLAG_RESULT(r);
    }
    return ZTError::eNoError;
  });
}

ZTResult MGroup::setMembers(const IdSet& members, int32_t versionValue, int32_t& version) {
  return membershipOp([&](session::mcast::IGroupStateMgr& groups) -> ZTResult {
    uint32_t count = static_cast<uint32_t>(versionValue);
    groups.getGroupCounter(id_, count);
    const ZTResult r = groups.setMembersAt(id_, count, members);
    if (r.isError()) return r;
    version = static_cast<int32_t>(count);
    return ZTError::eNoError;
  });
}

ZTResult MGroup::addMember(int32_t participantId) {
  return membershipOp([&](session::mcast::IGroupStateMgr& groups) {
    return builtIn_ ? addBuiltIn(groups, participantId) : notFatal(groups.addMember(id_, participantId));
  });
}

// For group 8 and participant 12 this asks canWrite(own, 8) and, on eYes, calls setAuthority(12,
// 4). The switch must cover every id isBuiltIn accepts except 2, which is refused up front; an id
// without a case would report success and change nothing.
ZTResult MGroup::addBuiltIn(session::mcast::IGroupStateMgr& groups, int32_t participantId) {
  if (id_ == 2) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MGroup::addMember - EP cannot add to group %d", id_);
    return ZTError::eNotFound;
  }
  const int32_t own = host_->ownParticipantId();
  const ZTResult admitted = id_ == 4 ? groups.canWriteGroup4(own) : groups.canWrite(own, id_);
  // A local participant without write permission gets eNoError and no change, so success here does
  // not mean the member was added.
  if (admitted.getCode() != ZTStatus::eYes) return ZTError::eNoError;
  auto* participants = host_->participants();
  if (!participants) return MC_FLAG_ERROR(ZTError::eNotFound);
  ZTResult r = ZTError::eNoError;
  switch (id_) {
    case 3: r = participants->setRole(participantId, 3); break;
    case 4: r = participants->setDismissed(participantId); break;
    case 7: r = participants->setAuthority(participantId, 2); break;
    case 8: r = participants->setAuthority(participantId, 4); break;
    case 9: r = participants->setRole(participantId, 2); break;
    case 10: r = participants->setAuthority(participantId, 3); break;
    default: break;
  }
  // eBadParameter from the participant call is also turned into success; other errors reach the
  // caller.
  return r.getCode() == ZTError::eBadParameter ? ZTResult(ZTError::eNoError) : notFatal(r);
}

ZTResult MGroup::registerListener(const std::shared_ptr<IMGroupListener>& listener) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  // A listener can be registered once per group, as its pointer is the map key.
  if (!listener || listeners_.count(listener)) return MC_FLAG_ERROR(ZTError::eBadParameter);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MGroup::registerListener listener=%p create %d", listener.get(), id_);
  std::unique_ptr<MGroupListenerStruct> entry(new (std::nothrow) MGroupListenerStruct(listener));
  if (!entry) return ZTError::eNoMemory;
  // A new listener gets a first callback with version 0 without waiting for a membership change.
  entry->queueCallback(id_, 0);
  listeners_.emplace(listener, std::move(entry));
  return ZTError::eNoError;
}

ZTResult MGroup::unregisterListener(const std::shared_ptr<IMGroupListener>& listener) {
  ServiceGuard guard(gate());
  if (!guard.held()) return ZTError::eBadStatus;
  const ZTResult r = dropListenerQueue(listeners_, listener, guard);
  if (r.isError()) return r;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MGroup::unregisterListener listener=%p destroy %d", listener.get(), id_);
  return ZTError::eNoError;
}

// Takes no guard itself, although registering and unregistering change the map under it, so the
// caller must hold the guard during the loop.
void MGroup::membersChanged(int32_t version) {
  for (auto& [listener, entry] : listeners_) entry->queueCallback(id_, version);
}

}  // namespace comm::mcapi
