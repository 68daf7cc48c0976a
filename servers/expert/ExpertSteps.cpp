#include "ExpertSteps.h"

#include <algorithm>

#include "sessioncontrol/core/CCoreGroupsManager.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"
#include "sessioncontrol/records/SecPolicy.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace expert {

namespace {

// The groups the stand-in server and the customer keep beside the roles: the initiator, the
// authenticators.
constexpr int32_t kInitiatorGroup = 6;
constexpr int32_t kAuthenticatedGroup = 7;
constexpr int32_t kAuthenticatorGroup = 8;
constexpr int32_t kAuthenticationDoneGroup = 10;
// How many tries a customer has at the session's secret.
constexpr int32_t kAttemptsPerCustomer = 3;
constexpr int32_t kAskedByViewer = 2;
// The performance preferences every participant starts from, and their full-colour bit.
constexpr int32_t kDefaultPerformancePreferences = 0x800000;
constexpr int32_t kFullColour = 1 << 23;

std::string narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}

// The fixed channels and limits every participant of the session uses.
ZTResult baseSpec(int32_t me, CSecPolicySpec& spec) {
  ZTResult r = spec.setVersion(3);
  if (!r.isError()) r = spec.setMyParticipantId(me);
  if (!r.isError()) r = spec.setFanInChannels({3, 4});
  if (!r.isError()) r = spec.setMCastChannels({2});
  if (!r.isError()) r = spec.setAuthenticateeConnectionTimeout(30);
  if (!r.isError()) r = spec.setDeferMessageBatchIntervalMS(1000);
  if (!r.isError()) r = spec.setChannelReadPolicy(1);
  if (!r.isError()) r = spec.setConnectChannel(3);
  if (!r.isError()) r = spec.setDefaultFanInChannel(4);
  if (!r.isError()) r = spec.setDefaultMCastChannel(2);
  if (!r.isError()) r = spec.setChannelPollDelayMS(10);
  if (!r.isError()) r = spec.setPersistenceMS(5000);
  if (!r.isError()) r = spec.setMaxConcurrentAuthenticatees(10);
  if (!r.isError()) r = spec.setAuthenticatorConnectionTimeout(60);
  if (!r.isError()) r = spec.setAuthPolicies({CAuthModulePolicySpec(u"SRP", 0, ZTContainer())});
  return r;
}

}  // namespace

std::string describe(const ZTResult& r) { return std::to_string(r.getCode()) + " " + narrow(r.getMessage()); }

ZTResult authenticateeSpec(int32_t me, int32_t authenticator, const ZTString& credential, ZTContainer& out) {
  CSecPolicySpec spec;
  ZTResult r = baseSpec(me, spec);
  if (!r.isError()) r = spec.setAuthenticatorId(authenticator);
  if (!r.isError()) r = spec.setSimpleCredential(credential);
  if (!r.isError()) r = spec.serialize(out);
  return r;
}

int32_t awaitCustomer(CCoreSession& core, int32_t me, int seconds) {
  int32_t customer = 0;
  within(
      [&] {
        ParticipantSet joined;
        core.getGroupsManager()->getMembers(kRoleGroup, joined);
        for (int32_t id : joined)
          if (id != me) customer = id;
        return customer != 0;
      },
      seconds);
  return customer;
}

bool awaitInitiator(CCoreSession& core, int32_t who, ZTResult& r, int seconds) {
  return within(
      [&] {
        ParticipantSet initiator;
        r = core.getGroupsManager()->getMembers(kInitiatorGroup, initiator);
        return !r.isError() && initiator.count(who) != 0;
      },
      seconds);
}

ZTResult authenticateTo(CCoreSession& core, int32_t me, int32_t customer, const ZTString& credential) {
  ZTContainer spec;
  ZTResult r = authenticateeSpec(me, customer, credential, spec);
  if (r.isError()) return r;
  within([&] {
    ParticipantSet authenticators;
    core.getGroupsManager()->getMembers(kAuthenticatorGroup, authenticators);
    return authenticators.count(customer) != 0;
  });
  for (int attempt = 0; attempt < 20; ++attempt) {
    r = core.getSessionManager()->authenticate(spec);
    if (!r.isError()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return r;
}

namespace {

// Retries `step` for a while: the session's own events (its keys, the groups) come in behind it.
template <class F>
ZTResult retried(F step) {
  ZTResult r = step();
  for (int attempt = 0; attempt < 20 && r.isError(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    r = step();
  }
  return r;
}

ZTResult authenticatorSpec(int32_t me, const ZTString& credential, ZTContainer& out) {
  ZTMemBlock salt, verifier;
  ZTResult r = AuthenticationManager::makeSaltAndVerifier(credential, salt, verifier);
  if (r.isError()) return r;
  CSecPolicySpec spec;
  r = baseSpec(me, spec);
  ZTContainer complex;
  complex.setMemBlock(u"Salt", salt);
  complex.setMemBlock(u"V", verifier);
  if (!r.isError()) r = spec.setComplexCredential(complex);
  if (!r.isError()) r = spec.setMaxAttemptsPerAuthenticatee(kAttemptsPerCustomer);
  if (!r.isError()) r = spec.serialize(out);
  return r;
}

}  // namespace

ZTResult serveAsInitiator(CCoreSession& core, int32_t me, int32_t customer, const ZTString& credential,
                          int seconds) {
  CSecPolicySpec initiator;
  ZTContainer keys, serving;
  ZTResult r = baseSpec(me, initiator);
  if (!r.isError()) r = initiator.serialize(keys);
  if (!r.isError()) r = authenticatorSpec(me, credential, serving);
  if (r.isError()) return r;
  const auto groups = core.getGroupsManager();
  // In the order the session confirms them: the keys, then the expert among the authenticated,
  // then among the authenticators, and only then serving.
  r = core.getSessionManager()->createKeys(keys);
  if (!r.isError()) r = retried([&] { return groups->addMember(kAuthenticatedGroup, me); });
  if (!r.isError() && !isMember(core, kAuthenticatedGroup, me)) r = ZTError::eTimeout;
  if (r.isError()) return r;
  return serveAsAuthenticator(core, me, customer, serving, seconds);
}

bool isMember(CCoreSession& core, int32_t group, int32_t who) {
  return within([&] {
    ParticipantSet ids;
    return !core.getGroupsManager()->getMembers(group, ids).isError() && ids.count(who) != 0;
  });
}

ZTResult serveAsAuthenticator(CCoreSession& core, int32_t me, int32_t customer, const ZTString& credential,
                              int seconds) {
  ZTContainer serving;
  const ZTResult r = authenticatorSpec(me, credential, serving);
  return r.isError() ? r : serveAsAuthenticator(core, me, customer, serving, seconds);
}

ZTResult serveAsAuthenticator(CCoreSession& core, int32_t me, int32_t customer, const ZTContainer& serving,
                              int seconds) {
  const auto groups = core.getGroupsManager();
  ZTResult r = retried([&] { return groups->addMember(kAuthenticatorGroup, me); });
  if (!r.isError() && !isMember(core, kAuthenticatorGroup, me)) r = ZTError::eTimeout;
  if (!r.isError()) r = retried([&] { return core.getSessionManager()->becomeAuthenticator(serving); });
  if (r.isError()) return r;
  const bool done = within(
      [&] {
        ParticipantSet finished;
        return !groups->getMembers(kAuthenticationDoneGroup, finished).isError() && finished.count(customer) != 0;
      },
      seconds);
  return done ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eTimeout);
}

std::string customerInfoText(const ZTContainer& info) {
  ZTString name;
  bool service = false;
  int64_t joined = 0;
  ZTContainer capabilities;
  std::vector<bool> enabled;
  info.getString(u"Name", name);
  info.getBool(u"RunningAsService", service);
  info.getInt64(u"JoinTimestamp", joined);
  info.getContainer(u"Capabilities", capabilities);
  capabilities.getBoolArray(u"Capabilities", enabled);
  return narrow(name.c_str()) + "|" + std::to_string(service) + "|" + std::to_string(joined) + "|" +
         (enabled.size() == 13 ? std::to_string(static_cast<int>(enabled[9])) : "none");
}

ZTResult requestScreenSharing(CCoreSession& core, int32_t me, int32_t customer) {
  ZTContainer record;
  ScreenSharingState::setRequester(record, me);
  ScreenSharingState::setPresenter(record, customer);
  ScreenSharingState::setState(record, kAskedByViewer);
  return core.getSettingsManager()->setGlobalValue(u"ScreenSharingState", record);
}

ZTResult requestLosslessSharing(CCoreSession& core) {
  ZTContainer value;
  value.setInt32(u"Value", kDefaultPerformancePreferences & ~kFullColour);
  return core.getSettingsManager()->setGlobalValue(u"PerformancePreferences", value);
}

std::string screenSharingText(CCoreSession& core) {
  ZTContainer sharing;
  int32_t state = 8, presenter = 0;
  core.getSettingsManager()->getGlobalValue(u"ScreenSharingState", sharing);
  sharing.getInt32(u"State", state);
  sharing.getInt32(u"Presenter", presenter);
  return std::to_string(state) + " " + std::to_string(presenter);
}

std::string awaitScreenSharingAnswer(const std::function<ZTResult()>& ask, const std::function<std::string()>& read,
                                     int seconds, ZTResult& r) {
  const auto open = [](const std::string& state) { return state.rfind("1 ", 0) == 0 || state.rfind("2 ", 0) == 0; };
  r = ZTError::eNoError;
  std::string state = read();
  for (int waited = 0; waited < seconds; waited += 2) {
    if (state.rfind("1 ", 0) != 0) {
      r = ask();
      if (r.isError()) return state;
    }
    if (within([&] { return !open(state = read()); }, std::min(2, seconds - waited))) break;
  }
  return state;
}

}  // namespace expert
