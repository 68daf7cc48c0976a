// MSessionProvider: the comm process's factory of multicast sessions. Each session gets its own
// agent; the provider holds its sessions weakly, only so that an orderly stop can cancel the joins
// that wait.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "session/mcapi/IMSessionProvider.h"
#include "session/mcapi/MSession.h"

namespace comm::mcapi {

class MSessionAdaptor;

class MSessionProvider : public CRemotableObject<IMSessionProvider> {
 public:
  // The options every session is made with (tests give their socket providers and clocks).
  explicit MSessionProvider(MSessionOptions options = {}) : options_(std::move(options)) {}
  ZTResult createSession(int64_t sessionId, const MParticipantInfo& participant, const ZTContainer& commParams,
                         std::shared_ptr<IMSession>& session) override;
  // An orderly stop: every join of its sessions that waits now, or starts later, ends with 2014,
  // so that the plug-in that joins can stop.
  void cancelJoins();

 private:
  MSessionOptions options_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<MSessionAdaptor>> sessions_;
  bool cancelled_ = false;
};

}  // namespace comm::mcapi
