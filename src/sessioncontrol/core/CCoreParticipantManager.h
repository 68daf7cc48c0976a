// CCoreParticipantManager: who takes part in the session. One record per participant id ever
// reported, with its core state (1 joined, 2 joined and flagged, 3 left) and the stamp of the
// last accepted report; a report not newer than the stored stamp is ignored. Entering a state
// raises kind 18 (joined), 19 (left) or 20 (flagged) with the ids that entered it. Records are
// never removed.
//
// One recursive lock "CCoreParticipantManager::_lock" guards the map and the session; a status
// report holds it for its whole list. Events are posted inside it and delivered on the executor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "runtime/sync/ZTMutex.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/IMSessionListener.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/core/CoreListeners.h"

class CCoreParticipantManager : public CRemotableObject<comm::mcapi::IMSessionListener>,
                                public std::enable_shared_from_this<CCoreParticipantManager> {
 public:
  explicit CCoreParticipantManager(const CoreEnvironment& environment);

  ZTResult getParticipants(ParticipantSet& ids);
  ZTResult getJoinedParticipants(ParticipantSet& ids);
  ZTResult getFlaggedParticipants(ParticipantSet& ids);
  ZTResult getLeftParticipants(ParticipantSet& ids);
  // The session's id of this participant (0 when the session cannot tell, logged).
  int32_t getMyParticipantId();
  // 2008, output untouched, for an id never reported.
  ZTResult isParticipantJoined(int32_t id, bool& joined);
  ZTResult isParticipantFlagged(int32_t id, bool& flagged);
  ZTResult hasParticipantLeft(int32_t id, bool& left);
  ZTResult registerListener(const std::shared_ptr<ICoreEventListener>& listener, int32_t& id);
  ZTResult unregisterListener(int32_t id);

  // Once, when the session was joined; registers for its reports.
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult leave();

  // Parallel lists: ids, statuses (0 present, 1 gone), flags, stamps. A status outside 0 and 1
  // answers 2020: the entries before it stay applied and no event is raised.
  ZTResult participantStatusEvent(const std::vector<int32_t>& ids, const std::vector<int32_t>& statuses,
                                  const std::vector<int32_t>& flags, const std::vector<int64_t>& stamps) override;
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult sessionEvent(int32_t, int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult lowMemoryEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult fatalErrorEvent(const ZTResult&) override { return ZTError::eNoError; }
  ZTResult connectionStatusEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult endpointSecEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override { return ZTError::eNoError; }

 private:
  struct Record {
    int32_t state = 0;
    int64_t stamp = 0;
  };
  enum State : int32_t { eJoined = 1, eFlagged = 2, eLeft = 3 };

  ZTResult isInState(int32_t id, int32_t state, bool& answer);
  ZTResult collect(int32_t state, ParticipantSet& ids);

  std::shared_ptr<comm::mcapi::IMSession> session_;
  CoreListeners listeners_;
  std::map<int32_t, std::shared_ptr<Record>> participants_;
  ZTMutex lock_;
};
