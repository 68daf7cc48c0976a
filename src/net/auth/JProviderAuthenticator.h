// The authenticators the HTTP exchanges run (JAuthenticator, JAuthSession) over the auth
// providers and their sessions: an authenticator answers for its provider's scheme; bound to a
// credential kind, a proxy and a challenge, each of its sessions is a handshake of a new factory's
// session, begun with that challenge (so that Basic and NTLM send their first value with the
// first request).
#pragma once

#include <cstdint>
#include <memory>

#include "net/auth/JAuthProviders.h"
#include "net/proxy/JAuthenticator.h"

namespace comm::dodiv {

class JAuthenticationProvider;

class JProviderAuthenticator : public JAuthenticator {
 public:
  // kind 0: not bound; such an authenticator answers challenges but makes no session.
  JProviderAuthenticator(std::shared_ptr<const JAuthenticationProvider> service, std::shared_ptr<JAuthProvider> provider,
                         uint32_t kind = 0, const ZTString& proxyAddress = ZTString(),
                         const ZTString& challenge = ZTString());

  int32_t schemeId() const override { return provider_->schemeId(); }
  ZTString schemeName() const override;
  int32_t servedStatus() const override { return 407; }
  uint32_t credentialKinds() const override { return provider_->credentialMode(); }
  bool canAnswer(const ZTString& challengeValue) const override { return provider_->matches(challengeValue); }
  std::shared_ptr<JAuthSession> newSession() override;

 private:
  std::shared_ptr<const JAuthenticationProvider> service_;
  std::shared_ptr<JAuthProvider> provider_;
  uint32_t kind_;
  ZTString proxyAddress_;
  ZTString challenge_;
};

// One exchange's session: the handshake's reports become the exchange's (send -> token, failure
// -> failed, no credentials -> aborted, a credentials time-out -> failed with 2024).
class JAuthSessionAdapter : public JAuthSession, private JAuthHandshakeListener {
 public:
  JAuthSessionAdapter(std::shared_ptr<JAuthFactory> factory, std::shared_ptr<JAuthSessionBase> session)
      : factory_(std::move(factory)), session_(std::move(session)) {}
  ~JAuthSessionAdapter() override { cancel(); }

  void start(JScheduler& scheduler, JAuthSessionListener* listener, int32_t remainingMs) override;
  void challenge(const ZTString& value) override;
  void cancel() override;

 private:
  void onHandshakeFailure(const ZTResult& result) override;
  void onHandshakeNoCredentials() override;
  void onHandshakeSend(const ZTString& value) override;
  void onHandshakeCredentialsTimeout() override;

  std::shared_ptr<JAuthFactory> factory_;
  std::shared_ptr<JAuthSessionBase> session_;
  JAuthSessionListener* listener_ = nullptr;
};

}  // namespace comm::dodiv
