// ScalableSrpAke: the session-security coordinator, one per multicast session. It builds and
// wires the key manager, the session adaptor, the authentication transport, the policy module
// and the security control, and offers session control key creation, serving as authenticator,
// authenticating to one authenticator, the attempt listener and leaving.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "e2esec/E2ESecSupport.h"
#include "sessioncontrol/core/ICoreCoordinator.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

class AuthTransport;
class KeyManager;
class MSA;
class MWCPolicyModule;
class SecControl;

class ScalableSrpAke : public ICoreCoordinator {
 public:
  static constexpr uint8_t kEpochSpi = 1;
  static constexpr uint8_t kPacketSpi = 2;

  explicit ScalableSrpAke(E2EClock clock = E2EClock::system());
  ~ScalableSrpAke() override;

  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session) override;
  ZTResult afterJoin(int32_t participantId) override;
  ZTResult createKeys(const ZTContainer& policy) override;
  ZTResult authenticate(const ZTContainer& policy) override;
  ZTResult becomeAuthenticator(const ZTContainer& policy) override;
  ZTResult beforeLeave() override;
  ZTResult registerListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) override;

  // Version 2 lifts the attempt limit ("::maxAttemptsPerAuthenticatee" -1), 3 is used as it is,
  // any other is refused with eUnexpected.
  static ZTResult _checkAndUpdatePolicy(CSecPolicySpec& policy);

  bool isJoined() const;
  bool isInitialised() const;
  std::shared_ptr<KeyManager> keyManager() const;
  std::shared_ptr<AuthTransport> transport() const;
  std::shared_ptr<SecControl> securityControl() const;

 private:
  ZTResult loadPolicy(const ZTContainer& container, CSecPolicySpec& policy) const;
  void _onLeave();

  mutable std::recursive_mutex lock_;
  E2EClock clock_;
  std::shared_ptr<SecControl> securityControl_;
  std::shared_ptr<KeyManager> keyManager_;
  std::shared_ptr<AuthTransport> transport_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<MSA> msa_;
  std::shared_ptr<MWCPolicyModule> policyModule_;
  int32_t myPartId_ = 0;
  bool joined_ = false;
  bool initialised_ = false;
};

// Makes the session-control core's default environment create this coordinator for each join.
void installScalableSrpAke();

}  // namespace e2esec
