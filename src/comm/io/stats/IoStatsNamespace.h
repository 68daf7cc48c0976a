// Opens comm::io::stats for the io layer's statistics records. Code of comm::io names the core
// records as stats::ScheduleStats, stats::PerfGuard and the like; the using-directive lets those
// names still resolve once this nested namespace exists.
#pragma once

#include "comm/stats/IStats.h"

namespace comm::io::stats {
using namespace comm::stats;
}  // namespace comm::io::stats
