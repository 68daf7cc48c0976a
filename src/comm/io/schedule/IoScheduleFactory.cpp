#include "comm/io/schedule/IoScheduleFactory.h"

#include <new>

#include "comm/io/schedule/IoSchedule.h"
#include "comm/io/schedule/PullSchedule.h"

namespace comm::io::schedule {

comm::schedule::IoScheduleFactory makeIoScheduleFactory(std::shared_ptr<DescriptorMonitor> monitor, pal::Clock* clock) {
  return [monitor, clock](const comm::schedule::SchedulingStats& stats,
                          std::shared_ptr<comm::schedule::ISchedule>& out) -> ZTResult {
    if (!monitor || !stats.ioRead || !stats.ioPush || !stats.ioPull || !stats.ioWrite) return ZTError::eVerifyFailed;
    ZTResult result = monitor->init();
    if (result.isError()) return result;
    std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages;
    auto readPolicy = std::unique_ptr<IDescriptorPolicy>(new (std::nothrow) ReadPolicy(monitor.get()));
    auto writePolicy = std::unique_ptr<IDescriptorPolicy>(new (std::nothrow) WritePolicy(monitor.get()));
    auto pullPolicy = std::unique_ptr<PullPolicy>(new (std::nothrow) PullPolicy(stats.ioPull));
    if (!readPolicy || !writePolicy || !pullPolicy) return ZTError::eNoMemory;
    stages[0].reset(new (std::nothrow) DescriptorSchedule(IoStage::eRead, std::move(readPolicy), stats.ioRead, clock));
    stages[1].reset(new (std::nothrow) PushSchedule(stats.ioPush, clock));
    stages[2].reset(new (std::nothrow) PullSchedule(std::move(pullPolicy), stats.ioPull, clock));
    stages[3].reset(
        new (std::nothrow) DescriptorSchedule(IoStage::eWrite, std::move(writePolicy), stats.ioWrite, clock));
    for (auto& stage : stages) {
      if (!stage) return ZTError::eNoMemory;
      result = stage->init();
      if (result.isError()) return result;
    }
    auto io = std::shared_ptr<IoSchedule>(new (std::nothrow) IoSchedule(std::move(stages), monitor));
    if (!io) return ZTError::eNoMemory;
    out = io;
    return io->init();
  };
}

}  // namespace comm::io::schedule
