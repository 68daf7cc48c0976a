/*
 * Tracks the state of each participant the session has reported and announces changes to
 * listeners. Reports come in through participantStatusEvent, which updates the records and groups
 * the changes by new state; the queries only read those records. Participants who left keep their
 * record, so they still count as known. Some queries take lock_ again while holding it, which
 * needs a mutex that the same thread can re-enter.
 */
#include "sessioncontrol/core/CCoreParticipantManager.h"

#include <algorithm>
#include <new>

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CoreAssert.h"

CCoreParticipantManager::CCoreParticipantManager(const CoreEnvironment& environment)
    : listeners_(u"ParticipantManagerListener", environment.executor), lock_(u"CCoreParticipantManager::_lock") {}

ZTResult CCoreParticipantManager::getParticipants(ParticipantSet& ids) {
  ZTGuard<ZTMutex> guard(&lock_);
  ids.clear();
  // Includes participants who have left, as records are not removed.
  for (const auto& [id, record] : participants_) ids.insert(id);
  return ZTError::eNoError;
}

// Runs each known id through isInState while holding lock_, so no record can change halfway and
// the result is one consistent picture. An id that fails is logged and skipped; the call still
// succeeds.
ZTResult CCoreParticipantManager::collect(int32_t state, ParticipantSet& ids) {
  ZTGuard<ZTMutex> guard(&lock_);
  ids.clear();
  for (const auto& [id, record] : participants_) {
    bool in = false;
    const ZTResult r = isInState(id, state, in);
    if (r.isError()) {
      ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      continue;
    }
    if (in) ids.insert(id);
  }
  return ZTError::eNoError;
}

ZTResult CCoreParticipantManager::getJoinedParticipants(ParticipantSet& ids) { return collect(eJoined, ids); }
ZTResult CCoreParticipantManager::getFlaggedParticipants(ParticipantSet& ids) { return collect(eFlagged, ids); }
ZTResult CCoreParticipantManager::getLeftParticipants(ParticipantSet& ids) { return collect(eLeft, ids); }

int32_t CCoreParticipantManager::getMyParticipantId() {
  ZTGuard<ZTMutex> guard(&lock_);
  // Needs a session, so setSession must have run before.
  CORE_REQUIRE(session_ != nullptr);
  int32_t id = 0;
  const ZTResult r = session_->getParticipantId(id);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    // A failed query shows up only as id 0 and a log entry.
    return 0;
  }
  return id;
}

ZTResult CCoreParticipantManager::isInState(int32_t id, int32_t state, bool& answer) {
  ZTGuard<ZTMutex> guard(&lock_);
  CORE_REQUIRE(session_ != nullptr);
  const auto found = participants_.find(id);
  // An unknown participant is an error, not a plain no, and answer is left untouched.
  if (found == participants_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  answer = found->second->state == state;
  return ZTError::eNoError;
}

ZTResult CCoreParticipantManager::isParticipantJoined(int32_t id, bool& joined) { return isInState(id, eJoined, joined); }
ZTResult CCoreParticipantManager::isParticipantFlagged(int32_t id, bool& flagged) {
  return isInState(id, eFlagged, flagged);
}
ZTResult CCoreParticipantManager::hasParticipantLeft(int32_t id, bool& left) { return isInState(id, eLeft, left); }

ZTResult CCoreParticipantManager::registerListener(const std::shared_ptr<ICoreEventListener>& listener, int32_t& id) {
  CORE_REQUIRE(listener != nullptr);
  return listeners_.addListener(listener, id);
}

ZTResult CCoreParticipantManager::unregisterListener(int32_t id) { return listeners_.removeListener(id); }

ZTResult CCoreParticipantManager::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    // Accepted once only: leave keeps session_, so a second call fails this check even after
    // leaving.
    CORE_REQUIRE(session_ == nullptr);
    session_ = session;
  }
  // Registered after lock_ is released, since the session may report statuses at once and
  // participantStatusEvent needs that lock. The session must not be null here. A failed
  // registration is only logged.
  ztLogIfError(ZTLogLevel::eWarning, session->registerListener(shared_from_this()), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CCoreParticipantManager::leave() {
  std::shared_ptr<comm::mcapi::IMSession> session;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    session = session_;
  }
  // Leaving without ever having had a session counts as success.
  return session ? session->unregisterListener(shared_from_this()) : ZTResult(ZTError::eNoError);
}

ZTResult CCoreParticipantManager::participantStatusEvent(const std::vector<int32_t>& ids,
                                                         const std::vector<int32_t>& statuses,
                                                         const std::vector<int32_t>& flags,
                                                         const std::vector<int64_t>& stamps) {
  ZTGuard<ZTMutex> guard(&lock_);
  // Indexed by state, so every state value must stay below 4.
  ParticipantSet entered[4];
  // The four lists are read in parallel, and entries beyond the shortest are ignored.
  const size_t count = std::min({ids.size(), statuses.size(), flags.size(), stamps.size()});
  for (size_t i = 0; i < count; ++i) {
    const auto found = participants_.find(ids[i]);
    // Drops reports that are no newer than the record: with a stored stamp of 50, a report stamped
    // 50 is skipped and one stamped 51 is applied.
    if (found != participants_.end() && found->second->stamp >= stamps[i]) continue;
    int32_t state = 0;
    if (statuses[i] == 0) {
      // The flag matters only for status 0. Status 0 with flag 1 gives eFlagged, with flag 0
      // eJoined, and status 1 gives eLeft whatever the flag says.
      state = flags[i] != 0 ? eFlagged : eJoined;
    } else if (statuses[i] == 1) {
      state = eLeft;
    } else {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - received invalid state %d for participant %d",
            u"CCoreParticipantManager::participantStatusEvent()", statuses[i], ids[i]);
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
    // Only a new participant or a real change of state is announced. The record is rewritten even
    // when the state is the same, so that its stamp moves forward.
    if (found == participants_.end() || found->second->state != state) entered[state].insert(ids[i]);
    if (found == participants_.end()) {
      std::shared_ptr<Record> record(new (std::nothrow) Record{state, stamps[i]});
      if (!record) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
      participants_.emplace(ids[i], std::move(record));
    } else {
      *found->second = Record{state, stamps[i]};
    }
  }
  // Each state gets at most one event naming all who entered it. If 5 is new with status 0 and
  // flag 0, and 6 goes from joined to status 1, listeners get joined {5} and then left {6}. lock_
  // is still held, so the events of two reports are not handed over interleaved.
  if (!entered[eJoined].empty()) notifyCore(listeners_, CCoreEvent(CoreEventKind::eParticipantsJoined, entered[eJoined]));
  if (!entered[eLeft].empty()) notifyCore(listeners_, CCoreEvent(CoreEventKind::eParticipantsLeft, entered[eLeft]));
  if (!entered[eFlagged].empty())
    notifyCore(listeners_, CCoreEvent(CoreEventKind::eParticipantsFlagged, entered[eFlagged]));
  return ZTError::eNoError;
}
