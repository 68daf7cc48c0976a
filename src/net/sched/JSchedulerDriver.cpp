#include "net/sched/JSchedulerDriver.h"

#include <algorithm>

namespace comm::dodiv {

namespace {

class RemoveTaskAction : public JSchedulerAction {
 public:
  explicit RemoveTaskAction(std::shared_ptr<JEventTask> task) : task_(std::move(task)) {}
  void run(JScheduler& scheduler) override { scheduler.removeTask(task_.get()); }

 private:
  std::shared_ptr<JEventTask> task_;
};

}  // namespace

void InjectTask::run(JScheduler& scheduler) { driver_->takeInjected(scheduler); }

JSchedulerDriver::JSchedulerDriver(const char16_t* name, int32_t pollMs)
    : ZTThread(name, ZTComMode::eMultiThreaded),
      initEvent_(u"JSchedulerDriverInit", 1),
      initResult_(ZTError::eNoError),
      pollMs_(pollMs) {}

JSchedulerDriver::~JSchedulerDriver() {
  stop();
  joinThread();
}

ZTResult JSchedulerDriver::start() {
  injectTask_ = std::make_shared<InjectTask>(this);
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    stopping_ = false;
  }
  initEvent_.reset();
  ZTResult started = ZTThread::start();
  if (started.isError()) return ztResultAt(started, ZT_HERE);
  ZTResult waited = initEvent_.wait(-1);
  if (waited.isError()) {
    waited.appendMessage(u"Failed waiting for initialization to complete");
    return waited;
  }
  return initResult_;
}

ZTResult JSchedulerDriver::stop() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (isRunning().getCode() == ZTStatus::eYes) {
    stopping_ = true;
    return ZTThread::stop();
  }
  return ZTError::eNoError;
}

void JSchedulerDriver::joinThread() {
  // A thread that has finished its run may still be on its way out (its exit hook runs after the
  // state says finished), so every started thread is joined, not only a running one.
  if (getState() != ZTThreadState::eCreated) join(-1, false, false);
}

void JSchedulerDriver::injectTask(std::shared_ptr<JEventTask> task) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (stopping_ || !injectTask_) return;
  pendingTasks_.push_back(std::move(task));
  injectTask_->event()->set();
}

void JSchedulerDriver::withdrawTask(const std::shared_ptr<JEventTask>& task) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const auto pending = std::find(pendingTasks_.begin(), pendingTasks_.end(), task);
  if (pending != pendingTasks_.end()) {
    pendingTasks_.erase(pending);
    return;
  }
  if (stopping_ || !injectTask_) return;
  pendingActions_.emplace_back(false, std::make_shared<RemoveTaskAction>(task));
  injectTask_->event()->set();
}

void JSchedulerDriver::injectAction(bool runAtShutdown, std::shared_ptr<JSchedulerAction> action) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (stopping_ || !injectTask_) return;
  pendingActions_.emplace_back(runAtShutdown, std::move(action));
  injectTask_->event()->set();
}

void JSchedulerDriver::takeInjected(JScheduler& scheduler) {
  std::vector<std::shared_ptr<JEventTask>> tasks;
  std::vector<PendingAction> actions;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    tasks.swap(pendingTasks_);
    actions.swap(pendingActions_);
  }
  for (auto& task : tasks) scheduler.addEventTask(task, task->event());
  for (auto& action : actions) action.second->run(scheduler);
  scheduler.addEventTask(injectTask_, injectTask_->event());
}

void JSchedulerDriver::runShutdownActions() {
  std::vector<PendingAction> actions;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    actions.swap(pendingActions_);
    pendingTasks_.clear();
  }
  for (auto& action : actions) {
    if (action.first) action.second->run(scheduler_);
  }
}

void JSchedulerDriver::attachToCaller() {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    stopping_ = false;
    injectTask_ = std::make_shared<InjectTask>(this);
  }
  scheduler_.addEventTask(injectTask_, injectTask_->event());
}

void JSchedulerDriver::runStep(int32_t waitMs) { scheduler_.runOnce(waitMs); }

void JSchedulerDriver::detachFromCaller() {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    stopping_ = true;
    pendingTasks_.clear();
    pendingActions_.clear();
  }
  if (injectTask_) scheduler_.removeTask(injectTask_.get());
}

ZTResult JSchedulerDriver::run() {
  initResult_ = initialize();
  initEvent_.set();
  if (initResult_.isError()) return initResult_;
  scheduler_.addEventTask(injectTask_, injectTask_->event());
  while (!isStopping()) scheduler_.runOnce(pollMs_);
  scheduler_.removeTask(injectTask_.get());
  runShutdownActions();
  finalize();
  return ZTError::eNoError;
}

}  // namespace comm::dodiv
