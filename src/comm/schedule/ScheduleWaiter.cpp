#include "comm/schedule/ScheduleWaiter.h"

namespace comm::schedule {

ZTResult ScheduleWaiter::wait(int32_t milliseconds) {
  if (mutex_.isOwner() != ZTStatus::eYes) return ZTError::eVerifyFailed;
  if (released_) return ZTError::eNoError;
  const ZTResultCode code = condition_.wait(mutex_, milliseconds);
  if (code == ZTError::eNoError || code == ZTError::eTimeout) return ZTError::eNoError;
  return code;
}

ZTResult ScheduleWaiter::release() {
  if (mutex_.isOwner() != ZTStatus::eYes) return ZTError::eVerifyFailed;
  released_ = true;
  return notify();
}

ZTResult ScheduleWaiter::notify() {
  const ZTResultCode code = condition_.signal();
  return code == ZTError::eNoError ? ZTResult(ZTError::eNoError) : ZTResult(code);
}

}  // namespace comm::schedule
