/*
 * Turns a slot's delay into an absolute deadline and keeps one posted task per slot in step with
 * it. Arming and clearing both change `deadlines_` first and then go through `repost`, which
 * withdraws the old task and posts a new one if a deadline and a scheduler exist. Slots can
 * therefore be armed before `attach`, which posts what has waited. The slot count is fixed at
 * construction.
 */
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
    : deadlines_(slots, clock ? clock : &AdjustedTime::instance()),
      tasks_(slots),
      unit_(unit),
      clock_(clock ? clock : &AdjustedTime::instance()) {}

SessionTimer::~SessionTimer() {
  for (size_t i = 0; i < tasks_.size(); ++i) clear(i);
}

int64_t SessionTimer::nowMicros() const { return clock_->now(TimeUnit::eMicroseconds); }

void SessionTimer::attach(SessionScheduler* scheduler) {
  scheduler_ = scheduler;
  for (size_t i = 0; i < tasks_.size(); ++i) repost(i);
}

void SessionTimer::set(size_t slot, int64_t delay) {
  if (slot >= tasks_.size()) return;
  // A deadline that comes out as 0 is stamped now, so it never reads as "none".
  deadlines_.set(static_cast<uint32_t>(slot), nowMicros() + toMicros(delay, unit_));
  repost(slot);
}

void SessionTimer::clear(size_t slot) {
  if (slot >= tasks_.size()) return;
  deadlines_.clear(static_cast<uint32_t>(slot));
  repost(slot);
}

bool SessionTimer::expired(size_t slot) const {
  const int64_t due = deadline(slot);
  if (due == 0) return false;
  // The division drops the fraction: with seconds as the unit, 999999 microseconds left give 0 and
  // count as expired, while 1000000 give 1 and do not.
  return fromMicros(deadlines_.timeLeft(due), unit_) == 0;
}

void SessionTimer::repost(size_t slot) {
  std::shared_ptr<ITimedTask>& posted = tasks_[slot];
  // Cancelling first keeps a re-armed slot from waking the scheduler at its old deadline too.
  if (posted) {
    posted->cancel();
    posted.reset();
  }
  const int64_t due = deadline(slot);
  if (due == 0 || !scheduler_) return;
  auto action = std::shared_ptr<TimerAction>(new (std::nothrow) TimerAction());
  if (!action) return;
  std::shared_ptr<ITimedTask> task;
  // Rounds down to milliseconds, so 1234567 becomes 1234 and the task is due up to 999
  // microseconds early. With a unit of milliseconds or seconds, `expired` already holds by then.
  const bool accepted = !::comm::schedule::timed::createTimedTask(action, due / 1000, task).isError();
  posted = task;
  if (accepted) scheduler_->schedule(task);
}

}  // namespace comm::session::schedule
