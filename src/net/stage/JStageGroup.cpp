#include "net/stage/JStageGroup.h"

#include <algorithm>

namespace comm::dodiv {

void JStageGroup::queueJob(std::shared_ptr<JStageGroupJob> job) {
  job->setGroup(this);
  pending_.push_back(std::move(job));
}

void JStageGroup::addJob(std::shared_ptr<JStageGroupJob> job) {
  queueJob(std::move(job));
  if (idle_) dispatch();
}

void JStageGroup::start(JScheduler& scheduler, int32_t ms) {
  startTimer(scheduler, ms);
  stopped_ = false;
  dispatch();
}

void JStageGroup::restart() {
  if (!idle_ && scheduler_) start(*scheduler_, remainingTime());
}

void JStageGroup::dispatch() {
  if (stopped_) return;
  idle_ = false;
  while (!pending_.empty() && !stopped_ && (limit_ == 0 || running_.size() < limit_)) {
    std::shared_ptr<JStageGroupJob> job = pending_.front();
    pending_.pop_front();
    running_.push_back(job);
    // A job may finish inside its start; the local reference keeps it alive meanwhile.
    job->start(*scheduler_);
  }
  idle_ = !stopped_ && !running_.empty();
  if (running_.empty() && !stopped_) {
    cancelTimer();
    if (listener_) listener_->onGroupFinished(false);
  }
}

void JStageGroup::jobFinished(JStageGroupJob* job, bool abortAll) {
  auto found = std::find_if(running_.begin(), running_.end(),
                            [&](const std::shared_ptr<JStageGroupJob>& j) { return j.get() == job; });
  if (found == running_.end()) return;
  std::shared_ptr<JStageGroupJob> keep = *found;
  running_.erase(found);
  if (!abortAll) {
    if (idle_) dispatch();
    return;
  }
  cancelTimer();
  stopAll();
  if (listener_) listener_->onGroupFinished(true);
}

void JStageGroup::stopAll() {
  idle_ = false;
  stopped_ = true;
  while (!running_.empty()) {
    std::shared_ptr<JStageGroupJob> job = running_.front();
    running_.pop_front();
    job->cancel();
  }
}

void JStageGroup::stop() {
  cancelTimer();
  stopAll();
}

void JStageGroup::onTimeout() {
  stopAll();
  if (listener_) listener_->onGroupTimedOut();
}

}  // namespace comm::dodiv
