// The two ends of one SRP authentication conversation. SrpAuthServer (the authenticator's end)
// checks the authenticatee's proof against its credential store and, once the proof holds,
// hands over the session's security associations wrapped under the conversation keys and adds
// the peer to the authenticated (and perhaps the authenticator) group. SrpAuthClient (the
// authenticatee's end) proves its knowledge of the session secret and imports the associations.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "sessioncontrol/records/SecPolicy.h"

class ZTSrpDatabase;
class ZTSrpSession;

namespace e2esec {

class AuthTransportConnection;
class KeyManager;
class SecurityMessage;

// What takes a module's result: the conversation's authentication control.
class IAuthResultSink {
 public:
  virtual ~IAuthResultSink() = default;
  virtual ZTResult handleAuthResult(bool success, bool quit) = 0;
};

class AuthCommon {
 public:
  virtual ~AuthCommon();
  // `quitOnFailure` is the authenticator's: a failed proof is answered with ePleaseQuitSession.
  virtual ZTResult init(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                        const std::shared_ptr<AuthTransportConnection>& connection, const CSecPolicySpec& policy,
                        bool quitOnFailure) = 0;
  virtual ZTResult receiveMessage(const SecurityMessage& message) = 0;
  // Only the authenticatee's module opens the conversation.
  virtual ZTResult beginAuth() { return ZTError::eNoError; }

 protected:
  ZTResult initCommon(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                      const std::shared_ptr<AuthTransportConnection>& connection);
  ZTResult _error(const ZTResult& cause);
  ZTResult _errorQuit(const ZTResult& cause);
  // A reply whose "InResponseToPktId" is the received "AuthPktId".
  static ZTResult prepareReply(const SecurityMessage& received, SecurityMessage& reply);
  bool verified() const;
  ZTResult send(SecurityMessage& message);
  ZTResult addPeerToGroups(bool authenticated, bool authenticator);

  std::shared_ptr<AuthTransportConnection> _atc;
  std::shared_ptr<KeyManager> keyManager_;
  IAuthResultSink* _acc = nullptr;
};

class SrpAuthServer : public AuthCommon {
 public:
  ~SrpAuthServer() override;
  ZTResult init(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                const std::shared_ptr<AuthTransportConnection>& connection, const CSecPolicySpec& policy,
                bool quitOnFailure) override;
  ZTResult receiveMessage(const SecurityMessage& message) override;

 private:
  ZTResult readCredentials(const CSecPolicySpec& policy);
  ZTResult _receiveSrpBegin(const SecurityMessage& message, SecurityMessage& reply);
  ZTResult receiveSrpContinue_(const SecurityMessage& message, SecurityMessage& reply);
  ZTResult receiveSaRequest_(SecurityMessage& reply);
  ZTResult _receiveAddToAuthGrpRequest(SecurityMessage& reply);
  ZTResult _onVerifyFailed(SecurityMessage& reply);

  std::mutex lock_;
  std::shared_ptr<ZTSrpDatabase> _srpDatabase;
  bool quitOnFailure_ = false;
};

class SrpAuthClient : public AuthCommon {
 public:
  ~SrpAuthClient() override;
  ZTResult init(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                const std::shared_ptr<AuthTransportConnection>& connection, const CSecPolicySpec& policy,
                bool quitOnFailure) override;
  ZTResult receiveMessage(const SecurityMessage& message) override;
  ZTResult beginAuth() override;

 private:
  ZTResult _sendSrpBegin();
  ZTResult receiveSrpContinue_(const SecurityMessage& message, SecurityMessage& reply);
  ZTResult receiveSaReply_(const SecurityMessage& message, SecurityMessage& reply);

  ZTString identity_{u"Orvane Online"};
  ZTString password_{true};
  std::shared_ptr<ZTSrpSession> srp_;
};

}  // namespace e2esec
