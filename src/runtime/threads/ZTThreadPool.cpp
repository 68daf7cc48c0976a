/*
 * Spreads tasks over a growing array of worker threads. A task goes to the worker the caller names
 * or to one picked by queue length, and a new worker is made when all are busy and the limit
 * allows it. The pool lock covers the array and the limit, while the queues belong to the workers.
 * Waiting, flushing and stopping go through the workers one by one.
 */
#include "runtime/threads/ZTThreadPool.h"

#include <algorithm>
#include <new>

#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/threads/ZTThread.h"


namespace {

std::unique_ptr<ZTWorkerThread> makeWorker(const ZTString& pool, size_t index) {
  ZTString name;
  // Pool "Load" and index 2 give the name "Load(2)".
  name.format(u"%s(%Iu)", pool.c_str(), index);
  return std::unique_ptr<ZTWorkerThread>(new (std::nothrow) ZTWorkerThread(name.c_str(), ZTComMode::eMultiThreaded));
}

}  // namespace

// The sizes may come in either order: 8 and 2 start two workers with a limit of 8. With 0 and 4
// the pool starts empty and the first task adds a worker.
ZTThreadPool::ZTThreadPool(const char16_t* name, uint32_t a, uint32_t b) : name_(name ? name : u""), limit_(std::max(a, b)) {
  const uint32_t initial = std::min(a, b);
  workers_.reserve(initial);
  for (uint32_t i = 0; i < initial; ++i) {
    std::unique_ptr<ZTWorkerThread> w = makeWorker(name_, i);
    if (!w) {
      ztAssertFailed(ZT_LOC);
      continue;
    }
    if (w->start().isError()) ztAssertFailed(ZT_LOC);
    workers_.push_back(std::move(w));
  }
}

ZTThreadPool::~ZTThreadPool() {
  std::vector<std::unique_ptr<ZTWorkerThread>> workers;
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    // The workers are moved out under the lock and destroyed after it is released, because each
    // destructor waits for a running task, and that task may itself call the pool.
    workers.swap(workers_);
  }
  workers.clear();
}

uint32_t ZTThreadPool::workerCount() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  return static_cast<uint32_t>(workers_.size());
}

uint32_t ZTThreadPool::workerLimit() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  return limit_;
}

ZTWorkerThread* ZTThreadPool::worker(uint32_t index) { return workerAt(index); }

ZTWorkerThread* ZTThreadPool::workerAt(uint32_t index) {
  ZTGuard<ZTCriticalSection> g(&lock_);
  // The pointer outlives the lock: growing the array moves the owning pointers, not the workers,
  // and workers are destroyed only with the pool.
  return index < workers_.size() ? workers_[index].get() : nullptr;
}

uint32_t ZTThreadPool::addWorker() {
  ZTWorkerThread* added = nullptr;
  uint32_t index = 0;
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    std::unique_ptr<ZTWorkerThread> w = makeWorker(name_, workers_.size());
    if (!w) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Allocation of a new thread failed.");
      // Lowering the limit stops later calls from trying again. With 3 workers and a limit of 8,
      // the limit becomes 3 and the last index, 2, is returned. An empty pool returns 0, for which
      // workerAt finds nothing.
      limit_ = static_cast<uint32_t>(workers_.size());
      return workers_.empty() ? 0 : static_cast<uint32_t>(workers_.size() - 1);
    }
    added = w.get();
    index = static_cast<uint32_t>(workers_.size());
    workers_.push_back(std::move(w));
  }
  ztLogIfError(ZTLogLevel::eError, added->start(), ZT_HERE);
  return index;
}

uint32_t ZTThreadPool::chooseWorker() {
  uint32_t n;
  uint32_t limit;
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    n = static_cast<uint32_t>(workers_.size());
    limit = limit_;
  }
  uint32_t best = 0;
  uint32_t fewest = UINT32_MAX;
  if (ZTWorkerThread* first = workerAt(0)) {
    fewest = first->getTaskCount();
    if (fewest == 0) return 0;
  }
  for (uint32_t i = 1; i < n; ++i) {
    ZTWorkerThread* w = workerAt(i);
    if (!w) continue;
    const uint32_t count = w->getTaskCount();
    if (count == 0) return i;
    // The strict comparison keeps the lowest index among equals: counts of 2, 1 and 1 at a limit
    // of 3 choose worker 1.
    if (count < fewest) {
      fewest = count;
      best = i;
    }
  }
  if (n < limit) return addWorker();
  return best;
}

ZTResult ZTThreadPool::addTask(std::shared_ptr<ZTTask> task, uint32_t* workerIndex) {
  if (!task) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // An index out of range is treated like none and overwritten with the choice, so passing the
  // same variable again keeps later tasks on that worker, in order.
  ZTWorkerThread* w = workerIndex ? workerAt(*workerIndex) : nullptr;
  if (!w) {
    const uint32_t chosen = chooseWorker();
    w = workerAt(chosen);
    if (workerIndex) *workerIndex = chosen;
  }
  // Only a pool that could start no worker at all has none to give the task to.
  if (!w) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  return w->addTask(std::move(task));
}

ZTResult ZTThreadPool::waitForTask(int32_t taskId, int32_t ms) {
  const uint32_t n = workerCount();
  for (uint32_t i = 0; i < n; ++i) {
    ZTWorkerThread* w = workerAt(i);
    if (!w) continue;
    ZTResult r = w->waitForTask(taskId, ms);
    if (r.getCode() != ZTError::eNotFound) return r;
  }
  return ZTError::eNotFound;
}

ZTResult ZTThreadPool::flush(int32_t ms) {
  ZTGuard<ZTCriticalSection> g(&lock_);
  if (workers_.size() > static_cast<size_t>(kZTMaxPumpingWaitObjects))
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Keeps the markers alive until the wait is over, even after the workers have dropped them from
  // their queues.
  std::vector<std::shared_ptr<ZTEmptyTask>> markers;
  ZTSyncSet set;
  for (const auto& w : workers_) {
    auto marker = std::make_shared<ZTEmptyTask>(0);
    if (w->addTask(marker).isError()) continue;
    if (set.add(&marker->doneEvent()).isError()) continue;
    markers.push_back(std::move(marker));
  }
  if (markers.empty()) return ZTError::eNoError;
  return set.wait(ms, true);
}

ZTResult ZTThreadPool::stop() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  for (const auto& w : workers_) {
    ztLogIfError(ZTLogLevel::eError, w->stop(), ZT_HERE);
    w->wake();
  }
  // Waiting starts after all workers were asked, so their running tasks finish side by side, not
  // one after another.
  for (const auto& w : workers_) ztLogIfError(ZTLogLevel::eError, w->stopAndWait(), ZT_HERE);
  return ZTError::eNoError;
}
