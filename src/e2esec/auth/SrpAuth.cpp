/*
 * Runs both ends of an SRP password exchange between two participants and passes on the security
 * associations once it succeeds. The client's begin message is answered with a continue message,
 * the client replies with its proof, and the server's last continue message lets the client check
 * the server and carries the associations. Both ends keep the SRP session, the derived keys and
 * the verified mark in the connection's conversation, and later association and group requests
 * depend on them. Outcomes are reported to the result sink. init has to succeed before beginAuth
 * or receiveMessage is called.
 */
#include "e2esec/auth/SrpAuth.h"

#include "crypto/primitives/ZTRng.h"
#include "crypto/srp/ZTSrpDatabase.h"
#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "crypto/srp/ZTSrpV1V0Client.h"
#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/AuthSession.h"
#include "e2esec/auth/GrpUtil.h"
#include "e2esec/auth/MSA.h"
#include "e2esec/auth/MWCPolicyModule.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/messages/SecurityMessage.h"
#include "e2esec/transport/AuthTransport.h"
#include "e2esec/transport/AuthTransportConnection.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace e2esec {
namespace {

constexpr const char16_t* srpTag = u"*#";
constexpr uint32_t kSaltBytes = 16;

template <typename... Args>
void srpLog(int32_t level, const char16_t* format, Args... args) {
  ztLog(level, srpTag, kLogCategory, format, args...);
}

// Marks the converted copy as secure too; both ends pass their password through here on its way
// into the SRP code.
ZTUTF8String utf8Secure(const ZTString& text) {
  ZTUTF8String out(text);
  out.setSecure(true);
  return out;
}

}  // namespace

AuthCommon::~AuthCommon() { srpLog(ZTLogLevel::eDebug, u"*# e2esecurity AuthCommon::~CAuthCommon"); }

ZTResult AuthCommon::initCommon(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                                const std::shared_ptr<AuthTransportConnection>& connection) {
  // All three are checked before the first is stored, so a refused call changes nothing.
  if (!acc || !keyManager || !connection) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  _acc = acc;
  keyManager_ = keyManager;
  _atc = connection;
  return ZTError::eNoError;
}

// Reports a failed authentication to the sink and returns eSomeError whatever the cause was; the
// cause itself only reaches the log. Callers may therefore pass a success or status result, for
// instance when a step ended in an unexpected state: nothing is logged for it, but the caller
// still gets an error.
ZTResult AuthCommon::_error(const ZTResult& cause) {
  if (cause.isError()) ztLogResultAt(ZTLogLevel::eError, cause, ZT_HERE);
  if (!_acc) {
    srpLog(ZTLogLevel::eError, u"*# e2esecurity AuthCommon::error _acc is NULL");
  } else {
    srpLog(ZTLogLevel::eDebug, u"AuthCommon::_error: sending false result for current auth module");
    _acc->handleAuthResult(false, false);
  }
  return ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

// Works like _error, except that the second argument to the sink is true, which asks for the
// session to be quit as well.
ZTResult AuthCommon::_errorQuit(const ZTResult& cause) {
  if (cause.isError()) ztLogResultAt(ZTLogLevel::eError, cause, ZT_HERE);
  if (!_acc) {
    srpLog(ZTLogLevel::eError, u"*# e2esecurity AuthCommon::error _acc is NULL");
  } else {
    srpLog(ZTLogLevel::eDebug,
          u"AuthCommon::_error: sending false result for current auth module; signaling session quit");
    _acc->handleAuthResult(false, true);
  }
  return ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

// Links the reply to the packet it answers: a message with packet id 12 gets a reply whose
// in-response-to id is 12. The type and the message's own in-response-to id are read only so that
// a message on which either read fails is refused; their values are dropped, which is why the
// receivers read the type again.
ZTResult AuthCommon::prepareReply(const SecurityMessage& received, SecurityMessage& reply) {
  int32_t type = 0, packetId = 0, inResponseTo = 0;
  ZTResult r = received.getSecMsgType(type);
  if (!r.isError()) r = received.getAuthPktId(packetId);
  if (!r.isError()) r = received.getInResponseToPktId(inResponseTo);
  if (!r.isError()) r = reply.setInResponseToPktId(packetId);
  return E2E_LOCATED(r);
}

bool AuthCommon::verified() const { return _atc && _atc->getConversation().isVerified(); }

// The conversation is touched only after a successful send; a failed one leaves it as it was.
ZTResult AuthCommon::send(SecurityMessage& message) {
  const ZTResult r = _atc->sendMessage(message);
  if (!r.isError()) _atc->getConversation().touch();
  return E2E_LOCATED(r);
}

// Fails only when a helper is unavailable. A group that cannot be changed is logged and the result
// stays a success, so the authentication itself still stands.
ZTResult AuthCommon::addPeerToGroups(bool authenticated, bool authenticator) {
  const std::shared_ptr<MSA>& msa = _atc->getSessionAdaptor();
  const std::shared_ptr<GrpUtil> groups = msa ? msa->getGrpUtil() : nullptr;
  AuthTransport* transport = _atc->getTransport();
  const std::shared_ptr<IPolicyModule> policy = transport ? transport->getPolicyModule() : nullptr;
  if (!groups || !policy) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const int32_t peer = _atc->getPeerPartId();
  // Done before the policy is asked, because the policy counts tracked participants outside this
  // group as waiting, and this peer should no longer be one of them.
  if (authenticated && groups->addMember(peer, kGroupAuthenticated).isError())
    srpLog(ZTLogLevel::eError,
          u"*# e2eSecurity AuthServer::receiveSrpContinue_() - Problem adding authenticated participant to AtdG");
  if (authenticator) {
    bool promote = false;
    // The result can be ignored because the policy leaves `promote` false on errors, which means
    // no promotion.
    policy->shouldMakeAuthenticator(static_cast<int32_t>(transport->connectionCount()), peer, promote);
    if (promote && groups->addMember(peer, kGroupAuthenticators).isError())
      srpLog(ZTLogLevel::eError,
            u"*# e2eSecurity AuthServer::receiveSrpContinue_() - Problem adding participant to AtrG");
  }
  return ZTError::eNoError;
}

SrpAuthServer::~SrpAuthServer() { srpLog(ZTLogLevel::eDebug, u"*# e2esecurity SrpAuthServer::~SrpAuthServer"); }

ZTResult SrpAuthServer::init(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                             const std::shared_ptr<AuthTransportConnection>& connection, const CSecPolicySpec& policy,
                             bool quitOnFailure) {
  quitOnFailure_ = quitOnFailure;
  ZTResult r = initCommon(acc, keyManager, connection);
  if (r.isError()) return r;
  return readCredentials(policy);
}

// Fills the SRP database with a salt and a verifier. A complex credential brings both ready-made
// and wins when the policy has both kinds; a simple one is a password, from which they are
// computed here. With neither, init fails with eBadParameter.
ZTResult SrpAuthServer::readCredentials(const CSecPolicySpec& policy) {
  ZTMemBlock salt, verifier;
  salt.setSecure(true);
  verifier.setSecure(true);
  ZTContainer complex;
  ZTString simple(true);
  if (!policy.getComplexCredential(complex).isError()) {
    srpLog(ZTLogLevel::eDebug, u"*# e2esecurity %s using complex credential", u"SrpAuthServer::init()");
    ZTResult r = complex.getMemBlock(u"Salt", salt);
    if (!r.isError()) r = complex.getMemBlock(u"V", verifier);
    if (r.isError()) return E2E_LOCATED(r);
  } else if (!policy.getSimpleCredential(simple).isError()) {
    srpLog(ZTLogLevel::eDebug, u"*# e2esecurity %s using simple credential", u"SrpAuthServer::init()");
    std::shared_ptr<ZTRng> rng;
    ZTResult r = ZTRng::create(rng);
    ZTMemWriter saltWriter(&salt);
    // The salt is drawn anew at each init, so the same password gives a different verifier each
    // time. It has to be complete before the verifier is computed, since the verifier depends on
    // it and the two are stored as a pair.
    if (!r.isError()) r = rng->getBytes(kSaltBytes, saltWriter);
    ZTBigInt::Ptr v;
    if (!r.isError()) {
      ZTMemReader saltReader(&salt);
      r = ZTSrpV0Server::computeVerifier(saltReader, utf8Secure(simple), v);
    }
    ZTMemWriter verifierWriter(&verifier);
    if (!r.isError()) r = v->toBytes(verifierWriter);
    if (r.isError()) return E2E_LOCATED(r);
  } else {
    return ZTResult(ZTError::eBadParameter, u"*# e2esecurity %s casp didn't contain simple or complex credential!",
                    u"SrpAuthServer::init()");
  }
  // An error and an empty database are both reported as eNoMemory.
  if (ZTSrpDatabase::create(salt, verifier, _srpDatabase).isError() || !_srpDatabase)
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult SrpAuthServer::receiveMessage(const SecurityMessage& message) {
  // Held until the message is fully handled, including the send and the call to the sink. The
  // mutex is not recursive, so the sink must not call receiveMessage on the same object from
  // within handleAuthResult.
  std::lock_guard<std::mutex> lock(lock_);
  srpLog(ZTLogLevel::eDebug, u"*# SrpAuthServer::receiveMessage ->");
  srpLog(ZTLogLevel::eDebug, u"*# SrpAuthServer::receiveMessage: decoding security message");
  SecurityMessage reply;
  int32_t type = 0;
  ZTResult r = prepareReply(message, reply);
  if (!r.isError()) r = message.getSecMsgType(type);
  if (r.isError()) {
    srpLog(ZTLogLevel::eError, u"*# e2esecurity AuthServer error %s", r.getMessage() ? r.getMessage() : u"");
    return _error(r);
  }
  const int32_t peer = _atc->getPeerPartId();
  switch (type) {
    case eSrpBegin:
      srpLog(ZTLogLevel::eDebug, u"*# e2eSecurity AuthServer::receivePacket_() - Recd auth request from PartId=<%d>", peer);
      return _receiveSrpBegin(message, reply);
    case eSrpContinue:
      srpLog(ZTLogLevel::eDebug, u"*# e2eSecurity AuthServer::receivePacket_() - Recd eSrpContinue from PartId=<%d>", peer);
      return receiveSrpContinue_(message, reply);
    case eSaRequest:
      srpLog(ZTLogLevel::eDebug, u"*# e2eSecurity AuthServer::receivePacket_() - Recd eSaRequest from PartId=<%d>", peer);
      return receiveSaRequest_(reply);
    case eAddToAuthGrpRequest:
      srpLog(ZTLogLevel::eDebug,
            u"*# e2eSecurity AuthServer::receivePacket_() - Recd eAddToAuthGrpRequest from PartId=<%d>", peer);
      return _receiveAddToAuthGrpRequest(reply);
    // These types only travel towards the client. Receiving one here counts as a failed
    // authentication, as does an unknown type.
    case eSaReply:
    case eSrpVerifyFailed:
    case eAddToAuthGrpReply:
      srpLog(ZTLogLevel::eWarning, u"*# e2eSecurity AuthServer::receivePacket_() - Authenticator got illegal msg=<%d>", type);
      return _error(ztErrorAt(ZTError::eUnexpected, ZT_HERE));
    default:
      srpLog(ZTLogLevel::eWarning, u"*# e2eSecurity AuthServer::receivePacket_() - Unknown msg");
      return _error(ztErrorAt(ZTError::eUnexpected, ZT_HERE));
  }
}

// Starts a new SRP session for each begin message and answers with the server's first data. The
// conversation gets the new session in place of an earlier one, so a client that begins again
// starts from scratch.
ZTResult SrpAuthServer::_receiveSrpBegin(const SecurityMessage& message, SecurityMessage& reply) {
  srpLog(ZTLogLevel::eDebug, u" *# SrpAuthServer::_receiveSrpBegin");
  if (!_atc) return _error(ZTResult(ZTError::eBadState, u"Parameter check \"%s\" failed at %s.", u"_atc != 0", u"SrpAuth"));
  if (!_srpDatabase)
    return _error(ZTResult(ZTError::eBadState, u"Parameter check \"%s\" failed at %s.", u"_srpDatabase != 0", u"SrpAuth"));
  std::shared_ptr<ZTSrpSession> srp;
  ZTResult r = ZTSrpV0Server::createSession(_srpDatabase, srp, false);
  if (r.isError() || !srp) return _error(r);
  auto session = std::make_shared<AuthSession>(srp);
  r = session->step(message, reply);
  // After the first step the server still has to see the client's proof, so needing data is the
  // one good outcome. Even a plain success is turned into a failure here.
  if (r.getCode() != ZTStatus::eNeedData) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity AuthServer::receiveSrpBegin_() - No SRP message to be sent for PId=<%d>",
          _atc->getPeerPartId());
    return _error(r);
  }
  // Stored before the reply is sent, because the client's proof can arrive right after it and
  // receiveSrpContinue_ looks the session up here.
  _atc->getConversation().setAuthSession(session);
  r = reply.setSecMsgType(eSrpContinue);
  if (!r.isError()) r = send(reply);
  if (r.isError()) return _error(r);
  return ZTError::eNoError;
}

// Checks the client's proof and, if it holds, opens the connection: keys are derived, the
// conversation is marked verified, the associations go into the reply and the peer joins its
// groups. Without a session from an earlier begin message it fails with eBadState.
ZTResult SrpAuthServer::receiveSrpContinue_(const SecurityMessage& message, SecurityMessage& reply) {
  AuthConversation& conversation = _atc->getConversation();
  const std::shared_ptr<AuthSession>& session = conversation.getAuthSession();
  if (!session) return _error(ztErrorAt(ZTError::eBadState, ZT_HERE));
  ZTResult r = session->step(message, reply);
  // Tested ahead of the general error case, because a wrong proof is the one failure here that the
  // peer is told about; the others only reach the sink and the caller.
  if (r.getCode() == ZTSecurityError::eAuthFailed) return _onVerifyFailed(reply);
  // Only a checked proof (the step's success) opens the security associations; a step that
  // still wants data has not seen a valid M1.
  if (r.isError() || r.getCode() != ZTError::eNoError) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity AuthServer::receiveSrpContinue_() - Error continuing auth for PId=<%d>",
          _atc->getPeerPartId());
    // A step that still needs data is a status and not an error, so it is replaced by eUnexpected
    // to give the log a real cause.
    return _error(r.isError() ? r : ztErrorAt(ZTError::eUnexpected, ZT_HERE));
  }
  // The keys have to exist before exportSAs, which takes both of them.
  r = conversation.deriveKeys();
  if (r.isError()) return _error(r);
  conversation.markVerified();
  r = reply.setSecMsgType(eSrpContinue);
  if (!r.isError()) r = keyManager_->exportSAs(*conversation.getEncryptKey(), *conversation.getIntegrityKey(), reply);
  // Both choices come from flags the client set in its proof message.
  if (!r.isError()) r = addPeerToGroups(message.getAddToAtdG(), message.getAuthVol());
  if (r.isError()) return _error(r);
  // The sink hears of the success before the last reply leaves. If that send fails, the error is
  // only returned, so the sink does not get a second, contradicting result.
  _acc->handleAuthResult(true, false);
  r = send(reply);
  return E2E_LOCATED(r);
}

// Answers in a new message, so nothing the failed step may have put into `reply` goes out; only
// the in-response-to id set by prepareReply is carried over.
ZTResult SrpAuthServer::_onVerifyFailed(SecurityMessage& reply) {
  srpLog(ZTLogLevel::eError, u"AuthServer::_onVerifyFailed");
  SecurityMessage answer;
  int32_t inResponseTo = 0;
  reply.getInResponseToPktId(inResponseTo);
  // The failure is counted before the answer leaves, so that the peer's next attempt sees it.
  const ZTResult failed = _error(ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE));
  ZTResult r = answer.setInResponseToPktId(inResponseTo);
  // The client reacts differently to the two: eSrpVerifyFailed is reported as a plain failure,
  // ePleaseQuitSession also asks its sink to quit the session.
  if (!r.isError()) r = answer.setSecMsgType(quitOnFailure_ ? ePleaseQuitSession : eSrpVerifyFailed);
  if (!r.isError()) r = send(answer);
  ztLogIfError(ZTLogLevel::eError, r, ZT_HERE);
  // The caller gets the authentication failure even when the answer was sent without trouble; a
  // send error is only logged.
  return failed;
}

// Hands the associations out again to a peer that has already proved itself, with the keys kept in
// the conversation. A request before that is refused with eUnexpected and not reported to the
// sink, so it does not count as a failed attempt.
ZTResult SrpAuthServer::receiveSaRequest_(SecurityMessage& reply) {
  if (!verified()) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity AM::receiveSaRequest_() - Verification not complete for PId=<%d>",
          _atc->getPeerPartId());
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  AuthConversation& conversation = _atc->getConversation();
  ZTResult r = keyManager_->exportSAs(*conversation.getEncryptKey(), *conversation.getIntegrityKey(), reply);
  if (!r.isError()) r = reply.setSecMsgType(eSaReply);
  if (!r.isError()) r = send(reply);
  return r.isError() ? _error(r) : r;
}

// Puts a verified peer into the authenticated group and, if the policy agrees, among the
// authenticators. The sink is told after the send here, so a failed send gives one false result
// and no true one before it.
ZTResult SrpAuthServer::_receiveAddToAuthGrpRequest(SecurityMessage& reply) {
  if (!verified()) {
    srpLog(ZTLogLevel::eError,
          u"*# e2eSecurity AuthCommon::_receiveAddToAuthGrpRequest() - Verification not complete for PId=<%d>",
          _atc->getPeerPartId());
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  ZTResult r = addPeerToGroups(true, true);
  if (!r.isError()) r = reply.setSecMsgType(eAddToAuthGrpReply);
  if (!r.isError()) r = send(reply);
  if (r.isError()) return _error(r);
  _acc->handleAuthResult(true, false);
  return r;
}

SrpAuthClient::~SrpAuthClient() { srpLog(ZTLogLevel::eDebug, u"SrpAuthClient::~SrpAuthClient"); }

// The client works from the simple credential alone, and init fails if that cannot be read. The
// last parameter, which the server uses to choose its failure answer, is ignored.
ZTResult SrpAuthClient::init(IAuthResultSink* acc, const std::shared_ptr<KeyManager>& keyManager,
                             const std::shared_ptr<AuthTransportConnection>& connection, const CSecPolicySpec& policy,
                             bool) {
  if (!acc) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = initCommon(acc, keyManager, connection);
  if (r.isError()) return r;
  return E2E_LOCATED(policy.getSimpleCredential(password_));
}

ZTResult SrpAuthClient::beginAuth() {
  srpLog(ZTLogLevel::eDebug, u"*# SrpAuthClient::beginAuth: invoking _sendSrpBegin()");
  return _sendSrpBegin();
}

// Creates the SRP client and lets it take its first step on an empty container, since there is no
// server data yet. That step has to end in eNeedData, because the server's answer is still to
// come; any other outcome is a failure.
ZTResult SrpAuthClient::_sendSrpBegin() {
  ZTResult r = ZTSrpV1V0Client::create(ZTUTF8String(identity_), utf8Secure(password_), srp_, false);
  if (r.isError() || !srp_) return _error(r);
  auto session = std::make_shared<AuthSession>(srp_);
  SecurityMessage begin;
  r = session->step(ZTContainer(), begin);
  if (r.getCode() != ZTStatus::eNeedData) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity SrpAuthClient::_sendSrpBegin - SRP verification over");
    return _error(r);
  }
  // In place before the message leaves: the answer comes on the transport's thread.
  _atc->getConversation().setAuthSession(session);
  r = begin.setSecMsgType(eSrpBegin);
  if (!r.isError()) r = send(begin);
  if (r.isError()) return _error(r);
  srpLog(ZTLogLevel::eDebug, u"*# e2eSecurity SrpAuthClient::_sendSrpBegin - Sent message to Authenticator");
  return r;
}

// Handles the server's answers. The transport calls it for the exchange that beginAuth started as
// well as for the later association and group replies.
ZTResult SrpAuthClient::receiveMessage(const SecurityMessage& message) {
  srpLog(ZTLogLevel::eDebug, u"*# SrpAuthClient::receiveMessage");
  SecurityMessage reply;
  int32_t type = 0;
  ZTResult r = prepareReply(message, reply);
  if (!r.isError()) r = message.getSecMsgType(type);
  if (r.isError()) {
    srpLog(ZTLogLevel::eError, u"*# e2esecurity AuthClient error: %s", r.getMessage() ? r.getMessage() : u"");
    return _error(r);
  }
  switch (type) {
    case eSrpContinue:
      return receiveSrpContinue_(message, reply);
    case eSaReply:
      return receiveSaReply_(message, reply);
    case eAddToAuthGrpReply:
      // The server sends this only after its own check, but the mark is this end's proof that the
      // exchange was completed; without it no success is reported.
      if (!verified()) {
        srpLog(ZTLogLevel::eError, u"*# e2eSecurity AM::receiveAddToAuthGrpReply_() - Verification not complete");
        return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
      }
      _acc->handleAuthResult(true, false);
      return ZTError::eNoError;
    case eSrpVerifyFailed:
      return _error(ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE));
    // The same failure as above, but the sink is also asked to quit the session.
    case ePleaseQuitSession:
      return _errorQuit(ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE));
    // Types that only the server handles. The error goes back to the caller without a false result
    // to the sink, unlike an unknown type below.
    case eSrpBegin:
    case eSaRequest:
    case eAddToAuthGrpRequest:
      srpLog(ZTLogLevel::eWarning, u"*# e2eSecurity AM::receivePacket_() - Authenticatee got illegal msg=<%d>", type);
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    default:
      srpLog(ZTLogLevel::eWarning, u"*# e2eSecurity AM::receivePacket_() - Unknown msg");
      return _error(ztErrorAt(ZTError::eUnexpected, ZT_HERE));
  }
}

// Runs twice in a successful exchange. The first message makes the step ask for more data, and the
// client's proof goes out; the second makes it succeed, and the associations in that same message
// are taken over. The result of the step tells the two apart, as both messages have the same type.
ZTResult SrpAuthClient::receiveSrpContinue_(const SecurityMessage& message, SecurityMessage& reply) {
  AuthConversation& conversation = _atc->getConversation();
  const std::shared_ptr<AuthSession>& session = conversation.getAuthSession();
  if (!session) return _error(ztErrorAt(ZTError::eBadState, ZT_HERE));
  ZTResult r = session->step(message, reply);
  if (r.getCode() == ZTStatus::eNeedData) {
    r = reply.setSecMsgType(eSrpContinue);
    // The server reads these two flags in receiveSrpContinue_: the first offers this participant
    // as an authenticator, subject to the server's policy, the second asks for the authenticated
    // group.
    if (!r.isError()) r = reply.setAuthVol();
    if (!r.isError()) r = reply.setAddToAtdG();
    if (!r.isError()) r = send(reply);
    return r.isError() ? _error(r) : r;
  }
  if (r.getCode() == ZTSecurityError::eAuthFailed) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity AC::receiveSrpContinue_: authStatus == ZTSecurityError::eAuthFailed");
    return _error(r);
  }
  if (r.isError()) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity AC::receiveSrpContinue_() - Error getting outcome for PId=<%d>",
          _atc->getPeerPartId());
    return _error(r);
  }
  // Reached only when the step has succeeded. The order matters: importSAs needs the derived keys,
  // and success is reported only after the associations are in place, so a failed import gives a
  // single false result.
  r = conversation.deriveKeys();
  if (r.isError()) return _error(r);
  conversation.markVerified();
  r = keyManager_->importSAs(*conversation.getEncryptKey(), *conversation.getIntegrityKey(), message);
  if (r.isError()) return _error(r);
  _acc->handleAuthResult(true, false);
  conversation.touch();
  return r;
}

// Imports the associations sent for a request and then asks to be added to the groups. No success
// is reported yet; that follows when eAddToAuthGrpReply arrives in receiveMessage.
ZTResult SrpAuthClient::receiveSaReply_(const SecurityMessage& message, SecurityMessage& reply) {
  if (!verified()) {
    srpLog(ZTLogLevel::eError, u"*# e2eSecurity AM::receiveSaReply_() - Verification not complete for PId=<%d>",
          _atc->getPeerPartId());
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  AuthConversation& conversation = _atc->getConversation();
  ZTResult r = keyManager_->importSAs(*conversation.getEncryptKey(), *conversation.getIntegrityKey(), message);
  if (!r.isError()) r = reply.setSecMsgType(eAddToAuthGrpRequest);
  if (!r.isError()) r = send(reply);
  return r.isError() ? _error(r) : r;
}

}  // namespace e2esec
