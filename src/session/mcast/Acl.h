// Acl: an access list of a session's channels and groups. It admits the members of the groups of
// its first list that are members of no group of its second list. The member set is computed
// lazily through an evaluation context (the group state) on the first check after the list was
// marked dirty; without a context it is empty and admits nobody. Listeners of its change net
// (the carry states of its channels) are told the list's id when `notify` runs.
//
// Agent thread only; nothing here locks.
#pragma once

#include <cstdint>

#include "session/base/NotifyNet.h"
#include "session/mcast/RoutingTypes.h"
#include "session/base/SortedVectorSet.h"

namespace comm::routing::mcast {

class Acl : public IAcl {
 public:
  class IEvaluationContext {
   public:
    virtual ~IEvaluationContext() = default;
    // `members` is empty on entry.
    virtual void evaluate(const IdSet& first, const IdSet& second, IdSet& members) = 0;
  };

  // A new list is dirty.
  Acl(int32_t id, IdSet first, IdSet second, IEvaluationContext* context);
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;

  int32_t id() const { return id_; }
  const IdSet& firstList() const { return first_; }
  const IdSet& secondList() const { return second_; }
  bool isDirty() const { return dirty_; }

  bool isAllowed(int32_t participantId) const;
  bool admits(int32_t participantId) const override { return isAllowed(participantId); }
  // Evaluated first when dirty.
  const IdSet& members() const;
  void addListener(notify::INotifyListener<uint64_t>* listener) { changeNet_.addListener(listener); }
  void removeListener(notify::INotifyListener<uint64_t>* listener) { changeNet_.removeListener(listener); }
  // Tells the change net's listeners the list's id.
  void notify();
  notify::NotifyNet<uint64_t>& changeNet() override { return changeNet_; }

  // The members must be computed again at the next check.
  void markDirty() { dirty_ = true; }
  // Null: the list admits nobody from its next evaluation on.
  void setContext(IEvaluationContext* context) { context_ = context; }

 private:
  void evaluate() const;

  int32_t id_;
  IdSet first_;
  IdSet second_;
  IEvaluationContext* context_;
  notify::NotifyNet<uint64_t> changeNet_;
  mutable IdSet members_;
  mutable bool dirty_ = true;
};

}  // namespace comm::routing::mcast
