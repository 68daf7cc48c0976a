// JSchedulerDriver: a named thread that owns one JScheduler and runs passes (runOnce with the
// poll time) until it is stopped. Other threads hand it event tasks and actions through
// injectTask and injectAction; they are taken in by the next pass, so they wait up to one poll
// time. After stop, posts are dropped; actions posted with runAtShutdown still run once on the
// driver thread before finalize. The owner joins the thread after stop (the destructor does both;
// a class that overrides initialize or finalize stops and joins in its own destructor, before
// its members go).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "net/sched/JScheduler.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/threads/ZTThread.h"

namespace comm::dodiv {

class JSchedulerDriver;

// An action posted to a driver: run once on the driver thread.
class JSchedulerAction {
 public:
  virtual ~JSchedulerAction() = default;
  virtual void run(JScheduler& scheduler) = 0;
};

// Moves the pending work of its driver into the scheduler when its (auto-reset) event is set.
class InjectTask : public JEventTask {
 public:
  explicit InjectTask(JSchedulerDriver* driver) : JEventTask(u"InjectTask", false), driver_(driver) {}
  void run(JScheduler& scheduler) override;

 private:
  JSchedulerDriver* driver_;
};

class JSchedulerDriver : public ZTThread {
 public:
  JSchedulerDriver(const char16_t* name, int32_t pollMs);
  ~JSchedulerDriver() override;

  // Starts the thread and waits until initialize has run; answers its result.
  ZTResult start();
  ZTResult stop() override;
  // Waits without limit for the thread to end.
  void joinThread();

  void injectTask(std::shared_ptr<JEventTask> task);
  // From any thread: a task not taken in yet is dropped, one already in the scheduler is removed
  // by the next pass.
  void withdrawTask(const std::shared_ptr<JEventTask>& task);
  void injectAction(bool runAtShutdown, std::shared_ptr<JSchedulerAction> action);

  JScheduler& scheduler() { return scheduler_; }
  int32_t pollMs() const { return pollMs_; }

  // A driver that is never started as a thread runs on the caller's: attach once, then each runStep
  // takes in what was posted and runs one pass that waits up to `waitMs`; detach drops what is
  // left. For a caller that waits on its own work, such as a synchronous connect.
  void attachToCaller();
  void runStep(int32_t waitMs);
  void detachFromCaller();

 protected:
  ZTResult run() override;
  virtual ZTResult initialize() { return ZTError::eNoError; }
  virtual void finalize() {}

 private:
  friend class InjectTask;
  using PendingAction = std::pair<bool, std::shared_ptr<JSchedulerAction>>;
  void takeInjected(JScheduler& scheduler);
  void runShutdownActions();

  JScheduler scheduler_;
  std::vector<std::shared_ptr<JEventTask>> pendingTasks_;
  std::vector<PendingAction> pendingActions_;
  ZTCriticalSection lock_;
  std::shared_ptr<InjectTask> injectTask_;
  ZTEvent initEvent_;
  ZTResult initResult_;
  int32_t pollMs_;
  bool stopping_ = false;
};

}  // namespace comm::dodiv
