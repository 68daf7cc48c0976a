#include "comm/io/schedule/IoTasks.h"
#include "runtime/core/HotPath.h"

namespace comm::io::schedule {

namespace TaskState = comm::schedule::TaskState;

TVQ_HOT_PATH const IIoTask* asIoTask(const comm::schedule::ITask& task) {
  if (isExactly<ReadTask>(task)) return static_cast<const ReadTask*>(&task);
  if (isExactly<WriteTask>(task)) return static_cast<const WriteTask*>(&task);
  if (isExactly<PushTask>(task)) return static_cast<const PushTask*>(&task);
  if (isExactly<PullTask>(task)) return static_cast<const PullTask*>(&task);
  return dynamic_cast<const IIoTask*>(&task);
}

TVQ_HOT_PATH IDescriptorTask* asDescriptorTask(comm::schedule::ITask& task) {
  if (isExactly<ReadTask>(task)) return static_cast<ReadTask*>(&task);
  if (isExactly<WriteTask>(task)) return static_cast<WriteTask*>(&task);
  return dynamic_cast<IDescriptorTask*>(&task);
}

TVQ_HOT_PATH IPullTask* asPullTask(comm::schedule::ITask& task) {
  if (isExactly<PullTask>(task)) return static_cast<PullTask*>(&task);
  return dynamic_cast<IPullTask*>(&task);
}

TVQ_HOT_PATH bool DescriptorTask::isRecurring() const {
  if (mode_ != IoMode::eDrive || !target_) return false;
  return write_ ? target_->canWrite() : target_->canRead();
}

const char16_t* DescriptorTask::name() const {
  switch (mode_) {
    case IoMode::eMonitor:
      return write_ ? u"WriteTask::monitor" : u"ReadTask::monitor";
    case IoMode::eUnmonitor:
      return write_ ? u"WriteTask::unmonitor" : u"ReadTask::unmonitor";
    default:
      return write_ ? u"WriteTask::driveWrite" : u"ReadTask::driveRead";
  }
}

TVQ_HOT_PATH ZTResult DescriptorTask::execute() {
  if (helper_.state() != TaskState::eRunning) return ZTError::eBadStatus;
  // A failing read or write reports itself through the device stack's events.
  if (mode_ == IoMode::eDrive && target_) {
    if (write_)
      target_->write();
    else
      target_->read();
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult PushTask::execute() {
  if (helper_.state() != TaskState::eRunning) return ZTError::eBadStatus;
  if (target_) target_->drivePush();
  return ZTError::eNoError;
}

PullTask::PullTask(std::shared_ptr<IPullTarget> target, int32_t mode) : mode_(mode), target_(std::move(target)) {
  if (target_) {
    sessionId_ = target_->sessionId();
    priority_ = target_->priority();
  }
}

const char16_t* PullTask::name() const {
  switch (mode_) {
    case IoMode::eMonitor:
      return u"PullTask::monitor";
    case IoMode::eUnmonitor:
      return u"PullTask::unmonitor";
    default:
      return u"PullTask::drivePull";
  }
}

TVQ_HOT_PATH ZTResult PullTask::execute() {
  if (helper_.state() != TaskState::eRunning) return ZTError::eBadStatus;
  if (mode_ != IoMode::eDrive) return ZTError::eNoError;
  if (!target_) return ZTError::eNullPointer;
  target_->drivePull();
  return ZTError::eNoError;
}

}  // namespace comm::io::schedule
