// Timed tasks: tasks that become due at a point in time (milliseconds of the comm clock) and may
// repeat with a period, and the action object a timed task runs.
//
// Repetition modes: kFixedRate keeps the phase (the next due time is the old one plus the period,
// skipping periods that have passed); any other mode is fixed delay (completion time plus period).
#pragma once

#include <cstdint>
#include <memory>

#include "comm/schedule/ITask.h"

namespace comm::schedule::timed {

inline constexpr int32_t kFixedRate = 1;
inline constexpr int32_t kFixedDelay = 0;

// Action types select one of the service's four timed task schedules.
namespace ActionType {
inline constexpr int32_t eGeneric = 0;
inline constexpr int32_t eCleanup = 1;
inline constexpr int32_t eSession = 2;
inline constexpr int32_t eRecording = 3;
}  // namespace ActionType

class ITimedTask : public ITask {
 public:
  class IAction {
   public:
    virtual int32_t actionType() const = 0;
    virtual ~IAction() = default;
    virtual ZTResult execute() = 0;
  };

  virtual int32_t actionType() const = 0;
  // 0: as soon as possible.
  virtual int64_t dueTime() const = 0;
  virtual void setDueTime(int64_t due) = 0;
  // 0: one-shot.
  virtual int64_t period() const = 0;
  virtual int32_t mode() const = 0;
  virtual ZTResult validate() const = 0;
  virtual const std::shared_ptr<IAction>& action() const = 0;
};

class AbstractTimedTask : public ITimedTask {
 public:
  AbstractTimedTask(int64_t due, int64_t period, int32_t mode) : due_(due), period_(period), mode_(mode) {}
  int32_t category() const override { return TaskCategory::eTimed; }
  int32_t state() const override { return helper_.state(); }
  bool isRecurring() const override { return period_ > 0; }
  bool isSchedulable() const override { return helper_.isSchedulable(); }
  // Runs the action; its own result is not passed on.
  ZTResult execute() override;
  ZTResult setState(int32_t state) override { return helper_.setState(state); }
  ZTResult cancel() override { return helper_.cancel(); }
  int64_t dueTime() const override { return due_; }
  void setDueTime(int64_t due) override { due_ = due; }
  int64_t period() const override { return period_; }
  int32_t mode() const override { return mode_; }

 private:
  TaskHelper helper_;
  int64_t due_;
  int64_t period_;
  int32_t mode_;
};

class TimedTask : public AbstractTimedTask {
 public:
  TimedTask(std::shared_ptr<IAction> action, int64_t due, int64_t period, int32_t mode)
      : AbstractTimedTask(due, period, mode), action_(std::move(action)) {}
  const char16_t* name() const override { return u"TimedTask"; }
  int32_t actionType() const override { return action_ ? action_->actionType() : -1; }
  // 2002 without an action.
  ZTResult validate() const override;
  const std::shared_ptr<IAction>& action() const override { return action_; }

 private:
  std::shared_ptr<IAction> action_;
};

// Build a task without scheduling it: 2004 for an empty action, else validate()'s answer.
ZTResult createTimedTask(const std::shared_ptr<ITimedTask::IAction>& action, std::shared_ptr<ITimedTask>& task);
ZTResult createTimedTask(const std::shared_ptr<ITimedTask::IAction>& action, int64_t due,
                         std::shared_ptr<ITimedTask>& task);
ZTResult createTimedTask(const std::shared_ptr<ITimedTask::IAction>& action, int64_t due, int64_t period,
                         std::shared_ptr<ITimedTask>& task);

}  // namespace comm::schedule::timed
