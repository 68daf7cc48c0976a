// MGroup: one replicated group of the session as a plug-in reads and changes it. Membership
// lives in the endpoint session's group state; the built-in groups follow a participant
// attribute, so adding to them goes through the participant state, and only while the group's
// write access admits the own participant. Listeners hear setMembersEvent on their own threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "session/mcapi/IMGroup.h"
#include "session/mcapi/MListenerStruct.h"
#include "session/mcapi/SessionAgent.h"
#include "session/mcast/GroupState.h"
#include "session/mcast/StateMgrs.h"

namespace comm::mcapi {

// What a group needs of its session.
class IGroupHost {
 public:
  virtual ~IGroupHost() = default;
  virtual SessionGate& gate() = 0;
  virtual bool isJoined() const = 0;
  virtual bool isLeaving() const = 0;
  virtual int32_t ownParticipantId() const = 0;
  // Null while the session has no endpoint.
  virtual session::mcast::IGroupStateMgr* groups() = 0;
  virtual session::mcast::IParticipantStateMgr* participants() = 0;
};

class MGroup : public CRemotableObject<IMGroup> {
 public:
  MGroup(int32_t groupId, IGroupHost& host);
  ~MGroup() override;
  // The session is going: guarded operations answer 2019 from now on.
  void detach() { host_ = nullptr; }
  static bool isBuiltIn(int32_t groupId);

  ZTResult registerListener(const std::shared_ptr<IMGroupListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>& listener) override;
  ZTResult getId(int32_t& groupId) override;
  ZTResult isMonotonic() override;
  ZTResult setMembers(const IdSet& members, int32_t versionValue, int32_t& version) override;
  ZTResult addMember(int32_t participantId) override;
  ZTResult getMembers(IdSet& members, int32_t& version) override;
  ZTResult isMember(int32_t participantId) override;

  // Under the guard or on the agent thread: queues the event on every listener.
  void membersChanged(int32_t version);

 private:
  SessionGate& gate();
  // 2021 before the join; `skip` while leaving.
  ZTResult checks(bool& skip) const;
  // The checks, the guard and the group state, then the body.
  template <class Body>
  ZTResult membershipOp(Body&& body);
  ZTResult addBuiltIn(session::mcast::IGroupStateMgr& groups, int32_t participantId);

  int32_t id_;
  IGroupHost* host_;
  bool builtIn_;
  std::map<std::shared_ptr<IMGroupListener>, std::unique_ptr<MGroupListenerStruct>> listeners_;
};

}  // namespace comm::mcapi
