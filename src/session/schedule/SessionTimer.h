// SessionTimer: per-slot deadlines for a session component's periodic work. Arming a slot posts
// a timed task for its deadline to the session scheduler; the task does nothing itself, but its
// due time makes the scheduler post a quantum then, in which the owner tests `expired`. Deadlines
// are microseconds of the scheduler's clock (0: none); delays are in the timer's unit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "session/base/SetHelpers.h"
#include "session/schedule/SessionScheduler.h"

namespace comm::session::schedule {

class SessionTimer {
 public:
  // Null clock: the main comm clock; it must be the one the scheduler reads.
  SessionTimer(size_t slots, int32_t unit, AdjustedTime* clock = nullptr);
  ~SessionTimer();
  SessionTimer(const SessionTimer&) = delete;
  SessionTimer& operator=(const SessionTimer&) = delete;

  // Re-posts every slot armed before.
  void attach(SessionScheduler* scheduler);
  // Slots past the timer's size are ignored.
  void set(size_t slot, int64_t delay);
  void clear(size_t slot);
  // Whether less than one unit remains until the slot's deadline.
  bool expired(size_t slot) const;
  int64_t deadline(size_t slot) const { return deadlines_.get(static_cast<uint32_t>(slot)); }
  // The task posted for the slot; empty when none.
  std::shared_ptr<ITimedTask> task(size_t slot) const { return slot < tasks_.size() ? tasks_[slot] : nullptr; }

 private:
  void repost(size_t slot);
  int64_t nowMicros() const;

  mcast::TimeStampVector deadlines_;
  std::vector<std::shared_ptr<ITimedTask>> tasks_;
  int32_t unit_;
  AdjustedTime* clock_;
  SessionScheduler* scheduler_ = nullptr;
};

}  // namespace comm::session::schedule
