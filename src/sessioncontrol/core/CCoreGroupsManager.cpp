/*
 * Keeps a local copy of each used group's members and version, and tells listeners what changed.
 * Reads are answered from the copy, while writes go to the session and leave the copy alone until
 * setMembersEvent reads the group again and works out the difference. setSession has to come
 * before the first use of a group, since opening one needs the session. Several methods take a
 * lock their caller already holds, so these mutexes must allow re-entry by the same thread.
 */
#include "sessioncontrol/core/CCoreGroupsManager.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "sessioncontrol/core/CoreAssert.h"

using comm::mcapi::IdSet;
using comm::mcapi::IMGroup;
using comm::mcapi::IMSession;

namespace {
ParticipantSet toSet(const IdSet& ids) { return ParticipantSet(ids.begin(), ids.end()); }

IdSet toIdSet(const ParticipantSet& ids) {
  IdSet out;
  for (int32_t id : ids) out.insert(id);
  return out;
}

// std::set_difference needs both sets in ascending order. Taking {2, 3} from {1, 2, 3} leaves {1}.
ParticipantSet minus(const ParticipantSet& a, const ParticipantSet& b) {
  ParticipantSet out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

ZTString groupLockName(int32_t groupId) { return ZTString::formatFromString(u"GroupLock%d", groupId); }
}  // namespace

CCoreGroup::CCoreGroup(int32_t groupId) : groupId_(groupId), lock_(groupLockName(groupId).c_str()) {}

ZTResult CCoreGroup::open(const std::shared_ptr<IMSession>& session) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!session || group_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  std::shared_ptr<IMGroup> group;
  ZTResult r = session->getGroup(groupId_, group);
  // A session may report success and still hand back no group; that case becomes eNotFound so
  // group_ is never set to null by a successful open.
  if (!r.isError() && !group) r = ZTError::eNotFound;
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  IdSet members;
  int32_t version = 0;
  r = group->getMembers(members, version);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // group_ marks the group as open, so it is set only after the members were read. A failure
  // before this point leaves the object closed and open can be called again.
  group_ = group;
  members_ = toSet(members);
  version_ = version;
  return ZTError::eNoError;
}

int32_t CCoreGroup::getVersion() {
  ZTGuard<ZTMutex> guard(&lock_);
  return version_;
}
void CCoreGroup::setVersion(int32_t version) {
  ZTGuard<ZTMutex> guard(&lock_);
  version_ = version;
}
std::shared_ptr<IMGroup> CCoreGroup::getGroup() {
  ZTGuard<ZTMutex> guard(&lock_);
  // Valid only after a successful open. Groups taken from the manager's map meet this, because
  // getOrOpen stores them after opening.
  CORE_REQUIRE(group_ != nullptr);
  return group_;
}
ParticipantSet CCoreGroup::getMembers() {
  ZTGuard<ZTMutex> guard(&lock_);
  return members_;
}
void CCoreGroup::setMembers(const ParticipantSet& members) {
  ZTGuard<ZTMutex> guard(&lock_);
  members_ = members;
}
bool CCoreGroup::isMember(int32_t participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  return members_.count(participant) != 0;
}

CCoreGroupsManager::CCoreGroupsManager(const CoreEnvironment& environment)
    : environment_(environment), lock_(u"CCoreGroupsManager::_lock") {}

ZTResult CCoreGroupsManager::setSession(const std::shared_ptr<IMSession>& session) {
  ZTGuard<ZTMutex> guard(&lock_);
  CORE_REQUIRE(session_ == nullptr);
  session_ = session;
  return ZTError::eNoError;
}

// Holds lock_ for the whole lookup and opening, so two threads asking for the same new group
// cannot open it twice.
ZTResult CCoreGroupsManager::getOrOpen(int32_t groupId, std::shared_ptr<CCoreGroup>& group) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto found = groups_.find(groupId);
  if (found != groups_.end()) {
    group = found->second;
    return ZTError::eNoError;
  }
  std::shared_ptr<CCoreGroup> opened(new (std::nothrow) CCoreGroup(groupId));
  if (!opened) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = opened->open(session_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The group enters the map before the manager is registered as its listener, because
  // setMembersEvent answers eUnexpected for a group it cannot find there.
  groups_.emplace(groupId, opened);
  group = opened;
  r = opened->getGroup()->registerListener(shared_from_this());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreGroupsManager::getMembers(int32_t groupId, ParticipantSet& members) {
  std::shared_ptr<CCoreGroup> group;
  const ZTResult r = getOrOpen(groupId, group);
  if (r.isError()) return r;
  members = group->getMembers();
  return ZTError::eNoError;
}

ZTResult CCoreGroupsManager::setMembers(int32_t groupId, const ParticipantSet& members) {
  std::shared_ptr<CCoreGroup> group;
  ZTResult r = getOrOpen(groupId, group);
  if (r.isError()) return r;
  int32_t version = 0;
  // The copy's version goes along with the request. The version that comes back is not stored; the
  // copy takes its version from the read in setMembersEvent.
  r = group->getGroup()->setMembers(toIdSet(members), group->getVersion(), version);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreGroupsManager::addMember(int32_t groupId, int32_t participant) {
  std::shared_ptr<CCoreGroup> group;
  ZTResult r = getOrOpen(groupId, group);
  if (r.isError()) return r;
  r = group->getGroup()->addMember(participant);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreGroupsManager::isMember(int32_t groupId, int32_t participant, bool& member) {
  std::shared_ptr<CCoreGroup> group;
  const ZTResult r = getOrOpen(groupId, group);
  if (r.isError()) return r;
  member = group->isMember(participant);
  return ZTError::eNoError;
}

ZTResult CCoreGroupsManager::registerListener(int32_t groupId, const std::shared_ptr<ICoreEventListener>& listener,
                                              int32_t& id) {
  CORE_REQUIRE(listener != nullptr);
  ZTGuard<ZTMutex> guard(&lock_);
  std::shared_ptr<CCoreGroup> group;
  // Opening comes first, so a group that cannot be opened leaves no listener list behind.
  ZTResult r = getOrOpen(groupId, group);
  if (r.isError()) return r;
  std::shared_ptr<CoreListeners>& list = listeners_[groupId];
  if (!list) {
    const ZTString name = ZTString::formatFromString(u"CCoreGroupsManager::_listeners #%d", groupId);
    list.reset(new (std::nothrow) CoreListeners(name, environment_.executor));
    if (!list) {
      // The lookup above already inserted an empty pointer. It has to go, because
      // unregisterListener uses whatever list it finds without checking it.
      listeners_.erase(groupId);
      return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
  }
  r = list->addListener(listener, id);
  if (r.isError()) return r;
  // Gives a new listener its starting point, against which later added and removed events make
  // sense. The event is handed to the group's whole list, so listeners registered earlier may see
  // the full membership again.
  notifyCore(*list, CCoreEvent(CoreEventKind::eGroupMembers, CCoreGroupMembers(groupId, group->getMembers())));
  return ZTError::eNoError;
}

ZTResult CCoreGroupsManager::unregisterListener(int32_t groupId, int32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto found = listeners_.find(groupId);
  if (found == listeners_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  // The list stays in the map even when its last listener goes, and the next registration for the
  // group reuses it.
  return found->second->removeListener(id);
}

ZTResult CCoreGroupsManager::setMembersEvent(int32_t groupId, int32_t version) {
  std::shared_ptr<CCoreGroup> group;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    const auto found = groups_.find(groupId);
    if (found == groups_.end()) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    group = found->second;
  }
  ParticipantSet added;
  ParticipantSet removed;
  {
    // The group's lock spans reading the old members through storing the new ones. Otherwise two
    // reports could compare against the same old set and announce a change twice.
    ZTGuard<ZTMutex> groupGuard(&group->lock());
    const ParticipantSet old = group->getMembers();
    IdSet read;
    // The reported version is only the starting value; what gets stored is whatever version the
    // read leaves here.
    int32_t readVersion = version;
    const ZTResult r = group->getGroup()->getMembers(read, readVersion);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    const ParticipantSet current = toSet(read);
    // With old members {1, 2, 3} and a read of {2, 3, 4}, added is {4} and removed is {1}. Equal
    // sets leave both empty and no event goes out.
    added = minus(current, old);
    removed = minus(old, current);
    group->setMembers(current);
    group->setVersion(readVersion);
  }
  std::shared_ptr<CoreListeners> list;
  {
    // Taken only after the group's lock was released, which keeps to the order of manager lock
    // before group lock. Listeners are then notified with neither lock held by this method.
    ZTGuard<ZTMutex> guard(&lock_);
    const auto found = listeners_.find(groupId);
    if (found != listeners_.end()) list = found->second;
  }
  if (!list) return ZTError::eNoError;
  if (!added.empty()) notifyCore(*list, CCoreEvent(CoreEventKind::eGroupMembersAdded, CCoreGroupMembers(groupId, added)));
  if (!removed.empty())
    notifyCore(*list, CCoreEvent(CoreEventKind::eGroupMembersRemoved, CCoreGroupMembers(groupId, removed)));
  return ZTError::eNoError;
}

ZTResult CCoreGroupsManager::leave() {
  std::unordered_map<int32_t, std::shared_ptr<CCoreGroup>> groups;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    // The copy lets the calls into the session below run without lock_.
    groups = groups_;
  }
  ZTResult result = ZTError::eNoError;
  for (const auto& [id, group] : groups) {
    // One group's failure does not stop the others; the errors are gathered into the result.
    const ZTResult r = group->getGroup()->unregisterListener(shared_from_this());
    if (r.isError()) result.appendResult(r, ZT_HERE);
  }
  ZTGuard<ZTMutex> guard(&lock_);
  groups_.clear();
  // From here on opening a group fails with ePreconditionFailed until setSession supplies a
  // session again. The listener lists are kept.
  session_.reset();
  return result;
}
