#include "net/auth/JAuthResolveConnector.h"

#include "net/auth/JAuthChallenge.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

// What the supported-auth line shows of one challenge's scheme at most.
constexpr int32_t kLoggedSchemeUnits = 64;

}  // namespace

JAuthResolveConnector::JAuthResolveConnector(const JConnectCore& core, JAuthResolveListener* listener)
    : core_(core), listener_(listener) {}

JAuthResolveConnector::~JAuthResolveConnector() {
  listener_ = nullptr;
  sequence_.setOwner(nullptr);
  sequence_.cancel();
}

void JAuthResolveConnector::setProxy(uint32_t address, uint16_t port,
                                     std::shared_ptr<const std::vector<ZTString>> challenges) {
  proxyAddress_ = address;
  proxyPort_ = port;
  challenges_ = std::move(challenges);
}

void JAuthResolveConnector::setSpec(std::shared_ptr<ConnSpec> spec, uint32_t target, std::shared_ptr<bool> verified) {
  spec_ = std::move(spec);
  target_ = target;
  verified_ = std::move(verified);
}

ZTString JAuthResolveConnector::proxyText() const { return addressAndPortText(proxyAddress_, proxyPort_); }

ZTString JAuthResolveConnector::offeredSchemes() const {
  ZTString list;
  if (challenges_) {
    for (const ZTString& challenge : *challenges_) {
      const ZTString scheme = challengeScheme(challenge, kLoggedSchemeUnits);
      if (scheme.empty()) continue;
      if (!list.empty()) list += u", ";
      list += scheme;
    }
  }
  return list.empty() ? ZTString(u"(none)") : list;
}

void JAuthResolveConnector::start(JScheduler& scheduler, int32_t timeoutMs) {
  connection_.reset();
  const ZTString proxy = proxyText();
  const ZTString offered = offeredSchemes();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JAuthResolveConnector: proxy %s supports auth: %s", proxy.c_str(),
        offered.c_str());
  sequence_.clearStages();
  stages_.clear();
  buildStages(core_.authServices());
  sequence_.start(scheduler, timeoutMs);
}

void JAuthResolveConnector::buildStages(const std::shared_ptr<JAuthServices>& services) {
  if (!services || !challenges_) return;
  for (Pass pass : {Pass::eStored, Pass::eLogon, Pass::ePrompt}) addPass(services, pass);
}

void JAuthResolveConnector::addPass(const std::shared_ptr<JAuthServices>& services, Pass pass) {
  const uint32_t kind = pass == Pass::eLogon ? JAuthCredential::eLogon : JAuthCredential::eUser;
  const ZTString proxy = proxyText();
  const ZTString address = storedProxyText(ipToString(proxyAddress_), proxyPort_);
  for (const std::shared_ptr<JAuthenticator>& authenticator : services->authenticators()) {
    if ((authenticator->credentialKinds() & kind) == 0) continue;
    const ZTString scheme = authenticator->schemeName();
    for (const ZTString& challenge : *challenges_) {
      if (!authenticator->canAnswer(challenge)) continue;
      JSpecAuthChoice choice;
      choice.scheme = authenticator->schemeId();
      choice.kind = kind;
      choice.challenge = challenge;
      choice.realmKey = {scheme, extractRealm(challenge)};
      choice.addressKey = {scheme, address};
      choice.prompt = pass == Pass::ePrompt;
      if (pass == Pass::eStored && !services->hasCredentials(choice.realmKey, choice.addressKey)) continue;
      const char16_t* mark = pass == Pass::eStored ? u"[present]" : pass == Pass::ePrompt ? u"[prompt]" : u"";
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"JAuthResolveConnector: add auth stage: proxy=%s, auth=%s, cred=%s%s",
            proxy.c_str(), scheme.c_str(), credentialKindName(kind), mark);
      auto stage = std::make_shared<JSpecAuthStage>(core_, services, spec_, target_, verified_, std::move(choice),
                                                    static_cast<JAuthConnectionSink*>(this));
      stages_.push_back(stage);
      sequence_.addStage(stage);
    }
  }
}

void JAuthResolveConnector::cancel() { sequence_.cancel(); }

void JAuthResolveConnector::onSequenceFailed(const ZTResult& result) {
  if (!listener_) return;
  if (result.getCode() == ZTError::eNoError) {
    listener_->onAuthResolveConnected(*this, connection_);
    return;
  }
  ZTResult failure = result;
  failure.appendMessage(u"Authentication discovery failed, code=%d", static_cast<int32_t>(result.getCode()));
  failure.setCode(ZTNetworkError::eAuthError);
  listener_->onAuthResolveFailed(*this, failure);
}

void JAuthResolveConnector::onSequenceSucceeded() {
  if (listener_) listener_->onAuthResolveFailed(*this, ZTResult(ZTNetworkError::eAuthError, u"All authenticators failed"));
}

void JAuthResolveConnector::onSequenceTimedOut() {
  if (listener_) listener_->onAuthResolveTimedOut(*this);
}

}  // namespace comm::dodiv
