// The pull stage: outbound work per session, picked by a weighted round robin over ten
// priorities so that a busy session cannot starve the others and a priority-p queue yields up to
// p tasks per turn.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "comm/io/PullStats.h"
#include "comm/io/schedule/ChainedStage.h"
#include "comm/io/schedule/IoTasks.h"
#include "comm/schedule/ISchedule.h"
#include "comm/stats/PerfGuard.h"
#include "pal/clock/PalClock.h"

namespace comm::io::schedule {

using PullTaskList = std::vector<std::shared_ptr<IPullTask>>;

class SessionPullQueue {
 public:
  static constexpr int32_t kQueues = 10;
  explicit SessionPullQueue(int64_t sessionId) : sessionId_(sessionId) {}
  int64_t sessionId() const { return sessionId_; }
  int32_t total() const { return total_; }
  // 2022 for a priority outside 1 to 10.
  ZTResult append(std::shared_ptr<IPullTask> task, int32_t priority);
  // Up to n tasks (0: all) onto the end of `ready`; the number taken.
  int32_t take(int32_t n, PullTaskList& ready);

 private:
  void advance();

  int64_t sessionId_;
  std::array<std::deque<std::shared_ptr<IPullTask>>, kQueues> queues_;  // index i: priority 10 - i
  int32_t total_ = 0;
  int32_t current_ = 0;
  int32_t quantum_ = kQueues;
  std::deque<int32_t> order_;
  bool orderBuilt_ = false;
};

class PullPolicy {
 public:
  static constexpr int32_t kSessionBudget = 25;
  explicit PullPolicy(std::shared_ptr<PullStats> stats) : stats_(std::move(stats)) {}
  ZTResult select(const std::vector<std::unique_ptr<SessionPullQueue>>& sessions, PullTaskList& ready);

 private:
  std::shared_ptr<PullStats> stats_;
};

class PullSchedule final : public comm::schedule::ISchedule, public IChainedStage {
 public:
  // Null clock: the process clock; it times the budget.
  PullSchedule(std::unique_ptr<PullPolicy> policy, std::shared_ptr<PullStats> stats, pal::Clock* clock = nullptr);
  size_t size() const override { return static_cast<size_t>(queued_); }
  ZTResult init() override;
  ZTResult add(const std::shared_ptr<comm::schedule::ITask>& task) override;
  // As add; a drive task of exactly its type is not asked again what it is.
  ZTResult addOwn(const std::shared_ptr<comm::schedule::ITask>& task);
  // As addOwn for a pull task of exactly its type that is schedulable, `any` holding it, with its
  // session and priority: the code addOwn answers, without a result object.
  ZTResultCode addOwnPull(PullTask& task, const std::shared_ptr<comm::schedule::ITask>& any, int64_t sessionId,
                          int32_t priority);
  ZTResult run(int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;
  pal::Clock* stageClock() const override;
  ZTResultCode runFrom(int64_t& now, int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;
  const SessionPullQueue* session(int64_t id) const;

 private:
  SessionPullQueue* find(int64_t id) const;
  ZTResult addTask(std::shared_ptr<IPullTask> task);
  // Into its session's queue (session 0's for an unknown session).
  ZTResultCode appendDrive(std::shared_ptr<IPullTask> task, int64_t sessionId, int32_t priority);
  ZTResult monitorSession(int64_t id);
  ZTResult unmonitorSession(int64_t id);
  void runTask(const std::shared_ptr<IPullTask>& task, bool drive);
  void runControl(comm::schedule::ScheduleCounters& counters);
  void runPass(int32_t budget, const StageTimer& timer, comm::schedule::ScheduleCounters& counters);

  std::unique_ptr<PullPolicy> policy_;
  std::vector<std::unique_ptr<SessionPullQueue>> sessions_;  // creation order, session 0 first
  // The session id of each record, at the record's index: few sessions per thread, and every
  // drive task's add looks its session up.
  std::vector<int64_t> ids_;
  PullTaskList control_;
  PullTaskList ready_;
  PullTaskList running_;  // the ready list while it runs
  int32_t queued_ = 0;
  bool spuriousLogged_ = false;
  std::shared_ptr<PullStats> stats_;
  pal::Clock* clock_;  // null: the process clock
};

}  // namespace comm::io::schedule
