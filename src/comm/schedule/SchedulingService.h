// SchedulingService: a session agent's scheduler with its schedules, the mutex every iteration
// runs under and the waiter an idle iteration waits on. Run order: the io schedules (or, with
// io off, the idle schedule), then dispatch, then the timed schedules.
//
// The scheduling thread holds mutex() for the whole of every iteration except while it waits
// idle. Another thread that must touch the agent's objects takes mutex() too, and may call
// waiter().notify() to end an idle wait early. schedule() takes no lock: tasks are scheduled
// from the agent's own thread. Work an iteration hands to a thread that will need the mutex to
// take it up can wake that thread through afterIteration(), once the mutex is let go, rather
// than wake it into a wait for the mutex; when a wake-up did wake a thread, the scheduling thread
// gives up the processor once, so that a thread woken onto its processor takes the mutex before
// the next iteration takes it back.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "comm/queue/QueueDispatcher.h"
#include "comm/schedule/ISchedule.h"
#include "comm/schedule/ScheduleWaiter.h"
#include "comm/schedule/Scheduler.h"
#include "comm/schedule/SchedulingRecords.h"
#include "comm/schedule/TimedSchedule.h"
#include "runtime/sync/ZTMutex.h"

namespace comm::schedule {

// Makes the agent's io schedule (category 2), descriptor monitoring included.
using IoScheduleFactory = std::function<ZTResult(const SchedulingStats&, std::shared_ptr<ISchedule>&)>;

class SchedulingService {
 public:
  // Null clock: the process clock. Without an io factory the service needs `io` off.
  SchedulingService(SchedulingConfig config, SchedulingStats stats, std::shared_ptr<queue::QueueDispatcher> dispatcher,
                    std::shared_ptr<pal::Clock> clock = nullptr, IoScheduleFactory ioFactory = nullptr);
  virtual ~SchedulingService();
  SchedulingService(const SchedulingService&) = delete;
  SchedulingService& operator=(const SchedulingService&) = delete;

  ZTMutex& mutex() { return mutex_; }
  ScheduleWaiter& waiter() { return waiter_; }
  // 2022 for missing configuration or statistics (or io on without an io factory); 2004 when a
  // schedule cannot be made; else the first error of a schedule's init or registration.
  ZTResult init();
  ZTResult schedule(const std::shared_ptr<ITask>& task);
  // One iteration under the mutex, then the wake-ups handed to afterIteration during it.
  ZTResult run();
  // On the thread running an iteration: `wake` runs on it once the iteration has released the
  // mutex, and answers whether it woke a thread. False, and nothing kept, on any other thread
  // (the caller wakes at once).
  bool afterIteration(std::function<bool()> wake);

  Scheduler* scheduler() { return scheduler_.get(); }
  TimedSchedule* timedSchedule() { return timed_.get(); }

 private:
  ZTResult registerNew(int32_t category, std::shared_ptr<ISchedule> schedule);

  SchedulingConfig config_;
  SchedulingStats stats_;
  std::shared_ptr<queue::QueueDispatcher> dispatcher_;
  std::shared_ptr<pal::Clock> clock_;
  IoScheduleFactory ioFactory_;
  ZTMutex mutex_;
  ScheduleWaiter waiter_;
  std::unique_ptr<Scheduler> scheduler_;
  std::shared_ptr<TimedSchedule> timed_;
  // Guarded by mutex_.
  std::thread::id iterating_{};
  std::vector<std::function<bool()>> afterIteration_;
  // The scheduling thread's own: the wake-ups being run.
  std::vector<std::function<bool()>> waking_;
};

}  // namespace comm::schedule
