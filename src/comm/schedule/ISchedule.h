// A schedule: the tasks or messages of one category, run once per scheduler iteration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/schedule/ITask.h"
#include "pal/net/PalSocket.h"

namespace comm::schedule {

// One per iteration, zeroed at its start.
struct ScheduleCounters {
  int32_t executed = 0;  // tasks run, messages sent, received or delivered
  int32_t delayed = 0;   // ready work left for later because of the budget
  int32_t pending = 0;   // timed tasks not yet due
  int64_t slept = 0;     // microseconds slept inside the iteration
};

class ISchedule {
 public:
  virtual size_t size() const = 0;
  virtual ~ISchedule() = default;
  // Once, when the schedule is registered.
  virtual ZTResult init() = 0;
  virtual ZTResult add(const std::shared_ptr<ITask>& task) = 0;
  // budget in milliseconds (0: unlimited); sleep in milliseconds, non-zero only for the first
  // schedule of an iteration.
  virtual ZTResult run(int32_t budget, int32_t sleep, ScheduleCounters& counters) = 0;
  // Milliseconds until its earliest task is due (0: due now), -1 when none waits for a time: an
  // idle wait ends by then, so that a task due sooner than the idle time does not wait it out.
  virtual int64_t millisUntilDue() const { return -1; }
};

// A schedule whose work arrives on descriptors: an idle wait watches them, so that input ends it.
// Called on the scheduling thread, under the service mutex, just before the wait.
class IWakeSource {
 public:
  virtual ~IWakeSource() = default;
  // Appends the descriptors whose readiness is work for the next iteration.
  virtual void wakeDescriptors(std::vector<pal::net::PollEntry>& out) const = 0;
};

}  // namespace comm::schedule
