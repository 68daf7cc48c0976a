// The io schedule: read, push, pull and write stages, run in this order on every pass. Only the
// read stage may wait.
//
// The functions every pass runs, here and in the device stack and socket below it, are marked
// TVQ_HOT_PATH (see comm/stack/HotPath.h): the linker lays them out side by side, so that a pass
// touches few code pages and cache lines.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "comm/io/schedule/ChainedStage.h"
#include "comm/io/schedule/DescriptorSchedule.h"
#include "comm/io/schedule/IoTasks.h"
#include "comm/io/schedule/PullSchedule.h"
#include "comm/schedule/ISchedule.h"
#include "runtime/core/HotPath.h"
#include "comm/stats/CoreStats.h"
#include "pal/clock/PalClock.h"

namespace comm::io::schedule {

// Inbound work: a FIFO of push tasks.
class PushSchedule final : public comm::schedule::ISchedule, public IChainedStage {
 public:
  explicit PushSchedule(std::shared_ptr<stats::ScheduleStats> stats, pal::Clock* clock = nullptr);
  size_t size() const override { return tasks_.size(); }
  ZTResult init() override { return ZTError::eNoError; }
  ZTResult add(const std::shared_ptr<comm::schedule::ITask>& task) override;
  // As add; a push task of exactly its type is not asked again what it is.
  ZTResult addOwn(const std::shared_ptr<comm::schedule::ITask>& task);
  // As addOwn for a push task of exactly its type that is schedulable, `any` holding it.
  ZTResultCode addOwnPush(PushTask& task, const std::shared_ptr<comm::schedule::ITask>& any) {
    task.enter(comm::schedule::TaskState::eScheduled);
    tasks_.push_back(any);
    ++stats_->tasksAdded;
    return ZTError::eNoError;
  }
  ZTResult run(int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;
  pal::Clock* stageClock() const override;
  ZTResultCode runFrom(int64_t& now, int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;

 private:
  std::deque<std::shared_ptr<comm::schedule::ITask>> tasks_;
  std::shared_ptr<stats::ScheduleStats> stats_;
  pal::Clock* clock_;  // null: the process clock
};

class IoSchedule : public comm::schedule::ISchedule, public comm::schedule::IWakeSource {
 public:
  // Stage order: read, push, pull, write.
  // `keep` stays alive as long as the schedule (what the stages' policies point into).
  explicit IoSchedule(std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages,
                      std::shared_ptr<void> keep = nullptr);
  size_t size() const override;
  ZTResult init() override;
  ZTResult add(const std::shared_ptr<comm::schedule::ITask>& task) override;
  // As add, for an io task whose stage the caller has from the task's own type (a device stack
  // offers its four tasks after every step): the task is not asked again what it is.
  ZTResult addToStage(int32_t stage, const std::shared_ptr<comm::schedule::ITask>& task);
  // As addToStage; a stage of this module's own types takes a task of exactly its own type
  // (a device stack's) through direct calls.
  ZTResult addOwnToStage(int32_t stage, const std::shared_ptr<comm::schedule::ITask>& task);
  // As addOwnToStage for a device stack's own tasks, schedulable and of exactly their types, with
  // what the caller knows of them (descriptor; session and priority): the code it answers,
  // without a result object.
  ZTResultCode addOwnDrive(DescriptorTask& task, const std::shared_ptr<comm::schedule::ITask>& any, int64_t id);
  ZTResultCode addOwnPush(PushTask& task, const std::shared_ptr<comm::schedule::ITask>& any);
  ZTResultCode addOwnPull(PullTask& task, const std::shared_ptr<comm::schedule::ITask>& any, int64_t sessionId,
                          int32_t priority);
  ZTResult run(int32_t budget, int32_t sleep, comm::schedule::ScheduleCounters& counters) override;
  // The read stage's descriptors that have a read waiting.
  void wakeDescriptors(std::vector<pal::net::PollEntry>& out) const override;

 private:
  std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages_;
  // The stages of this module's own types, by stage, else null.
  DescriptorSchedule* read_ = nullptr;
  PushSchedule* push_ = nullptr;
  PullSchedule* pull_ = nullptr;
  DescriptorSchedule* write_ = nullptr;
  std::shared_ptr<void> keep_;
  // All four stages as chained stages on one clock, else all null: a pass then reads the clock
  // once per stage and once more, instead of twice per stage.
  std::array<IChainedStage*, 4> chained_{};
  pal::Clock* chainClock_ = nullptr;
  // The same, null when it is the process clock (read without its wrapper).
  pal::Clock* ownChainClock_ = nullptr;
};

}  // namespace comm::io::schedule
