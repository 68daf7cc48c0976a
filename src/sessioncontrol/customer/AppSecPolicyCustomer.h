// CAppSecPolicyCustomer: the customer's application security policy. The customer must be the
// security initiator exactly when its session is unattended and not resumed after a restart;
// it authenticates to the fundamental authenticators (group 3).
#pragma once

#include "sessioncontrol/plugin/AppSecPolicyBase.h"

class CAppSecPolicyCustomer : public CAppSecPolicyBase {
 public:
  // `maxAttemptsPerAuthenticatee` is the start parameter "RemainingAuthAttempts".
  CAppSecPolicyCustomer(std::shared_ptr<CCoreSession> core, int32_t maxAttemptsPerAuthenticatee);

  // 2021 while the initiator is not known; 2022 when being the initiator does not match.
  ZTResult initialize(bool unattended, bool restarted) override;
  ZTResult finish(bool unattended, bool restarted, int32_t timeLimitMs) override;
  ZTResult getFundamentalAuthenticators(ParticipantSet& ids) override;
};
