#include "comm/schedule/ITask.h"

namespace comm::schedule {

ZTResult TaskHelper::setState(int32_t state) {
  if (state == state_) return ZTError::eNoError;
  if (state == TaskState::eCancelled) {
    state_ = state;
    return ZTError::eNoError;
  }
  if (state_ == TaskState::eCancelled && state == TaskState::eFinished) return ZTError::eNoError;
  const bool allowed = (state_ == TaskState::eCreated && state == TaskState::eScheduled) ||
                       (state_ == TaskState::eScheduled && state == TaskState::eRunning) ||
                       (state_ == TaskState::eRunning && state == TaskState::eFinished) ||
                       (state_ == TaskState::eFinished && state == TaskState::eScheduled);
  if (!allowed) return ZTError::eBadStatus;
  state_ = state;
  return ZTError::eNoError;
}

}  // namespace comm::schedule
