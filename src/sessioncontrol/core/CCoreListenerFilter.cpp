#include "sessioncontrol/core/CCoreListenerFilter.h"

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CCoreSession.h"

namespace {
enum class Source { eNone, eSession, eSettings, eCommands, eGroups, eParticipants };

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
  if (registrationId_ == 0) return;
  const ZTResult r = unregisterFromSource();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

ZTResult CCoreListenerFilter::registerWithSource() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (registrationId_ != 0) return ZTError::eNoError;
  const std::shared_ptr<ICoreEventListener> self = shared_from_this();
  switch (sourceOf(spec_.kind)) {
    case Source::eSession:
      return core_.getSessionManager()->registerListener(self, registrationId_);
    case Source::eSettings:
      return core_.getSettingsManager()->registerListener(spec_.settingName, self, registrationId_);
    case Source::eCommands:
      return core_.getSharedCommandManager()->registerListener(self, registrationId_);
    case Source::eGroups:
      return core_.getGroupsManager()->registerListener(spec_.groupId, self, registrationId_);
    case Source::eParticipants:
      return core_.getParticipantManager()->registerListener(self, registrationId_);
    case Source::eNone:
      break;
  }
  return ZTError::eNoError;
}

ZTResult CCoreListenerFilter::unregisterFromSource() {
  switch (sourceOf(spec_.kind)) {
    case Source::eSession:
      return core_.getSessionManager()->unregisterListener(registrationId_);
    case Source::eSettings:
      return core_.getSettingsManager()->unregisterListener(spec_.settingName, registrationId_);
    case Source::eCommands:
      return core_.getSharedCommandManager()->unregisterListener(registrationId_);
    case Source::eGroups:
      return core_.getGroupsManager()->unregisterListener(spec_.groupId, registrationId_);
    case Source::eParticipants:
      return core_.getParticipantManager()->unregisterListener(registrationId_);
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
  prerequisites_.insert(spec);
  direct_ = false;
}

void CCoreListenerFilter::addDependent(const std::shared_ptr<CCoreListenerFilter>& dependent) {
  ZTGuard<ZTMutex> guard(&lock_);
  dependents_.push_back(dependent);
}

void CCoreListenerFilter::clearDependents() {
  ZTGuard<ZTMutex> guard(&lock_);
  dependents_.clear();
}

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
    if (consumed) return ZTError::eNoError;
    if (!direct_) {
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
    if (direct_ || prerequisiteEvents_.size() != prerequisites_.size()) return ZTError::eNoError;
    direct_ = true;
    if (!held_.hasKind()) return ZTError::eNoError;
    outgoing = combine(held_);
    held_ = CCoreEvent();
    sink = sink_.lock();
  }
  if (!sink) return ZTError::eNoError;
  consumed = true;
  return sink->handleCoreEvent(outgoing);
}
