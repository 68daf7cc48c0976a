#include "net/auth/JProviderAuthenticator.h"

#include "net/auth/JAuthChallenge.h"
#include "net/auth/JAuthenticationProvider.h"

namespace comm::dodiv {

JProviderAuthenticator::JProviderAuthenticator(std::shared_ptr<const JAuthenticationProvider> service,
                                               std::shared_ptr<JAuthProvider> provider, uint32_t kind,
                                               const ZTString& proxyAddress, const ZTString& challenge)
    : service_(std::move(service)),
      provider_(std::move(provider)),
      kind_(kind),
      proxyAddress_(proxyAddress),
      challenge_(challenge) {}

ZTString JProviderAuthenticator::schemeName() const { return authSchemeName(provider_->schemeId()); }

std::shared_ptr<JAuthSession> JProviderAuthenticator::newSession() {
  if (kind_ == 0 || !service_) return nullptr;
  JAuthFactoryRequest request;
  request.scheme = provider_->schemeId();
  request.kind = kind_;
  request.challenge = challenge_;
  std::shared_ptr<JAuthFactory> factory = service_->createFactory(request, proxyAddress_);
  std::shared_ptr<JAuthSessionBase> session = factory ? factory->createSession() : nullptr;
  if (!session) return nullptr;
  return std::make_shared<JAuthSessionAdapter>(std::move(factory), std::move(session));
}

void JAuthSessionAdapter::start(JScheduler& scheduler, JAuthSessionListener* listener, int32_t) {
  listener_ = listener;
  session_->setListener(this);
  const ZTResult begun = session_->begin(factory_->proxyAddress(), factory_->challenge());
  if (begun.isError()) {
    onHandshakeFailure(begun);
    return;
  }
  session_->requestCredentials(scheduler);
}

void JAuthSessionAdapter::challenge(const ZTString& value) { session_->continueHandshake(value); }

void JAuthSessionAdapter::cancel() {
  listener_ = nullptr;
  session_->cancelCredentialsRequest();
}

void JAuthSessionAdapter::onHandshakeFailure(const ZTResult& result) {
  if (listener_) listener_->onAuthFailed(result);
}

void JAuthSessionAdapter::onHandshakeNoCredentials() {
  if (listener_) listener_->onAuthAborted();
}

void JAuthSessionAdapter::onHandshakeSend(const ZTString& value) {
  if (listener_) listener_->onAuthToken(value);
}

void JAuthSessionAdapter::onHandshakeCredentialsTimeout() {
  if (listener_) listener_->onAuthFailed(ZTResult(ZTError::eTimeout, u"Proxy credentials timeout"));
}

}  // namespace comm::dodiv
