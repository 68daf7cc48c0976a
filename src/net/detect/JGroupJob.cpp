#include "net/detect/JGroupJob.h"

namespace comm::dodiv {

JGroupJob::~JGroupJob() {
  inner_.setListener(nullptr);
  inner_.stop();
}

void JGroupJob::start(JScheduler& scheduler) {
  if (observer_) observer_->onGroupJobStarted(*this);
  inner_.start(scheduler, group() ? group()->remainingTime() : 0);
}

void JGroupJob::onGroupFinished(bool) {
  if (listener_) listener_->onGroupJobFinished(*this);
  if (JStageGroup* parent = group()) parent->jobFinished(this, false);
}

void JGroupJob::onGroupTimedOut() {
  if (listener_) listener_->onGroupJobTimedOut(*this);
}

}  // namespace comm::dodiv
