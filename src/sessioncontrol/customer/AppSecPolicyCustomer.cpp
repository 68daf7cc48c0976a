/*
 * Checks that the customer's security role fits the kind of session and names whom it
 * authenticates to.
 */
#include "sessioncontrol/customer/AppSecPolicyCustomer.h"

CAppSecPolicyCustomer::CAppSecPolicyCustomer(std::shared_ptr<CCoreSession> core, int32_t maxAttemptsPerAuthenticatee)
    : CAppSecPolicyBase(std::move(core), maxAttemptsPerAuthenticatee) {}

ZTResult CAppSecPolicyCustomer::initialize(bool unattended, bool restarted) {
  if (!isE2ESIDetermined()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The match must hold both ways: unattended and fresh demands the initiator role, while an
  // attended or restarted session that finds itself initiator fails too.
  bool mustBeInitiator = unattended && !restarted;
  if (amIE2ESI() != mustBeInitiator) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CAppSecPolicyCustomer::finish(bool, bool, int32_t) { return ZTError::eNoError; }

ZTResult CAppSecPolicyCustomer::getFundamentalAuthenticators(ParticipantSet& ids) {
  return members(appsecgroups::kFundamentalAuthenticators, ids);
}
