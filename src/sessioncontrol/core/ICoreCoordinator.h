// The end-to-end security coordinator as the core session manager drives it. Session security
// builds on the core and serves it; the manager makes one per join through the environment's
// factory (CoreEnvironment.h).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "session/mcapi/IMSession.h"

// Told of every authentication attempt the coordinator finishes; ids are the authenticatee's.
class IAuthenticationAttemptListener {
 public:
  virtual ~IAuthenticationAttemptListener() = default;
  virtual ZTResult successfulAuthenticationAttempt(int32_t participantId) = 0;
  virtual ZTResult failedAuthenticationAttempt(int32_t participantId) = 0;
};

class ICoreCoordinator {
 public:
  virtual ~ICoreCoordinator() = default;
  virtual ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) = 0;
  virtual ZTResult afterJoin(int32_t participantId) = 0;
  virtual ZTResult beforeLeave() = 0;
  virtual ZTResult createKeys(const ZTContainer& parameters) = 0;
  virtual ZTResult authenticate(const ZTContainer& parameters) = 0;
  virtual ZTResult becomeAuthenticator(const ZTContainer& parameters) = 0;
};
