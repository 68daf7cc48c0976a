/*
 * Turns file changes into listener calls on one thread. addWatch queues a watch's task with its
 * event already set, so the first run calls the listener and then arms the key; a periodic check
 * compares the armed keys and sets the event again on a change, which starts the next round.
 * removeWatch detaches the task from its watch, and the run after that gives the listener its one
 * stopped call. The task's lock guards the flags of the round and the monitor's lock guards the
 * two lists; the code here takes neither while holding the other.
 */
#include "net/snapshot/JRegMonitor.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr int32_t kDriverPollMs = 20;

class StartChecks : public JSchedulerAction {
 public:
  StartChecks(std::shared_ptr<JSchedulerTask> task, int32_t periodMs) : task_(std::move(task)), periodMs_(periodMs) {}
  void run(JScheduler& scheduler) override { scheduler.addPeriodicTimer(task_, periodMs_); }

 private:
  std::shared_ptr<JSchedulerTask> task_;
  int32_t periodMs_;
};

}  // namespace

// ---- the files key ----

std::vector<pal::FileStamp> JSettingsFilesKey::stamps() const {
  std::vector<pal::FileStamp> out;
  out.reserve(paths_.size());
  for (const ZTString& path : paths_) out.push_back(pal::fileStamp(path.c_str()));
  return out;
}

bool JSettingsFilesKey::arm(uint32_t& error) {
  error = 0;
  armed_ = stamps();
  return true;
}

// armed_ is left as it was, so the answer stays true until the next arm, unless the files come
// back to the same stamps.
bool JSettingsFilesKey::changed() { return stamps() != armed_; }

// ---- watch and task ----

JRegWatch::JRegWatch(std::unique_ptr<JWatchedKey> key, ZTString name, std::shared_ptr<JRegWatchListener> listener,
                     void* argument)
    : key_(std::move(key)),
      name_(std::move(name)),
      task_(std::make_shared<RegMonitorTask>(this, std::move(listener), argument)) {}

// The pointer to the watch does not own it: the monitor's list keeps the watch alive until
// removeWatch, which clears the pointer.
RegMonitorTask::RegMonitorTask(JRegWatch* watch, std::shared_ptr<JRegWatchListener> listener, void* argument)
    : JEventTask(u"RegMonitorTask", false), watch_(watch), listener_(std::move(listener)), argument_(argument) {}

void RegMonitorTask::executeTask() {
  bool forget = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // The scheduler entry that led to this run is used up; arm sets the flag again when it adds a
    // new one.
    queued_ = false;
    if (watch_) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: received registry change notification", watch_->name().c_str());
      if (listener_) listener_->changed(argument_);
      arm();
    } else if (!stoppedSent_) {
      stoppedSent_ = true;
      forget = true;
      if (listener_) listener_->stopped(argument_);
    }
  }
  // Done after the task's lock is released: forget takes the monitor's lock and drops a shared
  // pointer to this task, so no member is used afterwards.
  if (forget && monitor_) monitor_->forget(this);
}

// Under the task's lock, on the monitor thread.
void RegMonitorTask::arm() {
  // With a null key nothing is queued and queued_ stays false, which tells removeWatch to inject
  // the task for its last run.
  if (!watch_ || !watch_->key_ || !monitor_) return;
  uint32_t error = 0;
  if (!watch_->key_->arm(error)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: failed to install registry hook, err=%u", watch_->name().c_str(),
          error);
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: installed registry hook", watch_->name().c_str());
  armed_ = true;
  queued_ = true;
  monitor_->scheduler().addEventTask(watch_->task_, event());
}

void RegMonitorTask::check() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (!armed_ || !watch_ || !watch_->key_ || !watch_->key_->changed()) return;
  // Clearing the flag makes one change set the event once, however many checks pass before the
  // task runs and arms the key anew.
  armed_ = false;
  event()->set();
}

// ---- monitor ----

class JRegMonitor::CheckTask : public JSchedulerTask {
 public:
  explicit CheckTask(JRegMonitor* monitor) : JSchedulerTask(u"RegMonitorCheck"), monitor_(monitor) {}
  void executeTask() override { monitor_->checkArmed(); }

 private:
  JRegMonitor* monitor_;
};

JRegMonitor::JRegMonitor() : driver_(u"RegMonitor", kDriverPollMs), check_(std::make_shared<CheckTask>(this)) {
  const ZTResult started = driver_.start();
  if (started.isError()) started.logWarning(u"JRegMonitor - the monitor thread did not start");
  driver_.injectAction(false, std::make_shared<StartChecks>(check_, kCheckMs));
}

JRegMonitor::~JRegMonitor() {
  std::vector<std::shared_ptr<JRegWatch>> watches;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    watches = watches_;
  }
  // The loop goes over a copy because removeWatch erases from watches_.
  for (const auto& watch : watches) removeWatch(watch);
  driver_.stop();
  driver_.joinThread();
  // What the thread did not get to: every ended watch still tells its listener, here.
  std::vector<std::shared_ptr<RegMonitorTask>> detached;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // Swapped out first, since executeTask calls forget, which erases from detached_ and would
    // break a loop over it.
    detached.swap(detached_);
  }
  for (const auto& task : detached) task->executeTask();
}

void JRegMonitor::addWatch(const std::shared_ptr<JRegWatch>& watch) {
  if (!watch) return;
  const std::shared_ptr<RegMonitorTask>& task = watch->task_;
  {
    ZTGuard<ZTCriticalSection> guard(&task->lock_);
    // Set before the task is injected, as arm needs the monitor on the first run.
    task->monitor_ = this;
    task->queued_ = true;
  }
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    watches_.push_back(watch);
  }
  driver_.injectTask(task);
  task->event()->set();
}

void JRegMonitor::removeWatch(const std::shared_ptr<JRegWatch>& watch) {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    const auto found = std::find(watches_.begin(), watches_.end(), watch);
    if (found == watches_.end()) return;
    watches_.erase(found);
    detached_.push_back(watch->task_);
  }
  const std::shared_ptr<RegMonitorTask>& task = watch->task_;
  bool queue = false;
  {
    // Waits while the listener's changed is running; once the key is closed here, neither check
    // nor arm can reach it.
    ZTGuard<ZTCriticalSection> guard(&task->lock_);
    watch->key_.reset();
    task->watch_ = nullptr;
    task->armed_ = false;
    queue = !task->queued_;
    task->queued_ = true;
  }
  // An unarmed task is in no wait of the scheduler: it is queued so that it still runs once.
  if (queue) driver_.injectTask(task);
  task->event()->set();
}

void JRegMonitor::checkArmed() {
  std::vector<std::shared_ptr<JRegWatch>> watches;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // The copy keeps the watches alive during the checks; one removed meanwhile is passed over
    // because its task is no longer armed.
    watches = watches_;
  }
  for (const auto& watch : watches) watch->task_->check();
}

void JRegMonitor::forget(const RegMonitorTask* task) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  detached_.erase(std::remove_if(detached_.begin(), detached_.end(),
                                 [task](const std::shared_ptr<RegMonitorTask>& t) { return t.get() == task; }),
                  detached_.end());
}

}  // namespace comm::dodiv
