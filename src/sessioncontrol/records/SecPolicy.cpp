/*
 * Stores the security-policy spec and its authentication-module entries as plain container members
 * under fixed keys. Every accessor passes the container's result through one helper that adds a
 * location to errors. Most spec members come from a single macro; the module list is converted by
 * hand between a list of entries and an array of containers.
 */
#include "sessioncontrol/records/SecPolicy.h"

#include <type_traits>

namespace {
// ZT_HERE expands on this line, so an error shows this place and not the accessor it passed
// through. A result that is no error goes back unchanged.
ZTResult located(const ZTResult& r) { return r.isError() ? ztResultAt(r, ZT_HERE) : r; }

// Module keys carry the class name before the "::", while the spec's own keys start with it.
// Values are found by the exact string, so a changed spelling loses them.
constexpr const char16_t* kName = u"CAuthModulePolicySpec::authModuleName";
constexpr const char16_t* kKeyword = u"CAuthModulePolicySpec::authModuleKeyword";
constexpr const char16_t* kParameters = u"CAuthModulePolicySpec::authModuleParameters";
constexpr const char16_t* kAuthPolicies = u"::authPolicies";
}  // namespace

CAuthModulePolicySpec::CAuthModulePolicySpec(const ZTString& name, int32_t keyword, const ZTContainer& parameters,
                                             ZTResult* result) {
  ZTResult r = setString(kName, name);
  // Each step runs only if the one before succeeded, so after a failure the later members stay
  // unset. If the name fails, neither keyword nor parameters is written.
  if (!r.isError()) r = setInt32(kKeyword, keyword);
  if (!r.isError()) r = setContainer(kParameters, parameters);
  if (result) *result = located(r);
}

ZTResult CAuthModulePolicySpec::getAuthModuleName(ZTString& name) const { return located(getString(kName, name)); }
ZTResult CAuthModulePolicySpec::getAuthModuleKeyword(int32_t& keyword) const {
  return located(getInt32(kKeyword, keyword));
}
ZTResult CAuthModulePolicySpec::getAuthModuleParameters(ZTContainer& parameters) const {
  return located(getContainer(kParameters, parameters));
}

CSecPolicySpec::CSecPolicySpec(const ZTContainer& other, ZTResult& result) : ZTContainer(other) {
  // Only the read's outcome matters; the number itself is dropped. The object is built and holds
  // the copied members even on an error, so the caller must look at result before using it.
  int32_t version = 0;
  result = located(getInt32(u"::version", version));
}

// Defines one setter and getter pair. The reference is stripped before the const because the const
// lies beneath it: const ZTString& becomes const ZTString, then ZTString, the type of both the
// output and the local. Reading into that local keeps v as it was when the read fails. The empty
// u"" joins with Key to make a char16_t literal.
#define SPEC_MEMBER(Type, Name, Key, Set, Get)                                            \
  ZTResult CSecPolicySpec::set##Name(Type v) { return located(Set(u"" Key, v)); }         \
  ZTResult CSecPolicySpec::get##Name(std::remove_const_t<std::remove_reference_t<Type>>& v) const { \
    std::remove_const_t<std::remove_reference_t<Type>> read{};                              \
    const ZTResult r = Get(u"" Key, read);                                                  \
    if (r.isError()) return located(r);                                                     \
    v = read;                                                                               \
    return r;                                                                               \
  }

SPEC_MEMBER(int32_t, Version, "::version", setInt32, getInt32)
SPEC_MEMBER(int32_t, MyParticipantId, "::myParticipantId", setInt32, getInt32)
SPEC_MEMBER(const ZTString&, SimpleCredential, "::simpleCredential", setString, getString)
SPEC_MEMBER(const ZTContainer&, ComplexCredential, "::complexCredential", setContainer, getContainer)
SPEC_MEMBER(int32_t, AuthenticatorId, "::authenticatorId", setInt32, getInt32)
SPEC_MEMBER(const std::vector<int32_t>&, FanInChannels, "::fanInChannels", setInt32Array, getInt32Array)
SPEC_MEMBER(int32_t, ConnectChannel, "::connectChannel", setInt32, getInt32)
SPEC_MEMBER(const std::vector<int32_t>&, MCastChannels, "::mCastChannels", setInt32Array, getInt32Array)
SPEC_MEMBER(int32_t, ChannelReadPolicy, "::channelReadPolicy", setInt32, getInt32)
SPEC_MEMBER(int32_t, DefaultFanInChannel, "::defaultFanInChannel", setInt32, getInt32)
SPEC_MEMBER(int32_t, DefaultMCastChannel, "::defaultMCastChannel", setInt32, getInt32)
SPEC_MEMBER(int32_t, ChannelPollDelayMS, "::channelPollDelayMS", setInt32, getInt32)
SPEC_MEMBER(int32_t, PersistenceMS, "::persistenceMS", setInt32, getInt32)
SPEC_MEMBER(int32_t, DeferMessageBatchIntervalMS, "::deferMessageBatchIntervalMS", setInt32, getInt32)
SPEC_MEMBER(int32_t, MaxConcurrentAuthenticatees, "::maxConcurrentAuthenticatees", setInt32, getInt32)
SPEC_MEMBER(int32_t, MaxAttemptsPerAuthenticatee, "::maxAttemptsPerAuthenticatee", setInt32, getInt32)
SPEC_MEMBER(int32_t, AuthenticateeConnectionTimeout, "::authenticateeConnectionTimeout", setInt32, getInt32)
SPEC_MEMBER(int32_t, AuthenticatorConnectionTimeout, "::authenticatorConnectionTimeout", setInt32, getInt32)
#undef SPEC_MEMBER

ZTResult CSecPolicySpec::setAuthPolicies(const std::list<CAuthModulePolicySpec>& policies) {
  // Copies just the ZTContainer part of each entry. Nothing is lost, because CAuthModulePolicySpec
  // adds no data fields of its own.
  std::vector<ZTContainer> elements(policies.begin(), policies.end());
  return located(setContainerArray(kAuthPolicies, elements));
}

ZTResult CSecPolicySpec::getAuthPolicies(std::list<CAuthModulePolicySpec>& policies) const {
  std::vector<ZTContainer> elements;
  // The whole array is fetched before the loop, so an error here appends nothing. The list is not
  // cleared first: two calls on a spec with 2 modules leave 4 entries.
  const ZTResult r = getContainerArray(kAuthPolicies, elements);
  if (r.isError()) return located(r);
  for (const ZTContainer& element : elements) policies.emplace_back(element);
  return ZTError::eNoError;
}

ZTResult CSecPolicySpec::serialize(ZTContainer& out) const {
  // Replaces what out held. The spec has no fields beyond its container, so this assignment
  // carries all of it.
  out = *this;
  return ZTError::eNoError;
}
