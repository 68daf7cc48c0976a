/*
 * Assembles an agent's scheduler and runs its iterations. init() creates the scheduler, without
 * which schedule() and run() answer eNotInitialized, and registers the schedules in the order they
 * will run. run() holds the mutex around runOnce(), takes over the wake-ups that afterIteration()
 * collected meanwhile, and calls them once the mutex is released.
 */
#include "comm/schedule/SchedulingService.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/DispatchSchedule.h"
#include "comm/schedule/IdleSchedule.h"
#include "pal/net/PalSocket.h"

namespace comm::schedule {

using logging::logResult;

SchedulingService::SchedulingService(SchedulingConfig config, SchedulingStats stats,
                                     std::shared_ptr<queue::QueueDispatcher> dispatcher,
                                     std::shared_ptr<pal::Clock> clock, IoScheduleFactory ioFactory)
    : config_(std::move(config)),
      stats_(std::move(stats)),
      dispatcher_(std::move(dispatcher)),
      clock_(clockOrProcess(std::move(clock))),
      ioFactory_(std::move(ioFactory)),
      mutex_(u"SchedulingService"),
      waiter_(mutex_) {}

SchedulingService::~SchedulingService() = default;

ZTResult SchedulingService::registerNew(int32_t category, std::shared_ptr<ISchedule> schedule) {
  // init() passes its nothrow allocations on unchecked, so null here stands for a failed one. An
  // io factory that reports success without making a schedule gets the same answer.
  if (!schedule) return ZTError::eNoMemory;
  ZTResult result = schedule->init();
  if (result.isError()) return result;
  return scheduler_->registerSchedule(category, std::move(schedule));
}

ZTResult SchedulingService::init() {
  if (!config_.service || !config_.scheduler || !stats_.isComplete()) return ZTError::eVerifyFailed;
  ZTResult result = waiter_.init();
  if (result.isError()) return result;
  scheduler_.reset(new (std::nothrow) Scheduler(config_.scheduler, stats_.scheduler, &waiter_, clock_));
  if (!scheduler_) return ZTError::eNoMemory;
  if (config_.service->io) {
    if (!ioFactory_) return ZTError::eVerifyFailed;
    std::shared_ptr<ISchedule> io;
    result = ioFactory_(stats_, io);
    if (result.isError()) return result;
    result = registerNew(TaskCategory::eIo, std::move(io));
  } else {
    result = registerNew(TaskCategory::eIdle, std::shared_ptr<ISchedule>(new (std::nothrow) IdleSchedule(clock_)));
  }
  if (result.isError()) return result;
  result = registerNew(TaskCategory::eDispatch, std::shared_ptr<ISchedule>(new (std::nothrow) DispatchSchedule(
                                                    dispatcher_, stats_.dispatch, clock_)));
  if (result.isError()) return result;
  // Kept in a member besides the scheduler's own reference, because timedSchedule() hands out the
  // concrete type.
  timed_.reset(new (std::nothrow) TimedSchedule(
      {stats_.timedGeneric, stats_.timedCleanup, stats_.timedSession, stats_.timedRecording}, clock_));
  return registerNew(TaskCategory::eTimed, timed_);
}

ZTResult SchedulingService::schedule(const std::shared_ptr<ITask>& task) {
  if (!scheduler_) return ZTError::eNotInitialized;
  ZTResult result = scheduler_->schedule(task);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logging::tags::schedulingService(), u"schedule: failed to schedule a task");
  return result;
}

ZTResult SchedulingService::run() {
  if (!scheduler_) return ZTError::eNotInitialized;
  ZTResult result;
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    // Set and cleared under the mutex, this marks the span in which afterIteration() accepts a
    // wake-up. One queued within it is certain to meet the swap below.
    iterating_ = std::this_thread::get_id();
    result = scheduler_->runOnce();
    iterating_ = std::thread::id();
    // waking_ was cleared at the end of the previous run, so the swap leaves afterIteration_ empty
    // for the next iteration. The wake-ups can then be called without the mutex, and the two
    // vectors pass their storage back and forth.
    waking_.swap(afterIteration_);
  }
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logging::tags::schedulingService(),
              u"run: encountered one or more errors running the schedule");
  bool woke = false;
  // The compound assignment does not short-circuit: each wake-up is called even after an earlier
  // one has answered true.
  for (auto& wake : waking_) woke |= wake();
  waking_.clear();
  // A thread woken onto this processor takes the mutex before the next iteration takes it back;
  // it would otherwise wait out that iteration and be woken a second time.
  if (woke) pal::net::yieldProcessor();
  return result;
}

bool SchedulingService::afterIteration(std::function<bool()> wake) {
  // The ownership test comes before iterating_ is read, because the mutex guards that field.
  // Ownership alone is not enough: during an idle wait another thread can hold the mutex while
  // iterating_ still names the scheduling thread, so the thread ids are compared as well.
  if (!wake || mutex_.isOwner() != ZTStatus::eYes || iterating_ != std::this_thread::get_id()) return false;
  afterIteration_.push_back(std::move(wake));
  return true;
}

}  // namespace comm::schedule
