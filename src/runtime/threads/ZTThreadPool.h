// A pool of worker threads that starts with the smaller of its two sizes and adds a worker on
// demand, when none is idle, up to the larger one. Workers only grow in number.
//
// The pool lock guards the worker array; each worker guards its own queue. Tasks sent to one
// worker run in the order they were queued; tasks on different workers run in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTWorkerThread.h"

class ZTThreadPool {
 public:
  ZTThreadPool(const char16_t* name, uint32_t a, uint32_t b);
  // Deletes every worker, which stops it and waits for its running task.
  virtual ~ZTThreadPool();
  ZTThreadPool(const ZTThreadPool&) = delete;
  ZTThreadPool& operator=(const ZTThreadPool&) = delete;

  // With a valid index in *workerIndex that worker gets the task; otherwise the pool chooses the
  // first idle worker (an empty queue), adds one while below its limit, or takes the one with the
  // fewest queued tasks (the lowest index among equals), and writes the choice there when given.
  ZTResult addTask(std::shared_ptr<ZTTask> task, uint32_t* workerIndex = nullptr);
  // The first answer of a worker other than eNotFound; eNotFound when no worker holds the task.
  ZTResult waitForTask(int32_t taskId, int32_t ms);
  // eNoError once every worker has run what was queued before the call; eTimeout.
  ZTResult flush(int32_t ms);
  // Tasks still queued are not run.
  ZTResult stop();

  uint32_t workerCount();
  uint32_t workerLimit();
  ZTWorkerThread* worker(uint32_t index);

 private:
  ZTWorkerThread* workerAt(uint32_t index);
  uint32_t chooseWorker();
  uint32_t addWorker();

  ZTCriticalSection lock_;
  std::vector<std::unique_ptr<ZTWorkerThread>> workers_;
  ZTString name_;
  uint32_t limit_;
};
