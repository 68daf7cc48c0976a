#include "comm/schedule/ScheduleWaiter.h"

namespace comm::schedule {

ZTResult ScheduleWaiter::wait(int32_t milliseconds, std::vector<pal::net::PollEntry>* watch) {
  if (mutex_.isOwner() != ZTStatus::eYes) return ZTError::eVerifyFailed;
  if (released_) return ZTError::eNoError;
  ++waits_;
  if (watch && wake_.valid()) return pollWait(milliseconds, *watch);
  const ZTResultCode code = condition_.wait(mutex_, milliseconds);
  if (code == ZTError::eNoError || code == ZTError::eTimeout) return ZTError::eNoError;
  return code;
}

ZTResult ScheduleWaiter::pollWait(int32_t milliseconds, std::vector<pal::net::PollEntry>& watch) {
  // A wake left from before this wait (a notify during the iteration) is dropped, as the
  // condition would drop it; notifiers that hold the mutex can only come after this point.
  wake_.drain();
  watch.push_back({wake_.handle(), pal::net::kReadable, 0});
  ++polling_;
  mutex_.unlock();
  // Failures (a signal, a descriptor closed meanwhile) end the wait early; the next iteration
  // looks at everything again.
  pal::net::poll(watch.data(), static_cast<uint32_t>(watch.size()), milliseconds);
  const ZTResultCode code = mutex_.lock();
  --polling_;
  watch.pop_back();
  if (code == ZTError::eNoError || code == ZTThreadError::eWaitAbandoned) return ZTError::eNoError;
  return code;
}

ZTResult ScheduleWaiter::release() {
  if (mutex_.isOwner() != ZTStatus::eYes) return ZTError::eVerifyFailed;
  released_ = true;
  return notify();
}

ZTResult ScheduleWaiter::notify() {
  wake_.signal();
  const ZTResultCode code = condition_.signal();
  return code == ZTError::eNoError ? ZTResult(ZTError::eNoError) : ZTResult(code);
}

}  // namespace comm::schedule
