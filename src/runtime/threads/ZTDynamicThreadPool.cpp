#include "runtime/threads/ZTDynamicThreadPool.h"

#include <new>

#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/sync/ZTTimeout.h"


namespace {
constexpr int32_t kMaxLogContext = 128;
constexpr int32_t kClearSlotWaitMs = 5000;
}  // namespace

ZTDynamicPoolWorkerThread::ZTDynamicPoolWorkerThread(ZTDynamicThreadPool* pool, uint32_t number, bool transient)
    : ZTThread(u"ZTDynamicPoolWorkerThread", ZTComMode::eMultiThreaded),
      number_(number),
      pool_(pool),
      transient_(transient) {}

ZTResult ZTDynamicPoolWorkerThread::run() {
  for (;;) {
    ZTString context;
    context.formatN(kMaxLogContext, u"%s(%Iu)", pool_->name().c_str(), static_cast<size_t>(number_));
    setLogContext(context);
    std::shared_ptr<ZTTask> task = pool_->takeTask(this);
    if (!task) return ZTError::eNoError;
    context.formatN(kMaxLogContext, u"%s(%Iu)(%s)(%d)", pool_->name().c_str(), static_cast<size_t>(number_),
                    task->name().c_str(), task->id());
    setLogContext(context);
    task->setResult(task->run(this));
    ztLogIfError(ZTLogLevel::eError, task->signalDone(), ZT_HERE);
  }
}

ZTDynamicThreadPool::ZTDynamicThreadPool(const char16_t* name, uint32_t minWorkers, uint32_t maxWorkers,
                                         int32_t idleSeconds)
    : name_(name ? name : u""),
      minWorkers_(minWorkers < maxWorkers ? minWorkers : maxWorkers),
      maxWorkers_(maxWorkers),
      idleSeconds_(idleSeconds) {
  slots_.resize(maxWorkers_);
  ZTGuard<ZTCriticalSection> g(&lock_);
  for (uint32_t i = 0; i < minWorkers_; ++i) {
    slots_[i].reset(new (std::nothrow) ZTDynamicPoolWorkerThread(this, i + 1, false));
    if (!slots_[i]) {
      ztAssertFailed(u"Can't allocate threads", ZT_LOC);
      continue;
    }
    if (slots_[i]->start().isError()) ztAssertFailed(u"Can't start thread", ZT_LOC);
  }
}

ZTDynamicThreadPool::~ZTDynamicThreadPool() {
  // Workers read the pool until they have ended.
  stop();
  slots_.clear();
}

ZTResult ZTDynamicThreadPool::addTask(std::shared_ptr<ZTTask> task) {
  if (!task) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTGuard<ZTCriticalSection> g(&lock_);
  if (stopping_) return ZTError::eSomeError;
  queue_.push_back(std::move(task));
  if (static_cast<size_t>(idleWaiters_) < queue_.size()) spawnWorker();
  wakeUp_.broadcast();
  return ZTError::eNoError;
}

void ZTDynamicThreadPool::spawnWorker() {
  for (uint32_t i = minWorkers_; i < maxWorkers_; ++i) {
    std::unique_ptr<ZTDynamicPoolWorkerThread>& slot = slots_[i];
    if (slot && !slot->isStopping()) continue;
    if (slot) {
      // An idle transient worker that ended itself.
      slot->joinElseTerminate(kClearSlotWaitMs, true, kZTThreadExitJoinTimedOut);
      slot.reset();
    }
    slot.reset(new (std::nothrow) ZTDynamicPoolWorkerThread(this, i + 1, true));
    if (!slot) {
      ztAssertFailed(u"Can't allocate threads", ZT_LOC);
      return;
    }
    if (slot->start().isError()) ztAssertFailed(u"Can't start thread", ZT_LOC);
    return;
  }
}

std::shared_ptr<ZTTask> ZTDynamicThreadPool::takeTask(ZTDynamicPoolWorkerThread* worker) {
  ZTGuard<ZTCriticalSection> g(&lock_);
  const ZTTimeout idle(idleSeconds_ * 1000);
  ++idleWaiters_;
  while (!worker->isStopping() && queue_.empty()) {
    if (worker->isTransient() && idle.isExpired()) {
      worker->stop();
      --idleWaiters_;
      return nullptr;
    }
    wakeUp_.wait(lock_, kIdlePollMs);
  }
  --idleWaiters_;
  if (worker->isStopping()) return nullptr;
  std::shared_ptr<ZTTask> task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

ZTResult ZTDynamicThreadPool::stop() {
  std::vector<ZTDynamicPoolWorkerThread*> workers;
  {
    ZTGuard<ZTCriticalSection> g(&lock_);
    stopping_ = true;
    for (const auto& slot : slots_) {
      if (!slot) continue;
      ztLogIfError(ZTLogLevel::eError, slot->stop(), ZT_HERE);
      workers.push_back(slot.get());
    }
    wakeUp_.broadcast();
  }
  for (ZTDynamicPoolWorkerThread* w : workers) w->join(kZTInfinite, false, true);
  return ZTError::eNoError;
}

uint32_t ZTDynamicThreadPool::liveWorkers() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  uint32_t n = 0;
  for (const auto& slot : slots_)
    if (slot && !slot->isStopping()) ++n;
  return n;
}

int32_t ZTDynamicThreadPool::idleWaiters() {
  ZTGuard<ZTCriticalSection> g(&lock_);
  return idleWaiters_;
}
