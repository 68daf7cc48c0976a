#include "net/detect/JVerifyTask.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

// ---- detect logger ----

void JDetectLogStage::onStageStarted() {
  if (!name_.empty())
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Detect: %s to %s", name_.c_str(), description_.c_str());
  notifyStarted();
}

void JDetectLogStage::logEnd(const char16_t* outcome) {
  if (name_.empty()) return;
  uint32_t done = 0, total = 0;
  progress(done, total);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Detect: %s to %s stage %u/%u >%s<", name_.c_str(),
        description_.c_str(), done + 1, total, outcome);
}

void JDetectLogStage::onStageSucceeded() {
  logEnd(u"OK");
  notifySucceeded();
}

void JDetectLogStage::onStageFailed(ZTResult result) {
  logEnd(u"ERR");
  notifyFailed(result);
}

void JDetectLogStage::onStageTimedOut() {
  logEnd(u"ERR");
  notifyTimedOut();
}

// ---- verification ----

namespace {

bool viaProxy(const ConnSpec& spec) {
  return spec.Method == ConnMethod::eProxy || spec.Method == ConnMethod::eTransparent;
}

}  // namespace

JVerifyTask::~JVerifyTask() { cancel(); }

void JVerifyTask::setSpec(std::shared_ptr<ConnSpec> spec, std::shared_ptr<JAttemptInfo> info, uint32_t target,
                          const ZTString& label, std::shared_ptr<bool> verified) {
  spec_ = std::move(spec);
  info_ = info ? std::move(info) : std::make_shared<JAttemptInfo>();
  target_ = target;
  label_ = label;
  verified_ = verified ? std::move(verified) : std::make_shared<bool>(false);
  const bool challenged = info_->challengeStatus != 0;
  useAuth_ = spec_ && viaProxy(*spec_) && challenged;
  retryAuth_ = spec_ && viaProxy(*spec_) && !challenged;
}

void JVerifyTask::start(JScheduler& scheduler, int32_t timeoutMs) {
  scheduler_ = &scheduler;
  if (!spec_) {
    if (owner_) owner_->onVerifyFailed(*this, ZTResult(ZTError::eNullPointer, u"no spec to verify"));
    return;
  }
  description_.format(u"%s %s:%hu [%s(%s)], method=%s stage=%s source=[%s]", label_.c_str(),
                      ipToString(target_).c_str(), static_cast<uint16_t>(spec_->TargetPort),
                      addressAndPortText(spec_->proxyAddress, spec_->proxyPort).c_str(),
                      proxyKindName(spec_->proxyKind), connMethodName(spec_->Method),
                      specSourceName(spec_->OriginalDetector), spec_->sources.toText().c_str());
  if (*verified_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Already verified: %s", description_.c_str());
    if (owner_) owner_->onVerified(*this);
    return;
  }
  armedMs_ = std::min(timeoutMs, kMaxVerifyMs);
  startTimer(scheduler, armedMs_);
  running_ = true;
  connect(useAuth_);
}

void JVerifyTask::connect(bool authenticated) {
  stopConnection();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Verifying: %s", description_.c_str());
  const int32_t left = remainingTime();
  if (authenticated) {
    authenticated_ = std::make_unique<JAuthResolveConnector>(core_, static_cast<JAuthResolveListener*>(this));
    auto challenges = std::make_shared<std::vector<ZTString>>(info_->challenges);
    authenticated_->setProxy(spec_->proxyAddress, spec_->proxyPort, challenges);
    authenticated_->setSpec(spec_, target_, verified_);
    authenticated_->start(*scheduler_, left);
    return;
  }
  plain_ = std::make_unique<JConnectionTask>(core_, static_cast<JConnectionTaskListener*>(this));
  plain_->setTarget(target_, 0);
  plain_->setSpec(spec_);
  // The proxy's challenges, should it ask, are what the authenticated retry answers.
  auto recorder = std::make_shared<JAttemptRecorder>(info_);
  const JConnectCore& core = core_;
  plain_->setStageSource([&core, recorder](JStageBuilder& builder, const JAttemptContext& context) {
    return addSpecStages(builder, context, context.spec ? core.authenticatorFor(*context.spec) : nullptr, recorder);
  });
  plain_->start(*scheduler_, left);
}

void JVerifyTask::stopConnection() {
  if (plain_) plain_->cancel();
  if (authenticated_) authenticated_->cancel();
}

void JVerifyTask::succeeded() {
  if (!running_) return;
  running_ = false;
  cancelTimer();
  *verified_ = true;
  // The route is known to work; the connection itself is not used.
  if (plain_ && plain_->socket()) plain_->socket()->close();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Verified: %s", description_.c_str());
  if (owner_) owner_->onVerified(*this);
}

void JVerifyTask::failed(const ZTResult& result) {
  if (running_ && result.getCode() == ZTNetworkError::eAuthError && retryAuth_) {
    retryAuth_ = false;  // once
    connect(true);
    return;
  }
  if (!running_) return;
  running_ = false;
  cancelTimer();
  stopConnection();
  result.logInfo(u"Failed: %s", description_.c_str());
  if (owner_) owner_->onVerifyFailed(*this, result);
}

void JVerifyTask::onTimeout() {
  if (!running_) return;
  running_ = false;
  cancelTimer();
  stopConnection();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Timeout: %s", description_.c_str());
  if (owner_) owner_->onVerifyTimedOut(*this);
}

void JVerifyTask::cancel() {
  running_ = false;
  cancelTimer();
  stopConnection();
}

}  // namespace comm::dodiv
