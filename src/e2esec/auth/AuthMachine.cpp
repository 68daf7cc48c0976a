#include "e2esec/auth/AuthMachine.h"

#include "e2esec/E2ESecSupport.h"
#include "runtime/core/ZTLog.h"

namespace e2esec {
namespace {
constexpr const char16_t* amTag = u"*#";
enum Keyword : int32_t { eRequired = 0, eRequisite = 1, eSufficient = 2, eOptional = 3 };
}  // namespace

ZTResult AuthMachine::init(const CSecPolicySpec& policy) {
  policy_ = policy;
  requiredSucceeded_ = requiredFailed_ = requisiteSucceeded_ = optionalSucceeded_ = optionalFailed_ = false;
  authPolicies_.clear();
  initialised_ = false;
  if (policy_.getAuthPolicies(authPolicies_).isError()) {
    ztLog(ZTLogLevel::eError, amTag, kLogCategory, u"*# AuthMachine::init: couldn't get auth policies");
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eDebug, amTag, kLogCategory, u"*# e2esecurity AuthMachine::init: _authPolicies.size() == %d",
        static_cast<int32_t>(authPolicies_.size()));
  currentAuthPolicy_ = authPolicies_.begin();
  initialised_ = true;
  return ZTError::eNoError;
}

ZTResult AuthMachine::getFirstAuthModule(ZTString& name) {
  if (!initialised_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ztLog(ZTLogLevel::eDebug, amTag, kLogCategory, u"*# e2esecurity AuthMachine::getFirstAuthModule: _authPolicies.size() == %d",
        static_cast<int32_t>(authPolicies_.size()));
  currentAuthPolicy_ = authPolicies_.begin();
  if (currentAuthPolicy_ == authPolicies_.end()) {
    ztLog(ZTLogLevel::eError, amTag, kLogCategory, u"AuthMachine::getFirstAuthModule: empty auth policy sequence");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return E2E_LOCATED(currentAuthPolicy_->getAuthModuleName(name));
}

ZTResult AuthMachine::handleAuthResult(bool success, int32_t& outcome, ZTString& nextModuleName) {
  if (!initialised_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (currentAuthPolicy_ == authPolicies_.end()) {
    ztLog(ZTLogLevel::eError, amTag, kLogCategory,
          u"AuthMachine::handleAuthResult: didn't expect _currentAuthPolicy == _authPolicies.end()");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  int32_t keyword = 0;
  const ZTResult r = currentAuthPolicy_->getAuthModuleKeyword(keyword);
  if (r.isError()) return E2E_LOCATED(r);
  switch (keyword) {
    case eRequired:
      (success ? requiredSucceeded_ : requiredFailed_) = true;
      break;
    case eRequisite:
      if (!success) {
        outcome = eFailure;
        return ZTError::eNoError;
      }
      requisiteSucceeded_ = true;
      break;
    case eSufficient:
      if (success && !requiredFailed_) {
        outcome = eSuccess;
        return ZTError::eNoError;
      }
      break;
    case eOptional:
      (success ? optionalSucceeded_ : optionalFailed_) = true;
      break;
    default:
      break;
  }
  ++currentAuthPolicy_;
  if (currentAuthPolicy_ == authPolicies_.end()) return _computeFinalAuthResult(outcome);
  outcome = eContinue;
  return E2E_LOCATED(currentAuthPolicy_->getAuthModuleName(nextModuleName));
}

ZTResult AuthMachine::_computeFinalAuthResult(int32_t& outcome) {
  if (requiredFailed_) outcome = eFailure;
  else if (requiredSucceeded_ || requisiteSucceeded_) outcome = eSuccess;
  else if (optionalFailed_) outcome = eFailure;
  else if (optionalSucceeded_) outcome = eSuccess;
  else {
    ztLog(ZTLogLevel::eError, amTag, kLogCategory, u"AuthMachine::_computeFinalAuthResult: unexpected state");
    outcome = eFailure;
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}

}  // namespace e2esec
