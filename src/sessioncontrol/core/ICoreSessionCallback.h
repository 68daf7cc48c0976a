// How the session manager hands the joined and the secured multicast session to the core session.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"
#include "session/mcapi/IMSession.h"

class ICoreSessionCallback {
 public:
  virtual ~ICoreSessionCallback() = default;
  virtual ZTResult onSessionJoined(const std::shared_ptr<comm::mcapi::IMSession>& session) = 0;
  virtual ZTResult onSessionSecured(const std::shared_ptr<comm::mcapi::IMSession>& session) = 0;
};
