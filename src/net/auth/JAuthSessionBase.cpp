#include "net/auth/JAuthSessionBase.h"

#include "net/auth/JAuthChallenge.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JAuthSessionBase::JAuthSessionBase(std::shared_ptr<JCredentialsSource> source) : source_(std::move(source)) {}

ZTResult JAuthSessionBase::begin(const ZTString& proxyAddress, const ZTString& challenge) {
  proxyAddress_ = proxyAddress;
  const ZTString scheme = schemeName();
  if (!beginsNoCase(challenge, scheme.c_str()))
    return ZTResult(ZTError::eBadProtocol, u"%s auth not supported", scheme.c_str());
  return parseChallenge(challenge);
}

JCredentialsKey JAuthSessionBase::realmKey() const { return {schemeName(), realm()}; }

JCredentialsKey JAuthSessionBase::addressKey() const { return {schemeName(), proxyAddress_}; }

void JAuthSessionBase::requestCredentials(JScheduler& scheduler) {
  scheduler_.bind(scheduler);
  if (!source_) {
    reportFailure(ZTResult(ZTError::eNotFound, u"No credentials"));
    return;
  }
  source_->getCredentials(realmKey(), addressKey(), &callback_);
}

void JAuthSessionBase::cancelCredentialsRequest() {
  listener_ = nullptr;
  JScheduler* scheduler = scheduler_.get();
  if (source_ && scheduler) source_->cancelRequest(realmKey(), addressKey(), *scheduler, &callback_);
}

void JAuthSessionBase::credentialsCancelled() { reportNoCredentials(); }

void JAuthSessionBase::credentialsFailed(const ZTResult& result) { reportFailure(result); }

void JAuthSessionBase::handleCredentialsTimeout() {
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s: unexpected credentials timeout",
        u"comm::dodiv::JAuthSessionBase::handleCredentialsTimeout");
  if (listener_) listener_->onHandshakeCredentialsTimeout();
}

void JAuthSessionBase::rejectCredentials() {
  if (source_) source_->removeCredentials(realmKey(), addressKey());
  const ZTString scheme = schemeName();
  reportFailure(ZTResult(ZTError::eNoAccess, u"Invalid user credentials for %s authentication", scheme.c_str()));
}

void JAuthSessionBase::reportFailure(const ZTResult& result) {
  if (listener_) listener_->onHandshakeFailure(result);
}

void JAuthSessionBase::reportNoCredentials() {
  if (listener_) listener_->onHandshakeNoCredentials();
}

void JAuthSessionBase::reportSend(const ZTString& value) {
  if (listener_) listener_->onHandshakeSend(value);
}

}  // namespace comm::dodiv
