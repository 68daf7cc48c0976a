// JScheduler: the network layer's single-threaded scheduler. Each pass (runOnce) waits on the
// monitored sockets, then runs the due timers, then the tasks whose event is set, then the
// immediate tasks, in that order.
//
// Everything a scheduler runs (tasks, stages, sockets, monitor handlers, timer callbacks) belongs
// to the one thread that drives it. Other threads reach it only through a JSchedulerDriver's
// inject calls or through the trigger event of an inter-thread task. Tasks are held by shared
// pointers, so a task removed while it runs stays alive until its run returns.
//
// The monitor table holds at most 64 sockets (the 65th answers 2012); the wait itself is a poll,
// so socket descriptors of any value work.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "net/sched/JSchedulerTask.h"
#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/threads/ZTTask.h"

class ZTDynamicThreadPool;

namespace comm::dodiv {

class JScheduler;
class JSocket;

// A task run when its event is set. The event is an unnamed kernel event made from the label.
class JEventTask : public JSchedulerTask {
 public:
  JEventTask(const char16_t* label, bool manualReset)
      : event_(std::make_shared<ZTEvent>(label, manualReset ? 1 : 0)) {}
  const std::shared_ptr<ZTEvent>& event() const { return event_; }

 private:
  std::shared_ptr<ZTEvent> event_;
};

// Readiness flags of the monitor.
namespace JSocketEvent {
inline constexpr uint32_t eWritable = 1;
inline constexpr uint32_t eReadable = 2;
inline constexpr uint32_t eException = 4;
}  // namespace JSocketEvent

class JSocketHandler;

struct JSocketMonitorEntry {
  std::shared_ptr<JSocket> socket;
  JSocketHandler* handler = nullptr;  // not owned
  uint32_t flags = 0;
};

class JSocketHandler {
 public:
  virtual ~JSocketHandler() = default;
  // On the scheduler thread, with the flags that the wait found ready (of those asked for).
  virtual void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) = 0;
};

// Blocking work run on the scheduler's pool (doWork, on a worker thread); its completion comes
// back to the scheduler thread (onComplete) through the trigger event, within one pass.
// Cancelling keeps onComplete from running; a doWork already queued or running still runs.
class JInterThreadTask : public ZTTask, public JEventTask {
 public:
  JInterThreadTask() : ZTTask(u"JInterThreadTask", 0), JEventTask(u"JInterThreadTaskTrigger", true) {}
  ZTResult run(ZTThread* worker) override;
  void run(JScheduler& scheduler) override { onComplete(scheduler); }
  virtual ZTResult doWork() = 0;
  virtual void onComplete(JScheduler& scheduler) = 0;
};

class JScheduler {
 public:
  static constexpr uint32_t kMaxMonitoredSockets = 64;

  JScheduler();
  ~JScheduler();
  JScheduler(const JScheduler&) = delete;
  JScheduler& operator=(const JScheduler&) = delete;

  void runOnce(int32_t milliseconds);

  // Adds, replaces or (handler empty or flags 0) removes the socket's entry. 2012 "No more sockets
  // can be monitored" when a new entry would be the 65th.
  ZTResult monitorSocket(const std::shared_ptr<JSocket>& socket, JSocketHandler* handler, uint32_t flags);
  // As monitorSocket, answering only the code: 2012 is the full table (fullTable() its result).
  ZTResultCode watchSocket(const std::shared_ptr<JSocket>& socket, JSocketHandler* handler, uint32_t flags);
  static ZTResult fullTable();
  void pollSockets(int32_t milliseconds);
  size_t monitoredSockets() const { return monitor_.size(); }

  void runInterThreadTask(const std::shared_ptr<JInterThreadTask>& task);
  void cancelInterThreadTask(const std::shared_ptr<JInterThreadTask>& task);

  void addTimer(std::shared_ptr<JSchedulerTask> task, int32_t delayMs);
  void addPeriodicTimer(std::shared_ptr<JSchedulerTask> task, int32_t periodMs);
  void addEventTask(std::shared_ptr<JSchedulerTask> task, std::shared_ptr<ZTEvent> event);
  void addImmediateTask(std::shared_ptr<JSchedulerTask> task);
  // Every timer and immediate entry of the task and its first event entry; a periodic task that
  // removes itself from inside its run is not re-armed.
  void removeTask(const JSchedulerTask* task);

  void runDueTimers();
  void runSignalledTasks();
  void runImmediateTasks();

  // Whether a pass would run more than the socket wait: a due timer, an event task (its event may
  // be set) or an immediate task. Reads the clock only while timers are pending.
  bool hasDueWork() const;
  size_t pendingTimers() const { return timers_.size(); }
  size_t eventTasks() const { return events_.size(); }

 private:
  struct TimerEntry {
    std::shared_ptr<JSchedulerTask> task;
    int64_t period = 0;
  };
  struct EventEntry {
    std::shared_ptr<JSchedulerTask> task;
    std::shared_ptr<ZTEvent> event;
  };

  friend class JSchedulerRef;
  void insertTimer(int64_t due, TimerEntry entry);
  void ensurePool();

  // Expires first when the scheduler is destroyed; JSchedulerRef watches it.
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);

  std::vector<JSocketMonitorEntry> monitor_;
  // The sockets a poll found ready, held while their handlers run.
  std::vector<std::shared_ptr<JSocket>> readySockets_;
  // Keyed by due time; equal keys keep their insertion order.
  std::multimap<int64_t, TimerEntry> timers_;
  TimerEntry current_;
  int64_t currentDue_ = 0;
  std::list<EventEntry> events_;
  std::list<EventEntry>::iterator cursor_;
  std::deque<std::shared_ptr<JSchedulerTask>> immediates_;
  std::unique_ptr<ZTDynamicThreadPool> pool_;
};

// A scheduler as seen by an object that may outlive it (a stage, a resolver, a timer task): get()
// answers null once the scheduler is destroyed (its destruction included), so that object's own
// clean-up never reaches a freed scheduler. Used on the scheduler's thread, like the scheduler.
class JSchedulerRef {
 public:
  void bind(JScheduler& scheduler) {
    scheduler_ = &scheduler;
    life_ = scheduler.life_;
  }
  JScheduler* get() const { return life_.expired() ? nullptr : scheduler_; }
  explicit operator bool() const { return get() != nullptr; }
  // Only while get() answers a scheduler.
  JScheduler* operator->() const { return get(); }
  JScheduler& operator*() const { return *get(); }

 private:
  JScheduler* scheduler_ = nullptr;
  std::weak_ptr<const bool> life_;
};

}  // namespace comm::dodiv
