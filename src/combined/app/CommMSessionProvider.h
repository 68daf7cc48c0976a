// CommMSessionProvider: the comm process's multicast session service "MSessionProvider". It
// makes sessions through the session API's provider; a failure hands out nothing and carries
// its source location.
#pragma once

#include "session/mcapi/MSessionProvider.h"

class CommMSessionProvider : public CRemotableObject<comm::mcapi::IMSessionProvider> {
 public:
  explicit CommMSessionProvider(comm::mcapi::MSessionOptions options = {}) : provider_(std::move(options)) {}
  ZTResult createSession(int64_t sessionId, const comm::mcapi::MParticipantInfo& participant,
                         const ZTContainer& commParams, std::shared_ptr<comm::mcapi::IMSession>& session) override;
  // The comm process stops: joins that wait end with 2014.
  void cancelJoins() { provider_.cancelJoins(); }

 private:
  comm::mcapi::MSessionProvider provider_;
};
