#include "net/stage/JStage.h"

namespace comm::dodiv {

void JStage::notifyStarted() {
  if (listener_) listener_->onStageStarted();
}
void JStage::notifySucceeded() {
  if (listener_) listener_->onStageSucceeded();
}
void JStage::notifyFailed(const ZTResult& result) {
  if (listener_) listener_->onStageFailed(result);
}
void JStage::notifyTimedOut() {
  if (listener_) listener_->onStageTimedOut();
}

JStageWrapper::JStageWrapper(std::shared_ptr<JStage> inner) : inner_(std::move(inner)) {
  if (inner_) inner_->setListener(this);
}

void JStageWrapper::start(JScheduler& scheduler) {
  if (inner_) inner_->start(scheduler);
}

void JStageWrapper::cancel() {
  if (inner_) inner_->cancel();
}

void JStageWrapper::progress(uint32_t& done, uint32_t& total) {
  if (listener_) {
    listener_->progress(done, total);
  } else {
    JStageListener::progress(done, total);
  }
}

}  // namespace comm::dodiv
