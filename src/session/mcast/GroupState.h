// The group state as the rest of the session sees it: the group event and the group state
// manager's interface. Groups 1 to 11 are built in; every participant also has an identity group
// with its own id. Predicates answer 1001 (yes) or 1000 (no), and 2008 for an unknown group.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "session/base/EventMgr.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast {

namespace BuiltinGroup {
inline constexpr int32_t eServers = 1;
inline constexpr int32_t eParticipants = 2;
inline constexpr int32_t eRoleAbove2 = 3;
inline constexpr int32_t eDismissed = 4;
inline constexpr int32_t eVersioned5 = 5;
inline constexpr int32_t eVersioned6 = 6;
inline constexpr int32_t eAuthorityAbove1 = 7;
inline constexpr int32_t eAuthority4 = 8;
inline constexpr int32_t eRoleAbove1 = 9;
inline constexpr int32_t eAuthorityAbove2 = 10;
inline constexpr int32_t ePhase3 = 11;
}  // namespace BuiltinGroup

// A group's members changed; the count is the group's change count after the change.
class GroupEvent : public Event {
 public:
  GroupEvent(int32_t groupId, uint32_t changeCount)
      : Event(EventType::eGroup), groupId_(groupId), changeCount_(changeCount) {}
  int32_t groupId() const { return groupId_; }
  uint32_t changeCount() const { return changeCount_; }

 private:
  int32_t groupId_;
  uint32_t changeCount_;
};

class IGroupStateMgr {
 public:
  virtual ~IGroupStateMgr() = default;
  virtual bool hasGroup(int32_t groupId) const = 0;
  virtual ZTResult isMonotonic(int32_t groupId) const = 0;
  virtual ZTResult getGroupCounter(int32_t groupId, uint32_t& count) const = 0;
  virtual ZTResult isMember(int32_t groupId, int32_t participantId) const = 0;
  virtual ZTResult getMemberCount(int32_t groupId, uint32_t& count) const = 0;
  virtual ZTResult getMembers(int32_t groupId, IdSet& members) const = 0;
  // Versioned groups are published again after a change.
  virtual ZTResult addMember(int32_t groupId, int32_t participantId) = 0;
  virtual ZTResult updateMembers(int32_t groupId, const IdSet& members) = 0;
  // 2005 when `expectedCount` is not the group's change count; 2026 for a monotonic group.
  virtual ZTResult setMembersAt(int32_t groupId, uint32_t expectedCount, const IdSet& members) = 0;
  virtual ZTResult resetMembers(int32_t groupId, const IdSet& members) = 0;
  virtual ZTResult canRead(int32_t participantId, int32_t groupId) const = 0;
  virtual ZTResult canWrite(int32_t participantId, int32_t groupId) const = 0;
  virtual ZTResult canWriteGroup4(int32_t participantId) const = 0;
  // Authority 2, 3, 4: write access to group 7, 10, 8; any other answers 1000.
  virtual ZTResult canPromoteByAuthority(int32_t participantId, int32_t authority) const = 0;
  // Role 2, 3: write access to group 9, 3; any other answers 1000.
  virtual ZTResult canPromoteByRole(int32_t participantId, int32_t role) const = 0;
};

}  // namespace comm::session::mcast
