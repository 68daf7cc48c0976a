// The configuration and statistics records a scheduling service shares with its agent's trees.
#pragma once

#include <memory>

#include "comm/config/AgentConfig.h"
#include "comm/io/PullStats.h"
#include "comm/stats/CoreStats.h"

namespace comm::schedule {

struct SchedulingConfig {
  std::shared_ptr<config::SchedulingServiceConfig> service;
  std::shared_ptr<config::SchedulerConfig> scheduler;
};

// In the order the agent's statistics holder keeps them.
struct SchedulingStats {
  std::shared_ptr<stats::SchedulerStats> scheduler;
  std::shared_ptr<stats::DispatchStats> dispatch;
  std::shared_ptr<stats::ScheduleStats> timedGeneric;
  std::shared_ptr<stats::ScheduleStats> timedCleanup;
  std::shared_ptr<stats::ScheduleStats> timedSession;
  std::shared_ptr<stats::ScheduleStats> timedRecording;
  std::shared_ptr<stats::ScheduleStats> ioRead;
  std::shared_ptr<stats::ScheduleStats> ioPush;
  std::shared_ptr<io::PullStats> ioPull;
  std::shared_ptr<stats::ScheduleStats> ioWrite;

  bool timedComplete() const { return timedGeneric && timedCleanup && timedSession && timedRecording; }
  bool isComplete() const { return scheduler && dispatch && timedComplete() && ioRead && ioPush && ioPull && ioWrite; }
  // Every record with its defaults.
  static SchedulingStats makeDefault();
};

}  // namespace comm::schedule
