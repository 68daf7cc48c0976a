#include "net/connect/JConnectTask.h"

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

void logAt(int32_t level, const char16_t* format, const ZTString& prefix, const ZTString& address) {
  ztLog(level, nullptr, nullptr, format, prefix.c_str(), address.c_str());
}

}  // namespace

// ---- the base ----

std::unique_ptr<JConnectionTask> JConnectTaskBase::makeTask(uint32_t address, uint32_t index) {
  auto task = std::make_unique<JConnectionTask>(core_, this);
  task->setTarget(address, index);
  task->setSpec(spec_);
  task->setServerId(serverId_);
  task->setLog(log_, prefix_);
  task->setPing(ping_);
  task->setForcePlain(plain_);
  task->setDatagram(datagram_);
  return task;
}

void JConnectTaskBase::reportConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) {
  if (log_)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%sConnected to address[%u] %s:%u", prefix_.c_str(), task.index(),
          ipToString(task.address()).c_str(), spec_ ? spec_->TargetPort : 0u);
  JConnectedRecord record;
  if (spec_) {
    record.method = spec_->Method;
    record.proxyKind = spec_->proxyKind;
    record.proxyAddress = spec_->proxyAddress;
    record.proxyPort = spec_->proxyPort;
    record.source = spec_->OriginalDetector;
  }
  record.socket = socket;
  if (owner_) owner_->onConnectSucceeded(task.index(), record);
}

void JConnectTaskBase::reportFailed(const ZTResult& result) {
  if (owner_) owner_->onConnectFailed(result);
}

// ---- one address ----

void JConnectTask::start(JSchedulerDriver& driver, int32_t timeoutMs) {
  stop();
  finished_ = false;
  connecting_ = false;
  startTimer(driver.scheduler(), timeoutMs);
  const uint32_t address = addresses_.empty() ? 0 : addresses_[0];
  logAt(ZTLogLevel::eDebug, u"%sStart connect to %s", prefix_, ipToString(address));
  task_ = makeTask(address, 0);
  connecting_ = true;
  task_->start(driver.scheduler(), remainingTime());
}

void JConnectTask::stop() {
  finished_ = true;
  cancelTimer();
  if (task_) task_->cancel();
}

void JConnectTask::onConnectionConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) {
  if (finished_) return;
  stop();
  reportConnected(task, socket);
}

void JConnectTask::onConnectionFailed(JConnectionTask& task, const ZTResult& result) {
  if (finished_) return;
  result.logDebug(u"%sConnect to %s failed", prefix_.c_str(), ipToString(task.address()).c_str());
  stop();
  reportFailed(ZTResult(ZTNetworkError::eConnectError, u"%sConnect to %s failed", prefix_.c_str(),
                        ipToString(task.address()).c_str()));
}

void JConnectTask::onConnectionTimedOut(JConnectionTask& task) {
  // The attempt's own time-out decides.
  logAt(ZTLogLevel::eDebug, u"%sConnect timeout for %s", prefix_, ipToString(task.address()));
}

void JConnectTask::onTimeout() {
  if (finished_) return;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%sNo connection", prefix_.c_str());
  stop();
  reportFailed(ZTResult(ZTError::eTimeout, u"%sNo connection", prefix_.c_str()));
}

// ---- several addresses ----

void JMultiConnectTask::start(JSchedulerDriver& driver, int32_t timeoutMs) {
  stop();
  driver_ = &driver;
  finished_ = false;
  connecting_ = false;
  started_ = outstanding_ = ticks_ = 0;
  minimumWaitPassed_ = allFailed_ = false;
  tasks_.clear();
  startTimer(driver.scheduler(), timeoutMs);
  minimumWait_.startTimer(driver.scheduler(), kMinimumWaitMs);
  std::shared_ptr<JSemaphore> semaphore = addresses_.size() < 2 ? nullptr : core_.connectSemaphore();
  if (!semaphore) return begin();
  // Granted at once when a permit is free, else later on the driver's thread.
  permit_ = std::make_unique<JSemaphorePermit>(semaphore, [this] { begin(); });
  permit_->request(driver);
}

void JMultiConnectTask::begin() {
  if (finished_ || connecting_) return;
  connecting_ = true;
  if (addresses_.size() >= 2) tick_.startTimer(driver_->scheduler(), kTickMs);
  startNext();
}

void JMultiConnectTask::startNext() {
  if (finished_ || started_ >= addresses_.size()) return;
  const uint32_t index = baseIndex_ + started_;
  const uint32_t address = addresses_[started_];
  if (log_)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%sStart connect to %s (index=%u)", prefix_.c_str(),
          ipToString(address).c_str(), index);
  tasks_.push_back(makeTask(address, index));
  ++started_;
  ++outstanding_;
  // A task may report at once (a refused loopback connect): it is in the list before it starts.
  tasks_.back()->start(driver_->scheduler(), remainingTime());
}

void JMultiConnectTask::onTick() {
  if (finished_) return;
  ++ticks_;
  if (ticks_ >= kFirstStartingTick) startNext();
  if (!finished_ && started_ < addresses_.size()) tick_.startTimer(driver_->scheduler(), kTickMs);
}

void JMultiConnectTask::onMinimumWait() {
  minimumWaitPassed_ = true;
  if (allFailed_ && !finished_) finishFailed();
}

void JMultiConnectTask::finishFailed() {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%sConnect failed", prefix_.c_str());
  stop();
  reportFailed(ZTResult(ZTNetworkError::eConnectError, u"%sConnect failed", prefix_.c_str()));
}

// Finished tasks stay until the next start or the attempt's end: one of them may be reporting.
void JMultiConnectTask::stop() {
  finished_ = true;
  cancelTimer();
  tick_.cancelTimer();
  minimumWait_.cancelTimer();
  permit_.reset();
  for (auto& task : tasks_) task->cancel();
}

void JMultiConnectTask::onConnectionConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) {
  if (finished_) return;
  stop();
  reportConnected(task, socket);
}

void JMultiConnectTask::onConnectionFailed(JConnectionTask& task, const ZTResult& result) {
  if (finished_) return;
  result.logInfo(u"%sConnect to %s failed", prefix_.c_str(), ipToString(task.address()).c_str());
  if (outstanding_ > 0) --outstanding_;
  if (outstanding_ > 0 || started_ < addresses_.size()) return;
  allFailed_ = true;
  if (minimumWaitPassed_) finishFailed();
}

void JMultiConnectTask::onConnectionTimedOut(JConnectionTask& task) {
  logAt(ZTLogLevel::eDebug, u"%sConnect timeout for %s", prefix_, ipToString(task.address()));
}

void JMultiConnectTask::onTimeout() {
  if (finished_) return;
  const char16_t* why = connecting_ ? u"%sConnect timeout" : !spec_ ? u"%sNo connection" : u"%sToo many connects";
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, why, prefix_.c_str());
  stop();
  reportFailed(ZTResult(ZTError::eTimeout, why, prefix_.c_str()));
}

}  // namespace comm::dodiv
