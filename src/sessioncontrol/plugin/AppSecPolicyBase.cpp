#include "sessioncontrol/plugin/AppSecPolicyBase.h"

#include <algorithm>
#include <iterator>
#include <list>

#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"

namespace {

ParticipantSet commonIds(const ParticipantSet& a, const ParticipantSet& b) {
  ParticipantSet out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

ParticipantSet withoutIds(const ParticipantSet& a, const ParticipantSet& b) {
  ParticipantSet out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// Answers the first failing write with the caller's location.
#define APPSEC_TRY(call)                          \
  do {                                            \
    ZTResult r_ = (call);                         \
    if (r_.isError()) return ztResultAt(r_, ZT_HERE); \
  } while (0)
}  // namespace

ZTString formatParticipantSet(const ParticipantSet& ids) {
  ZTString out(u"{");
  bool first = true;
  for (int32_t id : ids) {
    if (!first) out.append(u",");
    out.append(ZTString::formatFromString(u"%d", id));
    first = false;
  }
  out.append(u"}");
  return out;
}

CAppSecPolicyBase::CAppSecPolicyBase(std::shared_ptr<CCoreSession> core, int32_t maxAttemptsPerAuthenticatee)
    : core_(std::move(core)), maxAttemptsPerAuthenticatee_(maxAttemptsPerAuthenticatee) {}

CAppSecPolicyBase::~CAppSecPolicyBase() = default;

void CAppSecPolicyBase::clearExcluded() { excluded_.clear(); }

int32_t CAppSecPolicyBase::getLocalParticipantId() { return core_->getParticipantManager()->getMyParticipantId(); }

ZTResult CAppSecPolicyBase::members(int32_t groupId, ParticipantSet& ids) {
  ZTResult r = core_->getGroupsManager()->getMembers(groupId, ids);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

bool CAppSecPolicyBase::readInitiator(ParticipantSet& initiator) {
  if (!members(appsecgroups::kInitiator, initiator).isError()) return true;
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s %s: cannot read the initiator group", kAppSecTag, ZT_LOC);
  return false;
}

bool CAppSecPolicyBase::isE2ESIDetermined() {
  ParticipantSet initiator;
  return readInitiator(initiator) && !initiator.empty();
}

bool CAppSecPolicyBase::amIE2ESI() {
  ParticipantSet initiator;
  return readInitiator(initiator) && initiator.count(getLocalParticipantId()) != 0;
}

ZTResult CAppSecPolicyBase::testDeadSession_() {
  ParticipantSet gone;
  ParticipantSet authenticated;
  APPSEC_TRY(members(appsecgroups::kGone, gone));
  APPSEC_TRY(members(appsecgroups::kAuthenticated, authenticated));
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s %s gone:%s auth'd:%s", kAppSecTag, u"CAppSecPolicyBase::testDeadSession_()",
        formatParticipantSet(gone).c_str(), formatParticipantSet(authenticated).c_str());
  return (!gone.empty() && gone == authenticated) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult CAppSecPolicyBase::chooseAuthenticator(int32_t& id) {
  for (;;) {
    bool chosen = false;
    ZTResult r = chooseOnce(id, chosen);
    if (r.isError() || chosen) return r;
    if (excluded_.empty()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s had to recycle excluded authenticators", kAppSecTag);
    excluded_.clear();
  }
}

ZTResult CAppSecPolicyBase::chooseOnce(int32_t& id, bool& chosen) {
  if (testDeadSession_().getCode() == ZTStatus::eYes) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s detected dead session.", kAppSecTag);
    return ztErrorAt(ZTError::eEnd, u"Session does not contain anyone for us to authenticate to!", ZT_HERE);
  }
  ParticipantSet fundamental;
  ParticipantSet joined;
  ParticipantSet authenticators;
  APPSEC_TRY(getFundamentalAuthenticators(fundamental));
  APPSEC_TRY(core_->getParticipantManager()->getJoinedParticipants(joined));
  // The multicast session reports an active participant with its flag set, which the participant
  // manager keeps as flagged: present either way.
  ParticipantSet flagged;
  APPSEC_TRY(core_->getParticipantManager()->getFlaggedParticipants(flagged));
  joined.insert(flagged.begin(), flagged.end());
  APPSEC_TRY(members(appsecgroups::kAuthenticators, authenticators));
  ParticipantSet active = commonIds(joined, authenticators);
  ParticipantSet potentials = withoutIds(commonIds(fundamental, active), excluded_);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s %s potentials = (fund:%s ^ actv^auth:%s) - excl:%s", kAppSecTag,
        u"CAppSecPolicyBase::chooseAuthenticator()", formatParticipantSet(fundamental).c_str(),
        formatParticipantSet(active).c_str(), formatParticipantSet(excluded_).c_str());
  if (potentials.empty()) return ZTError::eNoError;
  id = *potentials.begin();
  excluded_.insert(id);
  chosen = true;
  return ZTError::eNoError;
}

ZTResult CAppSecPolicyBase::buildBaseSpec(CSecPolicySpec& spec) {
  APPSEC_TRY(spec.setVersion(3));
  APPSEC_TRY(spec.setMyParticipantId(getLocalParticipantId()));
  APPSEC_TRY(spec.setFanInChannels({3, 4}));
  APPSEC_TRY(spec.setMCastChannels({2}));
  APPSEC_TRY(spec.setAuthenticateeConnectionTimeout(30));
  APPSEC_TRY(spec.setDeferMessageBatchIntervalMS(1000));
  APPSEC_TRY(spec.setChannelReadPolicy(1));
  APPSEC_TRY(spec.setConnectChannel(3));
  APPSEC_TRY(spec.setDefaultFanInChannel(4));
  APPSEC_TRY(spec.setDefaultMCastChannel(2));
  APPSEC_TRY(spec.setChannelPollDelayMS(10));
  APPSEC_TRY(spec.setPersistenceMS(5000));
  APPSEC_TRY(spec.setMaxConcurrentAuthenticatees(10));
  APPSEC_TRY(spec.setAuthenticatorConnectionTimeout(60));
  ZTResult made;
  CAuthModulePolicySpec srp(u"SRP", 0, ZTContainer(), &made);
  APPSEC_TRY(made);
  APPSEC_TRY(spec.setAuthPolicies(std::list<CAuthModulePolicySpec>{srp}));
  return ZTError::eNoError;
}

ZTResult CAppSecPolicyBase::buildInitiatorSpec(ZTContainer& out) {
  CSecPolicySpec spec;
  APPSEC_TRY(buildBaseSpec(spec));
  APPSEC_TRY(spec.serialize(out));
  return ZTError::eNoError;
}

ZTResult CAppSecPolicyBase::buildAuthenticateeSpec(const ZTString& sessionSecret, int32_t authenticatorId,
                                                   ZTContainer& out) {
  CSecPolicySpec spec;
  APPSEC_TRY(buildBaseSpec(spec));
  APPSEC_TRY(spec.setAuthenticatorId(authenticatorId));
  APPSEC_TRY(spec.setSimpleCredential(sessionSecret));
  APPSEC_TRY(spec.serialize(out));
  return ZTError::eNoError;
}

ZTResult CAppSecPolicyBase::buildAuthenticatorSpec(const ZTMemBlock& salt, const ZTMemBlock& verifier,
                                                   ZTContainer& out) {
  CSecPolicySpec spec;
  APPSEC_TRY(buildBaseSpec(spec));
  ZTContainer credential;
  APPSEC_TRY(credential.setMemBlock(u"Salt", salt));
  APPSEC_TRY(credential.setMemBlock(u"V", verifier));
  APPSEC_TRY(spec.setComplexCredential(credential));
  APPSEC_TRY(spec.setMaxAttemptsPerAuthenticatee(maxAttemptsPerAuthenticatee_));
  APPSEC_TRY(spec.serialize(out));
  return ZTError::eNoError;
}
