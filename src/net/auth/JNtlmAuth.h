// The SSPI schemes: one security context per handshake, driven through the security package
// library. The first token goes out with the first request, the proxy's challenge token comes
// back with its 407, and the answer token goes out. The session uses the logged-on user's own
// credentials (a factory over the logged-on user) or explicit ones from the store.
//
// Every package failure reaches the listener as 4005 with its message, or as 2006 when the logon
// was refused; the session never throws.
#pragma once

#include <cstdint>
#include <memory>

#include "net/auth/JAuthProviders.h"
#include "net/auth/JSspiLibrary.h"

namespace comm::dodiv {

class JSspiAuthSession : public JAuthSessionBase {
 public:
  static constexpr uint32_t kTokenBytes = 1024;

  JSspiAuthSession(std::shared_ptr<JCredentialsSource> source, std::shared_ptr<JSspiLibrary> library)
      : JAuthSessionBase(std::move(source)), library_(std::move(library)) {}
  ~JSspiAuthSession() override;

  // Any challenge that begins with the scheme name.
  ZTResult parseChallenge(const ZTString&) override { return ZTError::eNoError; }
  void continueHandshake(const ZTString& challenge) override;
  virtual uint32_t contextRequirements() const = 0;
  virtual uint32_t dataRepresentation() const = 0;

 protected:
  void useLogonCredentials() override { startHandshake(nullptr); }
  void credentialsAvailable(const JCredentials& credentials) override;

 private:
  void startHandshake(const JSspiIdentity* identity);
  // The scheme name, a blank and the token in Base64.
  void sendToken(const ZTMemBlock& token);
  // The service the context is for: the proxy's host.
  ZTString target() const;
  void release();

  std::shared_ptr<JSspiLibrary> library_;
  void* credentials_ = nullptr;
  void* context_ = nullptr;
};

class JNtlmAuthSession : public JSspiAuthSession {
 public:
  using JSspiAuthSession::JSspiAuthSession;
  ZTString schemeName() const override { return u"NTLM"; }
  ZTString realm() const override { return ZTString(); }
  // Delegate, replay and sequence detect, confidentiality, DCE style, stream, integrity.
  uint32_t contextRequirements() const override { return 0x0001821D; }
  // SECURITY_NATIVE_DREP.
  uint32_t dataRepresentation() const override { return 16; }
};

class JNtlmAuthFactory : public JAuthFactory {
 public:
  JNtlmAuthFactory(std::shared_ptr<JCredentialsSource> source, int32_t value, std::shared_ptr<JSspiLibrary> library)
      : JAuthFactory(std::move(source), value), library_(std::move(library)) {}
  ZTString schemeName() const override { return u"NTLM"; }
  std::shared_ptr<JAuthSessionBase> createSession() override {
    return std::make_shared<JNtlmAuthSession>(source_, library_);
  }

 private:
  std::shared_ptr<JSspiLibrary> library_;
};

class JNtlmAuthProvider : public JAuthProvider {
 public:
  // `mode`: JAuthCredential bits (3 with the logged-on user's logon, else 2).
  JNtlmAuthProvider(std::shared_ptr<JSspiLibrary> library, uint32_t mode) : library_(std::move(library)), mode_(mode) {}
  int32_t schemeId() const override { return 2; }
  uint32_t credentialMode() const override { return mode_; }
  bool matches(const ZTString& challenge) const override { return beginsNoCase(challenge, u"NTLM"); }
  std::shared_ptr<JAuthFactory> createFactory(std::shared_ptr<JCredentialsSource> source, int32_t value) override {
    return std::make_shared<JNtlmAuthFactory>(std::move(source), value, library_);
  }

 private:
  std::shared_ptr<JSspiLibrary> library_;
  uint32_t mode_;
};

}  // namespace comm::dodiv
