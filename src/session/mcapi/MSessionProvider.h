// MSessionProvider: the comm process's factory of multicast sessions. Each session gets its own
// agent; the provider keeps nothing of the sessions it made.
#pragma once

#include "session/mcapi/IMSessionProvider.h"
#include "session/mcapi/MSession.h"

namespace comm::mcapi {

class MSessionProvider : public CRemotableObject<IMSessionProvider> {
 public:
  // The options every session is made with (tests give their socket providers and clocks).
  explicit MSessionProvider(MSessionOptions options = {}) : options_(std::move(options)) {}
  ZTResult createSession(int64_t sessionId, const MParticipantInfo& participant, const ZTContainer& commParams,
                         std::shared_ptr<IMSession>& session) override;

 private:
  MSessionOptions options_;
};

}  // namespace comm::mcapi
