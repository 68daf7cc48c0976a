/*
 * Connects one spec to the manager that raises its events and decides when and in what form those
 * events reach the sink. A filter without prerequisites forwards each match as it is. One with
 * prerequisites starts closed, stores its own latest event and opens once every awaited filter has
 * reported. Awaited filters push their events to their dependents before delivering them
 * themselves, and a dependent can claim such an event by delivering it in a combination.
 */
#include "sessioncontrol/core/CCoreListenerFilter.h"

#include <functional>
#include <utility>

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CCoreSession.h"

namespace {
enum class Source { eNone, eSession, eSettings, eCommands, eGroups, eParticipants };

// The wildcards 8, 13, 17 and 21 belong to the same source as their family. Kinds 0 and 22 have no
// source, so registering such a filter succeeds without doing anything.
Source sourceOf(int32_t kind) {
  if (coreKindIn(kind, 1, 8)) return Source::eSession;
  if (kind == CoreEventKind::eSettingUpdate) return Source::eSettings;
  if (coreKindIn(kind, 10, 13)) return Source::eCommands;
  if (coreKindIn(kind, 14, 17)) return Source::eGroups;
  if (coreKindIn(kind, 18, 21)) return Source::eParticipants;
  return Source::eNone;
}
}  // namespace

CCoreListenerFilter::CCoreListenerFilter(CCoreSession& core, const CCoreEventFilterSpec& spec)
    : core_(core), spec_(spec), lock_(u"CCoreListenerFilter::_lock") {}

CCoreListenerFilter::~CCoreListenerFilter() {
  if (!unregister_) return;
  const ZTResult r = unregister_();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

namespace {

// Registers with `manager` and gives the way back to it, which holds the manager weakly: the
// filter may go after the core let its managers go (or after the core itself), from whichever
// thread dropped the last registration that held it.
template <typename Manager, typename... Key>
ZTResult registerWith(const std::shared_ptr<Manager>& manager, const std::shared_ptr<ICoreEventListener>& self,
                      int32_t& id, std::function<ZTResult()>& unregister, const Key&... key) {
  if (!manager) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = manager->registerListener(key..., self, id);
  // An id of 0 means no registration, so no way back is stored and the destructor has nothing to
  // undo.
  if (r.isError() || id == 0) return r;
  std::weak_ptr<Manager> weak = manager;
  const int32_t registered = id;
  // The id and keys are captured by value and the filter itself is not captured, so the function
  // neither keeps the filter alive nor depends on its fields.
  unregister = [weak, registered, key...]() -> ZTResult {
    const std::shared_ptr<Manager> source = weak.lock();
    return source ? source->unregisterListener(key..., registered) : ZTResult(ZTError::eNoError);
  };
  return r;
}

}  // namespace

ZTResult CCoreListenerFilter::registerWithSource() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (registrationId_ != 0) return ZTError::eNoError;
  const std::shared_ptr<ICoreEventListener> self = shared_from_this();
  switch (sourceOf(spec_.kind)) {
    case Source::eSession:
      return registerWith(core_.getSessionManager(), self, registrationId_, unregister_);
    case Source::eSettings:
      return registerWith(core_.getSettingsManager(), self, registrationId_, unregister_, spec_.settingName);
    case Source::eCommands:
      // No command id is passed, so commands other than the wanted one can arrive here and are
      // sorted out by matches in handleCoreEvent.
      return registerWith(core_.getSharedCommandManager(), self, registrationId_, unregister_);
    case Source::eGroups:
      return registerWith(core_.getGroupsManager(), self, registrationId_, unregister_, spec_.groupId);
    case Source::eParticipants:
      return registerWith(core_.getParticipantManager(), self, registrationId_, unregister_);
    case Source::eNone:
      break;
  }
  return ZTError::eNoError;
}

void CCoreListenerFilter::setSink(const std::shared_ptr<ICoreEventListener>& sink) {
  ZTGuard<ZTMutex> guard(&lock_);
  sink_ = sink;
}

void CCoreListenerFilter::addPrerequisite(const CCoreEventFilterSpec& spec) {
  ZTGuard<ZTMutex> guard(&lock_);
  // A set, so naming the same spec twice still counts once when handlePrerequisiteEvent compares
  // the sizes.
  prerequisites_.insert(spec);
  direct_ = false;
}

void CCoreListenerFilter::addDependent(const std::shared_ptr<CCoreListenerFilter>& dependent) {
  ZTGuard<ZTMutex> guard(&lock_);
  dependents_.push_back(dependent);
}

void CCoreListenerFilter::clearDependents() {
  ZTGuard<ZTMutex> guard(&lock_);
  // Dependents are held by shared pointers, so two filters waiting for each other would otherwise
  // never be freed.
  dependents_.clear();
}

// Callers hold lock_. The prerequisites' events come in spec order and the filter's own event is
// last: awaiting kinds 9 and 14, a filter of kind 10 yields 9, 14, 10.
CCoreEvent CCoreListenerFilter::combine(const CCoreEvent& own) const {
  std::vector<ZTContainer> events;
  for (const auto& [spec, event] : prerequisiteEvents_) events.push_back(event);
  events.push_back(own);
  return CCoreEvent(events);
}

ZTResult CCoreListenerFilter::handleCoreEvent(const CCoreEvent& event) {
  if (!spec_.matches(event)) return ZTError::eNoError;
  std::shared_ptr<ICoreEventListener> sink;
  CCoreEvent outgoing;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    bool consumed = false;
    for (const std::shared_ptr<CCoreListenerFilter>& dependent : dependents_) {
      const ZTResult r = dependent->handlePrerequisiteEvent(spec_, event, consumed);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    }
    // A dependent has just delivered this event inside its combination, so passing it on here
    // would deliver it twice.
    if (consumed) return ZTError::eNoError;
    if (!direct_) {
      // Only the latest own event is held; an earlier one still waiting is replaced.
      held_ = event;
      return ZTError::eNoError;
    }
    outgoing = prerequisites_.empty() ? event : combine(event);
    sink = sink_.lock();
  }
  return sink ? sink->handleCoreEvent(outgoing) : ZTResult(ZTError::eNoError);
}

ZTResult CCoreListenerFilter::handlePrerequisiteEvent(const CCoreEventFilterSpec& spec, const CCoreEvent& event,
                                                      bool& consumed) {
  std::shared_ptr<ICoreEventListener> sink;
  CCoreEvent outgoing;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    prerequisiteEvents_[spec] = event;
    // Events are stored per spec, so a repeat replaces the old one without raising the count. With
    // two prerequisites, two events from the first still leave the size at 1. Once the filter is
    // open, new events only refresh what later combinations contain.
    if (direct_ || prerequisiteEvents_.size() != prerequisites_.size()) return ZTError::eNoError;
    direct_ = true;
    // Nothing of its own was waiting, so the filter just opens and its next event goes out at
    // once.
    if (!held_.hasKind()) return ZTError::eNoError;
    outgoing = combine(held_);
    held_ = CCoreEvent();
    sink = sink_.lock();
  }
  // Without a sink consumed stays as it was, which leaves the awaited filter free to deliver its
  // event itself.
  if (!sink) return ZTError::eNoError;
  consumed = true;
  return sink->handleCoreEvent(outgoing);
}
