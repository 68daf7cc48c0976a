/*
 * Lets tasks share a pool yet run strictly in turn. addTask appends under the queue's mutex and
 * submits a drain only while the draining flag is clear; the drain pops one task at a time under
 * that mutex and executes it outside, so tasks can be added meanwhile.
 */
#include "processes/listeners/ZTThreadPoolCompositeExtension.h"

#include <new>

class ZTThreadPoolCompositeExtension::DrainTask : public ZTTask {
 public:
  explicit DrainTask(std::shared_ptr<Queue> queue) : ZTTask(u"CCompositeTask", 0), queue_(std::move(queue)) {}

  ZTResult run(ZTThread* worker) override {
    for (;;) {
      std::shared_ptr<ZTTask> next;
      {
        ZTGuard<ZTMutex> guard(&queue_->mutex);
        if (queue_->tasks.empty()) {
          queue_->draining = false;  // under the lock: the next addTask submits a new drain
          return ZTError::eNoError;
        }
        next = std::move(queue_->tasks.front());
        queue_->tasks.pop_front();
      }
      int32_t disposition = ZTTaskDisposition::eContinue;
      next->execute(worker, disposition);
    }
  }

 private:
  std::shared_ptr<Queue> queue_;
};

ZTThreadPoolCompositeExtension::ZTThreadPoolCompositeExtension(std::shared_ptr<ZTDynamicThreadPool> executor)
    : executor_(std::move(executor)), queue_(std::make_shared<Queue>()) {}

ZTResult ZTThreadPoolCompositeExtension::addTask(std::shared_ptr<ZTTask> task) {
  if (!executor_ || !task) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&queue_->mutex);
  queue_->tasks.push_back(std::move(task));
  if (queue_->draining) return ZTError::eNoError;
  std::shared_ptr<ZTTask> drain(new (std::nothrow) DrainTask(queue_));
  if (!drain) {
    queue_->tasks.pop_back();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  const ZTResult r = executor_->addTask(drain);
  if (r.isError()) {
    // The mutex has been held since push_back, so the last element is still this call's task.
    queue_->tasks.pop_back();
    return ztResultAt(r, ZT_HERE);
  }
  // Still under the mutex: a drain that starts at once waits for it, so it cannot clear the flag
  // before it is set here.
  queue_->draining = true;
  return ZTError::eNoError;
}
