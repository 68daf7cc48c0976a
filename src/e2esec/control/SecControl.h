// SecControl: runs authentications in both roles for the coordinator. It keeps the
// authenticator's policy, counts each authenticatee's failed attempts (and refuses a new
// conversation once they reach the policy's maximum), and tells the one listener about every
// attempt it served.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "e2esec/E2ESecSupport.h"
#include "sessioncontrol/core/ICoreCoordinator.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

class AuthTransport;
class AuthTransportConnection;
class AuthenticateeControl;
class KeyManager;

class SecControl {
 public:
  explicit SecControl(E2EClock clock = E2EClock::system()) : clock_(std::move(clock)) {}
  virtual ~SecControl();

  ZTResult init(const std::shared_ptr<AuthTransport>& transport, const std::shared_ptr<KeyManager>& keyManager);
  ZTResult setAuthenticatorPolicy(const CSecPolicySpec& policy);
  ZTResult registerListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener);
  std::shared_ptr<AuthenticateeControl> getAuthenticateeControl() const;

  // Blocks until the authentication has ended.
  ZTResult authenticate(int32_t authenticatorId, const CSecPolicySpec& policy);
  // eTooMany, and no control, for a participant whose failures reached the maximum.
  ZTResult onAuthenticateeConnection(const std::shared_ptr<AuthTransportConnection>& connection);
  void authServerResultEvent(int32_t partId, bool success);
  bool isLastAttempt(int32_t partId) const;
  int32_t failedAttempts(int32_t partId) const;
  // Drops the transport: the coordinator breaks the transport-control cycle on leaving.
  void release();

 private:
  int32_t maxAttempts() const;

  mutable std::recursive_mutex lock_;
  E2EClock clock_;
  std::map<int32_t, int32_t> failedAttempts_;
  std::shared_ptr<AuthTransport> transport_;
  std::shared_ptr<KeyManager> keyManager_;
  std::shared_ptr<AuthenticateeControl> authenticatee_;
  CSecPolicySpec authenticatorPolicy_;
  std::weak_ptr<IAuthenticationAttemptListener> listener_;
};

}  // namespace e2esec
