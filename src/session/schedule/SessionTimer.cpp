#include "session/schedule/SessionTimer.h"

#include <new>

namespace comm::session::schedule {

namespace {

// Its task's due time is all that counts: it wakes the scheduler, whose owner then tests the slot.
class TimerAction : public ITimedTask::IAction {
 public:
  int32_t actionType() const override { return ::comm::schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override { return ZTError::eNoError; }
};

int64_t toMicros(int64_t value, int32_t unit) {
  switch (unit) {
    case TimeUnit::eSeconds:
      return value * 1000000;
    case TimeUnit::eMilliseconds:
      return value * 1000;
    default:
      return value;
  }
}

int64_t fromMicros(int64_t micros, int32_t unit) {
  switch (unit) {
    case TimeUnit::eSeconds:
      return micros / 1000000;
    case TimeUnit::eMilliseconds:
      return micros / 1000;
    default:
      return micros;
  }
}

}  // namespace

SessionTimer::SessionTimer(size_t slots, int32_t unit, AdjustedTime* clock)
    : slots_(slots), unit_(unit), clock_(clock ? clock : &AdjustedTime::instance()) {}

SessionTimer::~SessionTimer() {
  for (size_t i = 0; i < slots_.size(); ++i) clear(i);
}

int64_t SessionTimer::nowMicros() const { return clock_->now(TimeUnit::eMicroseconds); }

void SessionTimer::attach(SessionScheduler* scheduler) {
  scheduler_ = scheduler;
  for (size_t i = 0; i < slots_.size(); ++i) repost(i);
}

void SessionTimer::set(size_t slot, int64_t delay) {
  if (slot >= slots_.size()) return;
  int64_t deadline = nowMicros() + toMicros(delay, unit_);
  if (deadline == 0) deadline = nowMicros();
  slots_[slot].deadline = deadline;
  repost(slot);
}

void SessionTimer::clear(size_t slot) {
  if (slot >= slots_.size()) return;
  slots_[slot].deadline = 0;
  repost(slot);
}

bool SessionTimer::expired(size_t slot) const {
  if (slot >= slots_.size() || slots_[slot].deadline == 0) return false;
  int64_t left = slots_[slot].deadline - nowMicros();
  if (left < 0) left = 0;
  return fromMicros(left, unit_) == 0;
}

void SessionTimer::repost(size_t slot) {
  Slot& s = slots_[slot];
  if (s.task) {
    s.task->cancel();
    s.task.reset();
  }
  if (s.deadline == 0 || !scheduler_) return;
  auto action = std::shared_ptr<TimerAction>(new (std::nothrow) TimerAction());
  if (!action) return;
  std::shared_ptr<ITimedTask> task;
  const bool accepted = !::comm::schedule::timed::createTimedTask(action, s.deadline / 1000, task).isError();
  s.task = task;
  if (accepted) scheduler_->schedule(task);
}

}  // namespace comm::session::schedule
