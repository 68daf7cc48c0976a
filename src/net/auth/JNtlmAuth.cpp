#include "net/auth/JNtlmAuth.h"

#include "net/auth/JAuthChallenge.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kWhiteSpace = u" \t\r\n";
// What a mismatch log shows of the proxy's challenge at most.
constexpr int32_t kLoggedSchemeUnits = 64;

bool isWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

JSspiAuthSession::~JSspiAuthSession() { release(); }

void JSspiAuthSession::release() {
  if (!library_) return;
  if (context_) library_->deleteSecurityContext(context_);
  if (credentials_) library_->freeCredentialsHandle(credentials_);
}

ZTString JSspiAuthSession::target() const {
  const int32_t separator = proxyAddress_.find(u" : ");
  ZTString target = u"HTTP@";
  target += separator < 0 ? proxyAddress_ : proxyAddress_.left(separator);
  return target;
}

void JSspiAuthSession::credentialsAvailable(const JCredentials& credentials) {
  // The record's copies are secure strings: wiped when it goes at the end of this call.
  JSspiIdentity identity;
  identity.domain = credentials.domain;
  identity.user = credentials.userName;
  identity.password = credentials.password;
  identity.domain.setSecure(true);
  identity.user.setSecure(true);
  identity.password.setSecure(true);
  startHandshake(&identity);
}

void JSspiAuthSession::startHandshake(const JSspiIdentity* identity) {
  const ZTString scheme = schemeName();
  release();
  int32_t status =
      library_ ? library_->acquireCredentialsHandle(scheme, identity, credentials_) : JSspiStatus::ePackageNotFound;
  if (status != JSspiStatus::eOk) {
    reportFailure(
        ZTResult(ZTNetworkError::eAuthError, u"Failed to acquire SSPI credentials for %s authentication", scheme.c_str()));
    return;
  }
  ZTMemBlock token;
  status = library_->initializeSecurityContext(credentials_, context_, scheme, target(), contextRequirements(), nullptr,
                                               token, kTokenBytes);
  if (status != JSspiStatus::eContinueNeeded) {
    reportFailure(ZTResult(ZTNetworkError::eAuthError,
                           u"Unexpected error initializing the security context for %s authentication, errno=%ld",
                           scheme.c_str(), status));
    return;
  }
  sendToken(token);
}

void JSspiAuthSession::sendToken(const ZTMemBlock& token) {
  ZTString encoded;
  if (token.size() == 0 || ZTBase64::encode(encoded, token.data(), token.data() + token.size()).isError()) {
    reportFailure(ZTResult(ZTNetworkError::eAuthError, u"Failed to base64-encode authentication response"));
    return;
  }
  ZTString value = schemeName();
  value += u" ";
  value += encoded;
  reportSend(value);
}

void JSspiAuthSession::continueHandshake(const ZTString& challenge) {
  const ZTString scheme = schemeName();
  const int32_t length = scheme.length();
  if (!beginsNoCase(challenge, scheme.c_str()) ||
      (challenge.length() > length && !isWhiteSpace(challenge.charAt(length)))) {
    const ZTString received = challengeScheme(challenge, kLoggedSchemeUnits);
    ztLog(ZTLogLevel::eError, nullptr, nullptr,
          u"Mismatch between auth factory and auth session schemes: expected=\"%s\" received=\"%s\"", scheme.c_str(),
          received.c_str());
    reportNoCredentials();
    return;
  }
  ZTString rest = challenge.substr(length);
  rest.trim(kWhiteSpace);
  if (rest.empty()) {
    rejectCredentials();
    return;
  }
  ZTMemBlock input;
  if (!decodeAuthToken(rest, input)) {
    reportFailure(ZTResult(ZTNetworkError::eAuthError, u"Failed to base64-decode the authentication challenge"));
    return;
  }
  ZTMemBlock token;
  const int32_t status = library_ ? library_->initializeSecurityContext(credentials_, context_, scheme, target(),
                                                                        contextRequirements(), &input, token, kTokenBytes)
                                  : JSspiStatus::ePackageNotFound;
  if (status == JSspiStatus::eOk || status == JSspiStatus::eContinueNeeded) {
    sendToken(token);
  } else if (status == JSspiStatus::eLogonDenied) {
    rejectCredentials();
  } else {
    reportFailure(ZTResult(ZTNetworkError::eAuthError,
                           u"Unexpected error updating the security context for %s authentication, errno=%ld",
                           scheme.c_str(), status));
  }
}

}  // namespace comm::dodiv
