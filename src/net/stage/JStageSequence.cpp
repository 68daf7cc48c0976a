#include "net/stage/JStageSequence.h"

namespace comm::dodiv {

void JStageSequence::addStage(std::shared_ptr<JStage> stage) {
  stage->setListener(this);
  stages_.push_back(std::move(stage));
}

void JStageSequence::clearStages() {
  retired_ = std::move(stages_);
  stages_.clear();
  position_ = kEnd;
}

void JStageSequence::start(JScheduler& scheduler, int32_t ms) {
  startTimer(scheduler, ms);
  if (stages_.empty()) {
    position_ = kEnd;
    cancelTimer();
    if (owner_) owner_->onSequenceSucceeded();
    return;
  }
  position_ = 0;
  // A local reference keeps the stage alive if the owner clears the list from a report.
  std::shared_ptr<JStage> stage = stages_[0];
  stage->start(scheduler);
}

void JStageSequence::onStageSucceeded() {
  if (!running()) return;
  if (++position_ >= stages_.size()) {
    position_ = kEnd;
    cancelTimer();
    if (owner_) owner_->onSequenceSucceeded();
    return;
  }
  std::shared_ptr<JStage> stage = stages_[position_];
  stage->start(*scheduler_);
}

void JStageSequence::onStageFailed(ZTResult result) {
  if (!running()) return;
  position_ = kEnd;
  cancelTimer();
  if (owner_) owner_->onSequenceFailed(result);
}

void JStageSequence::cancel() {
  if (!running()) return;
  std::shared_ptr<JStage> stage = stages_[position_];
  stage->cancel();
  position_ = kEnd;
  cancelTimer();
  if (owner_) owner_->onSequenceCancelled();
}

void JStageSequence::timedOut() {
  if (!running()) return;
  std::shared_ptr<JStage> stage = stages_[position_];
  stage->cancel();
  position_ = kEnd;
  if (owner_) owner_->onSequenceTimedOut();
}

void JStageSequence::onTimeout() { timedOut(); }

void JStageSequence::onStageTimedOut() {
  // The deadline may still be pending when a stage times out on its own.
  cancelTimer();
  timedOut();
}

void JStageSequence::progress(uint32_t& done, uint32_t& total) {
  total = static_cast<uint32_t>(stages_.size());
  done = running() ? static_cast<uint32_t>(position_) : total;
}

}  // namespace comm::dodiv
