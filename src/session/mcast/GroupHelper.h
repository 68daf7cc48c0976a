// The group state of an endpoint session. GroupStateHelper replicates the versioned groups: it
// composes the servers' group channels (924) newest version first and publishes this
// participant's own changes on (local id, 944) from its first change on. GroupHelper keeps the
// table of all groups: the built-in ones, made at init; the monotonic groups it derives from the
// participant and server records (they only grow); the versioned groups, which follow the
// aggregate; an identity group per participant. Each group has a read and a write access list.
//
// Both are owned by the group state manager; agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "comm/logging/LogTag.h"
#include "session/dstate/DistributedStateHelper.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/VersionedGroupElement.h"
#include "session/mcast/AccessControlHelper.h"
#include "session/mcast/GroupState.h"

namespace comm::session::mcast {

class GroupStateHelper {
 public:
  using Listener = dstate::IComposedViewListener<VersionedGroupElement>;
  using View = dstate::ComposedView<VersionedGroupElement>;

  GroupStateHelper(dstate::IStateSessionCore* core, std::shared_ptr<dstate::DStateStats> stats = nullptr);
  ~GroupStateHelper();
  GroupStateHelper(const GroupStateHelper&) = delete;
  GroupStateHelper& operator=(const GroupStateHelper&) = delete;

  ZTResult init();
  ZTResult activate();
  ZTResult processViews();
  // Reads the participant's group channel (924) at level 2.
  ZTResult registerSource(int32_t participantId, int32_t sourceKind);
  ZTResult unregisterSource(int32_t participantId);
  // Once: publishes the local view on (local id, 944); later calls answer 2000.
  ZTResult initLocalView();
  // The local element of the group, copied from the aggregate when the local view lacks it; 2008
  // when neither holds it.
  ZTResult prepareLocalElement(int32_t groupId, std::shared_ptr<VersionedGroupElement>& out);
  // 2009 when the group has a local element or one could be copied; else adds this one, with the
  // local participant as author of a version without one.
  ZTResult ensureLocalElement(const VersionedGroupElement& element);
  // The local element takes the members and a version one above the newer of its own and the
  // aggregate's; 2008 when the aggregate lacks the group.
  ZTResult update(int32_t groupId, const IdSet& members);
  // `which` (0 or 1) names the delivery to the listener; both watch the aggregate.
  ZTResult registerListener(Listener* listener, int32_t which);
  void unregisterListener(Listener* listener);

  // Null before init.
  std::shared_ptr<View> aggregate() const;
  std::shared_ptr<View> localView() const;
  bool hasLocalOutput() const { return localOutput_ != nullptr; }
  dstate::DistributedStateHelper<VersionedGroupElement>& helper() { return helper_; }

 private:
  ZTResult failed(const ZTResult& result, const char16_t* text) const;

  dstate::IStateSessionCore* core_;
  std::shared_ptr<logging::deprecated::MCLogTag> opTag_;
  std::shared_ptr<logging::deprecated::MCLogTag> outTag_;
  dstate::DistributedStateHelper<VersionedGroupElement> helper_;
  std::shared_ptr<dstate::DirectViewOutput<VersionedGroupElement>> localOutput_;
  std::vector<std::pair<Listener*, std::shared_ptr<dstate::ListenerOutputMapper<VersionedGroupElement>>>> listeners_;
};

class GroupHelper : public IMCEventListener, public dstate::IComposedViewListener<VersionedGroupElement> {
 public:
  struct Group {
    int32_t id = 0;
    uint32_t changeCount = 0;
    IdSet members;
    bool monotonic = true;
    std::shared_ptr<Acl> readAcl;
    std::shared_ptr<Acl> writeAcl;
  };

  // The access lists come from `acls`, which must outlive the helper.
  GroupHelper(dstate::IStateSessionCore* core, GroupStateHelper& state, IAclSource& acls);
  ~GroupHelper() override;
  GroupHelper(const GroupHelper&) = delete;
  GroupHelper& operator=(const GroupHelper&) = delete;

  // The built-in groups (stopping at the first failure), then the participant and server events
  // and the group state's aggregate.
  ZTResult init();
  // 2009 when the group exists, 2004 when an access list cannot be made.
  ZTResult createMonotonic(int32_t groupId, const IdSet& readList, const IdSet& writeList);
  ZTResult createVersioned(int32_t groupId, const IdSet& readList, const IdSet& writeList);

  bool hasGroup(int32_t groupId) const { return groups_.count(groupId) != 0; }
  // Null for an unknown group.
  const Group* findGroup(int32_t groupId) const;
  ZTResult isMonotonic(int32_t groupId) const;
  ZTResult getGroupCounter(int32_t groupId, uint32_t& count) const;
  ZTResult isMember(int32_t groupId, int32_t participantId) const;
  ZTResult getMemberCount(int32_t groupId, uint32_t& count) const;
  ZTResult getMembers(int32_t groupId, IdSet& members) const;
  ZTResult canRead(int32_t participantId, int32_t groupId) const;
  ZTResult canWrite(int32_t participantId, int32_t groupId) const;
  bool canPromoteByRole(int32_t participantId, int32_t role) const;
  bool canPromoteByAuthority(int32_t participantId, int32_t authority) const;
  bool canWriteGroup4(int32_t participantId) const;

  ZTResult addMember(int32_t groupId, int32_t participantId);
  ZTResult updateMembers(int32_t groupId, const IdSet& members);
  ZTResult setMembersAt(int32_t groupId, uint32_t expectedCount, const IdSet& members);
  ZTResult resetMembers(int32_t groupId, const IdSet& members);

  void handleEvents(const EventList& events) override;
  void handleViewChange(int32_t viewId, const dstate::ComposedView<VersionedGroupElement>& view,
                        const dstate::KeySet<VersionedGroupElement>& keys) override;

 private:
  ZTResult create(int32_t groupId, const IdSet& readList, const IdSet& writeList, bool monotonic);
  Group* find(int32_t groupId);
  // Adds to a monotonic group without publishing; raises the group event when it grew.
  void grow(int32_t groupId, int32_t participantId);
  void onServer(const MCSElement& server);
  void onParticipant(const ParticipantElement& participant, int32_t source);
  void throwEvent(const Group& group);

  dstate::IStateSessionCore* core_;
  GroupStateHelper& state_;
  IAclSource& acls_;
  std::map<int32_t, std::unique_ptr<Group>> groups_;
  bool listening_ = false;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
