#include "session/dstate/Composers.h"

#include <algorithm>

namespace comm::session::mcast::dstate {

ZTResult AggregateParticipantComposer::compose(const VersionList<ParticipantElement>& list,
                                               std::shared_ptr<ParticipantElement>& current, bool& changed) {
  changed = false;
  ParticipantStateRecord acc;
  int32_t active = 1;
  const ParticipantElement* own = nullptr;
  for (const auto& entry : list) {
    const ParticipantElement* e = entry.element.get();
    if (!e) continue;
    const ViewSource& source = entry.input->source();
    if (source.participantId == localId_) own = e;
    acc.merge(e->state);
    if (e->active == 0) active = 0;
    if (current && source.preferred == 0 && !e->sameIdentity(*current)) {
      countInconsistency();
      if (logTag())
        logging::logLevel(ZTLogLevel::eWarning, *logTag(),
                          u"compose: aggregate consistency error for participant [%d], author=%d", e->participantId,
                          source.participantId);
    }
  }
  const size_t best = bestEntry(list);
  if (skipBest(best < list.size() ? &list[best].input->source() : nullptr)) return ZTError::eNoError;
  if (!current) {
    const ParticipantElement& b = *list[best].element;
    current.reset(new (std::nothrow) ParticipantElement(b.participantId, b.participantType));
    if (!current) return ZTError::eNoMemory;
    current->active = b.active;
    current->state = acc;
    changed = true;
  }
  if (own) active = own->active;
  if (active != current->active || acc.addsTo(current->state)) {
    current->state.merge(acc);
    current->active = active;
    changed = true;
  }
  return ZTError::eNoError;
}

ZTResult AggregateMCSComposer::compose(const VersionList<MCSElement>& list, std::shared_ptr<MCSElement>& current,
                                       bool& changed) {
  changed = false;
  MCSLoad acc;
  int32_t reportA = 0;
  int32_t reportB = 0;
  const MCSElement* own = nullptr;
  for (const auto& entry : list) {
    const MCSElement* e = entry.element.get();
    if (!e) continue;
    const ViewSource& source = entry.input->source();
    if (source.participantId == localId_) own = e;
    acc.merge(e->load);
    reportA = std::max(reportA, e->reportA);
    reportB = std::max(reportB, e->reportB);
    if (current && source.preferred == 0 && !e->sameIdentity(*current)) {
      countInconsistency();
      if (logTag())
        logging::logLevel(ZTLogLevel::eWarning, *logTag(),
                          u"compose: aggregate consistency error for MCS [%d], author=%d", e->serverId,
                          source.participantId);
    }
  }
  if (own) {
    reportA = own->reportA;
    reportB = own->reportB;
  }
  const size_t best = bestEntry(list);
  if (skipBest(best < list.size() ? &list[best].input->source() : nullptr)) return ZTError::eNoError;
  if (!current) {
    current.reset(new (std::nothrow) MCSElement(*list[best].element));
    if (!current) return ZTError::eNoMemory;
    current->load = acc;
    current->reportA = reportA;
    current->reportB = reportB;
    changed = true;
  }
  if (reportA != current->reportA || reportB != current->reportB || acc.addsTo(current->load)) {
    current->load.merge(acc);
    current->reportA = reportA;
    current->reportB = reportB;
    changed = true;
  }
  return ZTError::eNoError;
}

ZTResult AggregateSessionComposer::compose(const VersionList<SessionElement>& list,
                                           std::shared_ptr<SessionElement>& current, bool& changed) {
  changed = false;
  SessionStateRecord acc;
  for (const auto& entry : list) {
    const SessionElement* e = entry.element.get();
    if (!e) continue;
    const ViewSource& source = entry.input->source();
    acc.merge(e->state);
    if (current && source.preferred == 0 && !e->sameIdentity(*current)) {
      countInconsistency();
      if (logTag())
        logging::logLevel(ZTLogLevel::eWarning, *logTag(),
                          u"compose: aggregate consistency error for session [%I64d], author=%d", e->sessionId,
                          source.participantId);
    }
  }
  const size_t best = bestEntry(list);
  if (skipBest(best < list.size() ? &list[best].input->source() : nullptr)) return ZTError::eNoError;
  if (!current) {
    const SessionElement& b = *list[best].element;
    current.reset(new (std::nothrow) SessionElement());
    if (!current) return ZTError::eNoMemory;
    current->sessionId = b.sessionId;
    current->sessionWord = b.sessionWord;
    current->properties = b.properties;
    current->state = acc;
    changed = true;
  }
  if (acc.addsTo(current->state)) {
    current->state.merge(acc);
    changed = true;
  }
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast::dstate
