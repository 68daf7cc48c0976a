// Fakes of the access-list tests: a group table that answers members from a map, and a session
// for the access-control helper over a manual clock and a real event manager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "pal/clock/PalClock.h"
#include "session/mcast/AccessControlHelper.h"

namespace comm::session::mcast::acltest {

struct GroupTable : IGroupStateMgr {
  const IdSet* at(int32_t id) const {
    auto found = groups.find(id);
    return found == groups.end() ? nullptr : &found->second;
  }
  bool hasGroup(int32_t id) const override { return at(id) != nullptr; }
  ZTResult isMonotonic(int32_t) const override { return ZTStatus::eYes; }
  ZTResult getGroupCounter(int32_t, uint32_t&) const override { return ZTError::eNotImplemented; }
  ZTResult isMember(int32_t id, int32_t p) const override {
    return at(id) ? (at(id)->contains(p) ? ZTStatus::eYes : ZTStatus::eNo) : ZTError::eNotFound;
  }
  ZTResult getMemberCount(int32_t, uint32_t&) const override { return ZTError::eNotImplemented; }
  ZTResult getMembers(int32_t id, IdSet& members) const override {
    if (!at(id)) return ZTError::eNotFound;
    members = *at(id);
    return ZTError::eNoError;
  }
  ZTResult addMember(int32_t id, int32_t p) override {
    groups[id].insert(p);
    return ZTError::eNoError;
  }
  ZTResult updateMembers(int32_t, const IdSet&) override { return ZTError::eNotImplemented; }
  ZTResult setMembersAt(int32_t, uint32_t, const IdSet&) override { return ZTError::eNotImplemented; }
  ZTResult resetMembers(int32_t, const IdSet&) override { return ZTError::eNotImplemented; }
  ZTResult canRead(int32_t, int32_t) const override { return ZTError::eNotImplemented; }
  ZTResult canWrite(int32_t, int32_t) const override { return ZTError::eNotImplemented; }
  ZTResult canWriteGroup4(int32_t) const override { return ZTError::eNotImplemented; }
  ZTResult canPromoteByAuthority(int32_t, int32_t) const override { return ZTError::eNotImplemented; }
  ZTResult canPromoteByRole(int32_t, int32_t) const override { return ZTError::eNotImplemented; }

  std::map<int32_t, IdSet> groups;
};

// The clock starts long after its zero, so a first change follows a quiet period.
struct AclCore : IAccessControlCore {
  int64_t sessionId() const override { return 77; }
  IEventMgr* eventMgr() override { return shared ? shared : &events; }
  schedule::SessionScheduler* scheduler() override { return nullptr; }
  AdjustedTime& clock() override { return time; }
  const IGroupStateMgr* groupStateMgr() const override { return groups; }

  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  AdjustedTime time{manual};
  EventMgr events;
  const IGroupStateMgr* groups = nullptr;
  // The session's event manager when the test has one.
  IEventMgr* shared = nullptr;
};

// Does what the access-control manager does with the helper's events: the named lists notify.
struct AclNotifier : IMCEventListener {
  explicit AclNotifier(const IAclSource& source) : acls(source) {}
  void handleEvents(const EventList& list) override {
    for (const auto& event : list) {
      if (event->type() != EventType::eAcl) continue;
      const IdSet& ids = static_cast<const AclEvent&>(*event).aclIds();
      notified.push_back(ids);
      for (int32_t id : ids)
        if (auto acl = acls.findAcl(id)) acl->notify();
    }
  }
  const IAclSource& acls;
  std::vector<IdSet> notified;
};

}  // namespace comm::session::mcast::acltest
