// The Basic scheme: "Basic " and the Base64 of "user:password". Credentials come from the store
// only (Basic has no logon of its own); a challenge after they were sent means the proxy refused
// them.
#pragma once

#include <memory>

#include "net/auth/JAuthProviders.h"

namespace comm::dodiv {

class JBasicAuthSession : public JAuthSessionBase {
 public:
  using JAuthSessionBase::JAuthSessionBase;

  // Any challenge of the scheme; its quoted realm, or "unspecified realm".
  ZTResult parseChallenge(const ZTString& challenge) override;
  void continueHandshake(const ZTString& challenge) override;
  ZTString schemeName() const override { return u"Basic"; }
  ZTString realm() const override { return realm_; }

 protected:
  void useLogonCredentials() override { reportNoCredentials(); }
  void credentialsAvailable(const JCredentials& credentials) override;

 private:
  ZTString realm_;
};

class JBasicAuthFactory : public JAuthFactory {
 public:
  using JAuthFactory::JAuthFactory;
  ZTString schemeName() const override { return u"Basic"; }
  std::shared_ptr<JAuthSessionBase> createSession() override {
    return std::make_shared<JBasicAuthSession>(source_);
  }
};

class JBasicAuthProvider : public JAuthProvider {
 public:
  int32_t schemeId() const override { return 1; }
  uint32_t credentialMode() const override { return 2; }
  bool matches(const ZTString& challenge) const override;
  std::shared_ptr<JAuthFactory> createFactory(std::shared_ptr<JCredentialsSource> source, int32_t value) override {
    return std::make_shared<JBasicAuthFactory>(std::move(source), value);
  }
};

}  // namespace comm::dodiv
