#include "net/detect/JCdaTask.h"

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JCdaTask::~JCdaTask() { cancel(); }

void JCdaTask::setDetectors(DetectorMaker manual, std::vector<DetectorMaker> sources, bool manualEnabled,
                            bool useAutomatic) {
  makers_.clear();
  if (manualEnabled && manual) makers_.push_back(std::move(manual));
  if (useAutomatic)
    for (auto& maker : sources) makers_.push_back(std::move(maker));
}

void JCdaTask::start(JScheduler& scheduler, int32_t timeLeftMs) {
  scheduler_ = &scheduler;
  startTimer(scheduler, timeLeftMs);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Running CDA to %s, time left = %ums", ipToString(target_).c_str(),
        static_cast<uint32_t>(timeLeftMs));
  running_ = true;
  next_ = 0;
  runNext();
}

void JCdaTask::runNext() {
  while (running_ && next_ < makers_.size()) {
    current_ = makers_[next_++]();
    if (!current_) continue;
    current_->configure(target_, block_, this);
    current_->start(*scheduler_, remainingTime());
    return;
  }
  if (running_) end(false, u"failed");
}

void JCdaTask::onDetectorDone(JDetector& detector) {
  if (!running_ || &detector != current_.get()) return;
  const bool found = detector.foundCount() > 0;
  finished_ = std::move(current_);
  if (found) {
    end(true, u"success");
    return;
  }
  // A detector shares the run's deadline, so its time can run out before the run's timer fires.
  if (remainingTime() <= 0) {
    end(false, u"timeout");
    return;
  }
  runNext();
}

void JCdaTask::onRouteVerified(JDetector&, const JFoundRoute& route) {
  if (owner_) owner_->onRouteVerified(*this, route);
}

void JCdaTask::onTimeout() {
  if (!running_) return;
  if (current_) current_->cancel();
  end(false, u"timeout");
}

void JCdaTask::end(bool success, const char16_t* outcome) {
  running_ = false;
  cancelTimer();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"CDA to %s, %s", ipToString(target_).c_str(), outcome);
  if (owner_) owner_->onCdaTaskEnded(*this, success);
}

void JCdaTask::cancel() {
  running_ = false;
  cancelTimer();
  if (current_) current_->cancel();
}

}  // namespace comm::dodiv
