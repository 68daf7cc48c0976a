// Runs jobs in parallel under one deadline, at most `limit` at a time (0: no limit). The listener
// hears onGroupFinished(false) once no job runs any more, onGroupFinished(true) when a job aborts
// the group (every other running job is cancelled first), or onGroupTimedOut. Pending jobs stay
// pending when the group stops. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "net/sched/JTimerTask.h"

namespace comm::dodiv {

class JStageGroup;

class JStageGroupJob {
 public:
  virtual ~JStageGroupJob() = default;
  virtual void start(JScheduler& scheduler) = 0;
  virtual void cancel() = 0;
  JStageGroup* group() const { return group_; }
  void setGroup(JStageGroup* group) { group_ = group; }

 private:
  JStageGroup* group_ = nullptr;
};

class JStageGroupListener {
 public:
  virtual ~JStageGroupListener() = default;
  virtual void onGroupFinished(bool aborted) = 0;
  virtual void onGroupTimedOut() = 0;
};

class JStageGroup : public JDeadlineTask {
 public:
  explicit JStageGroup(JStageGroupListener* listener = nullptr, uint32_t limit = 0)
      : listener_(listener), limit_(limit) {}
  void setListener(JStageGroupListener* listener) { listener_ = listener; }
  void setLimit(uint32_t limit) { limit_ = limit; }

  void queueJob(std::shared_ptr<JStageGroupJob> job);
  // As queueJob, and dispatched at once while the group is idle.
  void addJob(std::shared_ptr<JStageGroupJob> job);
  void start(JScheduler& scheduler, int32_t ms);
  void restart();
  // Jobs call it when they end; abortAll ends the whole group.
  void jobFinished(JStageGroupJob* job, bool abortAll);
  // Cancels every running job and the deadline without telling the listener.
  void stop();
  void onTimeout() override;

  size_t runningJobs() const { return running_.size(); }
  size_t pendingJobs() const { return pending_.size(); }

 private:
  void dispatch();
  void stopAll();

  std::list<std::shared_ptr<JStageGroupJob>> pending_;
  std::list<std::shared_ptr<JStageGroupJob>> running_;
  JStageGroupListener* listener_;
  uint32_t limit_;
  bool idle_ = false;
  bool stopped_ = false;
};

}  // namespace comm::dodiv
