#include "net/provider/JSpecConnector.h"

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {
// A spec of this transport protocol is connected over datagram sockets.
constexpr int32_t kDatagramProto = 2;
}  // namespace

JSpecConnector::JSpecConnector(Engine engine, JSpecProviderPtr specs, std::shared_ptr<const JConnectCore> core)
    : engine_(engine), specs_(std::move(specs)), core_(std::move(core)) {}

JSpecConnector::~JSpecConnector() {
  timer_.cancelTimer();
  single_.reset();
  failOver_.reset();
}

void JSpecConnector::setAddresses(std::vector<uint32_t> addresses, uint32_t baseIndex) {
  addresses_ = std::move(addresses);
  baseIndex_ = baseIndex;
}

void JSpecConnector::start(JSchedulerDriver& context, JConnectCompletion* target, int32_t limitMs) {
  context_ = &context;
  target_ = target;
  done_ = false;
  waiting_ = true;
  timer_.startTimer(context.scheduler(), limitMs);
  if (!specs_) {
    fail(ZTResult(ZTError::eNotFound, u"%s: no spec provider", name_.c_str()));
    return;
  }
  // A known spec may come back from within acquire.
  specs_->acquire(context, shared_from_this());
}

void JSpecConnector::deliver(const ConnSpecPtr& spec) {
  if (!waiting_ || done_) return;
  waiting_ = false;
  const int32_t left = timer_.remainingTime();
  timer_.cancelTimer();
  startEngine(spec, left);
}

void JSpecConnector::fail(const ZTResult& result) {
  if (!waiting_ || done_) return;
  waiting_ = false;
  timer_.cancelTimer();
  finishFailed(result);
}

void JSpecConnector::onAcquisitionTimeout() {
  if (!waiting_ || done_) return;
  waiting_ = false;
  if (specs_) specs_->cancel(shared_from_this());
  finishFailed(ZTResult(ZTError::eTimeout, u"ConnSpec acqusition timeout"));
}

void JSpecConnector::startEngine(const ConnSpecPtr& spec, int32_t timeLeftMs) {
  if (!spec || !core_ || !context_) {
    finishFailed(ZTResult(ZTError::eNullPointer, u"%s: no spec to connect along", name_.c_str()));
    return;
  }
  auto copy = spec->clone();
  const ZTString prefix = name_ + u": ";
  const bool datagram = copy->Proto == kDatagramProto;
  if (engine_ == Engine::eSingleTarget) {
    single_ = std::make_unique<JConnectTask>(*core_, static_cast<JConnectOwner*>(this));
    single_->setSpec(copy);
    single_->setAddresses(addresses_, baseIndex_);
    single_->setLog(true, prefix);
    single_->setConnectOptions(ping_, plain_);
    single_->setDatagram(datagram);
    single_->start(*context_, timeLeftMs);
    return;
  }
  failOver_ = std::make_unique<JMultiConnectTask>(*core_, static_cast<JConnectOwner*>(this));
  failOver_->setSpec(copy);
  failOver_->setAddresses(addresses_, baseIndex_);
  failOver_->setLog(true, prefix);
  failOver_->setConnectOptions(ping_, plain_);
  failOver_->setDatagram(datagram);
  failOver_->start(*context_, timeLeftMs);
}

void JSpecConnector::stop() {
  done_ = true;
  timer_.cancelTimer();
  if (waiting_ && specs_) specs_->cancel(shared_from_this());
  waiting_ = false;
  if (single_) single_->stop();
  if (failOver_) failOver_->stop();
}

void JSpecConnector::finishFailed(const ZTResult& result) {
  if (done_) return;
  done_ = true;
  result.logInfo(u"%s", name_.c_str());
  if (target_) target_->onConnectFailed(result);
}

void JSpecConnector::onConnectSucceeded(uint32_t index, const JConnectedRecord& record) {
  if (done_) return;
  done_ = true;
  if (callbacks_) callbacks_->setLastGoodIndex(static_cast<int32_t>(index));
  if (target_) target_->onConnectSucceeded(record.socket, index);
}

void JSpecConnector::onConnectFailed(const ZTResult& result) {
  if (done_) return;
  if (callbacks_) callbacks_->handleConnectFailed();
  finishFailed(result);
}

}  // namespace comm::dodiv
