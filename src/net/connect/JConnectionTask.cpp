#include "net/connect/JConnectionTask.h"

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr uint32_t kTlsPort = 443;

int64_t nowMs() { return static_cast<int64_t>(ZTSystemTime::milliseconds()); }

}  // namespace

void JPingTimingWrapper::onStageStarted() {
  startedMs_ = nowMs();
  notifyStarted();
}

void JPingTimingWrapper::onStageSucceeded() {
  if (sink_) sink_(JConnectionTask::kPingSample, nowMs() - startedMs_);
  notifySucceeded();
}

JConnectionTask::~JConnectionTask() {
  listener_ = nullptr;
  sequence_.cancel();
}

void JConnectionTask::onPingSample(int32_t kind, int64_t elapsedMs) {
  if (kind == kPingSample && pingTimes_) pingTimes_->push_back(static_cast<uint32_t>(elapsedMs));
}

void JConnectionTask::start(JScheduler& scheduler, int32_t timeoutMs) {
  sequence_.clearStages();
  context_ = JAttemptContext();
  const bool tls = !forcePlain_ && spec_ && (spec_->TargetPort == kTlsPort || core_.tlsAvailable());
  context_.tlsWanted = tls;
  context_.pingWanted = ping_;
  context_.targetAddress = address_;
  context_.serverId = serverId_;
  context_.spec = spec_;
  context_.addStage = [this](std::shared_ptr<JStage> stage, const char16_t*) { sequence_.addStage(std::move(stage)); };
  context_.addPing = [this](std::shared_ptr<JStage> stage, const char16_t*) {
    sequence_.addStage(std::make_shared<JPingTimingWrapper>(
        std::move(stage), [this](int32_t kind, int64_t elapsed) { onPingSample(kind, elapsed); }));
  };
  socket_ = datagram_ ? core_.newDatagramSocket() : core_.newSocket();
  if (!socket_) {
    if (listener_) listener_->onConnectionFailed(*this, ZTResult(ZTNetworkError::eSocketError, u"Failed to create socket"));
    return;
  }
  JStageBuilder builder(core_, context_, socket_);
  if (log_)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%sCreating %s socket%s", prefix_.c_str(),
          connMethodName(spec_ ? spec_->Method : 0), tls ? u" for SSL" : u"");
  ZTResult added = source_ ? source_(builder, context_)
                           : addSpecStages(builder, context_, spec_ ? core_.authenticatorFor(*spec_) : nullptr, nullptr);
  if (added.isError()) {
    closeSocket();
    if (listener_) listener_->onConnectionFailed(*this, added);
    return;
  }
  sequence_.start(scheduler, timeoutMs);
}

void JConnectionTask::cancel() { sequence_.cancel(); }

void JConnectionTask::closeSocket() {
  if (socket_) socket_->close();
}

void JConnectionTask::onSequenceSucceeded() {
  if (ping_ && verified_) *verified_ = true;
  if (listener_) listener_->onConnectionConnected(*this, socket_);
}

void JConnectionTask::onSequenceFailed(const ZTResult& result) {
  closeSocket();
  if (listener_) listener_->onConnectionFailed(*this, result);
}

void JConnectionTask::onSequenceCancelled() {
  closeSocket();
  if (listener_) listener_->onConnectionCancelled(*this);
}

void JConnectionTask::onSequenceTimedOut() {
  closeSocket();
  if (listener_) listener_->onConnectionTimedOut(*this);
}

}  // namespace comm::dodiv
