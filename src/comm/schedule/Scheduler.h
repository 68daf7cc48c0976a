// Scheduler: one schedule per task category, run one after the other in registration order, each
// within the configured budget. When a whole iteration found nothing to do, the next one first
// waits the configured idle time on the waiter (or, without a waiter, lets its first schedule
// sleep it). The busy flag starts set, so the first iteration never waits. Schedules that are wake
// sources hand the waiter their descriptors, so input on them ends the idle wait.
//
// Busy time of an iteration (microseconds of the injected monotonic clock, time slept excluded)
// goes into the statistics' runs:: histogram; 500,000 us or more also into longRuns::, and 25,000
// us or more is logged as "ITER TIME". Used by the scheduling thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/config/AgentConfig.h"
#include "comm/schedule/ISchedule.h"
#include "comm/stats/CoreStats.h"
#include "pal/clock/PalClock.h"

namespace comm::schedule {

class ScheduleWaiter;

class Scheduler {
 public:
  static constexpr int64_t kLoggedIterationMicros = 25000;

  // The waiter may be null; it must outlive the scheduler.
  Scheduler(std::shared_ptr<config::SchedulerConfig> config, std::shared_ptr<stats::SchedulerStats> stats,
            ScheduleWaiter* waiter, std::shared_ptr<pal::Clock> clock = nullptr);
  virtual ~Scheduler();
  bool hasCategory(int32_t category) const { return byCategory_.count(category) != 0; }
  bool containsSchedule(const ISchedule* schedule) const;
  // 2002 null; 2009 when the category has a schedule (the offered one is let go).
  ZTResult registerSchedule(int32_t category, std::shared_ptr<ISchedule> schedule);
  // 2002 null, 2019 not schedulable, 2008 no schedule for the category, else the schedule's add.
  ZTResult schedule(const std::shared_ptr<ITask>& task);
  ZTResult runOnce();

  bool isBusy() const { return busy_; }
  const stats::SchedulerStats& stats() const { return *stats_; }

 private:
  // The idle time, or less when a timed task is due sooner.
  int32_t idleWait() const;
  // Runs every schedule once; answers the executed count.
  int32_t iterate(int32_t sleep);

  std::shared_ptr<config::SchedulerConfig> config_;
  std::shared_ptr<stats::SchedulerStats> stats_;
  std::vector<std::shared_ptr<ISchedule>> schedules_;
  std::vector<const IWakeSource*> wakeSources_;
  // The idle wait's descriptors, kept for the next wait.
  std::vector<pal::net::PollEntry> watch_;
  std::map<int32_t, ISchedule*> byCategory_;
  bool busy_ = true;
  ScheduleWaiter* waiter_;
  std::shared_ptr<pal::Clock> clock_;
};

}  // namespace comm::schedule
