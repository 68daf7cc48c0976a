#include "comm/schedule/ScheduleWaiter.h"

#include <utility>

namespace comm::schedule {

ZTResult ScheduleWaiter::wait(int32_t milliseconds, std::vector<pal::net::PollEntry>* watch) {
  if (mutex_.isOwner() != ZTStatus::eYes) return ZTError::eVerifyFailed;
  if (released_) return ZTError::eNoError;
  ++waits_;
  waiting_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // A notify since the last wait (work handed in between iterations) ends this one at once.
  if (std::exchange(ownNotified_, false) | notified_.exchange(false)) {
    if (signalled_.exchange(false)) wake_.drain();
    return ZTError::eNoError;
  }
  if (watch && wake_.valid()) return pollWait(milliseconds, *watch);
  const ZTResultCode code = condition_.wait(mutex_, milliseconds);
  notified_.store(false);
  if (code == ZTError::eNoError || code == ZTError::eTimeout) return ZTError::eNoError;
  return code;
}

ZTResult ScheduleWaiter::pollWait(int32_t milliseconds, std::vector<pal::net::PollEntry>& watch) {
  // A wake left from before this wait (work handed in since the iteration looked at its tasks)
  // keeps the descriptor readable, so the poll returns at once.
  watch.push_back({wake_.handle(), pal::net::kReadable, 0});
  ++polling_;
  mutex_.unlock();
  // Failures (a signal, a descriptor closed meanwhile) end the wait early; the next iteration
  // looks at everything again.
  pal::net::poll(watch.data(), static_cast<uint32_t>(watch.size()), milliseconds);
  const ZTResultCode code = mutex_.lock();
  // Cleared before the iteration looks at its tasks: a wake after this point is for work that
  // iteration may miss, and it ends the next wait.
  signalled_.store(false);
  wake_.drain();
  notified_.store(false);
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

void ScheduleWaiter::holdNotifies() {
  if (std::this_thread::get_id() != waiting_.load(std::memory_order_relaxed))
    holding_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

ZTResult ScheduleWaiter::releaseNotifies() {
  if (holding_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return ZTError::eNoError;
  holding_.store(std::thread::id(), std::memory_order_relaxed);
  return heldNotify_.exchange(false) ? notify() : ZTResult(ZTError::eNoError);
}

ZTResult ScheduleWaiter::notify() {
  const std::thread::id self = std::this_thread::get_id();
  if (self == waiting_.load(std::memory_order_relaxed)) {
    ownNotified_ = true;
    return ZTError::eNoError;
  }
  if (self == holding_.load(std::memory_order_relaxed)) {
    heldNotify_ = true;
    return ZTError::eNoError;
  }
  notified_.store(true);
  signalled_.store(true);
  wake_.signal();
  const ZTResultCode code = condition_.signal();
  return code == ZTError::eNoError ? ZTResult(ZTError::eNoError) : ZTResult(code);
}

}  // namespace comm::schedule
