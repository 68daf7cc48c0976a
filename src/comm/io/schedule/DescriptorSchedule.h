// The read and write stages: drive tasks per descriptor, run when the policy finds their socket
// ready. Monitor and unmonitor tasks start and stop the watching and are completed at the next
// run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "comm/io/schedule/ChainedStage.h"
#include "comm/io/schedule/IoTasks.h"
#include "comm/logging/LogTag.h"
#include "comm/schedule/ISchedule.h"
#include "comm/stats/CoreStats.h"
#include "comm/stats/PerfGuard.h"
#include "pal/clock/PalClock.h"
#include "pal/net/PalSocket.h"

namespace comm::io::schedule {

using DescriptorTaskList = std::vector<std::shared_ptr<IDescriptorTask>>;
// Descriptor id to task, in the order the ids came. A thread watches few descriptors (the pool at
// most 64), so a flat list is searched faster than a hash map, and an add allocates nothing once
// the list has its capacity.
using DriveTaskMap = std::vector<std::pair<int64_t, std::shared_ptr<IDescriptorTask>>>;

inline DriveTaskMap::const_iterator findDescriptor(const DriveTaskMap& tasks, int64_t id) {
  return std::find_if(tasks.begin(), tasks.end(), [id](const auto& entry) { return entry.first == id; });
}
inline DriveTaskMap::iterator findDescriptor(DriveTaskMap& tasks, int64_t id) {
  return std::find_if(tasks.begin(), tasks.end(), [id](const auto& entry) { return entry.first == id; });
}

class IDescriptorPolicy {
 public:
  virtual ~IDescriptorPolicy() = default;
  virtual ZTResult monitor(int64_t id) = 0;
  virtual ZTResult unmonitor(int64_t id) = 0;
  // Appends the drive tasks whose descriptor is ready. May wait up to `sleep` ms; `waitedMicros`
  // receives the time spent waiting.
  virtual ZTResult select(const DriveTaskMap& drive, int32_t sleep, DescriptorTaskList& ready,
                          int64_t& waitedMicros) = 0;
  // Appends what an idle wait watches for the drive tasks: input on it makes one of them ready.
  virtual void wakeDescriptors(const DriveTaskMap&, std::vector<pal::net::PollEntry>&) const {}
};

class DescriptorSchedule final : public comm::schedule::ISchedule, public IChainedStage {
 public:
  // stage: IoStage::eRead or IoStage::eWrite. Null clock: the process clock.
  DescriptorSchedule(int32_t stage, std::unique_ptr<IDescriptorPolicy> policy,
                     std::shared_ptr<stats::ScheduleStats> stats, pal::Clock* clock = nullptr);
  size_t size() const override { return control_.size() + drive_.size(); }
  ZTResult init() override { return policy_ ? ZTError::eNoError : ZTError::eNullPointer; }
  ZTResult add(const std::shared_ptr<comm::schedule::ITask>& task) override;
  // As add; a drive task of exactly its type is not asked again what it is.
  ZTResult addOwn(const std::shared_ptr<comm::schedule::ITask>& task);
  // As addOwn for a drive task of exactly its type that is schedulable, `any` holding it and `id`
  // its descriptor: the code addOwn answers, without a result object.
  ZTResultCode addOwnDrive(DescriptorTask& task, const std::shared_ptr<comm::schedule::ITask>& any, int64_t id);
  ZTResult run(int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;
  pal::Clock* stageClock() const override { return stats::clockOrProcess(clock_); }
  ZTResultCode runFrom(int64_t& now, int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;
  bool isMonitored(int64_t id) const { return findDescriptor(monitored_, id) != monitored_.end(); }
  bool hasDriveTask(int64_t id) const { return findDescriptor(drive_, id) != drive_.end(); }
  void wakeDescriptors(std::vector<pal::net::PollEntry>& out) const {
    if (!drive_.empty()) policy_->wakeDescriptors(drive_, out);
  }

 private:
  bool isRead() const { return stage_ == IoStage::eRead; }
  const logging::ILogPrefix& tag() const;
  ZTResult addMonitor(std::shared_ptr<IDescriptorTask> task);
  ZTResult addUnmonitor(std::shared_ptr<IDescriptorTask> task);
  ZTResult addDrive(std::shared_ptr<IDescriptorTask> task);
  // False when the write policy failed: the run ends.
  bool applyPolicy(int32_t sleep, comm::schedule::ScheduleCounters& counters, int64_t& waited);
  void runControl(comm::schedule::ScheduleCounters& counters);
  bool runReady(int32_t budget, const StageTimer& timer, int32_t& executed);

  int32_t stage_;
  std::unique_ptr<IDescriptorPolicy> policy_;
  DriveTaskMap monitored_;  // the monitor task that announced each id
  DriveTaskMap drive_;
  DescriptorTaskList control_;
  DescriptorTaskList ready_;
  DescriptorTaskList running_;  // the ready list while it runs
  std::shared_ptr<stats::ScheduleStats> stats_;
  pal::Clock* clock_;  // null: the process clock
};

}  // namespace comm::io::schedule
