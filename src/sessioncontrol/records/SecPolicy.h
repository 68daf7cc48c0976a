// The security-policy spec that session control hands to the end-to-end key exchange, and its
// authentication-module entries: containers whose keys are written with their leading "::".
// Members a writer does not set stay absent. Setters answer the container's result; getters
// answer its error with this file's location and leave the output alone on a failure.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"

class CAuthModulePolicySpec : public ZTContainer {
 public:
  CAuthModulePolicySpec() = default;
  explicit CAuthModulePolicySpec(const ZTContainer& other) : ZTContainer(other) {}
  // The three members in order; the first failure answers. `result` receives it.
  CAuthModulePolicySpec(const ZTString& name, int32_t keyword, const ZTContainer& parameters, ZTResult* result = nullptr);
  ZTResult getAuthModuleName(ZTString& name) const;
  ZTResult getAuthModuleKeyword(int32_t& keyword) const;
  ZTResult getAuthModuleParameters(ZTContainer& parameters) const;
};

class CSecPolicySpec : public ZTContainer {
 public:
  CSecPolicySpec() = default;
  // Copies the container; it must hold "::version" (its absence: the not-found error, answered
  // through `result`).
  CSecPolicySpec(const ZTContainer& other, ZTResult& result);

  ZTResult setVersion(int32_t v);
  ZTResult getVersion(int32_t& v) const;
  ZTResult setMyParticipantId(int32_t v);
  ZTResult getMyParticipantId(int32_t& v) const;
  ZTResult setSimpleCredential(const ZTString& v);
  ZTResult getSimpleCredential(ZTString& v) const;
  ZTResult setComplexCredential(const ZTContainer& v);
  ZTResult getComplexCredential(ZTContainer& v) const;
  ZTResult setAuthenticatorId(int32_t v);
  ZTResult getAuthenticatorId(int32_t& v) const;
  ZTResult setFanInChannels(const std::vector<int32_t>& v);
  ZTResult getFanInChannels(std::vector<int32_t>& v) const;
  ZTResult setConnectChannel(int32_t v);
  ZTResult getConnectChannel(int32_t& v) const;
  ZTResult setMCastChannels(const std::vector<int32_t>& v);
  ZTResult getMCastChannels(std::vector<int32_t>& v) const;
  ZTResult setChannelReadPolicy(int32_t v);
  ZTResult getChannelReadPolicy(int32_t& v) const;
  ZTResult setDefaultFanInChannel(int32_t v);
  ZTResult getDefaultFanInChannel(int32_t& v) const;
  ZTResult setDefaultMCastChannel(int32_t v);
  ZTResult getDefaultMCastChannel(int32_t& v) const;
  ZTResult setChannelPollDelayMS(int32_t v);
  ZTResult getChannelPollDelayMS(int32_t& v) const;
  ZTResult setPersistenceMS(int32_t v);
  ZTResult getPersistenceMS(int32_t& v) const;
  ZTResult setDeferMessageBatchIntervalMS(int32_t v);
  ZTResult getDeferMessageBatchIntervalMS(int32_t& v) const;
  ZTResult setMaxConcurrentAuthenticatees(int32_t v);
  ZTResult getMaxConcurrentAuthenticatees(int32_t& v) const;
  ZTResult setMaxAttemptsPerAuthenticatee(int32_t v);
  ZTResult getMaxAttemptsPerAuthenticatee(int32_t& v) const;
  ZTResult setAuthenticateeConnectionTimeout(int32_t v);
  ZTResult getAuthenticateeConnectionTimeout(int32_t& v) const;
  ZTResult setAuthenticatorConnectionTimeout(int32_t v);
  ZTResult getAuthenticatorConnectionTimeout(int32_t& v) const;
  // Each module spec as one element of "::authPolicies", in list order.
  ZTResult setAuthPolicies(const std::list<CAuthModulePolicySpec>& policies);
  // Appends one module spec per element, in array order; those read before a failure stay.
  ZTResult getAuthPolicies(std::list<CAuthModulePolicySpec>& policies) const;

  // The form that crosses to the key exchange: the spec's members in the caller's container.
  using ZTContainer::serialize;
  ZTResult serialize(ZTContainer& out) const;
};
