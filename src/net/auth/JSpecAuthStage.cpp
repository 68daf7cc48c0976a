#include "net/auth/JSpecAuthStage.h"

#include "net/auth/JAuthChallenge.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr int32_t kPrefixUnits = 128;
constexpr int32_t kProxyAuthStatus = 407;

void logLine(const char16_t* format, const ZTString& prefix) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, format, prefix.c_str());
}

}  // namespace

JSpecAuthStage::JSpecAuthStage(const JConnectCore& core, std::shared_ptr<JAuthServices> services,
                               std::shared_ptr<ConnSpec> spec, uint32_t target, std::shared_ptr<bool> verified,
                               JSpecAuthChoice choice, JAuthConnectionSink* sink)
    : core_(core),
      services_(std::move(services)),
      spec_(std::move(spec)),
      target_(target),
      verified_(std::move(verified)),
      choice_(std::move(choice)),
      sink_(sink) {
  copy_ = spec_ ? spec_->clone() : std::make_shared<ConnSpec>();
  copy_->auth.httpStatus = kProxyAuthStatus;
  copy_->auth.scheme = choice_.scheme;
  copy_->auth.state = static_cast<int32_t>(choice_.kind);
  copy_->auth.challenge = choice_.challenge;
}

JSpecAuthStage::~JSpecAuthStage() {
  done_ = true;
  stopWork();
}

void JSpecAuthStage::start(JScheduler& scheduler) {
  notifyStarted();
  retired_.clear();
  done_ = false;
  retries_ = 0;
  prefix_.formatN(kPrefixUnits, u"JSpecAuthStage[auth=%s, cred=%s]: ", authSchemeName(choice_.scheme),
                  credentialKindName(choice_.kind));
  startTimer(scheduler, listener_ ? listener_->remainingTime() : 0);
  if (choice_.prompt) {
    acquireCredentials();
  } else {
    beginAuthConnection();
  }
}

void JSpecAuthStage::acquireCredentials() {
  logLine(u"%sAcquire credentials", prefix_);
  JScheduler* scheduler = this->scheduler();
  if (!services_ || !scheduler) {
    onCredentialsFailed(ZTResult(ZTError::eNotInitialized, u"User credentials UI not installed"));
    return;
  }
  acquiring_ = true;
  services_->acquireCredentials(choice_.realmKey, choice_.addressKey, *scheduler, remainingTime(), this);
}

void JSpecAuthStage::beginAuthConnection() {
  logLine(u"%sBegin auth connection", prefix_);
  JScheduler* scheduler = this->scheduler();
  if (connection_) retired_.push_back(std::move(connection_));
  connection_ = std::make_unique<JConnectionTask>(core_, static_cast<JConnectionTaskListener*>(this));
  connection_->setTarget(target_, 0);
  connection_->setSpec(copy_, verified_);
  connection_->setPing(true);
  connection_->setForcePlain(false);
  connection_->setLog(false, ZTString());
  if (scheduler) connection_->start(*scheduler, remainingTime());
}

void JSpecAuthStage::stopWork() {
  cancelTimer();
  if (acquiring_) {
    acquiring_ = false;
    if (JScheduler* scheduler = this->scheduler(); scheduler && services_)
      services_->cancelAcquisition(choice_.realmKey, choice_.addressKey, *scheduler, this);
  }
  if (connection_) connection_->cancel();
}

void JSpecAuthStage::giveWay() {
  done_ = true;
  cancelTimer();
  notifySucceeded();
}

void JSpecAuthStage::endTimedOut() {
  done_ = true;
  cancelTimer();
  notifyTimedOut();
}

void JSpecAuthStage::cancel() {
  done_ = true;
  stopWork();
}

void JSpecAuthStage::onTimeout() {
  if (done_) return;
  done_ = true;
  stopWork();
  notifyTimedOut();
}

// ---- the credentials ----

void JSpecAuthStage::onUseLogonCredentials() {
  acquiring_ = false;
  if (done_) return;
  logLine(u"%sLogon credentials acquired", prefix_);
  beginAuthConnection();
}

void JSpecAuthStage::onCredentialsAvailable(const JCredentials&) {
  acquiring_ = false;
  if (done_) return;
  logLine(u"%sUser credentials acquired", prefix_);
  beginAuthConnection();
}

void JSpecAuthStage::onCredentialsCancelled() {
  acquiring_ = false;
  if (done_) return;
  logLine(u"%sCredentials cancelled by the user", prefix_);
  giveWay();
}

void JSpecAuthStage::onCredentialsFailed(const ZTResult& result) {
  acquiring_ = false;
  if (done_) return;
  result.logDebug(u"%sCredentials acquisition failed", prefix_.c_str());
  giveWay();
}

void JSpecAuthStage::onCredentialsTimeout() {
  acquiring_ = false;
  if (done_) return;
  logLine(u"%sCredentials acquisition timeout", prefix_);
  endTimedOut();
}

// ---- the auth connection ----

void JSpecAuthStage::onConnectionConnected(JConnectionTask&, const std::shared_ptr<JSocket>& socket) {
  if (done_) return;
  logLine(u"%sAuth connection success", prefix_);
  done_ = true;
  cancelTimer();
  if (spec_) *spec_ = *copy_;
  if (sink_) sink_->onAuthConnection(socket);
  notifyFailed(ZTResult(ZTError::eNoError));
}

void JSpecAuthStage::onConnectionFailed(JConnectionTask&, const ZTResult& result) {
  if (done_) return;
  if (choice_.prompt && result.getCode() == ZTError::eNoAccess) {
    if (retries_ < kMaxRetries) {
      ++retries_;
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%sInvalid proxy credentials: retry attempt %u", prefix_.c_str(),
            retries_);
      acquireCredentials();
      return;
    }
    logLine(u"%sInvalid proxy credentials: max retry limit reached", prefix_);
  } else {
    result.logDebug(u"%sAuth connection failed", prefix_.c_str());
  }
  giveWay();
}

void JSpecAuthStage::onConnectionCancelled(JConnectionTask&) { cancelTimer(); }

void JSpecAuthStage::onConnectionTimedOut(JConnectionTask&) {
  if (done_) return;
  logLine(u"%sAuth connection timeout", prefix_);
  endTimedOut();
}

}  // namespace comm::dodiv
