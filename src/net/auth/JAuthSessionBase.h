// One proxy-authentication handshake of one scheme. The session takes its credentials from its
// factory's source (the store at once from memory, or the logged-on user) and hands the values of
// the Proxy-Authorization header to its listener:
//
//   begin (challenge) -> request credentials -> credentials available -> send
//   -> continue (the proxy's next challenge) -> send ... until the connector stops calling,
//
// or ends through the listener's failure, no-credentials or time-out. A second challenge that
// says the credentials were refused drops them from the source and fails with 2006. On the
// connector's scheduler thread; the session never calls its listener after cancel.
#pragma once

#include <cstdint>
#include <memory>

#include "net/auth/JCredentials.h"
#include "net/sched/JScheduler.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

// What a session reports to the connector that runs it.
class JAuthHandshakeListener {
 public:
  virtual ~JAuthHandshakeListener() = default;
  virtual void onHandshakeFailure(const ZTResult& result) = 0;
  // Also for a challenge of another scheme than the session's.
  virtual void onHandshakeNoCredentials() = 0;
  // The next Proxy-Authorization value; a secure string.
  virtual void onHandshakeSend(const ZTString& value) = 0;
  virtual void onHandshakeCredentialsTimeout() = 0;
};

class JAuthSessionBase {
 public:
  explicit JAuthSessionBase(std::shared_ptr<JCredentialsSource> source);
  virtual ~JAuthSessionBase() = default;
  JAuthSessionBase(const JAuthSessionBase&) = delete;
  JAuthSessionBase& operator=(const JAuthSessionBase&) = delete;

  // Keeps the proxy's address text and parses a challenge of the session's scheme; 2025 "%s auth
  // not supported" for a challenge of another.
  ZTResult begin(const ZTString& proxyAddress, const ZTString& challenge);
  void setListener(JAuthHandshakeListener* listener) { listener_ = listener; }
  // Asks the source under the realm key, then the address key; the answer comes at once.
  void requestCredentials(JScheduler& scheduler);
  // The proxy's next challenge of this handshake.
  virtual void continueHandshake(const ZTString& challenge) = 0;
  void cancelCredentialsRequest();

  virtual ZTResult parseChallenge(const ZTString& challenge) = 0;
  virtual ZTString schemeName() const = 0;
  virtual ZTString realm() const = 0;

  // (scheme, realm) and (scheme, proxy address text).
  JCredentialsKey realmKey() const;
  JCredentialsKey addressKey() const;

 protected:
  // The source's answers, forwarded by the callback sub-object.
  virtual void useLogonCredentials() = 0;
  virtual void credentialsAvailable(const JCredentials& credentials) = 0;
  virtual void credentialsCancelled();
  virtual void credentialsFailed(const ZTResult& result);
  virtual void handleCredentialsTimeout();

  // Refused credentials: dropped from the source, then 2006 "Invalid user credentials for %s
  // authentication".
  void rejectCredentials();
  void reportFailure(const ZTResult& result);
  void reportNoCredentials();
  void reportSend(const ZTString& value);

  std::shared_ptr<JCredentialsSource> source_;
  ZTString proxyAddress_;
  JSchedulerRef scheduler_;

 private:
  class Callback : public JCredentialsCallback {
   public:
    explicit Callback(JAuthSessionBase& owner) : owner_(owner) {}
    void onUseLogonCredentials() override { owner_.useLogonCredentials(); }
    void onCredentialsAvailable(const JCredentials& credentials) override { owner_.credentialsAvailable(credentials); }
    void onCredentialsCancelled() override { owner_.credentialsCancelled(); }
    void onCredentialsFailed(const ZTResult& result) override { owner_.credentialsFailed(result); }
    void onCredentialsTimeout() override { owner_.handleCredentialsTimeout(); }

   private:
    JAuthSessionBase& owner_;
  };

  JAuthHandshakeListener* listener_ = nullptr;
  Callback callback_{*this};
};

}  // namespace comm::dodiv
