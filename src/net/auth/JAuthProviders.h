// The three levels of proxy authentication: a provider per scheme (kept by the Authentication
// Provider service), a factory the provider makes for one proxy and one challenge, and the
// sessions (JAuthSessionBase) the factory makes, one per handshake.
#pragma once

#include <cstdint>
#include <memory>

#include "net/auth/JAuthChallenge.h"
#include "net/auth/JAuthSessionBase.h"
#include "net/auth/JCredentials.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JAuthFactory {
 public:
  // `source`: the credentials store, or the logged-on user. `value` is read back by the connector.
  JAuthFactory(std::shared_ptr<JCredentialsSource> source, int32_t value)
      : source_(std::move(source)), value_(value) {}
  virtual ~JAuthFactory() = default;

  int32_t value() const { return value_; }
  // "Basic", "NTLM".
  virtual ZTString schemeName() const = 0;
  // The challenge begins with the scheme name, without regard to case.
  bool matches(const ZTString& challenge) const {
    const ZTString scheme = schemeName();
    return beginsNoCase(challenge, scheme.c_str());
  }
  // A session that begins with this factory's proxy and challenge.
  virtual std::shared_ptr<JAuthSessionBase> createSession() = 0;

  void setTarget(const ZTString& proxyAddress, const ZTString& challenge) {
    proxyAddress_ = proxyAddress;
    challenge_ = challenge;
  }
  // "%s : %hu" of the proxy.
  const ZTString& proxyAddress() const { return proxyAddress_; }
  const ZTString& challenge() const { return challenge_; }

 protected:
  std::shared_ptr<JCredentialsSource> source_;

 private:
  ZTString proxyAddress_;
  ZTString challenge_;
  int32_t value_;
};

class JAuthProvider {
 public:
  virtual ~JAuthProvider() = default;
  // JAuthScheme: 1 Basic, 2 NTLM.
  virtual int32_t schemeId() const = 0;
  // JAuthCredential bits: 1 the logged-on user's own logon, 2 stored or entered credentials.
  virtual uint32_t credentialMode() const = 0;
  // Whether a challenge is of this provider's scheme (its beginning, without regard to case).
  virtual bool matches(const ZTString& challenge) const = 0;
  virtual std::shared_ptr<JAuthFactory> createFactory(std::shared_ptr<JCredentialsSource> source, int32_t value) = 0;
};

}  // namespace comm::dodiv
