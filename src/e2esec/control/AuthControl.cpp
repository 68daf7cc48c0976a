/*
 * Drives an authentication from its first module to an overall outcome, for the side that checks
 * and the side that proves. Incoming messages pass through receiveMessage to the current module,
 * whose result comes back through handleAuthResult, where the AuthMachine decides between success,
 * failure and a next module. The checking side is driven by messages alone, while the proving side
 * blocks in waitForOutcome and polls state_ until a result has settled it. Modules are exchanged
 * under the recursive lock_, and init has to succeed before a conversation can run.
 */
#include "e2esec/control/AuthControl.h"

#include "e2esec/control/SecControl.h"
#include "e2esec/messages/SecurityMessage.h"
#include "e2esec/transport/AuthTransport.h"
#include "runtime/core/ZTLog.h"

namespace e2esec {
namespace {

constexpr const char16_t* acTag = u"*#";
constexpr const char16_t* acSrp = u"SRP";

template <typename... Args>
void acLog(int32_t level, const char16_t* format, Args... args) {
  ztLog(level, acTag, kLogCategory, format, args...);
}

}  // namespace

// The registry is built on the first call, once even if threads compete for it, and lives until
// the process ends; later use is guarded by its own lock_.
AuthFactory& AuthFactory::authenticators() {
  static AuthFactory registry;
  return registry;
}

AuthFactory& AuthFactory::authenticatees() {
  static AuthFactory registry;
  return registry;
}

ZTResult AuthFactory::registerCreator(const ZTString& name, Creator creator) {
  std::lock_guard<std::mutex> lock(lock_);
  // Assigning through operator[] replaces an entry of the same name, so the repeated registration
  // in every control's init leaves one creator instead of failing on a duplicate.
  creators_[name.c_str()] = std::move(creator);
  return ZTError::eNoError;
}

// The creator is copied out under lock_ and run after the lock is released, so it may use the
// registry itself. An unknown name gives eBadParameter, and a creator that returns null gives
// eVerifyFailed, a code that AuthenticateeControl::_instanceAuthModule translates.
ZTResult AuthFactory::create(const ZTString& name, std::unique_ptr<AuthCommon>& module) {
  Creator creator;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = creators_.find(name.c_str());
    if (it == creators_.end()) {
      ztLog(ZTLogLevel::eError, acTag, kLogCategory, u"*# e2eSecurity AuthFactory: unknown authMethod %s", name.c_str());
      return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
    }
    creator = it->second;
  }
  // Calling an empty std::function would throw, so an entry registered without a creator is turned
  // into an error code here.
  if (!creator) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  module = creator();
  return module ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
}

AuthControlCommon::~AuthControlCommon() = default;

// The lock is held for the whole of the module's work. The module may report its result from
// inside this call, which enters handleAuthResult on the same thread and locks again; a plain
// mutex would deadlock there. Before the first module is installed the message is refused with
// ePreconditionFailed.
ZTResult AuthControlCommon::receiveMessage(const SecurityMessage& message, int32_t) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!current_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return current_->receiveMessage(message);
}

// Call with lock_ held. The first installation finds no previous module and retires nothing; each
// later one adds an entry to retired_.
void AuthControlCommon::install(std::unique_ptr<AuthCommon> module) {
  std::unique_ptr<AuthCommon> previous = std::move(current_);
  current_ = std::move(module);
  // The previous module may be the caller (a module's result starts the next one); it stays
  // alive until the caller's frame has left it.
  if (previous) {
    AuthCommon* raw = previous.release();
    retired_.emplace_back(raw);
  }
}

ZTResult AuthControlCommon::handleAuthResult(bool success, bool quit) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return handleAuthResultLocked(success, quit);
}

// Call with lock_ held. The return value says whether the result could be processed, not whether
// the peer proved itself: a failed authentication also returns eNoError and is recorded in state_.
ZTResult AuthControlCommon::handleAuthResultLocked(bool success, bool quit) {
  acLog(ZTLogLevel::eDebug, u"%s %s: %i", acTag, u"AuthControlCommon::handleAuthResult()", success ? 1 : 0);
  // Starting from eFailure means that an outcome the machine leaves unset ends the conversation as
  // failed.
  int32_t outcome = AuthMachine::eFailure;
  ZTString next;
  ZTResult r = machine_.handleAuthResult(success, outcome, next);
  if (r.isError()) return E2E_LOCATED(r);
  // The peer's wish to quit overrides the machine's outcome: even with success true the
  // conversation ends as kFailed and no further module starts.
  if (quit) {
    acLog(ZTLogLevel::eError, u"%s %s: Told by peer to quit session regardless of auth result", acTag,
          u"AuthControlCommon::handleAuthResult()");
    // quit_ is set before state_ because waitForOutcome reads them in the opposite order: once it
    // sees kFailed it must also see quit_, or it would report eNoAccess instead of eTooMany.
    quit_ = true;
    state_ = kFailed;
    if (connection_) connection_->markForDeletion();
    return ZTError::eNoError;
  }
  switch (outcome) {
    case AuthMachine::eSuccess:
      acLog(ZTLogLevel::eDebug, u"%s %s: oar=AuthMachine::eSuccess", acTag, u"AuthControlCommon::handleAuthResult()");
      state_ = kSucceeded;
      // The connection can already be gone here, since AuthenticateeControl::disconnect resets it
      // when the wait ends by timeout or rejection.
      if (connection_) connection_->markForDeletion();
      return ZTError::eNoError;
    case AuthMachine::eContinue:
      // state_ is left at kPending, so a waiting authenticatee keeps polling while the next module
      // runs on the same connection.
      return E2E_LOCATED(_instanceAuthModule(next));
    case AuthMachine::eFailure:
      acLog(ZTLogLevel::eError, u"%s %s: oar=AuthMachine::eFailure", acTag, u"AuthControlCommon::handleAuthResult()");
      state_ = kFailed;
      if (connection_) connection_->markForDeletion();
      return ZTError::eNoError;
    default:
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
}

AuthenticatorControl::~AuthenticatorControl() {
  acLog(ZTLogLevel::eDebug, u"%s %s ->", acTag, u"AuthenticatorControl::~AuthenticatorControl()");
  acLog(ZTLogLevel::eDebug, u"%s %s <-", acTag, u"AuthenticatorControl::~AuthenticatorControl()");
}

// Starts the conversation as part of initialisation: when this returns without error, the first
// module is installed and ready for messages. The pointer to the security control is kept but not
// owned, so that object must outlive this one.
ZTResult AuthenticatorControl::init(SecControl* securityControl, const std::shared_ptr<AuthTransport>& transport,
                                    const std::shared_ptr<KeyManager>& keyManager, const CSecPolicySpec& policy,
                                    const std::shared_ptr<AuthTransportConnection>& connection, bool lastAttempt) {
  if (!securityControl || !transport || !connection || !keyManager)
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  acLog(ZTLogLevel::eDebug, u"*# AuthenticatorControl::init ->");
  securityControl_ = securityControl;
  transport_ = transport;
  keyManager_ = keyManager;
  connection_ = connection;
  policy_ = policy;
  lastAttempt_ = lastAttempt;
  // The creator has to be registered before _instanceAuthModule looks its name up further down.
  AuthFactory::authenticators().registerCreator(acSrp, [] { return std::make_unique<SrpAuthServer>(); });
  acLog(ZTLogLevel::eDebug, u"*# AuthenticatorControl::init ( _atc=0x%p )", static_cast<const void*>(connection.get()));
  ZTResult r = machine_.init(policy_);
  ZTString name;
  if (!r.isError()) r = machine_.getFirstAuthModule(name);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return E2E_LOCATED(r);
  }
  acLog(ZTLogLevel::eDebug, u"*# AuthenticatorControl::init: got first auth module (%s)", name.c_str());
  // Set before the module is made, so that a result reported while it starts isn't overwritten
  // with kPending.
  state_ = kPending;
  r = _instanceAuthModule(name);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return r;
  }
  acLog(ZTLogLevel::eDebug, u"*# AuthenticatorControl::init <-");
  return r;
}

// The new module is installed only after its init succeeded. If creation or init fails, the
// current module stays in place and the half-made one is destroyed on return.
ZTResult AuthenticatorControl::_instanceAuthModule(const ZTString& name) {
  if (!keyManager_ || !connection_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  acLog(ZTLogLevel::eDebug, u"*# e2esecurity AuthenticatorControl::_instanceAuthModule");
  std::unique_ptr<AuthCommon> module;
  ZTResult r = AuthFactory::authenticators().create(name, module);
  if (r.isError()) return E2E_LOCATED(r);
  // lastAttempt_ arrives in the module as quitOnFailure, so a failed proof on the peer's last
  // attempt is answered with a request to quit the session.
  r = module->init(this, keyManager_, connection_, policy_, lastAttempt_);
  if (r.isError()) return E2E_LOCATED(r);
  if (current_) acLog(ZTLogLevel::eDebug, u"*# AuthenticatorControl::_updateCurrentAuthServer - deleting _currentAuthServer");
  install(std::move(module));
  return r;
}

ZTResult AuthenticatorControl::receiveMessage(const SecurityMessage& message, int32_t sender) {
  acLog(ZTLogLevel::eDebug, u"AuthenticatorControl::receiveMessage ->");
  return AuthControlCommon::receiveMessage(message, sender);
}

// Adds to the common handling a report to the security control, which counts failures and informs
// the listener. It passes on the module's own success flag, not the overall state_. If the result
// can't be processed the error is returned first, and neither the count nor the listener hears of
// it.
ZTResult AuthenticatorControl::handleAuthResult(bool success, bool quit) {
  int32_t peer = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!connection_ || !securityControl_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    const ZTResult r = handleAuthResultLocked(success, quit);
    if (r.isError()) return r;
    peer = connection_->getPeerPartId();
  }
  securityControl_->authServerResultEvent(peer, success);
  return ZTError::eNoError;
}

AuthenticateeControl::~AuthenticateeControl() {
  acLog(ZTLogLevel::eDebug, u"%s %s ->", acTag, u"AuthenticateeControl::~AuthenticateeControl()");
  acLog(ZTLogLevel::eDebug, u"%s %s <-", acTag, u"AuthenticateeControl::~AuthenticateeControl()");
}

// Prepares the control without starting a conversation: there is no connection yet, and
// _authenticate makes it. A missing participant id ends init with an error, whereas an unreadable
// timeout is replaced by the default.
ZTResult AuthenticateeControl::init(SecControl* securityControl, const std::shared_ptr<AuthTransport>& transport,
                                    const std::shared_ptr<KeyManager>& keyManager, const CSecPolicySpec& policy) {
  if (!securityControl || !transport || !keyManager) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  securityControl_ = securityControl;
  transport_ = transport;
  keyManager_ = keyManager;
  policy_ = policy;
  ZTResult r = policy_.getMyParticipantId(myPartId_);
  if (r.isError()) return E2E_LOCATED(r);
  if (policy_.getAuthenticateeConnectionTimeout(timeoutS_).isError()) {
    acLog(ZTLogLevel::eError, u"%s %s: Error getting Authenticatee Connection Timeout.  Using 30 sec by default.", acTag,
          u"AuthenticateeControl::init()");
    timeoutS_ = kDefaultTimeoutS;
  }
  r = machine_.init(policy_);
  AuthFactory::authenticatees().registerCreator(acSrp, [] { return std::make_unique<SrpAuthClient>(); });
  return E2E_LOCATED(r);
}

ZTResult AuthenticateeControl::_instanceAuthModule(const ZTString& name) {
  if (!keyManager_ || !connection_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::unique_ptr<AuthCommon> module;
  ZTResult r = AuthFactory::authenticatees().create(name, module);
  // Here eVerifyFailed means that the creator returned no object, so it is reported as eNoMemory;
  // other codes pass through unchanged.
  if (r.isError()) return r.getCode() == ZTError::eVerifyFailed ? ztErrorAt(ZTError::eNoMemory, ZT_HERE) : E2E_LOCATED(r);
  r = module->init(this, keyManager_, connection_, policy_, false);
  if (r.isError()) return E2E_LOCATED(r);
  // The pointer is taken before the move empties `module`. It stays valid through beginAuth even
  // if a result there starts the next module, because install retires the old one instead of
  // destroying it.
  AuthCommon* started = module.get();
  // Installing comes before beginAuth, so that an answer to the opening message finds a current
  // module to receive it.
  install(std::move(module));
  return E2E_LOCATED(started->beginAuth());
}

// The `policy` argument is used for connecting only; the modules get the policy_ stored by init.
// Blocks the calling thread until the conversation ends, so it must not be called with lock_ held.
ZTResult AuthenticateeControl::_authenticate(int32_t authenticatorId, const CSecPolicySpec& policy) {
  if (!transport_ || !securityControl_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // SecControl::authenticate publishes this control before calling here, so an empty slot means
  // the attempt is no longer registered.
  if (!securityControl_->getAuthenticateeControl()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<AuthTransportConnection> connection;
  // shared_from_this requires that a shared_ptr already owns the control, as the make_shared in
  // SecControl::authenticate ensures; a control on the stack would fail here.
  const auto receiver = std::dynamic_pointer_cast<ISecurityMessageReceiver>(shared_from_this());
  ZTResult r = transport_->connectToAuthenticator(receiver, authenticatorId, connection, policy);
  if (r.isError()) return E2E_LOCATED(r);
  if (!connection) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  {
    // The scope ends before the wait, because receiveMessage and handleAuthResult need lock_ to
    // move state_ on from kPending.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    connection_ = connection;
    state_ = kPending;
    ZTString name;
    r = machine_.getFirstAuthModule(name);
    if (!r.isError()) r = _instanceAuthModule(name);
  }
  if (r.isError()) {
    disconnect();
    return E2E_LOCATED(r);
  }
  return waitForOutcome();
}

// Each pass checks rejection, timeout and the leave-early mark, sleeps, and then looks at state_.
// The caller can tell the endings apart: eBusy for a rejected connection, eTimeout for silence,
// eEnd for leaving, eTooMany when told to quit and eNoAccess for another failure.
ZTResult AuthenticateeControl::waitForOutcome() {
  for (;;) {
    const int64_t now = clock_.seconds();
    // The local copy keeps the connection alive for this pass even if the member is reset.
    const std::shared_ptr<AuthTransportConnection> connection = connection_;
    if (connection && connection->isRejected()) {
      acLog(ZTLogLevel::eInfo, u"*# AuthenticateeControl::_authenticate: connect was Rejected.");
      disconnect();
      return ztErrorAt(ZTError::eBusy, ZT_HERE);
    }
    int64_t last = 0;
    // The limit counts from the latest send, not from the start, so each message sent renews it,
    // and it doesn't apply before the first send. With timeoutS_ 30 and a last send at second 100,
    // second 130 still waits and second 131 times out.
    if (connection && connection->hasSent() && !connection->getLastSendTime(last).isError() && now - last > timeoutS_) {
      acLog(ZTLogLevel::eInfo, u"*# AuthenticateeControl::_authenticate: auth timed out");
      disconnect();
      return ztErrorAt(ZTError::eTimeout, ZT_HERE);
    }
    if (leaveEarly_) {
      acLog(ZTLogLevel::eInfo, u"*# AuthenticateeControl::_authenticate: _leaveEarly");
      return ztErrorAt(ZTError::eEnd, ZT_HERE);
    }
    clock_.sleepMs(kWaitStepMs);
    switch (state_) {
      case kSucceeded:
        acLog(ZTLogLevel::eDebug, u"*# AuthenticateeControl::_authenticate: auth succeeded overall");
        disconnect();
        return ZTError::eNoError;
      case kPending:
        // Inside the switch, continue applies to the enclosing loop and begins the next pass.
        continue;
      case kFailed:
        acLog(ZTLogLevel::eError, u"*# AuthenticateeControl::_authenticate: failed overall");
        disconnect();
        return ztErrorAt(quit_ ? ZTError::eTooMany : ZTError::eNoAccess, ZT_HERE);
      default:
        acLog(ZTLogLevel::eError, u"*# e2esecurity AuthenticateeControl::_authenticate: unexpected auth result");
        return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
  }
}

// Drops the member under lock_ but calls the transport after releasing it, so the transport's
// teardown doesn't run under this function's hold on the lock.
void AuthenticateeControl::disconnect() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    connection_.reset();
  }
  acLog(ZTLogLevel::eDebug, u"*# e2esecurity AuthenticateeControl::_authenticate: atc reset.");
  if (transport_) transport_->disconnectAllAuthenticateeConnections();
  acLog(ZTLogLevel::eDebug, u"*# e2esecurity AuthenticateeControl::_authenticate: disconnected");
}

}  // namespace e2esec
