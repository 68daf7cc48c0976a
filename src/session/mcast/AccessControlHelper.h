// AccessControlHelper: the access lists of one endpoint session. One list is shared by every user
// of the same pair of group lists; a group event marks the lists that name the group dirty, and
// after a quiet period (10 ms, stretched by a burst of changes to 30, 90, 270 and at most 500 ms
// apart, back to 10 ms after a second without notification) the helper posts an AclEvent naming
// the changed lists. Whoever takes that event calls `notify` on them, so their carry states
// evaluate again.
//
// Owned by the access-control manager; agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "comm/logging/LogTag.h"
#include "comm/mcapi/AdjustedTime.h"
#include "session/mcast/Acl.h"
#include "session/base/EventMgr.h"
#include "session/mcast/GroupState.h"
#include "session/schedule/SessionTimer.h"

namespace comm::session::mcast {

using routing::mcast::Acl;

// The lists whose members may have changed, by id.
class AclEvent : public Event {
 public:
  explicit AclEvent(IdSet aclIds) : Event(EventType::eAcl), aclIds_(std::move(aclIds)) {}
  const IdSet& aclIds() const { return aclIds_; }

 private:
  IdSet aclIds_;
};

// Where channels and groups get their access lists.
class IAclSource {
 public:
  virtual ~IAclSource() = default;
  // Null when it cannot be made.
  virtual std::shared_ptr<Acl> getAcl(const IdSet& admitted, const IdSet& excluded) = 0;
  // Excluding the dismissed (4) and the participants in phase 3 (11).
  virtual std::shared_ptr<Acl> getAclExcluding(const IdSet& admitted) = 0;
  virtual std::shared_ptr<Acl> findAcl(int32_t aclId) const = 0;
};

// What the helper needs of its session.
class IAccessControlCore {
 public:
  virtual ~IAccessControlCore() = default;
  virtual int64_t sessionId() const = 0;
  virtual IEventMgr* eventMgr() = 0;
  // Null: the helper's timer wakes no quantum (its deadlines are still checked).
  virtual schedule::SessionScheduler* scheduler() = 0;
  // The session clock; the scheduler's when there is one.
  virtual AdjustedTime& clock() = 0;
  // Null until the group state exists: lists then evaluate empty.
  virtual const IGroupStateMgr* groupStateMgr() const = 0;
};

class AccessControlHelper : public IMCEventListener, public IAclSource {
 public:
  class EvaluationContext : public Acl::IEvaluationContext {
   public:
    explicit EvaluationContext(IAccessControlCore& core) : core_(core) {}
    void evaluate(const IdSet& first, const IdSet& second, IdSet& members) override;

   private:
    IAccessControlCore& core_;
  };

  static constexpr int32_t kFirstDelayMs = 10;
  static constexpr int32_t kLongestDelayMs = 500;
  static constexpr int64_t kQuietMs = 1000;

  explicit AccessControlHelper(IAccessControlCore& core);
  // Unregisters; the lists it made lose their context and admit nobody.
  ~AccessControlHelper() override;
  AccessControlHelper(const AccessControlHelper&) = delete;
  AccessControlHelper& operator=(const AccessControlHelper&) = delete;

  // Listens for group events; 2000.
  ZTResult init();
  // Posts the AclEvent of the lists that are due; the posting's failure, else 2000.
  ZTResult runQuantum();
  void handleEvents(const EventList& events) override;

  std::shared_ptr<Acl> getAcl(const IdSet& admitted, const IdSet& excluded) override;
  std::shared_ptr<Acl> getAclExcluding(const IdSet& admitted) override;
  std::shared_ptr<Acl> findAcl(int32_t aclId) const override;

  // 0: not armed. Milliseconds of the session clock.
  int64_t timerDue() const { return timerDue_; }

 private:
  struct Record {
    std::shared_ptr<Acl> acl;
    int32_t notifications = 0;
    int32_t delay = kFirstDelayMs;
    int64_t lastNotification = 0;
    int64_t firstPending = 0;
    // 0 when nothing is pending.
    int64_t due() const { return firstPending ? firstPending + delay : 0; }
  };

  void onGroupEvent(int32_t groupId);
  void markChanged(Record& record, int64_t now);
  void arm(int64_t due, int64_t now);
  int64_t nowMs() { return core_.clock().now(TimeUnit::eMilliseconds); }

  IAccessControlCore& core_;
  std::map<int32_t, std::shared_ptr<Record>> registry_;
  std::unordered_map<int32_t, std::vector<std::shared_ptr<Record>>> groupIndex_;
  EvaluationContext context_;
  int32_t lastId_ = 0;
  schedule::SessionTimer timer_;
  int64_t timerDue_ = 0;
  bool listening_ = false;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
