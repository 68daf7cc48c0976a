/*
 * Manages authentication for one participant in both roles and limits how often a peer may fail.
 * As authenticatee it runs one blocking attempt through authenticate; as authenticator it gives an
 * accepted connection its own AuthenticatorControl, whose results return through
 * authServerResultEvent. Those results feed the failure counts that decide about the peer's next
 * connection. The transport, key manager and authenticator policy must be set before connections
 * arrive, and lock_ guards this shared state.
 */
#include "e2esec/control/SecControl.h"

#include "e2esec/control/AuthControl.h"
#include "e2esec/transport/AuthTransportConnection.h"
#include "runtime/core/ZTLog.h"

namespace e2esec {

SecControl::~SecControl() = default;

ZTResult SecControl::init(const std::shared_ptr<AuthTransport>& transport, const std::shared_ptr<KeyManager>& keyManager) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!transport || !keyManager) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  transport_ = transport;
  keyManager_ = keyManager;
  return ZTError::eNoError;
}

void SecControl::release() {
  // Declared before the lock guard and therefore destroyed after it: if this was the last
  // reference, the transport is torn down with lock_ already released.
  std::shared_ptr<AuthTransport> transport;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  transport.swap(transport_);
}

ZTResult SecControl::setAuthenticatorPolicy(const CSecPolicySpec& policy) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  authenticatorPolicy_ = policy;
  return ZTError::eNoError;
}

ZTResult SecControl::registerListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The listener is held weakly, so one that was destroyed without unregistering frees the place;
  // a living one blocks a second registration, even of itself.
  if (listener_.lock()) return ztErrorAt(ZTError::eTooMany, ZT_HERE);
  listener_ = listener;
  return ZTError::eNoError;
}

ZTResult SecControl::unregisterListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Only the registered listener can remove itself. The null check matters because an expired
  // listener_ also yields null and would otherwise match a null argument.
  if (!listener || listener_.lock() != listener) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  listener_.reset();
  return ZTError::eNoError;
}

std::shared_ptr<AuthenticateeControl> SecControl::getAuthenticateeControl() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return authenticatee_;
}

ZTResult SecControl::authenticate(int32_t authenticatorId, const CSecPolicySpec& policy) {
  std::shared_ptr<AuthenticateeControl> control;
  std::shared_ptr<AuthTransport> transport;
  std::shared_ptr<KeyManager> keyManager;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    control = std::make_shared<AuthenticateeControl>(clock_);
    // Published before the attempt starts, because _authenticate refuses to run when
    // getAuthenticateeControl returns null.
    authenticatee_ = control;
    transport = transport_;
    keyManager = keyManager_;
  }
  // The wait runs without this lock, so that leaving can set the control's leave-early mark.
  ZTResult r = control->init(this, transport, keyManager, policy);
  if (!r.isError()) r = control->_authenticate(authenticatorId, policy);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Another call may have published its own control during the wait; the comparison keeps this one
  // from clearing it.
  if (authenticatee_ == control) authenticatee_.reset();
  return r;
}

int32_t SecControl::maxAttempts() const {
  int32_t maximum = 0;
  const ZTResult r = authenticatorPolicy_.getMaxAttemptsPerAuthenticatee(maximum);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return 0;
  }
  return maximum;
}

ZTResult SecControl::onAuthenticateeConnection(const std::shared_ptr<AuthTransportConnection>& connection) {
  if (!connection) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const int32_t peer = connection->getPeerPartId();
  const int32_t maximum = maxAttempts();
  // Access codes are chosen by people: once the allowed attempts are used up, no more guesses.
  if (maximum > 0 && failedAttempts(peer) >= maximum) {
    ztLog(ZTLogLevel::eWarning, kLogTag, kLogCategory, u"%s %s - PartId=<%d> has no attempts left", kLogTag,
          u"SecControl::onAuthenticateeConnection()", peer);
    return ztErrorAt(ZTError::eTooMany, ZT_HERE);
  }
  auto control = std::make_shared<AuthenticatorControl>();
  ZTResult r = control->init(this, transport_, keyManager_, authenticatorPolicy_, connection, isLastAttempt(peer));
  // The control becomes the receiver only after init succeeded, so the connection's messages don't
  // reach one that has no module.
  if (!r.isError()) r = connection->setSecurityMessageReceiver(control);
  return E2E_LOCATED(r);
}

// The listener is copied to a strong reference and called outside this function's locked scope,
// which keeps it alive during the call. The count is updated first, so a listener that asks for
// failedAttempts sees this failure included.
void SecControl::authServerResultEvent(int32_t partId, bool success) {
  std::shared_ptr<IAuthenticationAttemptListener> listener;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u">>> %s", u"SecControl::authServerResultEvent()");
    // A peer without an entry starts at 0, so its first failure makes 1. A success leaves the
    // count as it is.
    if (!success) ++failedAttempts_[partId];
    listener = listener_.lock();
  }
  if (listener) {
    if (success) {
      ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"%s: Raising successful auth event",
            u"SecControl::authServerResultEvent()");
      listener->successfulAuthenticationAttempt(partId);
    } else {
      ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"%s: Raising failed auth event",
            u"SecControl::authServerResultEvent()");
      listener->failedAuthenticationAttempt(partId);
    }
  }
  ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"<<< %s", u"SecControl::authServerResultEvent()");
}

int32_t SecControl::failedAttempts(int32_t partId) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto it = failedAttempts_.find(partId);
  return it == failedAttempts_.end() ? 0 : it->second;
}

bool SecControl::isLastAttempt(int32_t partId) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto it = failedAttempts_.find(partId);
  if (it == failedAttempts_.end()) return false;
  const int32_t maximum = maxAttempts();
  if (maximum == -1) return false;
  // With a maximum of 3, a peer with 1 failure gets false (1 >= 2) and one with 2 failures gets
  // true, since one more would use up the allowance.
  return it->second >= maximum - 1;
}

}  // namespace e2esec
