// CCoreGroupsManager: the core's mirror of the session's groups. A group is opened on first use
// (its IMGroup fetched, members and version read, the manager registered as its listener) and
// changes only when the session reports a change: setMembers and addMember ask the session and
// wait for its report. Per-group listeners hear kind 14 (all members, when a listener registers),
// 15 (added) and 16 (removed).
//
// Locks: "CCoreGroupsManager::_lock" (maps, session) before a group's "GroupLock<id>".
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "processes/rpc/IRemotable.h"
#include "runtime/sync/ZTMutex.h"
#include "session/mcapi/IMGroup.h"
#include "session/mcapi/IMSession.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/core/CoreListeners.h"

class CCoreGroup {
 public:
  explicit CCoreGroup(int32_t groupId);
  // 2021 without a session or when open already; the session's failures with this location.
  ZTResult open(const std::shared_ptr<comm::mcapi::IMSession>& session);
  int32_t getVersion();
  void setVersion(int32_t version);
  std::shared_ptr<comm::mcapi::IMGroup> getGroup();
  ParticipantSet getMembers();
  void setMembers(const ParticipantSet& members);
  bool isMember(int32_t participant);
  ZTMutex& lock() { return lock_; }

 private:
  int32_t groupId_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  ParticipantSet members_;
  int32_t version_ = 0;
  std::shared_ptr<comm::mcapi::IMGroup> group_;
  ZTMutex lock_;
};

class CCoreGroupsManager : public CRemotableObject<comm::mcapi::IMGroupListener>,
                           public std::enable_shared_from_this<CCoreGroupsManager> {
 public:
  explicit CCoreGroupsManager(const CoreEnvironment& environment);

  ZTResult getMembers(int32_t groupId, ParticipantSet& members);
  ZTResult setMembers(int32_t groupId, const ParticipantSet& members);
  ZTResult addMember(int32_t groupId, int32_t participant);
  ZTResult isMember(int32_t groupId, int32_t participant, bool& member);
  ZTResult registerListener(int32_t groupId, const std::shared_ptr<ICoreEventListener>& listener, int32_t& id);
  // 2008 for a group without listeners.
  ZTResult unregisterListener(int32_t groupId, int32_t id);

  // Once, when the session was joined.
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult leave();

  // 2020 for a group never opened.
  ZTResult setMembersEvent(int32_t groupId, int32_t version) override;

 private:
  ZTResult getOrOpen(int32_t groupId, std::shared_ptr<CCoreGroup>& group);

  CoreEnvironment environment_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::unordered_map<int32_t, std::shared_ptr<CCoreGroup>> groups_;
  std::unordered_map<int32_t, std::shared_ptr<CoreListeners>> listeners_;
  ZTMutex lock_;
};
