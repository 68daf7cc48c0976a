#include "e2esec/ScalableSrpAke.h"

#include "e2esec/auth/MSA.h"
#include "e2esec/auth/MWCPolicyModule.h"
#include "e2esec/control/AuthControl.h"
#include "e2esec/control/SecControl.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "e2esec/transport/AuthTransport.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/IMSession.h"
#include "sessioncontrol/core/CoreEnvironment.h"

namespace e2esec {
namespace {

constexpr const char16_t* akeTag = u"*# E2ESec";

// ">>> name" at entry, "<<< name" at exit.
class AkeTrace {
 public:
  explicit AkeTrace(const char16_t* name) : name_(name) { ztLog(ZTLogLevel::eDebug, akeTag, kLogCategory, u">>> %s", name_); }
  ~AkeTrace() { ztLog(ZTLogLevel::eDebug, akeTag, kLogCategory, u"<<< %s", name_); }

 private:
  const char16_t* name_;
};

// A failure past the precondition checks is logged with its location before it is returned.
ZTResult logged(const ZTResult& r, const char16_t* file, int32_t line, const char* function) {
  if (!r.isError()) return r;
  const ZTResult at = ztResultAt(r, file, line, function);
  ztLog(ZTLogLevel::eError, akeTag, kLogCategory, u"%s %s", akeTag, at.getMessage() ? at.getMessage() : u"");
  return at;
}
#define E2E_LOGGED(r) logged((r), ZT_HERE)

}  // namespace

ScalableSrpAke::ScalableSrpAke(E2EClock clock) : clock_(std::move(clock)) {}

ScalableSrpAke::~ScalableSrpAke() {
  bool joined = false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    joined = joined_;
  }
  if (joined) beforeLeave();
  std::shared_ptr<AuthTransport> transport;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    transport.swap(transport_);
    if (securityControl_) securityControl_->release();
    if (transport) transport->release();
  }
  if (transport) transport->stop();
}

ZTResult ScalableSrpAke::_checkAndUpdatePolicy(CSecPolicySpec& policy) {
  int32_t version = 0;
  const ZTResult r = policy.getVersion(version);
  if (r.isError()) return r;
  if (version == 2) return policy.setMaxAttemptsPerAuthenticatee(-1);
  if (version == 3) return ZTError::eNoError;
  return ZTResult(ZTError::eUnexpected, u"%s %s - illegal policy version (%i)", akeTag,
                  u"ScalableSrpAke::_checkAndUpdatePolicy()", version);
}

ZTResult ScalableSrpAke::loadPolicy(const ZTContainer& container, CSecPolicySpec& policy) const {
  ZTResult r;
  policy = CSecPolicySpec(container, r);
  if (r.isError()) return r;
  return _checkAndUpdatePolicy(policy);
}

ZTResult ScalableSrpAke::init(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  keyManager_ = std::make_shared<KeyManager>();
  ZTResult r = keyManager_->init(session);
  if (r.isError()) return E2E_LOGGED(r);
  msa_ = std::make_shared<MSA>();
  r = msa_->init(session);
  if (r.isError()) return E2E_LOGGED(r);
  transport_ = std::make_shared<AuthTransport>(clock_);
  r = MWCPolicyModule::createInstance(msa_, policyModule_);
  if (r.isError()) return E2E_LOGGED(r);
  securityControl_ = std::make_shared<SecControl>(clock_);
  r = securityControl_->init(transport_, keyManager_);
  if (!r.isError()) r = transport_->init(msa_, securityControl_, policyModule_);
  if (r.isError()) return E2E_LOGGED(r);
  initialised_ = true;
  return r;
}

ZTResult ScalableSrpAke::afterJoin(int32_t participantId) {
  AkeTrace trace(u"ScalableSrpAke::afterJoin()");
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!transport_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  myPartId_ = participantId;
  ztLog(ZTLogLevel::eDebug, akeTag, kLogCategory, u"ScalableSrpAke::onJoin( MyPartId %i )", participantId);
  if (!initialised_) {
    ztLog(ZTLogLevel::eError, akeTag, kLogCategory, u"%s %s - Security not init", akeTag, u"ScalableSrpAke::afterJoin()");
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  if (joined_) {
    ztLog(ZTLogLevel::eError, akeTag, kLogCategory, u"%s %s - Security already joined", akeTag,
          u"ScalableSrpAke::afterJoin()");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  ZTResult r = transport_->afterJoin();
  if (!r.isError()) r = msa_->afterJoin();
  if (r.isError()) return E2E_LOGGED(r);
  if (!securityControl_) return E2E_LOGGED(ztErrorAt(ZTError::eVerifyFailed, ZT_HERE));
  joined_ = true;
  return r;
}

ZTResult ScalableSrpAke::createKeys(const ZTContainer& container) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!joined_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  CSecPolicySpec policy;
  ZTResult r = loadPolicy(container, policy);
  if (!r.isError()) r = keyManager_->createRandomKeysAndSa(kEpochSpi, eCryptoNone, eIntegrityHmacSha1);
  if (!r.isError()) r = keyManager_->createRandomKeysAndSa(kPacketSpi, eCryptoAes128Ctr, eIntegrityHmacSha1);
  if (!r.isError()) r = session_->setDefaultSAs(kEpochSpi, kPacketSpi);
  return E2E_LOGGED(r);
}

ZTResult ScalableSrpAke::becomeAuthenticator(const ZTContainer& container) {
  AkeTrace trace(u"ScalableSrpAke::becomeAuthenticator()");
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!joined_ || !securityControl_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  CSecPolicySpec policy;
  ZTResult r = loadPolicy(container, policy);
  if (!r.isError()) r = securityControl_->setAuthenticatorPolicy(policy);
  if (r.isError()) return E2E_LOGGED(r);
  transport_->destroyChannels();
  return E2E_LOGGED(transport_->createChannels(policy));
}

ZTResult ScalableSrpAke::authenticate(const ZTContainer& container) {
  AkeTrace trace(u"ScalableSrpAke::authenticate()");
  std::shared_ptr<SecControl> control;
  CSecPolicySpec policy;
  int32_t authenticatorId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!securityControl_ || !transport_ || !joined_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    ZTResult r = loadPolicy(container, policy);
    if (!r.isError()) r = policy.getAuthenticatorId(authenticatorId);
    if (r.isError()) return E2E_LOGGED(r);
    transport_->destroyChannels();
    control = securityControl_;
  }
  // Without the lock, so that leaving can end the wait.
  const ZTResult r = control->authenticate(authenticatorId, policy);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!joined_) return ztErrorAt(ZTError::eEnd, ZT_HERE);
  return E2E_LOGGED(r);
}

ZTResult ScalableSrpAke::beforeLeave() {
  AkeTrace trace(u"ScalableSrpAke::beforeLeave()");
  _onLeave();
  return ZTError::eNoError;
}

void ScalableSrpAke::_onLeave() {
  AkeTrace trace(u"ScalableSrpAke::_onLeave()");
  std::shared_ptr<AuthTransport> transport;
  std::shared_ptr<SecControl> control;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (joined_ && initialised_) {
      joined_ = false;
      if (securityControl_) {
        if (const auto running = securityControl_->getAuthenticateeControl()) running->setLeaveEarly();
      }
      transport.swap(transport_);
      control.swap(securityControl_);
      policyModule_.reset();
      if (msa_) msa_->uninit();
      msa_.reset();
    }
    initialised_ = false;
  }
  // Outside the lock: the transport's thread may be handing a result to the session manager.
  if (transport) {
    transport->stop();
    transport->release();
  }
  if (control) control->release();
}

ZTResult ScalableSrpAke::registerListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!securityControl_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return securityControl_->registerListener(listener);
}

ZTResult ScalableSrpAke::unregisterListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!securityControl_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return securityControl_->unregisterListener(listener);
}

bool ScalableSrpAke::isJoined() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return joined_;
}

bool ScalableSrpAke::isInitialised() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return initialised_;
}

std::shared_ptr<KeyManager> ScalableSrpAke::keyManager() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return keyManager_;
}

std::shared_ptr<AuthTransport> ScalableSrpAke::transport() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return transport_;
}

std::shared_ptr<SecControl> ScalableSrpAke::securityControl() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return securityControl_;
}

void installScalableSrpAke() {
  setDefaultCoordinatorMaker([]() -> std::shared_ptr<ICoreCoordinator> { return std::make_shared<ScalableSrpAke>(); });
}

}  // namespace e2esec
