// SessionScheduler: decides when a session gets its next quantum. It keeps the session's own
// timed tasks and posts exactly one quantum task at a time to the scheduling service of the
// thread's current service factory: at the earliest due time of its tasks, at once when woken,
// and never more than 30 s ahead. Wake-ups within 5 ms of the quantum already chosen merge into
// it. Each quantum runs beginQuantum first and endQuantum last, which runs the due timed tasks
// for at most 5 ms and posts the next quantum.
//
// Used on the session's agent thread, or on an API thread holding the session's service guard;
// it locks nothing. Times are milliseconds of the comm clock handed in (the schedule's clock).
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/schedule/timed/TimedTaskSchedule.h"
#include "session/base/NotifyNet.h"

namespace comm::session::schedule {

using ::comm::schedule::timed::ITimedTask;

class ISessionTaskFactory {
 public:
  virtual ~ISessionTaskFactory() = default;
  // Empty when the task cannot be made.
  virtual std::shared_ptr<ITimedTask> createQuantumTask(int64_t sessionId, int64_t due) = 0;
};

// Quantum tasks whose action runs the session found in the current factory's session table.
class SessionTaskFactory : public ISessionTaskFactory {
 public:
  std::shared_ptr<ITimedTask> createQuantumTask(int64_t sessionId, int64_t due) override;
};

// Looks the session up when it runs: 2008 (and nothing run) for a session that is gone.
class QuantumAction : public ITimedTask::IAction {
 public:
  explicit QuantumAction(int64_t sessionId) : sessionId_(sessionId) {}
  int32_t actionType() const override { return ::comm::schedule::timed::ActionType::eSession; }
  ZTResult execute() override;

 private:
  int64_t sessionId_;
};

class ISessionScheduler {
 public:
  virtual bool isActive() const = 0;
  virtual ~ISessionScheduler() = default;
  virtual ZTResult init() = 0;
  virtual void stop() = 0;
  virtual ZTResult beginQuantum() = 0;
  virtual ZTResult endQuantum() = 0;
  virtual ZTResult schedule(const std::shared_ptr<ITimedTask>& task) = 0;
  virtual ZTResult wake() = 0;
  virtual notify::AbstractNet<int64_t>::Target createNotifyTarget() = 0;
  virtual void removeNotifyTarget(int64_t id) = 0;
};

class SessionScheduler : public ISessionScheduler, public notify::INotifyListener<int64_t> {
 public:
  static constexpr int64_t kMergeMillis = 5;
  static constexpr int64_t kLongestWaitMillis = 30000;
  static constexpr int32_t kBudgetMillis = 5;

  // Null clock: the process clock; the scheduler reads the main comm clock over it (for the
  // process clock the process's one main comm clock, so that due times share its time base).
  SessionScheduler(int64_t sessionId, ISessionTaskFactory& factory, std::shared_ptr<stats::ScheduleStats> stats,
                   std::shared_ptr<pal::Clock> clock = nullptr);
  ~SessionScheduler() override;
  SessionScheduler(const SessionScheduler&) = delete;
  SessionScheduler& operator=(const SessionScheduler&) = delete;

  bool isActive() const override { return active_; }
  // Posts the first quantum for now.
  ZTResult init() override;
  // Afterwards beginQuantum, endQuantum, schedule and wake answer 2021.
  void stop() override;
  ZTResult beginQuantum() override;
  ZTResult endQuantum() override;
  // The task's schedule answer (2002, 2022, 2019) or the posting's.
  ZTResult schedule(const std::shared_ptr<ITimedTask>& task) override;
  ZTResult wake() override;
  notify::AbstractNet<int64_t>::Target createNotifyTarget() override { return net_.createTarget(); }
  void removeNotifyTarget(int64_t id) override { net_.removeTarget(id); }
  void notify(int64_t target, int32_t value) override;

  AdjustedTime& clock() { return *time_; }
  const std::shared_ptr<ITimedTask>& postedTask() const { return posted_; }
  // 0: none chosen.
  int64_t nextQuantumTime() const { return next_; }

 private:
  ZTResult wakeAt(int64_t t);
  ZTResult postSchedule();

  int64_t sessionId_;
  ISessionTaskFactory& factory_;
  std::unique_ptr<AdjustedTime> ownTime_;
  AdjustedTime* time_;
  ::comm::schedule::timed::TimedTaskSchedule tasks_;
  notify::NotifyNet<int64_t> net_;
  int64_t quantumStart_ = 0;
  int64_t next_ = 0;
  bool active_ = true;
  std::shared_ptr<ITimedTask> posted_;
  logging::deprecated::MCLogTag tag_;
};

}  // namespace comm::session::schedule
