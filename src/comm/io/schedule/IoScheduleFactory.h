// The scheduling service's io schedule: the four stages over one descriptor monitor, each stage
// with its record of the agent's scheduling statistics.
#pragma once

#include <memory>

#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/schedule/SchedulingService.h"

namespace comm::io::schedule {

// The monitor is initialised by the first call when it was not yet; the schedule keeps it alive.
// 2022 for missing records, 2004 without memory, else the first init error of a stage.
comm::schedule::IoScheduleFactory makeIoScheduleFactory(std::shared_ptr<DescriptorMonitor> monitor,
                                                        pal::Clock* clock = nullptr);

}  // namespace comm::io::schedule
