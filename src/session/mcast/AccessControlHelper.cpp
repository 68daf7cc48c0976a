/*
 * Hands out shared access lists, one for each pair of admitted and excluded group sets, and tells
 * listeners when a group change affects them. A group event marks the lists naming that group
 * dirty at once, but the notification waits: markChanged sets a delay per record and a single
 * timer follows the earliest due time. runQuantum then gathers the due records into one AclEvent.
 * Zero stands for nothing pending, both in a record and in timerDue_.
 */
#include "session/mcast/AccessControlHelper.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

namespace {

const IdSet kExcludedGroups{BuiltinGroup::eDismissed, BuiltinGroup::ePhase3};

}  // namespace

// Adds the members of the first groups, then takes away those of the second, so exclusion wins.
// Groups with members 10, 11 and 11, 12, less a group with member 11, give 10 and 12. The result
// set is not cleared first.
void AccessControlHelper::EvaluationContext::evaluate(const IdSet& first, const IdSet& second, IdSet& members) {
  const IGroupStateMgr* groups = core_.groupStateMgr();
  if (!groups) return;
  IdSet group;
  for (int32_t id : first) {
    if (groups->getMembers(id, group).isError()) continue;
    IdSet::setUnion(members, group, members);
  }
  for (int32_t id : second) {
    if (groups->getMembers(id, group).isError()) continue;
    IdSet::setDifference(members, group, members);
  }
}

AccessControlHelper::AccessControlHelper(IAccessControlCore& core)
    : core_(core), context_(core), timer_(1, TimeUnit::eMilliseconds, &core.clock()) {
  // Four groups per bucket and at least eight buckets leave room for 32 groups before the index
  // has to grow.
  groupIndex_.max_load_factor(4.0f);
  groupIndex_.rehash(8);
  logging::SessionTag tag(core.sessionId(), u"AccessControlHelper::");
  tag_ = tag;
}

AccessControlHelper::~AccessControlHelper() {
  if (listening_ && core_.eventMgr()) core_.eventMgr()->removeListener(this);
  // Users may hold the lists longer than the helper lives: they must not reach its context.
  for (auto& entry : registry_) {
    entry.second->acl->setContext(nullptr);
    entry.second->acl->markDirty();
  }
}

ZTResult AccessControlHelper::init() {
  timer_.attach(core_.scheduler());
  if (IEventMgr* events = core_.eventMgr()) {
    events->addListener(this, EventType::eGroup);
    // Tells the destructor whether there is a listener to remove.
    listening_ = true;
  }
  return ZTError::eNoError;
}

std::shared_ptr<Acl> AccessControlHelper::getAcl(const IdSet& admitted, const IdSet& excluded) {
  for (const auto& entry : registry_) {
    const Acl& acl = *entry.second->acl;
    if (acl.firstList() == admitted && acl.secondList() == excluded) return entry.second->acl;
  }
  const int32_t id = lastId_ + 1;
  std::shared_ptr<Acl> acl(new (std::nothrow) Acl(id, admitted, excluded, &context_));
  if (!acl) return nullptr;
  std::shared_ptr<Record> record(new (std::nothrow) Record());
  if (!record) return nullptr;
  // Taken over only after both allocations succeeded, so a failure uses up no id.
  lastId_ = id;
  record->acl = acl;
  registry_[id] = record;
  IdSet named;
  // The union names a group once even if it is in both sets; otherwise its events would visit the
  // record twice.
  IdSet::setUnion(admitted, excluded, named);
  for (int32_t group : named) groupIndex_[group].push_back(record);
  return acl;
}

std::shared_ptr<Acl> AccessControlHelper::getAclExcluding(const IdSet& admitted) {
  return getAcl(admitted, kExcludedGroups);
}

std::shared_ptr<Acl> AccessControlHelper::findAcl(int32_t aclId) const {
  auto at = registry_.find(aclId);
  return at == registry_.end() ? nullptr : at->second->acl;
}

void AccessControlHelper::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    if (!event) continue;
    if (event->type() == EventType::eGroup) {
      onGroupEvent(static_cast<const GroupEvent&>(*event).groupId());
      continue;
    }
    logging::logLevel(ZTLogLevel::eWarning, tag_, u"handleEvents: received an unregistered event of type %d",
                      event->type());
  }
}

void AccessControlHelper::markChanged(Record& record, int64_t now) {
  record.acl->markDirty();
  // Further changes join the pending notification without pushing it back, so steady changes
  // cannot postpone it forever.
  if (record.firstPending != 0) return;
  record.firstPending = now;
  // After a quiet spell the delay starts again at its shortest; otherwise it triples up to the
  // cap, so 10 would become 30 and then 90 if the cap allows.
  const int64_t quiet = now - record.lastNotification;
  if (quiet > kQuietMs)
    record.delay = kFirstDelayMs;
  else
    record.delay = std::min(record.delay * 3, kLongestDelayMs);
}

void AccessControlHelper::onGroupEvent(int32_t groupId) {
  auto at = groupIndex_.find(groupId);
  if (at == groupIndex_.end() || at->second.empty()) return;
  const int64_t now = nowMs();
  // With the timer due at 500, a record due at 430 moves it forward, while one due at 600 leaves
  // it alone.
  int64_t current = timerDue_;
  for (const auto& record : at->second) {
    markChanged(*record, now);
    const int64_t due = record->due();
    if (due > 0 && (current == 0 || due < current)) current = due;
  }
  if (current != timerDue_) arm(current, now);
}

void AccessControlHelper::arm(int64_t due, int64_t now) {
  timerDue_ = due;
  if (due == 0) {
    timer_.clear(0);
    return;
  }
  // A due time already past gives a wait of zero, not a negative one.
  timer_.set(0, std::max<int64_t>(due - now, 0));
}

ZTResult AccessControlHelper::runQuantum() {
  const int64_t now = nowMs();
  // A quantum may run before the timer is due; the records are then left as they are.
  if (timerDue_ == 0 || timerDue_ > now) return ZTError::eNoError;
  int64_t next = 0;
  IdSet changed;
  for (auto& entry : registry_) {
    Record& record = *entry.second;
    const int64_t due = record.due();
    if (due == 0) continue;
    // At time 100, records due at 90 and 100 go into the event, and one due at 140 sets the next
    // timer, 40 ms ahead.
    if (due > now) {
      if (next == 0 || due < next) next = due;
      continue;
    }
    changed.insert(entry.first);
    ++record.notifications;
    record.lastNotification = now;
    record.firstPending = 0;
  }
  // Done before the returns below, so records not yet due keep their timer whatever becomes of the
  // event.
  arm(next, now);
  if (changed.empty()) return ZTError::eNoError;
  std::shared_ptr<const Event> event(new (std::nothrow) AclEvent(std::move(changed)));
  if (!event) return ZTError::eNoMemory;
  IEventMgr* events = core_.eventMgr();
  return events ? events->postEvent(event) : ZTResult(ZTError::eNotInitialized);
}

}  // namespace comm::session::mcast
