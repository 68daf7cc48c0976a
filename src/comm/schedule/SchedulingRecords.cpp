/*
 * Builds a statistics bundle in which every pointer has its own new record, so isComplete() holds
 * and SchedulingService::init() finds no statistics missing. Two calls share no records; copies of
 * one bundle do.
 */
#include "comm/schedule/SchedulingRecords.h"

namespace comm::schedule {

SchedulingStats SchedulingStats::makeDefault() {
  SchedulingStats s;
  s.scheduler = std::make_shared<stats::SchedulerStats>();
  s.dispatch = std::make_shared<stats::DispatchStats>();
  s.timedGeneric = std::make_shared<stats::ScheduleStats>();
  s.timedCleanup = std::make_shared<stats::ScheduleStats>();
  s.timedSession = std::make_shared<stats::ScheduleStats>();
  s.timedRecording = std::make_shared<stats::ScheduleStats>();
  s.ioRead = std::make_shared<stats::ScheduleStats>();
  s.ioPush = std::make_shared<stats::ScheduleStats>();
  s.ioPull = std::make_shared<io::PullStats>();
  s.ioWrite = std::make_shared<stats::ScheduleStats>();
  return s;
}

}  // namespace comm::schedule
