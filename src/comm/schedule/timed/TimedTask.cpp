#include <new>

#include "comm/schedule/timed/ITimedTask.h"

namespace comm::schedule::timed {

ZTResult AbstractTimedTask::execute() {
  if (helper_.state() != TaskState::eRunning) return ZTError::eBadStatus;
  const std::shared_ptr<IAction>& work = action();
  if (work) work->execute();
  return ZTError::eNoError;
}

ZTResult TimedTask::validate() const { return action_ ? ZTError::eNoError : ZTError::eNullPointer; }

ZTResult createTimedTask(const std::shared_ptr<ITimedTask::IAction>& action, int64_t due, int64_t period,
                         std::shared_ptr<ITimedTask>& task) {
  if (!action) return ZTError::eNoMemory;
  std::shared_ptr<ITimedTask> made(new (std::nothrow) TimedTask(action, due, period, kFixedDelay));
  if (!made) return ZTError::eNoMemory;
  ZTResult result = made->validate();
  if (result.isError()) return result;
  task = std::move(made);
  return ZTError::eNoError;
}

ZTResult createTimedTask(const std::shared_ptr<ITimedTask::IAction>& action, std::shared_ptr<ITimedTask>& task) {
  return createTimedTask(action, 0, 0, task);
}

ZTResult createTimedTask(const std::shared_ptr<ITimedTask::IAction>& action, int64_t due,
                         std::shared_ptr<ITimedTask>& task) {
  return createTimedTask(action, due, 0, task);
}

}  // namespace comm::schedule::timed
