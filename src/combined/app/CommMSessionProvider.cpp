#include "combined/app/CommMSessionProvider.h"

ZTResult CommMSessionProvider::createSession(int64_t sessionId, const comm::mcapi::MParticipantInfo& participant,
                                             const ZTContainer& commParams,
                                             std::shared_ptr<comm::mcapi::IMSession>& session) {
  const ZTResult r = provider_.createSession(sessionId, participant, commParams, session);
  if (!r.isError()) return r;
  session.reset();
  return ztResultAt(r, ZT_HERE);
}
