// AuthMachine: walks the security policy's list of authentication modules and folds their
// results into one outcome. Keywords: 0 required, 1 requisite, 2 sufficient, 3 optional.
#pragma once

#include <cstdint>
#include <list>

#include "runtime/core/ZTString.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

class AuthMachine {
 public:
  enum Outcome : int32_t { eSuccess = 0, eContinue = 1, eFailure = 2 };

  // Success even when the list cannot be read; the machine then stays uninitialised.
  ZTResult init(const CSecPolicySpec& policy);
  ZTResult getFirstAuthModule(ZTString& name);
  // `nextModuleName` is set when the outcome is eContinue.
  ZTResult handleAuthResult(bool success, int32_t& outcome, ZTString& nextModuleName);
  bool isInitialised() const { return initialised_; }

 private:
  ZTResult _computeFinalAuthResult(int32_t& outcome);

  CSecPolicySpec policy_;
  std::list<CAuthModulePolicySpec> authPolicies_;
  std::list<CAuthModulePolicySpec>::iterator currentAuthPolicy_;
  bool initialised_ = false;
  bool requiredSucceeded_ = false;
  bool requiredFailed_ = false;
  bool requisiteSucceeded_ = false;
  bool optionalSucceeded_ = false;
  bool optionalFailed_ = false;
};

}  // namespace e2esec
