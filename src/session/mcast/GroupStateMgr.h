// GroupStateMgr: the session's groups as a networked core manager. It owns the group state
// helper and the group helper, follows the group channel (924) of every server, and publishes the
// local view again after each change of a versioned group. Activation makes the local
// participant a member of group 2.
//
// Owned by the session core; agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "session/mcast/GroupHelper.h"
#include "session/mcast/GroupState.h"
#include "session/mcast/NetworkedCoreMgr.h"

namespace comm::session::mcast::dstate {

class GroupStateMgr : public IGroupStateMgr, public INetworkedCoreMgr {
 public:
  // `acls` must outlive the manager.
  GroupStateMgr(IStateSessionCore* core, IAclSource& acls, std::shared_ptr<DStateStats> stats = nullptr);
  ~GroupStateMgr() override;
  GroupStateMgr(const GroupStateMgr&) = delete;
  GroupStateMgr& operator=(const GroupStateMgr&) = delete;

  ZTResult init() override;
  ZTResult runQuantum() override;
  ZTResult activate() override;
  ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) override;
  ZTResult registerSource(int32_t participantId, int32_t entityType) override;
  ZTResult includeSource(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult excludeSource(int32_t) override { return ZTError::eNoError; }
  ZTResult unregisterSource(int32_t participantId) override;

  bool hasGroup(int32_t groupId) const override;
  ZTResult isMonotonic(int32_t groupId) const override;
  ZTResult getGroupCounter(int32_t groupId, uint32_t& count) const override;
  ZTResult isMember(int32_t groupId, int32_t participantId) const override;
  ZTResult getMemberCount(int32_t groupId, uint32_t& count) const override;
  ZTResult getMembers(int32_t groupId, IdSet& members) const override;
  ZTResult addMember(int32_t groupId, int32_t participantId) override;
  ZTResult updateMembers(int32_t groupId, const IdSet& members) override;
  ZTResult setMembersAt(int32_t groupId, uint32_t expectedCount, const IdSet& members) override;
  ZTResult resetMembers(int32_t groupId, const IdSet& members) override;
  ZTResult canRead(int32_t participantId, int32_t groupId) const override;
  ZTResult canWrite(int32_t participantId, int32_t groupId) const override;
  ZTResult canWriteGroup4(int32_t participantId) const override;
  ZTResult canPromoteByAuthority(int32_t participantId, int32_t authority) const override;
  ZTResult canPromoteByRole(int32_t participantId, int32_t role) const override;

  GroupStateHelper* stateHelper() { return state_.get(); }
  GroupHelper* groupHelper() { return groups_.get(); }

 private:
  // After a member change: publish the local view when the group is versioned (or always).
  ZTResult publish(const ZTResult& changed, int32_t groupId, bool always);

  IStateSessionCore* core_;
  std::unique_ptr<GroupStateHelper> state_;
  std::unique_ptr<GroupHelper> groups_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast::dstate
