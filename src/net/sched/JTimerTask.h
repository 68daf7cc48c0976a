// Timer-task bases of the stage framework. startTimer places a JTimerCallback in the scheduler's
// timer queue; cancelTimer cuts the callback's link to its owner and removes it, so a cancelled
// timer never reaches onTimeout. Used on the scheduler's thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/sched/JScheduler.h"
#include "runtime/sync/ZTTimeout.h"

namespace comm::dodiv {

class JTimerTask;

// What the scheduler's timer queue holds: a plain pointer back to its owner.
class JTimerCallback : public JSchedulerTask {
 public:
  explicit JTimerCallback(JTimerTask* owner) : owner_(owner) {}
  void run(JScheduler& scheduler) override;
  void clearOwner() { owner_ = nullptr; }

 private:
  JTimerTask* owner_;
};

class JTimerTask {
 public:
  virtual ~JTimerTask();
  // The timer fired: the handle is dropped, then onTimeout.
  virtual void onTimer();
  virtual void onTimeout() = 0;

  void startTimer(JScheduler& scheduler, int32_t ms);
  void cancelTimer();
  bool timerRunning() const { return callback_ != nullptr; }
  // Null before startTimer and once the scheduler is gone.
  JScheduler* scheduler() const { return scheduler_.get(); }

 protected:
  JSchedulerRef scheduler_;

 private:
  std::shared_ptr<JTimerCallback> callback_;
};

// A timer task with a deadline: the time left of it is remainingTime.
class JDeadlineTask : public JTimerTask {
 public:
  void startTimer(JScheduler& scheduler, int32_t ms);
  // 0 once the deadline has passed.
  int32_t remainingTime() const;

 private:
  ZTTimeout deadline_;
};

// A deadline that calls a member of its owner when it passes.
template <class Owner>
class JMemberDeadline : public JDeadlineTask {
 public:
  JMemberDeadline(Owner& owner, void (Owner::*fired)()) : owner_(owner), fired_(fired) {}
  void onTimeout() override { (owner_.*fired_)(); }

 private:
  Owner& owner_;
  void (Owner::*fired_)();
};

}  // namespace comm::dodiv
