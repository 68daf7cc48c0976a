// A pool that keeps a minimum of permanent workers and adds transient ones, up to a maximum, when
// idle workers are fewer than queued tasks; a transient worker ends after the idle time without
// a task (measured on the tick count, so tests move it with an injected clock). All workers take
// tasks from one shared queue.
//
// The pool lock guards the queue, the idle-waiter count, the slots and the stopping flag; the
// condition is always waited on with that lock. Idle workers look for a stop every 1,000 ms.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTThread.h"

class ZTDynamicThreadPool;

class ZTDynamicPoolWorkerThread : public ZTThread {
 public:
  ZTDynamicPoolWorkerThread(ZTDynamicThreadPool* pool, uint32_t number, bool transient);

  uint32_t number() const { return number_; }
  bool isTransient() const { return transient_; }

 protected:
  ZTResult run() override;

 private:
  const uint32_t number_;
  ZTDynamicThreadPool* const pool_;
  const bool transient_;
};

class ZTDynamicThreadPool {
 public:
  static constexpr int32_t kIdlePollMs = 1000;

  ZTDynamicThreadPool(const char16_t* name, uint32_t minWorkers, uint32_t maxWorkers, int32_t idleSeconds);
  virtual ~ZTDynamicThreadPool();
  ZTDynamicThreadPool(const ZTDynamicThreadPool&) = delete;
  ZTDynamicThreadPool& operator=(const ZTDynamicThreadPool&) = delete;

  // ZTError::eSomeError once the pool is stopping.
  ZTResult addTask(std::shared_ptr<ZTTask> task);
  // Ends every worker after the task it runs; queued tasks are not run.
  ZTResult stop();

  const ZTString& name() const { return name_; }
  // Workers that exist and have not ended themselves.
  uint32_t liveWorkers();
  // Workers waiting for a task now.
  int32_t idleWaiters();

 private:
  friend class ZTDynamicPoolWorkerThread;

  // A task for `worker`, or null when it is to end.
  std::shared_ptr<ZTTask> takeTask(ZTDynamicPoolWorkerThread* worker);
  void spawnWorker();

  ZTString name_;
  const uint32_t minWorkers_;
  const uint32_t maxWorkers_;
  int32_t idleWaiters_ = 0;
  const int32_t idleSeconds_;
  std::list<std::shared_ptr<ZTTask>> queue_;
  ZTCriticalSection lock_;
  ZTCondition wakeUp_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<ZTDynamicPoolWorkerThread>> slots_;
};
