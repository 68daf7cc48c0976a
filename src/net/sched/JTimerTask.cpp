#include "net/sched/JTimerTask.h"

namespace comm::dodiv {

void JTimerCallback::run(JScheduler&) {
  if (owner_) owner_->onTimer();
}

JTimerTask::~JTimerTask() { cancelTimer(); }

void JTimerTask::onTimer() {
  if (callback_) callback_->clearOwner();
  callback_.reset();
  onTimeout();
}

void JTimerTask::startTimer(JScheduler& scheduler, int32_t ms) {
  cancelTimer();
  scheduler_.bind(scheduler);
  callback_ = std::make_shared<JTimerCallback>(this);
  scheduler.addTimer(callback_, ms);
}

void JTimerTask::cancelTimer() {
  if (!callback_) return;
  callback_->clearOwner();
  if (JScheduler* scheduler = scheduler_.get()) scheduler->removeTask(callback_.get());
  callback_.reset();
}

void JDeadlineTask::startTimer(JScheduler& scheduler, int32_t ms) {
  deadline_.set(ms);
  JTimerTask::startTimer(scheduler, ms);
}

int32_t JDeadlineTask::remainingTime() const { return deadline_.isExpired() ? 0 : deadline_.waitTime(); }

}  // namespace comm::dodiv
