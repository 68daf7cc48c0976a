// Proxy and server authentication as the HTTP exchanges of the network layer see it: an
// authenticator answers for one scheme and one status (407 from a proxy, 401 from a server) and
// makes one session per exchange, which turns challenges into the header values to send. The
// schemes themselves (Basic, NTLM) are built on this interface. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JScheduler;

class JAuthSessionListener {
 public:
  virtual ~JAuthSessionListener() = default;
  // The header value to send ("Basic ...", "NTLM ...").
  virtual void onAuthToken(const ZTString& token) = 0;
  virtual void onAuthFailed(const ZTResult& result) = 0;
  virtual void onAuthAborted() = 0;
  virtual void onAuthFinished() = 0;
};

class JAuthSession {
 public:
  virtual ~JAuthSession() = default;
  // May produce a first token (onAuthToken) before any challenge, as NTLM does; or nothing. A
  // first token comes from within start: an exchange whose session answered nothing by then sends
  // its request without one.
  virtual void start(JScheduler& scheduler, JAuthSessionListener* listener, int32_t remainingMs) = 0;
  // The accepted challenge value of a 401/407 response; answers through the listener.
  virtual void challenge(const ZTString& value) = 0;
  virtual void cancel() = 0;
};

namespace JAuthScheme {
inline constexpr int32_t eBasic = 1;
inline constexpr int32_t eNtlm = 2;
}  // namespace JAuthScheme

namespace JAuthCredential {
inline constexpr uint32_t eLogon = 1;
inline constexpr uint32_t eUser = 2;
}  // namespace JAuthCredential

class JAuthenticator {
 public:
  virtual ~JAuthenticator() = default;
  // JAuthScheme: 1 Basic, 2 NTLM.
  virtual int32_t schemeId() const = 0;
  // "Basic", "NTLM".
  virtual ZTString schemeName() const = 0;
  // 407 (proxy) or 401 (server).
  virtual int32_t servedStatus() const = 0;
  // JAuthCredential bits: 1 logon, 2 user.
  virtual uint32_t credentialKinds() const = 0;
  virtual bool canAnswer(const ZTString& challengeValue) const = 0;
  virtual std::shared_ptr<JAuthSession> newSession() = 0;
};

}  // namespace comm::dodiv
