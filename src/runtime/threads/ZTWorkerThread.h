// A thread that serves a queue of tasks one at a time, first in first out.
//
// The task being run stays at the head of the queue until it has run, so it still counts in
// getTaskCount and waitForTask finds it. The queue is guarded by its own lock and a task runs
// outside it, so addTask is never blocked by a running task.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTThread.h"

class ZTWorkerThread : public ZTThread {
 public:
  ZTWorkerThread(const char16_t* name, int32_t comMode);
  // Stops the thread and waits for the task it runs to finish.
  ~ZTWorkerThread() override;

  ZTResult addTask(std::shared_ptr<ZTTask> task);
  uint32_t getTaskCount();
  // The task's wait answer, or ZTError::eNotFound when no queued task has that id.
  ZTResult waitForTask(int32_t taskId, int32_t ms);
  // eNoError once every task queued before the call has run; eNotRunning when the thread ended
  // first (or has not started, with failIfNotStarted); eTimeout.
  ZTResult waitForQueuedTasks(int32_t ms, bool failIfNotStarted);

  // Tasks still queued are not run.
  ZTResult stop() override;
  // Stops and waits until the thread has ended. Called on the thread itself, it only stops it and
  // answers ZTThreadError::eCantJoinCurrent: the thread ends once the running task returns.
  ZTResult stopAndWait();
  // Wakes the thread so it looks at its queue and its stop request again.
  void wake();

 protected:
  ZTResult run() override;

 private:
  std::shared_ptr<ZTTask> nextTask();

  std::list<std::shared_ptr<ZTTask>> queue_;
  ZTCriticalSection queueLock_;
  ZTCondition wakeUp_;
};
